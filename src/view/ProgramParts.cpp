// The board view's parts in the program: the scene shader and the text
// overlay, each behind the view's small interface.
#include "app/sound/SoundBank.h"
#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "view/ViewParts.h"

namespace kivra {

namespace {

const nlohmann::json& configRoot() {
    static const nlohmann::json kEmpty = nlohmann::json::object();
    const auto& config = globalConfig;  // set once before the view exists
    return config ? config->root : kEmpty;
}

class GlScene final : public SceneProgram {
public:
    GlScene() : shader_(configRoot()) {}

    int loadShader(int index) override { return shader_.loadShader(index); }
    int selectedIndex() const override { return shader_.selectedIndex(); }
    bool ready() const override { return shader_.ready; }
    void setReady(bool ready) override { shader_.ready = ready; }
    bool stereo() const override { return shader_.stereo(); }
    float height() const override { return shader_.height(); }
    const MoveQualitySettings& moveQuality() const override { return shader_.moveQuality(); }
    std::vector<std::string> shaderNames() const override {
        std::vector<std::string> names;
        for (const ShaderDefinition& d : shader_.definitions()) names.push_back(d.name);
        return names;
    }
    float eof() const override { return shader_.eof(); }
    void setEof(float v) override { shader_.setEof(v); }
    float dof() const override { return shader_.dof(); }
    void setDof(float v) override { shader_.setDof(v); }
    float gamma() const override { return shader_.gamma(); }
    void setGamma(float v) override { shader_.setGamma(v); }
    float contrast() const override { return shader_.contrast(); }
    void setContrast(float v) override { shader_.setContrast(v); }
    void setResolution(float w, float h) override { shader_.setResolution(w, h); }
    void useProgram() override { shader_.useProgram(); }
    void releaseProgram() override { shader_.releaseProgram(); }
    void setEye(int eye) override { shader_.setEye(eye); }
    void setAnaglyph(int mode) override { shader_.setAnaglyph(mode); }
    void setAnaglyphStrength(float v) override { shader_.setAnaglyphStrength(v); }
    void setAnaglyphLeak(const std::array<float, 3>& v) override { shader_.setAnaglyphLeak(v); }
    void setAnaglyphBalance(const std::array<float, 2>& v) override { shader_.setAnaglyphBalance(v); }
    void setGlasses(int g) override { shader_.setGlasses(g); }
    void setAnaglyphGreen(float v) override { shader_.setAnaglyphGreen(v); }
    void setTime(float t) override { shader_.setTime(t); }
    void setCameraMatrix(const std::array<float, 16>& m) override { shader_.setCameraMatrix(m); }
    void setCameraPan(const std::array<float, 2>& p) override { shader_.setCameraPan(p); }
    void setCameraDistance(float d) override { shader_.setCameraDistance(d); }
    void setEyeOffset(float o) override { shader_.setEyeOffset(o); }
    void setMetrics(const BoardMetrics& m) override { shader_.setMetrics(m); }
    void draw(KivraModel& model, uint32_t bits, const SceneFrame& frame) override {
        shader_.draw(model, bits, frame);
    }

private:
    SceneShader shader_;
};

class GlText final : public TextLayer {
public:
    GlText() { overlay_.initialise(); }
    void markReady() override { overlay_.markReady(); }
    void layoutLabels(const Board& board, KivraModel& model, bool stereo) override {
        overlay_.layoutLabels(board, model, stereo);
    }
    int draw(KivraModel& model, const TextCamera& camera, int first, int eye) override {
        return overlay_.draw(model, camera, first, eye);
    }
    std::vector<BoardLabel>& marginLabels() override { return overlay_.marginLabels; }

private:
    TextOverlay overlay_;
};

class BankSounds final : public SoundPlayer {
public:
    BankSounds() {
        if (const auto config = globalConfig) bank_.loadFromConfig(*config);
        bank_.setMuted(!UserSettings::instance().soundEnabled());
    }
    void play(const std::string& name, double volume) override { bank_.play(name, volume); }
    int playingCount() override { return static_cast<int>(bank_.activeVoiceCount()); }
    void setMuted(bool muted) override { bank_.setMuted(muted); }
    void releaseIfIdle() override { bank_.releaseIfIdle(); }
    uint64_t soundsPlayed() const override { return bank_.soundsPlayed(); }

private:
    SoundBank bank_;
};

}  // namespace

ViewParts makeProgramParts() {
    ViewParts parts;
    parts.makeScene = [](KivraView&) -> std::unique_ptr<SceneProgram> { return std::make_unique<GlScene>(); };
    parts.makeText = [](KivraView&) -> std::unique_ptr<TextLayer> { return std::make_unique<GlText>(); };
    parts.makeSounds = []() -> std::unique_ptr<SoundPlayer> { return std::make_unique<BankSounds>(); };
    return parts;
}

}  // namespace kivra
