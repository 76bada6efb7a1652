/*
 * Keeps the user's settings in one process-wide object and mirrors them to a JSON file. load()
 * lays the file's values over the fields, and every save builds the whole document anew from those
 * fields, so keys that this code does not know are not carried over. Some setters save at once,
 * while others change memory only and wait for the next save. A load that could not take in the
 * whole file leaves a flag, and the next save first puts that file aside. Call load() before
 * anything that saves, because a save writes what the fields hold, whatever the file contains.
 */
#include "config/UserSettings.h"

#include "config/DurableFile.h"

#include <spdlog/spdlog.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kivra {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Returns a pointer into `block`, good only while `block` lives unchanged, or null when the key is
// absent. A key that is present with a JSON null still gives a pointer, so the typed read that
// follows raises an error instead of treating it as absent.
const json* member(const json& block, const char* key) {
    auto it = block.find(key);
    return it == block.end() ? nullptr : &*it;
}

// Throws instead of warning: in load() this ends the read and marks the file as unread, in
// configCameraPose it rejects the whole pose.
void requireObject(const json& block, const std::string& keyPath) {
    if (!block.is_object())
        throw std::runtime_error(fmt::format("\"{}\" must be an object, not {}", keyPath, block.type_name()));
}

void warnOutOfRange(const std::string& keyPath, const json& value) {
    spdlog::warn("Ignoring \"{}\": {} is out of range", keyPath, value.dump());
}

// A numeric field takes any JSON number, and a boolean as 0 or 1, as the
// library's typed reads of int and float do; anything else raises the
// library's type error. The conversion to the field's type is checked, since
// an out-of-range one is undefined behaviour.
double numberOf(const json& value) {
    return value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>();
}

std::optional<float> readFloat(const json& value, const std::string& keyPath) {
    const double number = numberOf(value);
    // The limit is tested on the double, before the cast. 1e39 is above FLT_MAX (about 3.4e38), so
    // it is reported and the caller's field stays as it was; NaN fails the comparison too and
    // takes the same way.
    if (std::fabs(number) <= FLT_MAX) return static_cast<float>(number);
    warnOutOfRange(keyPath, value);
    return std::nullopt;
}

// An int field truncates a fraction toward zero.
std::optional<int> readInt(const json& value, const std::string& keyPath, int low = INT_MIN,
                           int high = INT_MAX) {
    // Truncated before the range test, so 19.9 passes a `high` of 19 as 19, while 20.0 does not. A
    // double holds every 32-bit integer exactly, so the comparisons with the limits are exact.
    const double whole = std::trunc(numberOf(value));
    if (whole >= low && whole <= high) return static_cast<int>(whole);
    warnOutOfRange(keyPath, value);
    return std::nullopt;
}

// An absent key and an out-of-range number both leave `field` alone; a value of the wrong type
// throws out of here.
void readFloatMember(const json& block, const char* key, const std::string& keyPath, float& field) {
    if (const json* value = member(block, key))
        if (auto number = readFloat(*value, keyPath)) field = *number;
}

// All or nothing: the numbers gather in a local array, and `field` and `set` change only after the
// last one was accepted. A value that is not an array, or has another length than N, is passed
// over without a message, whereas an element that is not a number throws.
template <size_t N>
void readFloatArray(const json& data, const char* key, std::array<float, N>& field, bool& set) {
    const json* value = member(data, key);
    if (!value || !value->is_array() || value->size() != N) return;
    std::array<float, N> numbers{};
    for (size_t i = 0; i < N; ++i) {
        auto number = readFloat((*value)[i], fmt::format("{}[{}]", key, i));
        if (!number) return;
        numbers[i] = *number;
    }
    field = numbers;
    set = true;
}

// A value that the file could not read back (NaN, infinity: the writer would
// put null there) is written as the built-in value instead.
double finiteOr(float value, float builtIn) {
    // Widening a float to double loses nothing, so the number read back later narrows to the same
    // float.
    return std::isfinite(value) ? value : builtIn;
}

// The position in this list is the index into CameraPose::rotation, for the reader and the writer
// alike. Another order would turn the cameras of existing files into different rotations.
constexpr const char* kRotationKeys[] = {"x", "y", "z", "w"};

}  // namespace

// An explicit option wins in both kinds of run; the scripted flag decides only when the option is
// empty.
std::string chooseUserSettingsFile(const std::string& userSettingsOption, bool scriptedRun) {
    if (!userSettingsOption.empty()) return userSettingsOption;
    return scriptedRun ? kScenarioUserSettingsFile : kUserSettingsFile;
}

// Lays the JSON over `pose` member by member: {"distance": 5} changes the distance and keeps
// rotation and pan. The caller therefore chooses the fallback by what it passes in. When a wrong
// type throws halfway, the members read before it have already changed. `keyPath` serves the
// messages only.
void cameraPoseFromJson(const json& value, CameraPose& pose, const std::string& keyPath) {
    requireObject(value, keyPath);
    if (const auto* rotation = member(value, "rotation")) {
        requireObject(*rotation, keyPath + ".rotation");
        for (size_t i = 0; i < 4; ++i)
            readFloatMember(*rotation, kRotationKeys[i], keyPath + ".rotation." + kRotationKeys[i],
                            pose.rotation[i]);
    }
    if (const auto* pan = member(value, "pan")) {
        requireObject(*pan, keyPath + ".pan");
        readFloatMember(*pan, "x", keyPath + ".pan.x", pose.panX);
        readFloatMember(*pan, "y", keyPath + ".pan.y", pose.panY);
    }
    readFloatMember(value, "distance", keyPath + ".distance", pose.distance);
}

// Writes the complete pose, never a part of it. Each component is checked alone, so a NaN in panX
// is replaced by the built-in panX while panY and the rest keep their values.
nlohmann::json cameraPoseToJson(const CameraPose& pose) {
    const CameraPose builtIn;
    json rotation = json::object();
    for (size_t i = 0; i < 4; ++i)
        rotation[kRotationKeys[i]] = finiteOr(pose.rotation[i], builtIn.rotation[i]);
    return {{"rotation", rotation},
            {"pan", {{"x", finiteOr(pose.panX, builtIn.panX)}, {"y", finiteOr(pose.panY, builtIn.panY)}}},
            {"distance", finiteOr(pose.distance, builtIn.distance)}};
}

std::optional<CameraPose> configCameraPose(const nlohmann::json& configRoot) {
    if (!configRoot.is_object()) return std::nullopt;
    const json* camera = member(configRoot, "camera");
    // An empty object counts as no camera at all, so that it does not pass for a chosen pose made
    // of built-in values.
    if (!camera || !camera->is_object() || camera->empty()) return std::nullopt;
    // Starts from the built-in pose, which fills in whatever the block leaves out. Because this is
    // a local, a wrong type discards the pose entirely, unlike in the settings file, where the
    // part already read stays. An out-of-range number is only warned about and keeps its built-in
    // value.
    CameraPose pose;
    try {
        cameraPoseFromJson(*camera, pose, "camera");
    } catch (const std::exception& e) {
        spdlog::warn("Ignoring the configuration's \"camera\": {}", e.what());
        return std::nullopt;
    }
    return pose;
}

// Built on the first call; the language makes that first construction safe when several threads
// arrive together.
UserSettings& UserSettings::instance() {
    static UserSettings settings;
    return settings;
}

// Does not reset the fields first: a key that the file lacks keeps the value it had before the
// call. The lock is held to the end, so other threads that take it see the settings before or
// after the load, never in between.
void UserSettings::load() {
    std::lock_guard guard(mutex_);
    // Cleared before the early return below, so a file that does not exist leaves nothing to put
    // aside.
    unreadFile_ = false;
    // Only ever written and renamed under this lock: one still there is what
    // a crash left of an unfinished save, and the file itself is whole.
    const std::string leftover = fields_.filePath + ".tmp";
    std::error_code gone;
    // symlink_status does not follow links, so a symbolic link of that name is not taken for a
    // leftover and stays. remove() returns true only when it deleted something, which keeps the
    // message honest.
    if (fs::is_regular_file(fs::symlink_status(leftover, gone)) && fs::remove(leftover, gone))
        spdlog::info("Removed {}, left by a save that did not finish", leftover);
    std::ifstream in;
    std::error_code ec;
    // A folder can be opened as a stream on Linux without an error, so the file type is asked
    // first.
    if (fs::is_regular_file(fields_.filePath, ec)) in.open(fields_.filePath, std::ios::binary);
    if (!in.is_open()) {
        spdlog::debug("No user settings file found");
        return;
    }
    try {
        json data;
        in >> data;  // the stream reader stops after the first complete value
        in.close();
        // Valid JSON that is not an object, such as [], holds no setting but may still be the
        // user's data; it is flagged like a parse error, so that the next save keeps it aside.
        if (data.is_object())
            readFields(data);
        else
            unreadFile_ = true;
    } catch (const std::exception& e) {
        spdlog::warn("Failed to parse user settings: {}", e.what());
        unreadFile_ = true;
        return;
    }
    spdlog::debug("User settings loaded");
}

// In the file's own order: a value of the wrong type stops the read where it
// stands, and what was read before it stays.
void UserSettings::readFields(const json& data) {
    // The caller holds the lock; nothing in here takes it.
    Fields& f = fields_;
    // get<>() throws on any other type, null included. With "fullscreen": "yes" the read ends
    // there: last_config is already taken over, while sound_enabled and everything after it keep
    // their former values.
    auto readString = [](const json& block, const char* key, std::string& field) {
        if (const json* value = member(block, key)) field = value->get<std::string>();
    };
    auto readBool = [](const json& block, const char* key, bool& field) {
        if (const json* value = member(block, key)) field = value->get<bool>();
    };

    readString(data, "last_config", f.lastConfig);
    readBool(data, "fullscreen", f.fullscreen);
    readBool(data, "sound_enabled", f.soundEnabled);
    readBool(data, "evaluation_enabled", f.evaluationEnabled);
    readBool(data, "evaluation_moves", f.evaluationMoves);
    readBool(data, "coordinates", f.coordinates);
    readBool(data, "evaluation_readout", f.evaluationReadout);
    readBool(data, "wait_clock", f.waitClock);
    readString(data, "evaluation_align", f.evaluationAlign);
    readString(data, "evaluation_color", f.evaluationColor);
    readString(data, "anaglyph", f.anaglyph);
    readFloatMember(data, "anaglyph_strength", "anaglyph_strength", f.anaglyphStrength);
    readFloatArray(data, "anaglyph_leak", f.anaglyphLeak, f.leakSet);
    readFloatArray(data, "anaglyph_balance", f.anaglyphBalance, f.balanceSet);
    readString(data, "glasses", f.glasses);
    readFloatMember(data, "anaglyph_green", "anaglyph_green", f.anaglyphGreen);
    readString(data, "pointer_mode", f.pointerMode);
    readString(data, "coordinate_color", f.coordinateColor);
    readString(data, "last_sgf_path", f.lastSgfPath);
    readBool(data, "start_fresh", f.startFresh);
    readString(data, "kept_game", f.keptGame);

    if (const json* game = member(data, "game")) {
        // Set before the type check, so the presence of the key is what counts, even if the block
        // is then refused. The shader and camera flags below follow the same order.
        f.gameDefaultsKnown = true;
        requireObject(*game, "game");
        // Sizes from 2 to 19 are accepted. A 25 is warned about and leaves the former size, while
        // 13.7 is read as 13.
        if (const json* size = member(*game, "board_size"))
            if (auto n = readInt(*size, "game.board_size", 2, 19)) f.boardSize = *n;
        readFloatMember(*game, "komi", "game.komi", f.komi);
        if (const json* handicap = member(*game, "handicap"))
            if (auto n = readInt(*handicap, "game.handicap")) f.handicap = *n;
        readString(*game, "black_player", f.blackPlayer);
        readString(*game, "white_player", f.whitePlayer);
    }

    if (const json* shader = member(data, "shader")) {
        f.shaderSettingsPresent = true;
        requireObject(*shader, "shader");
        readString(*shader, "name", f.shaderName);
        readFloatMember(*shader, "eof", "shader.eof", f.eof);
        readFloatMember(*shader, "dof", "shader.dof", f.dof);
        readFloatMember(*shader, "gamma", "shader.gamma", f.gamma);
        readFloatMember(*shader, "contrast", "shader.contrast", f.contrast);
    }

    if (const json* camera = member(data, "camera")) {
        f.cameraPresent = true;
        // Merges into the pose already held, so a block with only "distance" keeps the current
        // rotation and pan.
        cameraPoseFromJson(*camera, f.camera, "camera");
    }
    if (const json* current = member(data, "camera_current")) {
        f.cameraCurrentPresent = true;
        cameraPoseFromJson(*current, f.cameraCurrent, "camera_current");
    }

    if (const json* session = member(data, "session")) {
        requireObject(*session, "session");
        // From here on the live session is edited in place; a wrong type further down leaves the
        // members before it changed.
        SessionRestore& s = f.session;
        readString(*session, "file", s.file);
        // Absent counts as 0 here, not as "keep".
        auto readIndex = [&](const char* key) {
            // Zero comes back for an out-of-range number as well, after the warning, so an index
            // from an earlier load never survives next to a new file name.
            const json* value = member(*session, key);
            return value ? readInt(*value, std::string("session.") + key).value_or(0) : 0;
        };
        s.gameIndex = readIndex("game_index");
        s.treePathLength = readIndex("tree_path_length");
        // Taken whole or not at all: with one step out of range the rest would lead to another
        // place in the tree, so the former path stays. A value that is not an array is ignored.
        // The length is not compared with tree_path_length here.
        if (const json* path = member(*session, "tree_path"); path && path->is_array()) {
            std::vector<int> choices;
            bool inRange = true;
            for (size_t i = 0; i < path->size() && inRange; ++i) {
                auto n = readInt((*path)[i], fmt::format("session.tree_path[{}]", i));
                if (n)
                    choices.push_back(*n);
                else
                    inRange = false;
            }
            if (inRange) s.treePath = std::move(choices);
        }
        // Absent means false, whereas readBool above would keep the old value; a mode of a former
        // session must not carry over into this one.
        auto readFlag = [&](const char* key) {
            const json* value = member(*session, key);
            return value ? value->get<bool>() : false;
        };
        s.isExternal = readFlag("is_external");
        s.tsumegoMode = readFlag("tsumego_mode");
        s.analysisMode = readFlag("analysis_mode");
    }
}

// Takes the lock and leaves the work to toJsonLocked, which saveLocked can call while it already
// holds the lock.
std::string UserSettings::toJson() const {
    std::lock_guard guard(mutex_);
    return toJsonLocked();
}

std::string UserSettings::toJsonLocked() const {
    const Fields& f = fields_;
    // Supplies the replacement for each number that is not finite.
    const Fields builtIn;
    json out = json::object();  // members come out in ascending byte order of their keys
    out["last_config"] = f.lastConfig;
    out["fullscreen"] = f.fullscreen;
    out["sound_enabled"] = f.soundEnabled;
    out["evaluation_enabled"] = f.evaluationEnabled;
    out["evaluation_moves"] = f.evaluationMoves;
    out["coordinates"] = f.coordinates;
    out["evaluation_readout"] = f.evaluationReadout;
    out["wait_clock"] = f.waitClock;
    out["evaluation_align"] = f.evaluationAlign;
    out["start_fresh"] = f.startFresh;

    // Empty means "not chosen" for these texts: the key is left out, so setting one of them to ""
    // removes it from the file at the next save.
    auto putText = [&](const char* key, const std::string& text) {
        if (!text.empty()) out[key] = text;
    };
    putText("evaluation_color", f.evaluationColor);
    putText("anaglyph", f.anaglyph);
    putText("glasses", f.glasses);
    putText("pointer_mode", f.pointerMode);
    putText("coordinate_color", f.coordinateColor);
    putText("last_sgf_path", f.lastSgfPath);
    putText("kept_game", f.keptGame);

    // Negative means "not chosen"; so does a value the file could not hold.
    if (f.anaglyphStrength >= 0.0f && std::isfinite(f.anaglyphStrength))
        out["anaglyph_strength"] = static_cast<double>(f.anaglyphStrength);
    if (f.anaglyphGreen >= 0.0f && std::isfinite(f.anaglyphGreen))
        out["anaglyph_green"] = static_cast<double>(f.anaglyphGreen);
    // Written only once chosen. Writing the built-in numbers regardless would make the next load
    // set the flag and turn them into a choice of the user.
    if (f.leakSet) {
        out["anaglyph_leak"] = json::array();
        for (size_t i = 0; i < 3; ++i)
            out["anaglyph_leak"].push_back(finiteOr(f.anaglyphLeak[i], builtIn.anaglyphLeak[i]));
    }
    if (f.balanceSet) {
        out["anaglyph_balance"] = json::array();
        for (size_t i = 0; i < 2; ++i)
            out["anaglyph_balance"].push_back(finiteOr(f.anaglyphBalance[i], builtIn.anaglyphBalance[i]));
    }

    // Left out while unknown, because the mere presence of "game" makes hasGameDefaults true after
    // the next load.
    if (f.gameDefaultsKnown) {
        out["game"] = {{"board_size", f.boardSize},
                       {"komi", finiteOr(f.komi, builtIn.komi)},
                       {"handicap", f.handicap},
                       {"black_player", f.blackPlayer},
                       {"white_player", f.whitePlayer}};
    }
    // Written without a condition, so hasShaderSettings is true after loading any file that was
    // saved here.
    out["shader"] = {{"name", f.shaderName},
                     {"eof", finiteOr(f.eof, builtIn.eof)},
                     {"dof", finiteOr(f.dof, builtIn.dof)},
                     {"gamma", finiteOr(f.gamma, builtIn.gamma)},
                     {"contrast", finiteOr(f.contrast, builtIn.contrast)}};
    // The two poses have separate flags and keys. The configuration's pose, the file path and the
    // seat flags are not written at all; they hold for the running process only.
    if (f.cameraPresent) out["camera"] = cameraPoseToJson(f.camera);
    if (f.cameraCurrentPresent) out["camera_current"] = cameraPoseToJson(f.cameraCurrent);

    // The file name decides whether there is a session: without one the other members are dropped,
    // which is how clearSession followed by a save removes the block.
    if (!f.session.file.empty()) {
        const SessionRestore& s = f.session;
        out["session"] = {{"file", s.file},
                          {"game_index", s.gameIndex},
                          {"tree_path_length", s.treePathLength},
                          {"tree_path", s.treePath},
                          {"is_external", s.isExternal},
                          {"tsumego_mode", s.tsumegoMode},
                          {"analysis_mode", s.analysisMode}};
    }

    try {
        return out.dump(2);
    } catch (const json::type_error& e) {
        // A file or player name that is not UTF-8 must not stop a save (nor
        // the thread that called the setter): write it with U+FFFD instead.
        spdlog::warn("User settings: writing text that is not valid UTF-8 with replacement characters ({})",
                     e.what());
        // The blank and the false repeat the defaults of dump(); they are spelled out only to
        // reach the error handler, its fourth argument.
        return out.dump(2, ' ', false, json::error_handler_t::replace);
    }
}

// For the setters that change memory only: one call here writes all their changes together.
void UserSettings::save() {
    std::lock_guard guard(mutex_);
    saveLocked();
}

// The file is replaced only by a rename of a complete, flushed temporary
// file, which is atomic here: whatever fails, the previous file stays.
void UserSettings::saveLocked() {
    // Must come before the replacement, which would otherwise take the place of the only copy of
    // the unread file. The caller holds the lock.
    if (unreadFile_ && !keepUnreadFileAside()) return;

    const std::string& path = fields_.filePath;
    const FileReplacement replaced = replaceFileDurably(path, toJsonLocked());
    // Callers get no result from a save; a failure shows up in the log only, and the fields keep
    // their new values for the next attempt.
    switch (replaced.failed) {
        case FileReplacement::Step::Open:
            spdlog::warn("Failed to save user settings: cannot write {}.tmp", path);
            return;
        case FileReplacement::Step::Write:
            spdlog::warn("Failed to save user settings: write to {}.tmp failed", path);
            return;
        case FileReplacement::Step::Rename:
            // The old file was never touched, and the temporary one is gone.
            spdlog::warn("Failed to save user settings: cannot replace {} ({})", path, replaced.error);
            return;
        case FileReplacement::Step::None:
        case FileReplacement::Step::SyncFolder:  // the file is in place; the flush is a best effort
            break;
    }
    spdlog::debug("User settings saved");
}

// Saving after a load that could not read the whole file would drop every key
// it did not read; so the file is first kept as "<file>.bad" (or ".bad.1",
// ".bad.2" ... when an older one is there). When that fails the save is not
// made; the next save tries again.
bool UserSettings::keepUnreadFileAside() {
    const std::string& path = fields_.filePath;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        unreadFile_ = false;  // gone or replaced since: nothing left to keep
        return true;
    }
    for (int n = 0; n < 100; ++n) {
        const std::string aside = path + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
        // A second name for the same file costs nothing and never overwrites.
        fs::create_hard_link(path, aside, ec);
        // For file systems without hard links. copy_options::none reports an existing target as an
        // error instead of overwriting it, so both ways signal a taken name alike. A link is as
        // good as a copy here, because the save renames a new file over `path` and never writes
        // into the old one.
        if (ec && ec != std::errc::file_exists) fs::copy_file(path, aside, fs::copy_options::none, ec);
        if (ec == std::errc::file_exists) continue;
        // Another error, such as a read-only folder, would come back for the next name too, so the
        // search ends.
        if (ec) break;
        spdlog::warn("User settings file {} could not be read completely; kept it as {}", path, aside);
        unreadFile_ = false;
        return true;
    }
    spdlog::warn("Failed to save user settings: cannot keep the unreadable {} aside ({})", path,
                 ec ? ec.message() : "too many older copies");
    return false;
}

// Changes memory only; the block leaves the file with the next save. The counter goes up as well,
// so that clearing counts as a change of the session.
void UserSettings::clearSession() {
    std::lock_guard guard(mutex_);
    fields_.session = SessionRestore{};
    ++fields_.sessionChanges;
}

// Puts back the built-in file path too, so a test has to call setFilePath again before anything
// saves. The file on disk is not touched.
void UserSettings::resetForTests() {
    std::lock_guard guard(mutex_);
    fields_ = Fields{};
    unreadFile_ = false;
}

// The getters return copies, so a caller holds no reference into the fields. Two calls in a row
// may still see different states when another thread sets something between them.
std::string UserSettings::filePath() const {
    return get(&Fields::filePath);
}
std::string UserSettings::lastConfig() const {
    return get(&Fields::lastConfig);
}
bool UserSettings::fullscreen() const {
    return get(&Fields::fullscreen);
}
bool UserSettings::soundEnabled() const {
    return get(&Fields::soundEnabled);
}
bool UserSettings::evaluationEnabled() const {
    return get(&Fields::evaluationEnabled);
}
bool UserSettings::evaluationMoves() const {
    return get(&Fields::evaluationMoves);
}
bool UserSettings::coordinates() const {
    return get(&Fields::coordinates);
}
bool UserSettings::evaluationReadout() const {
    return get(&Fields::evaluationReadout);
}
bool UserSettings::waitClock() const {
    return get(&Fields::waitClock);
}
std::string UserSettings::evaluationAlign() const {
    return get(&Fields::evaluationAlign);
}
std::string UserSettings::evaluationColor() const {
    return get(&Fields::evaluationColor);
}
std::string UserSettings::coordinateColor() const {
    return get(&Fields::coordinateColor);
}
std::string UserSettings::anaglyph() const {
    return get(&Fields::anaglyph);
}
// Negative while nothing is chosen, so test the sign before using it; the same holds for
// anaglyphGreen.
float UserSettings::anaglyphStrength() const {
    return get(&Fields::anaglyphStrength);
}
// Tells a chosen leak from the built-in one, which anaglyphLeak returns just the same.
// hasAnaglyphBalance does this for the balance.
bool UserSettings::hasAnaglyphLeak() const {
    return get(&Fields::leakSet);
}
std::array<float, 3> UserSettings::anaglyphLeak() const {
    return get(&Fields::anaglyphLeak);
}
bool UserSettings::hasAnaglyphBalance() const {
    return get(&Fields::balanceSet);
}
std::array<float, 2> UserSettings::anaglyphBalance() const {
    return get(&Fields::anaglyphBalance);
}
std::string UserSettings::glasses() const {
    return get(&Fields::glasses);
}
float UserSettings::anaglyphGreen() const {
    return get(&Fields::anaglyphGreen);
}
std::string UserSettings::pointerMode() const {
    return get(&Fields::pointerMode);
}
std::string UserSettings::lastSgfPath() const {
    return get(&Fields::lastSgfPath);
}
bool UserSettings::startFresh() const {
    return get(&Fields::startFresh);
}
std::string UserSettings::keptGame() const {
    return get(&Fields::keptGame);
}
// True once a file with a "game" block was read, or once setGameDefaults or setKomi was called.
bool UserSettings::hasGameDefaults() const {
    return get(&Fields::gameDefaultsKnown);
}
int UserSettings::boardSize() const {
    return get(&Fields::boardSize);
}
float UserSettings::komi() const {
    return get(&Fields::komi);
}
int UserSettings::handicap() const {
    return get(&Fields::handicap);
}
std::string UserSettings::blackPlayer() const {
    return get(&Fields::blackPlayer);
}
std::string UserSettings::whitePlayer() const {
    return get(&Fields::whitePlayer);
}
bool UserSettings::hasShaderSettings() const {
    return get(&Fields::shaderSettingsPresent);
}
std::string UserSettings::shaderName() const {
    return get(&Fields::shaderName);
}
float UserSettings::eof() const {
    return get(&Fields::eof);
}
float UserSettings::dof() const {
    return get(&Fields::dof);
}
float UserSettings::gamma() const {
    return get(&Fields::gamma);
}
float UserSettings::contrast() const {
    return get(&Fields::contrast);
}
bool UserSettings::hasCamera() const {
    return get(&Fields::cameraPresent);
}
CameraPose UserSettings::camera() const {
    return get(&Fields::camera);
}
// Turned on by setConfigCamera alone; loading a settings file does not affect it.
bool UserSettings::hasConfigCamera() const {
    return get(&Fields::configCameraPresent);
}
CameraPose UserSettings::configCamera() const {
    return get(&Fields::configCamera);
}
bool UserSettings::hasCameraCurrent() const {
    return get(&Fields::cameraCurrentPresent);
}
CameraPose UserSettings::cameraCurrent() const {
    return get(&Fields::cameraCurrent);
}
// Fetches the whole session in one call. Prefer it to the single getters further down when the
// file, the index and the path must belong together.
SessionRestore UserSettings::sessionRestore() const {
    return get(&Fields::session);
}

// The same test that decides whether the "session" block is written.
bool UserSettings::hasSessionRestore() const {
    std::lock_guard guard(mutex_);
    return !fields_.session.file.empty();
}
std::string UserSettings::sessionFile() const {
    return getSession(&SessionRestore::file);
}
int UserSettings::sessionGameIndex() const {
    return getSession(&SessionRestore::gameIndex);
}
int UserSettings::sessionTreePathLength() const {
    return getSession(&SessionRestore::treePathLength);
}
std::vector<int> UserSettings::sessionTreePath() const {
    return getSession(&SessionRestore::treePath);
}
bool UserSettings::sessionIsExternal() const {
    return getSession(&SessionRestore::isExternal);
}
bool UserSettings::sessionTsumegoMode() const {
    return getSession(&SessionRestore::tsumegoMode);
}
bool UserSettings::sessionAnalysisMode() const {
    return getSession(&SessionRestore::analysisMode);
}

void UserSettings::setAnaglyph(const std::string& mode) {
    storeAndSave(&Fields::anaglyph, mode);
}
// A negative or non-finite value takes the key out of the file, which returns the setting to "not
// chosen". setAnaglyphStrength works alike.
void UserSettings::setAnaglyphGreen(float green) {
    storeAndSave(&Fields::anaglyphGreen, green);
}
void UserSettings::setAnaglyphStrength(float strength) {
    storeAndSave(&Fields::anaglyphStrength, strength);
}
void UserSettings::setCoordinateColor(const std::string& color) {
    storeAndSave(&Fields::coordinateColor, color);
}
void UserSettings::setCoordinates(bool shown) {
    storeAndSave(&Fields::coordinates, shown);
}
void UserSettings::setEvaluationAlign(const std::string& align) {
    storeAndSave(&Fields::evaluationAlign, align);
}
void UserSettings::setEvaluationColor(const std::string& color) {
    storeAndSave(&Fields::evaluationColor, color);
}
void UserSettings::setEvaluationEnabled(bool enabled) {
    storeAndSave(&Fields::evaluationEnabled, enabled);
}
void UserSettings::setEvaluationMoves(bool shown) {
    storeAndSave(&Fields::evaluationMoves, shown);
}
void UserSettings::setEvaluationReadout(bool shown) {
    storeAndSave(&Fields::evaluationReadout, shown);
}
void UserSettings::setFullscreen(bool fullscreen) {
    storeAndSave(&Fields::fullscreen, fullscreen);
}
void UserSettings::setGlasses(const std::string& glasses) {
    storeAndSave(&Fields::glasses, glasses);
}
void UserSettings::setKeptGame(const std::string& path) {
    storeAndSave(&Fields::keptGame, path);
}
void UserSettings::setLastConfig(const std::string& path) {
    storeAndSave(&Fields::lastConfig, path);
}
void UserSettings::setPointerMode(const std::string& mode) {
    storeAndSave(&Fields::pointerMode, mode);
}
void UserSettings::setShaderName(const std::string& name) {
    storeAndSave(&Fields::shaderName, name);
}
void UserSettings::setSoundEnabled(bool enabled) {
    storeAndSave(&Fields::soundEnabled, enabled);
}
void UserSettings::setWaitClock(bool shown) {
    storeAndSave(&Fields::waitClock, shown);
}

// Value and flag change under one lock, before the save: the flag alone decides whether the array
// is written, so without it the numbers would not reach the file. setAnaglyphLeak keeps the same
// order.
void UserSettings::setAnaglyphBalance(float left, float right) {
    std::lock_guard guard(mutex_);
    fields_.anaglyphBalance = {left, right};
    fields_.balanceSet = true;
    saveLocked();
}

void UserSettings::setAnaglyphLeak(float r, float g, float b) {
    std::lock_guard guard(mutex_);
    fields_.anaglyphLeak = {r, g, b};
    fields_.leakSet = true;
    saveLocked();
}

// Stores the size as given, but a load accepts only 2 to 19, so pass a size in that range or it is
// lost on the next start.
void UserSettings::setGameDefaults(int boardSize, float komi, int handicap, const std::string& black,
                                   const std::string& white) {
    std::lock_guard guard(mutex_);
    fields_.boardSize = boardSize;
    fields_.komi = komi;
    fields_.handicap = handicap;
    // A seat marked by setSeatStandsIn keeps its stored name. With seat 1 marked, the names "A"
    // and "B" store "A" for Black and leave White's former name.
    if (!fields_.seatStandsIn[0]) fields_.blackPlayer = black;
    if (!fields_.seatStandsIn[1]) fields_.whitePlayer = white;
    fields_.gameDefaultsKnown = true;
    saveLocked();
}

// Marks the whole game block as known, so this save also writes the size, the handicap and the
// names as they stand.
void UserSettings::setKomi(float komi) {
    std::lock_guard guard(mutex_);
    fields_.komi = komi;
    fields_.gameDefaultsKnown = true;
    saveLocked();
}

void UserSettings::setPlayers(const std::string& black, const std::string& white) {
    std::lock_guard guard(mutex_);
    if (!fields_.seatStandsIn[0]) fields_.blackPlayer = black;
    if (!fields_.seatStandsIn[1]) fields_.whitePlayer = white;
    saveLocked();
}

// Seat 0 is Black and 1 is White; any other number is ignored. The mark affects only later calls
// of setPlayers and setGameDefaults, so it has to be set before them, and it is not saved.
void UserSettings::setSeatStandsIn(int seat, bool standsIn) {
    if (seat != 0 && seat != 1) return;
    std::lock_guard guard(mutex_);
    fields_.seatStandsIn[static_cast<std::size_t>(seat)] = standsIn;
}

// With the flag off, the save in here drops "camera" from the file. The pose under
// "camera_current" is not affected.
void UserSettings::clearCamera() {
    std::lock_guard guard(mutex_);
    fields_.camera = CameraPose{};
    fields_.cameraPresent = false;
    saveLocked();
}

void UserSettings::setLastSgfPath(const std::string& path) {
    store(&Fields::lastSgfPath, path);
}
void UserSettings::setStartFresh(bool fresh) {
    store(&Fields::startFresh, fresh);
}
void UserSettings::setEof(float eof) {
    store(&Fields::eof, eof);
}
void UserSettings::setDof(float dof) {
    store(&Fields::dof, dof);
}
void UserSettings::setGamma(float gamma) {
    store(&Fields::gamma, gamma);
}
void UserSettings::setContrast(float contrast) {
    store(&Fields::contrast, contrast);
}
// load() and the saves use the path that is set when they run, so set it before load(). No
// existing file is moved or copied.
void UserSettings::setFilePath(const std::string& path) {
    store(&Fields::filePath, path);
}

void UserSettings::setConfigCamera(const CameraPose& pose) {
    std::lock_guard guard(mutex_);
    fields_.configCamera = pose;
    fields_.configCameraPresent = true;
}

// Memory only, unlike clearCamera, which saves: the pose reaches the file with the next save,
// whichever call causes it.
void UserSettings::setCamera(const CameraPose& pose) {
    std::lock_guard guard(mutex_);
    fields_.camera = pose;
    fields_.cameraPresent = true;
}

void UserSettings::setCameraCurrent(const CameraPose& pose) {
    std::lock_guard guard(mutex_);
    fields_.cameraCurrent = pose;
    fields_.cameraCurrentPresent = true;
}

// A session is saved only while this name is not empty, so the setters below have no effect on the
// file without it.
void UserSettings::setSessionFile(const std::string& file) {
    storeSession(&SessionRestore::file, file);
}
void UserSettings::setSessionGameIndex(int index) {
    storeSession(&SessionRestore::gameIndex, index);
}
// Kept apart from the path itself: nothing here compares the two, so the caller has to keep them
// in step.
void UserSettings::setSessionTreePathLength(int length) {
    storeSession(&SessionRestore::treePathLength, length);
}
void UserSettings::setSessionTreePath(const std::vector<int>& path) {
    storeSession(&SessionRestore::treePath, path);
}
void UserSettings::setSessionIsExternal(bool external) {
    storeSession(&SessionRestore::isExternal, external);
}
void UserSettings::setSessionTsumegoMode(bool tsumego) {
    storeSession(&SessionRestore::tsumegoMode, tsumego);
}
void UserSettings::setSessionAnalysisMode(bool analysis) {
    storeSession(&SessionRestore::analysisMode, analysis);
}

}  // namespace kivra
