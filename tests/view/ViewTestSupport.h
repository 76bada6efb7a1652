// A board view without a window: a recording scene program, text layer and
// sound player, a clock the test moves, a wake counter, the one user-settings
// object pointed at a temporary file and a configuration of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "game/KivraModel.h"
#include "view/KivraView.h"

namespace kivra::test {

// Remembers what the view asked of it; answers with settable values.
class FakeScene : public SceneProgram {
public:
    // Takes the index as it comes, with no range check, and selects it at once. Readiness is
    // untouched: isReady stays false until something calls setReady(true) or the test sets the
    // field.
    int loadShader(int index) override {
        loads.push_back(index);
        selected = index;
        return selected;
    }
    int selectedIndex() const override { return selected; }
    bool ready() const override { return isReady; }
    void setReady(bool r) override { isReady = r; }
    bool stereo() const override { return isStereo; }
    float height() const override { return stoneHeight; }
    const MoveQualitySettings& moveQuality() const override { return quality; }
    std::vector<std::string> shaderNames() const override { return {"plain", "stereo"}; }
    float eof() const override { return eofValue; }
    void setEof(float v) override { eofValue = v; }
    float dof() const override { return dofValue; }
    void setDof(float v) override { dofValue = v; }
    float gamma() const override { return gammaValue; }
    void setGamma(float v) override { gammaValue = v; }
    float contrast() const override { return contrastValue; }
    void setContrast(float v) override { contrastValue = v; }
    void setResolution(float w, float h) override { calls.push_back("resolution " + fmt(w) + "x" + fmt(h)); }
    void useProgram() override { calls.push_back("use"); }
    void releaseProgram() override { calls.push_back("release"); }
    void setEye(int eye) override { calls.push_back("eye " + std::to_string(eye)); }
    // The setters with empty bodies leave no entry in calls, so a test can't tell from this fake
    // whether they were called.
    void setAnaglyph(int) override {}
    void setAnaglyphStrength(float) override {}
    void setAnaglyphLeak(const std::array<float, 3>&) override {}
    void setAnaglyphBalance(const std::array<float, 2>&) override {}
    void setGlasses(int) override {}
    void setAnaglyphGreen(float) override {}
    void setTime(float) override {}
    void setCameraMatrix(const std::array<float, 16>& m) override { matrix = m; }
    void setCameraPan(const std::array<float, 2>& p) override { pan = p; }
    void setCameraDistance(float d) override { distance = d; }
    void setEyeOffset(float) override {}
    void setMetrics(const BoardMetrics&) override { calls.push_back("metrics"); }
    // Keeps only the newest frame but the bits of each draw, so drawnBits grows in step with the
    // "draw" entries in calls.
    void draw(KivraModel&, uint32_t bits, const SceneFrame& frame) override {
        lastFrame = frame;
        calls.push_back("draw");
        drawnBits.push_back(bits);
    }

    // Cuts the fraction off, so a width of 800.9 is logged as "800" and the entry reads like
    // "resolution 800x600".
    static std::string fmt(float v) { return std::to_string(static_cast<int>(v)); }

    MoveQualitySettings quality;
    SceneFrame lastFrame;
    std::vector<int> loads;
    // Stays -1 until the first loadShader, which tells "nothing loaded" from index 0.
    int selected = -1;
    bool isReady = false;
    bool isStereo = false;
    float stoneHeight = 0.0f;
    float eofValue = 0.0725f;
    float dofValue = 0.0925f;
    float gammaValue = 1.0f;
    float contrastValue = 0.0f;
    // One log shared by several methods, so a test can check their order against one another, such
    // as "use" before "draw" before "release".
    std::vector<std::string> calls;
    std::vector<uint32_t> drawnBits;
    std::array<float, 16> matrix{};
    std::array<float, 2> pan{};
    float distance = 0.0f;
};

class FakeText : public TextLayer {
public:
    void markReady() override {}
    void layoutLabels(const Board&, KivraModel&, bool) override { ++layouts; }
    // Returns perDraw whatever it is given. A test sets that field to choose the count the view
    // gets back.
    int draw(KivraModel&, const TextCamera& camera, int first, int eye) override {
        draws.push_back({first, eye});
        lastCamera = camera;
        return perDraw;
    }
    // Hands out the fake's own vector by reference, so what the view writes there can be read back
    // through labels.
    std::vector<BoardLabel>& marginLabels() override { return labels; }
    struct Draw {
        int first, eye;
    };
    TextCamera lastCamera;
    std::vector<BoardLabel> labels;
    int layouts = 0;
    int perDraw = 3;
    std::vector<Draw> draws;
};

class FakeSounds : public SoundPlayer {
public:
    // Records the sound even while muted is true. A test of muting has to look at the flag as well
    // as at played.
    void play(const std::string& name, double volume) override { played.push_back({name, volume}); }
    // Independent of play(): the count changes only when a test sets playing.
    int playingCount() override { return playing; }
    void setMuted(bool m) override { muted = m; }
    void releaseIfIdle() override {}
    uint64_t soundsPlayed() const override { return 0; }
    bool muted = false;
    struct Played {
        std::string name;
        double volume;
    };
    std::vector<Played> played;
    int playing = 0;
};

// Set stereoScene and any configuration first, then call makeView, then look at the fakes through
// scene, text and sounds. The global configuration and the settings object outlive a single test,
// so SetUp and TearDown both put them in order.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedConfig_ = globalConfig;
        globalConfig = nullptr;
        UserSettings::instance().resetForTests();
        UserSettings::instance().setFilePath(dir.file("user.json"));
    }
    void TearDown() override {
        // The view has to go first. Left to the member destructors, it would outlive wakes,
        // cursorHidden and clock, which are declared after it and which its callbacks reach
        // through this fixture.
        view.reset();
        globalConfig = savedConfig_;
        UserSettings::instance().resetForTests();
    }

    // Installs a new object instead of changing the current one, so whoever still holds the
    // earlier pointer keeps the earlier values. The loaded flag is set by hand because nothing is
    // read from a file.
    void useConfig(const nlohmann::json& root) {
        auto config = std::make_shared<Configuration>();
        config->root = root;
        config->loaded = true;
        globalConfig = config;
    }

    // Destroys the former view before building another, so at most one exists at a time.
    // References and fake pointers taken from the former view must not be used after this call.
    KivraView& makeView() {
        view.reset();
        ViewParts parts;
        // The counter is atomic, so this callback may run on a thread other than the test's.
        parts.wake = [this] { wakes.fetch_add(1); };
        parts.setCursorHidden = [this](bool hidden) { cursorHidden.push_back(hidden); };
        // Reads the member at the time of the call, so assigning clock moves the view's time
        // without rebuilding it.
        parts.now = [this] { return clock; };
        parts.makeScene = [this](KivraView&) {
            auto s = std::make_unique<FakeScene>();
            // Copied when the scene is made; changing stereoScene later has no effect on an
            // existing view.
            s->isStereo = stereoScene;
            // Ownership leaves with the returned pointer. The raw one is for looking only and is
            // valid no longer than the view keeps the scene.
            scene = s.get();
            return s;
        };
        parts.makeText = [this](KivraView&) {
            auto t = std::make_unique<FakeText>();
            text = t.get();
            return t;
        };
        parts.makeSounds = [this] {
            auto s = std::make_unique<FakeSounds>();
            sounds = s.get();
            return s;
        };
        view = std::make_unique<KivraView>(model, std::move(parts));
        return *view;
    }

    TempDir dir;
    KivraModel model{19, 0, 0.0f};
    std::unique_ptr<KivraView> view;
    FakeScene* scene = nullptr;
    FakeText* text = nullptr;
    FakeSounds* sounds = nullptr;
    bool stereoScene = false;
    std::atomic<int> wakes{0};
    std::vector<bool> cursorHidden;
    double clock = 100.0;

private:
    std::shared_ptr<const Configuration> savedConfig_;
};

}  // namespace kivra::test
