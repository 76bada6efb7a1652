/*
 * Supplies scene, text and sound objects that can be called without a GL context or an audio
 * device. Calls that would upload, draw or play are dropped, while the scene still remembers its
 * selected index, its ready flag and its four display values, so code that sets one and reads it
 * back behaves consistently. The classes stay local to this unit and are reached only through the
 * three factories, each call of which builds a fresh object owned by the caller.
 */
#include "view/ViewParts.h"

namespace kivra {

namespace {

class NullScene final : public SceneProgram {
public:
    int loadShader(int index) override {
        // There is no shader list to wrap around, so a positive index is kept as given: 7 stays 7,
        // and -3 becomes 0. The -1 of `selectedIndex` is therefore seen only before the first
        // load.
        selected_ = index < 0 ? 0 : index;
        return selected_;
    }
    int selectedIndex() const override { return selected_; }
    bool ready() const override { return ready_; }
    void setReady(bool ready) override { ready_ = ready; }
    bool stereo() const override { return false; }
    float height() const override { return 0.0f; }
    const MoveQualitySettings& moveQuality() const override { return quality_; }
    std::vector<std::string> shaderNames() const override { return {}; }
    float eof() const override { return eof_; }
    void setEof(float eof) override { eof_ = eof; }
    float dof() const override { return dof_; }
    void setDof(float dof) override { dof_ = dof; }
    float gamma() const override { return gamma_; }
    void setGamma(float gamma) override { gamma_ = gamma; }
    float contrast() const override { return contrast_; }
    void setContrast(float contrast) override { contrast_ = contrast; }
    void setResolution(float, float) override {}
    void useProgram() override {}
    void releaseProgram() override {}
    void setEye(int) override {}
    void setAnaglyph(int) override {}
    void setAnaglyphStrength(float) override {}
    void setAnaglyphLeak(const std::array<float, 3>&) override {}
    void setAnaglyphBalance(const std::array<float, 2>&) override {}
    void setGlasses(int) override {}
    void setAnaglyphGreen(float) override {}
    void setTime(float) override {}
    void setCameraMatrix(const std::array<float, 16>&) override {}
    void setCameraPan(const std::array<float, 2>&) override {}
    void setCameraDistance(float) override {}
    void setEyeOffset(float) override {}
    void setMetrics(const BoardMetrics&) override {}
    void draw(KivraModel&, uint32_t, const SceneFrame&) override {}

private:
    MoveQualitySettings quality_;
    int selected_ = -1;
    bool ready_ = false;
    // What the getters report until a setter runs; setters store their value without clamping it.
    float eof_ = 0.0725f;
    float dof_ = 0.0925f;
    float gamma_ = 1.0f;
    float contrast_ = 0.0f;
};

class NullText final : public TextLayer {
public:
    void markReady() override {}
    void layoutLabels(const Board&, KivraModel&, bool) override {}
    int draw(KivraModel&, const TextCamera&, int, int) override { return 0; }
    // Hands out the member itself, so labels written by the caller stay until they are replaced,
    // though `draw` reports zero glyphs.
    std::vector<BoardLabel>& marginLabels() override { return labels_; }

private:
    std::vector<BoardLabel> labels_;
};

class NullSounds final : public SoundPlayer {
public:
    void play(const std::string&, double) override {}
    int playingCount() override { return 0; }
    void setMuted(bool) override {}
    void releaseIfIdle() override {}
    // `holdsDevice` is left at the base's false, since no device is ever taken.
    uint64_t soundsPlayed() const override { return 0; }
};

}  // namespace

std::unique_ptr<SceneProgram> makeNullScene() {
    return std::make_unique<NullScene>();
}
std::unique_ptr<TextLayer> makeNullText() {
    return std::make_unique<NullText>();
}
std::unique_ptr<SoundPlayer> makeNullSounds() {
    return std::make_unique<NullSounds>();
}

}  // namespace kivra
