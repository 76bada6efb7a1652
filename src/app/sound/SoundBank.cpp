/*
 * Maps sound names to decoded sounds and passes play requests on to the mixer. Configured files
 * are decoded up front through soundFor, and play later finds them by name without reading them
 * again.
 */
#include "app/sound/SoundBank.h"

#include "config/Configuration.h"

#include <spdlog/spdlog.h>

namespace kivra {

SoundBank::SoundBank(std::unique_ptr<AudioDevice> device, AudioOutput::Clock clock)
    : output_(std::move(device), std::move(clock)) {}

SoundBank::~SoundBank() {
    shutdown();
}

void SoundBank::loadFromConfig(const Configuration& config) {
    if (!config.root.is_object()) {
        return;
    }
    const auto found = config.root.find("sounds");
    if (found == config.root.end()) {
        return;
    }
    if (!found->is_object()) {
        spdlog::warn("Ignoring the configuration's \"sounds\": {} is not an object", found->dump());
        return;
    }
    for (const auto& [name, path] : found->items()) {
        if (!path.is_string()) {
            spdlog::warn("Ignoring the configuration's sound \"{}\": {} is not a file path", name,
                         path.dump());
            continue;
        }
        soundFor(name, path.get<std::string>());
    }
}

const Sound& SoundBank::soundFor(const std::string& name, const std::string& path) {
    if (const auto found = sounds_.find(name); found != sounds_.end()) {
        return found->second;
    }
    // Inserting into a std::map does not move existing entries, so the pointers held by playing
    // voices stay valid as sounds are added.
    Sound& sound = sounds_[name];
    sound.load(path);
    return sound;
}

void SoundBank::play(const std::string& name, double volume) {
    if (muted_) {
        return;
    }
    output_.play(soundFor(name, ""), volume);
}

void SoundBank::shutdown() {
    // Closing first stops the callback, so no mixing is under way when the voices go.
    output_.close();
    output_.clearVoices();
}

}  // namespace kivra
