// What the user changed, kept between runs in one JSON file ("user.json"):
// display toggles, stereo settings, colours, new-game defaults, shader values,
// camera poses, the configuration chosen last and where the user was when the
// program ended. One object per process, guarded by one mutex.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivra {

inline constexpr const char* kUserSettingsFile = "user.json";
inline constexpr const char* kScenarioUserSettingsFile = "scenario-user.json";

// The settings file of this run: the "--user-settings" value when one was
// given, else "scenario-user.json" in a scripted run, else "user.json".
std::string chooseUserSettingsFile(const std::string& userSettingsOption, bool scriptedRun);

// A camera position. In JSON the rotation is written in field order, so "x"
// holds the quaternion's scalar part and "y", "z", "w" its vector part.
struct CameraPose {
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};  // scalar, then vector x, y, z
    float panX = 0.0f;
    float panY = 0.0f;
    float distance = 3.0f;

    friend bool operator==(const CameraPose&, const CameraPose&) = default;
};

// Overwrites the pose's fields from {"rotation": {"x","y","z","w"}, "pan":
// {"x","y"}, "distance"}; an absent key keeps its field. Throws the JSON
// library's type error for a value of the wrong type (and std::runtime_error
// for a block that is not an object); a number too large for a float is
// skipped with a warning naming `keyPath`.
void cameraPoseFromJson(const nlohmann::json& value, CameraPose& pose, const std::string& keyPath = "camera");
nlohmann::json cameraPoseToJson(const CameraPose& pose);

// The configuration's "camera" as a pose (defaults filled in), when the root
// holds it as a non-empty object. A camera that cannot be read is logged at
// warn and gives nothing, so the built-in camera stays.
std::optional<CameraPose> configCameraPose(const nlohmann::json& configRoot);

// Where the user was when the last run ended.
struct SessionRestore {
    std::string file;  // the SGF file shown; empty: nothing to restore
    int gameIndex = 0;
    int treePathLength = 0;
    std::vector<int> treePath;  // the child chosen at each branch
    bool isExternal = false;    // an opened collection, not the daily session file
    bool tsumegoMode = false;
    bool analysisMode = false;

    friend bool operator==(const SessionRestore&, const SessionRestore&) = default;
};

// Every field of the settings, with its built-in value. Reached directly only
// through UserSettings::Lock.
struct UserSettingsFields {
    std::string filePath = kUserSettingsFile;
    bool cameraPresent = false;
    bool configCameraPresent = false;
    bool cameraCurrentPresent = false;
    bool shaderSettingsPresent = false;  // the file had a "shader" block
    bool gameDefaultsKnown = false;      // the "game" block is written
    std::string lastConfig = "./config/en.json";
    bool fullscreen = false;
    bool soundEnabled = true;
    bool evaluationEnabled = false;
    bool evaluationMoves = false;
    bool coordinates = false;
    bool evaluationReadout = true;
    bool waitClock = true;
    std::string evaluationAlign = "center";
    std::string anaglyph;            // empty: not chosen
    float anaglyphStrength = -1.0f;  // negative: not chosen
    bool leakSet = false;
    std::array<float, 3> anaglyphLeak{0.0f, 0.0f, 0.0f};
    bool balanceSet = false;
    std::array<float, 2> anaglyphBalance{1.0f, 1.0f};
    std::string glasses;
    float anaglyphGreen = -1.0f;  // negative: not chosen
    std::string pointerMode;
    std::string evaluationColor;
    std::string coordinateColor;
    std::string lastSgfPath;
    bool startFresh = false;
    std::string keptGame;  // where a game went that its session file could not take
    int boardSize = 19;
    float komi = 6.5f;
    int handicap = 0;
    std::string blackPlayer = "Human";
    std::string whitePlayer = "Human";
    // Per seat, black then white (not written): this run's player stands in
    // for the saved one, which is not there; the saved name stays.
    std::array<bool, 2> seatStandsIn{false, false};
    std::string shaderName;
    float eof = 0.0725f;
    float dof = 0.0925f;
    float gamma = 1.0f;
    float contrast = 0.0f;
    CameraPose camera;         // the user's preset ("camera")
    CameraPose configCamera;   // the configuration's camera; never written
    CameraPose cameraCurrent;  // the camera when the last run ended ("camera_current")
    SessionRestore session;
    // Counts the changes of the note above (not written): a writer that read
    // the game before a newer change set or cleared the note reads it again
    // instead of putting its older note back.
    uint64_t sessionChanges = 0;
};

class UserSettings {
public:
    using Fields = UserSettingsFields;

    // Holds the settings mutex while it lives and gives direct access to the
    // fields, for a caller that reads or changes several of them as one step.
    // The mutex is not recursive: while a Lock lives, call no accessor of
    // UserSettings on the same thread.
    class Lock {
    public:
        Fields& operator*() const { return settings_->fields_; }
        Fields* operator->() const { return &settings_->fields_; }
        // Writes the file with the fields as they are now; the lock stays held.
        void save() const { settings_->saveLocked(); }

    private:
        friend class UserSettings;
        explicit Lock(UserSettings& settings) : settings_(&settings), guard_(settings.mutex_) {}
        UserSettings* settings_;
        std::unique_lock<std::mutex> guard_;
    };

    // The one object of the process, made on first use.
    static UserSettings& instance();
    UserSettings(const UserSettings&) = delete;
    UserSettings& operator=(const UserSettings&) = delete;

    [[nodiscard]] Lock lock() { return Lock(*this); }

    // Reads the file named by filePath() into the fields. A missing file keeps
    // every value; a value of the wrong type ends the read with a warning, the
    // keys read before it keeping their new values. A "<file>.tmp" left by
    // a save that a crash cut short is removed first.
    void load();
    // Writes the whole file now (through "<file>.tmp" and a rename). Failures
    // are logged and the previous file stays in place.
    void save();
    // The file's whole text for the current fields.
    std::string toJson() const;
    // Empties the session record (a change of it); does not save.
    void clearSession();
    // Back to a fresh object: every field at its built-in value, the file path
    // "user.json", nothing pending. For tests, which share the one instance.
    void resetForTests();

    std::string filePath() const;
    std::string lastConfig() const;
    bool fullscreen() const;
    bool soundEnabled() const;
    bool evaluationEnabled() const;
    bool evaluationMoves() const;
    bool coordinates() const;
    bool evaluationReadout() const;
    bool waitClock() const;
    std::string evaluationAlign() const;
    std::string evaluationColor() const;
    std::string coordinateColor() const;
    std::string anaglyph() const;
    float anaglyphStrength() const;
    bool hasAnaglyphLeak() const;
    std::array<float, 3> anaglyphLeak() const;
    bool hasAnaglyphBalance() const;
    std::array<float, 2> anaglyphBalance() const;
    std::string glasses() const;
    float anaglyphGreen() const;
    std::string pointerMode() const;
    std::string lastSgfPath() const;
    bool startFresh() const;
    // The file a game was written to when its session file could not be
    // written at the end of a run; empty when there is none to point to.
    std::string keptGame() const;
    bool hasGameDefaults() const;
    int boardSize() const;
    float komi() const;
    int handicap() const;
    std::string blackPlayer() const;
    std::string whitePlayer() const;
    bool hasShaderSettings() const;
    std::string shaderName() const;
    float eof() const;
    float dof() const;
    float gamma() const;
    float contrast() const;
    bool hasCamera() const;
    CameraPose camera() const;
    bool hasConfigCamera() const;
    CameraPose configCamera() const;
    bool hasCameraCurrent() const;
    CameraPose cameraCurrent() const;
    bool hasSessionRestore() const;
    SessionRestore sessionRestore() const;
    std::string sessionFile() const;
    int sessionGameIndex() const;
    int sessionTreePathLength() const;
    std::vector<int> sessionTreePath() const;
    bool sessionIsExternal() const;
    bool sessionTsumegoMode() const;
    bool sessionAnalysisMode() const;

    // Setters that store and rewrite the file at once.
    void setAnaglyph(const std::string& mode);
    void setAnaglyphBalance(float left, float right);
    void setAnaglyphGreen(float green);
    void setAnaglyphLeak(float r, float g, float b);
    void setAnaglyphStrength(float strength);
    void setCoordinateColor(const std::string& color);
    void setCoordinates(bool shown);
    void setEvaluationAlign(const std::string& align);
    void setEvaluationColor(const std::string& color);
    void setEvaluationEnabled(bool enabled);
    void setEvaluationMoves(bool shown);
    void setEvaluationReadout(bool shown);
    void setFullscreen(bool fullscreen);
    void setGameDefaults(int boardSize, float komi, int handicap, const std::string& black,
                         const std::string& white);
    void setGlasses(const std::string& glasses);
    void setKomi(float komi);
    void setKeptGame(const std::string& path);
    void setLastConfig(const std::string& path);
    // The players' names; setGameDefaults writes them too. A seat that
    // stands in keeps its saved name.
    void setPlayers(const std::string& black, const std::string& white);
    // The seat (0 black, 1 white) holds a stand-in for this run because its
    // saved player is not there (an engine that did not start): the saved
    // name outlasts every write of the players until the person chooses the
    // seat's player, which ends the stand-in (false).
    void setSeatStandsIn(int seat, bool standsIn);
    void setPointerMode(const std::string& mode);
    void setShaderName(const std::string& name);
    void setSoundEnabled(bool enabled);
    void setWaitClock(bool shown);
    // Forgets the user's camera preset (pose back to its default, no longer
    // present) and rewrites the file.
    void clearCamera();

    // Setters that only store; the value reaches the file with the next save.
    void setLastSgfPath(const std::string& path);
    void setStartFresh(bool fresh);
    void setEof(float eof);
    void setDof(float dof);
    void setGamma(float gamma);
    void setContrast(float contrast);
    void setFilePath(const std::string& path);
    void setConfigCamera(const CameraPose& pose);
    void setCamera(const CameraPose& pose);
    void setCameraCurrent(const CameraPose& pose);
    void setSessionFile(const std::string& file);
    void setSessionGameIndex(int index);
    void setSessionTreePathLength(int length);
    void setSessionTreePath(const std::vector<int>& path);
    void setSessionIsExternal(bool external);
    void setSessionTsumegoMode(bool tsumego);
    void setSessionAnalysisMode(bool analysis);

private:
    UserSettings() = default;

    template <typename T>
    T get(T Fields::*field) const {
        std::lock_guard guard(mutex_);
        return fields_.*field;
    }
    template <typename T, typename V>
    void store(T Fields::*field, V&& value) {
        std::lock_guard guard(mutex_);
        fields_.*field = std::forward<V>(value);
    }
    template <typename T, typename V>
    void storeAndSave(T Fields::*field, V&& value) {
        std::lock_guard guard(mutex_);
        fields_.*field = std::forward<V>(value);
        saveLocked();
    }

    template <typename T>
    T getSession(T SessionRestore::*field) const {
        std::lock_guard guard(mutex_);
        return fields_.session.*field;
    }
    template <typename T, typename V>
    void storeSession(T SessionRestore::*field, V&& value) {
        std::lock_guard guard(mutex_);
        fields_.session.*field = std::forward<V>(value);
    }

    void readFields(const nlohmann::json& data);
    std::string toJsonLocked() const;
    void saveLocked();
    bool keepUnreadFileAside();

    mutable std::mutex mutex_;
    Fields fields_;
    // The last load met a file it could not read whole: the next save would
    // drop what it did not read, so the file is kept aside first.
    bool unreadFile_ = false;
};

}  // namespace kivra
