// The program's configuration: one JSON document assembled from a chain of
// files ("$include" names a base file, the including file is laid over it as a
// JSON Merge Patch), plus the key bindings collected from "controls".
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace kivra {

// The configuration used when neither the command line nor the user settings
// name another one.
inline constexpr const char* kDefaultConfigPath = "./config/en.json";

// Modifier bits of a key chord, as used by "controls", the key handler and
// the scenario "key" step.
struct KeyModifier {
    static constexpr int Ctrl = 1;
    static constexpr int Shift = 2;
    static constexpr int Alt = 4;
};

// A key identifier of the GUI toolkit (8-bit code) with its modifier bits.
struct KeyChord {
    std::uint8_t key = 0;
    int modifiers = 0;

    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

}  // namespace kivra

template <>
struct std::hash<kivra::KeyChord> {
    std::size_t operator()(const kivra::KeyChord& chord) const noexcept {
        return static_cast<std::size_t>(chord.modifiers) ^ (static_cast<std::size_t>(chord.key) << 3);
    }
};

namespace kivra {

class Configuration {
public:
    // An empty configuration: null root, nothing bound, not loaded.
    Configuration() = default;
    // Loads `path` (UTF-8) and everything it includes; `loaded` tells the result.
    explicit Configuration(const std::string& path);

    // Loads `path` and its "$include" chain into this object. Returns false
    // (after logging why) when a file of the chain cannot be opened or read,
    // when the chain comes back to a file already being loaded, or when a
    // file's top-level value is not an object, or when a file nests its values
    // more than a few hundred levels deep. A failed load may leave what
    // inner files of the chain had already set.
    bool load(const std::string& path);

    // The command line bound to exactly this chord, or "" when it is unbound.
    std::string commandForKey(std::uint8_t key, int modifiers) const;

    // The merged document; null until a load sets it. Read-only after start-up.
    nlohmann::json root;
    bool loaded = false;
    // Why the last load failed (the file and the reason, as logged); empty
    // after a load that succeeded.
    std::string error;
    std::unordered_map<KeyChord, std::string> bindings;

private:
    struct LoadChain;
    bool loadFile(const std::string& path, LoadChain& chain);
    // Logs `why` at error, keeps it as `error` and returns false.
    bool fail(const std::string& why);
    void bindControls(const std::string& path, LoadChain& chain);
};

// The one configuration of the process. Set once by the entry point before
// any other thread exists and never replaced, so readers take no lock; a
// background task keeps its own copy of the pointer while it runs.
extern std::shared_ptr<const Configuration> globalConfig;

}  // namespace kivra
