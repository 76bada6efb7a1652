/*
 * Adapts a SceneShader to the SceneProgram interface, so that a caller holding only the interface
 * can load, configure and draw with it. The adapter keeps no state besides the shader object:
 * getters read from it, setters write to it, and draw passes its arguments on unchanged. The class
 * is local to this file, which leaves makeSceneShaderProgram as the way to obtain one.
 */
#include "view/SceneShaderProgram.h"

#include "game/KivraModel.h"
#include "view/KivraView.h"
#include "view/SceneShader.h"

namespace kivra {

namespace {

class SceneShaderProgram final : public SceneProgram {
public:
    // The configuration goes straight to SceneShader. If its constructor throws, the exception
    // leaves through makeSceneShaderProgram and no half-built program is handed out.
    explicit SceneShaderProgram(const nlohmann::json& config) : shader_(config) {}

    int loadShader(int index) override { return shader_.loadShader(index); }
    int selectedIndex() const override { return shader_.selectedIndex(); }
    bool ready() const override { return shader_.ready; }
    // The flag is a plain field of SceneShader, so setting it here runs no other code.
    void setReady(bool ready) override { shader_.ready = ready; }
    bool stereo() const override { return shader_.stereo(); }
    float height() const override { return shader_.height(); }
    const MoveQualitySettings& moveQuality() const override { return shader_.moveQuality(); }
    // Builds a fresh list on each call, in the order of the shader's definitions. The strings are
    // copies, so the caller may keep them after the shader is gone.
    std::vector<std::string> shaderNames() const override {
        std::vector<std::string> names;
        for (const ShaderDefinition& d : shader_.definitions()) names.push_back(d.name);
        return names;
    }

    float eof() const override { return shader_.eof(); }
    void setEof(float eof) override { shader_.setEof(eof); }
    float dof() const override { return shader_.dof(); }
    void setDof(float dof) override { shader_.setDof(dof); }
    float gamma() const override { return shader_.gamma(); }
    void setGamma(float gamma) override { shader_.setGamma(gamma); }
    float contrast() const override { return shader_.contrast(); }
    void setContrast(float contrast) override { shader_.setContrast(contrast); }

    void setResolution(float width, float height) override { shader_.setResolution(width, height); }
    void useProgram() override { shader_.useProgram(); }
    void releaseProgram() override { shader_.releaseProgram(); }
    void setEye(int eye) override { shader_.setEye(eye); }
    void setAnaglyph(int mode) override { shader_.setAnaglyph(mode); }
    void setAnaglyphStrength(float strength) override { shader_.setAnaglyphStrength(strength); }
    void setAnaglyphLeak(const std::array<float, 3>& leak) override { shader_.setAnaglyphLeak(leak); }
    void setAnaglyphBalance(const std::array<float, 2>& balance) override {
        shader_.setAnaglyphBalance(balance);
    }
    void setGlasses(int glasses) override { shader_.setGlasses(glasses); }
    void setAnaglyphGreen(float green) override { shader_.setAnaglyphGreen(green); }
    void setTime(float t) override { shader_.setTime(t); }
    void setCameraMatrix(const std::array<float, 16>& matrix) override { shader_.setCameraMatrix(matrix); }
    void setCameraPan(const std::array<float, 2>& pan) override { shader_.setCameraPan(pan); }
    void setCameraDistance(float distance) override { shader_.setCameraDistance(distance); }
    void setEyeOffset(float offset) override { shader_.setEyeOffset(offset); }
    void setMetrics(const BoardMetrics& metrics) override { shader_.setMetrics(metrics); }

    // The model arrives by non-const reference and no lock is taken at this level.
    void draw(KivraModel& model, uint32_t bits, const SceneFrame& frame) override {
        shader_.draw(model, bits, frame);
    }

private:
    // Held by value: the shader lives exactly as long as this adapter.
    SceneShader shader_;
};

}  // namespace

// The view goes unused, since the data for a pass arrives later through draw's SceneFrame.
std::unique_ptr<SceneProgram> makeSceneShaderProgram(KivraView& /*view*/, const nlohmann::json& config) {
    return std::make_unique<SceneShaderProgram>(config);
}

}  // namespace kivra
