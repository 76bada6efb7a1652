// The board view's parts in the program: the scene shader and the text
// overlay, each behind the view's small interface.
#include "app/sound/SoundBank.h"
#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "view/SceneShaderProgram.h"
#include "view/ViewParts.h"

namespace kivra {

namespace {

// Before a configuration is set, callers get an empty object; it is a static, so the returned
// reference stays valid after the call.
const nlohmann::json& configRoot() {
    static const nlohmann::json kEmpty = nlohmann::json::object();
    const auto& config = globalConfig;  // set once before the view exists
    return config ? config->root : kEmpty;
}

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
    // Hands out the overlay's own list, not a copy, so labels changed through the interface are
    // changed in the overlay itself.
    std::vector<BoardLabel>& marginLabels() override { return overlay_.marginLabels; }

private:
    TextOverlay overlay_;
};

class BankSounds final : public SoundPlayer {
public:
    BankSounds(std::unique_ptr<AudioDevice> device, AudioOutput::Clock clock)
        : bank_(std::move(device), std::move(clock)) {
        // With no configuration the bank loads nothing from one; the user's sound setting is
        // applied in either case, so a new player starts muted when sound is switched off.
        if (const auto config = globalConfig) bank_.loadFromConfig(*config);
        bank_.setMuted(!UserSettings::instance().soundEnabled());
    }
    void play(const std::string& name, double volume) override { bank_.play(name, volume); }
    int playingCount() override { return static_cast<int>(bank_.activeVoiceCount()); }
    void setMuted(bool muted) override { bank_.setMuted(muted); }
    void releaseIfIdle() override { bank_.releaseIfIdle(); }
    bool holdsDevice() const override { return bank_.deviceOpen(); }
    uint64_t soundsPlayed() const override { return bank_.soundsPlayed(); }

private:
    SoundBank bank_;
};

}  // namespace

ViewParts makeProgramParts() {
    ViewParts parts;
    // The factories run when they are called, not while the parts are put together, so the
    // configuration is looked up at that later moment.
    parts.makeScene = [](KivraView& view) { return makeSceneShaderProgram(view, configRoot()); };
    parts.makeText = [](KivraView&) -> std::unique_ptr<TextLayer> { return std::make_unique<GlText>(); };
    parts.makeSounds = []() { return makeSoundBankPlayer(); };
    return parts;
}

// Takes over the device: it is moved through the player into the bank, and the caller's pointer is
// empty afterwards.
std::unique_ptr<SoundPlayer> makeSoundBankPlayer(std::unique_ptr<AudioDevice> device, AudioOutput::Clock clock) {
    return std::make_unique<BankSounds>(std::move(device), std::move(clock));
}

}  // namespace kivra
