// SoundBank: the board view's named sound effects.
//
// The names are the keys of the configuration object "sounds" ("move",
// "clash", "correct", "error"), each naming a sound file. Files are decoded
// once, when the configuration is loaded; playing one only adds a voice to
// the mixer. The audio device is opened by the first sound and released
// after three minutes of silence (releaseIfIdle, called about once a second).
//
//   SoundBank sounds;
//   sounds.loadFromConfig(*globalConfig);
//   sounds.setMuted(!settings.soundEnabled());
//   sounds.play("move");            // a stone
//   sounds.play("clash", push);     // volume clamped to 0..1
//
// Main thread only, except soundsPlayed, which any thread may read.
#pragma once

#include "app/sound/AudioOutput.h"
#include "app/sound/Sound.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kivra {

class Configuration;

class SoundBank {
public:
    // No sounds, not muted; the audio library is not touched until a sound
    // plays. `device` null: PortAudio's default output; `clock` empty: the
    // steady clock (tests give their own of both).
    explicit SoundBank(std::unique_ptr<AudioDevice> device = nullptr, AudioOutput::Clock clock = {});
    ~SoundBank();
    SoundBank(const SoundBank&) = delete;
    SoundBank& operator=(const SoundBank&) = delete;

    // Loads every entry of the configuration's "sounds" object (name → file
    // path), in key order. A missing "sounds" loads nothing; a value of the
    // wrong type is skipped with a warning.
    void loadFromConfig(const Configuration& config);
    // The sound stored under `name`; a new name is stored first and loaded
    // from `path`. An existing entry is returned as it is (a failed load is
    // not tried again).
    const Sound& soundFor(const std::string& name, const std::string& path);

    // Plays the named sound at `volume` (0..1; more is clamped). Nothing when
    // muted. A name the configuration does not define is warned about once
    // and stays silent.
    void play(const std::string& name, double volume = 1.0);

    bool muted() const { return muted_; }
    void setMuted(bool muted) { muted_ = muted; }

    // Releases the audio device after three minutes without a sound.
    void releaseIfIdle() { output_.releaseIfIdle(); }
    // Voices still playing (the view plays "clash" only while there are few).
    size_t activeVoiceCount() const { return output_.activeVoiceCount(); }
    // Voices that played to their end since construction; any thread.
    std::uint64_t soundsPlayed() const { return output_.soundsPlayed(); }
    // Whether the audio device is held now.
    bool deviceOpen() const { return output_.isOpen(); }

    // Closes the device and drops every voice; the destructor runs it.
    void shutdown();

private:
    // Entries are only ever added: voices point at them while they play.
    std::map<std::string, Sound, std::less<>> sounds_;
    AudioOutput output_;
    bool muted_ = false;
};

}  // namespace kivra
