/*
 * Checks the saved user settings: built-in values, the exact text written, how odd or damaged
 * files are read, which setters save at once, and what a failed save leaves behind. The fixture's
 * tests share the one UserSettings::instance(), which SetUp resets and points at a file in the
 * test's own folder before anything can save. Values enter through setters or a text given to
 * load(), and come back through getters, toJson() or the file, often compared with kDefaultText or
 * kFullText. The last tests cover free functions for camera JSON and for choosing the file,
 * without the shared object.
 */
#include "config/UserSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "TempDir.h"

namespace kivra {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The file of fresh settings: the always-written keys and "shader".
const std::string kDefaultText = R"({
  "coordinates": false,
  "evaluation_align": "center",
  "evaluation_enabled": false,
  "evaluation_moves": false,
  "evaluation_readout": true,
  "fullscreen": false,
  "last_config": "./config/en.json",
  "shader": {
    "contrast": 0.0,
    "dof": 0.0925000011920929,
    "eof": 0.07249999791383743,
    "gamma": 1.0,
    "name": ""
  },
  "sound_enabled": true,
  "start_fresh": false,
  "wait_clock": true
})";

// Every key the file can hold.
const std::string kFullText = R"({
  "anaglyph": "dubois",
  "anaglyph_balance": [
    1.0,
    0.800000011920929
  ],
  "anaglyph_green": 0.30000001192092896,
  "anaglyph_leak": [
    0.0,
    0.10000000149011612,
    0.0
  ],
  "anaglyph_strength": 0.75,
  "camera": {
    "distance": 3.5,
    "pan": {
      "x": 0.25,
      "y": -0.5
    },
    "rotation": {
      "w": 0.0,
      "x": -0.7071068286895752,
      "y": 0.7071068286895752,
      "z": 0.0
    }
  },
  "camera_current": {
    "distance": 4.0,
    "pan": {
      "x": 0.0,
      "y": 0.0
    },
    "rotation": {
      "w": 1.0,
      "x": 0.0,
      "y": 0.0,
      "z": 0.0
    }
  },
  "coordinate_color": "#402010c0",
  "coordinates": true,
  "evaluation_align": "right",
  "evaluation_color": "#ffffff80",
  "evaluation_enabled": true,
  "evaluation_moves": true,
  "evaluation_readout": false,
  "fullscreen": true,
  "game": {
    "black_player": "GNU Go",
    "board_size": 13,
    "handicap": 2,
    "komi": 7.5,
    "white_player": "Human"
  },
  "glasses": "red-blue",
  "last_config": "./config/de.json",
  "last_sgf_path": "games/2024-05-01.sgf",
  "pointer_mode": "always",
  "session": {
    "analysis_mode": true,
    "file": "games/2024-05-01.sgf",
    "game_index": 2,
    "is_external": true,
    "tree_path": [
      1,
      0,
      2
    ],
    "tree_path_length": 41,
    "tsumego_mode": false
  },
  "shader": {
    "contrast": -0.05000000074505806,
    "dof": 0.10000000149011612,
    "eof": 0.07999999821186066,
    "gamma": 1.2000000476837158,
    "name": "wood"
  },
  "sound_enabled": false,
  "start_fresh": true,
  "wait_clock": false
})";

UserSettings& settings() {
    return UserSettings::instance();
}

// The one settings object is shared: every test starts it fresh, pointed at a
// file in its own folder.
class UserSettingsTest : public ::testing::Test {
protected:
    // path_ must be filled first, because freshSettings() hands it on to the settings.
    void SetUp() override {
        path_ = dir_.file("user.json");
        freshSettings();
    }
    // Fresh settings pointed at this test's file (which is left as it is).
    void freshSettings() const {
        // Stands in for a restart: memory goes back to the built-in values while the file stays.
        // The path is set after the reset, so it holds whatever the reset does to it.
        settings().resetForTests();
        settings().setFilePath(path_);
    }
    // Runs while dir_ still exists and leaves the shared object without this test's values for
    // whichever test comes next.
    void TearDown() override { settings().resetForTests(); }

    std::string fileText() const { return dir_.read("user.json"); }
    bool exists(const std::string& name) const { return fs::exists(dir_.path() / name); }
    // Loading is not a reset. A value set earlier can outlive the load when the text lacks its
    // key, as the session's tree path does, so a test that needs a clean start calls
    // freshSettings() first.
    void loadText(const std::string& text) {
        dir_.write("user.json", text);
        settings().load();
    }
    // Sets every field that the file holds to a value other than its default.
    static void setEverything() {
        // These values must agree with kFullText one by one. Several of the setters only store,
        // such as those for the shader numbers, the cameras and the session file; setWaitClock()
        // at the end saves, and with it goes whatever the earlier calls left in memory.
        auto& s = settings();
        s.setLastSgfPath("games/2024-05-01.sgf");
        s.setStartFresh(true);
        // Floats are widened to double for the file, which is why 0.08f stands in kFullText as
        // 0.07999999821186066 and 0.1f as 0.10000000149011612.
        s.setEof(0.08f);
        s.setDof(0.1f);
        s.setGamma(1.2f);
        s.setContrast(-0.05f);
        CameraPose preset;
        // The array runs x, y, z, w, while the file sorts the names, so kFullText lists w first
        // with 0.0 and then x with the negative value.
        preset.rotation = {-0.7071068f, 0.7071068f, 0.0f, 0.0f};
        preset.panX = 0.25f;
        preset.panY = -0.5f;
        preset.distance = 3.5f;
        s.setCamera(preset);
        CameraPose current;
        current.distance = 4.0f;
        s.setCameraCurrent(current);
        // The session block is written only when it has a file, so the session values below would
        // not show in the text without this call.
        s.setSessionFile("games/2024-05-01.sgf");
        s.setSessionGameIndex(2);
        // Stored on its own and not derived from the path: 41 here goes with a path of three
        // entries.
        s.setSessionTreePathLength(41);
        s.setSessionTreePath({1, 0, 2});
        s.setSessionIsExternal(true);
        s.setSessionTsumegoMode(false);
        s.setSessionAnalysisMode(true);
        s.setAnaglyph("dubois");
        s.setAnaglyphBalance(1.0f, 0.8f);
        s.setAnaglyphGreen(0.3f);
        s.setAnaglyphLeak(0.0f, 0.1f, 0.0f);
        s.setAnaglyphStrength(0.75f);
        s.setCoordinateColor("#402010c0");
        s.setCoordinates(true);
        s.setEvaluationAlign("right");
        s.setEvaluationColor("#ffffff80");
        s.setEvaluationEnabled(true);
        s.setEvaluationMoves(true);
        s.setEvaluationReadout(false);
        s.setFullscreen(true);
        s.setGameDefaults(13, 7.5f, 2, "GNU Go", "Human");
        s.setGlasses("red-blue");
        s.setLastConfig("./config/de.json");
        s.setPointerMode("always");
        s.setShaderName("wood");
        s.setSoundEnabled(false);
        s.setWaitClock(false);
    }

    test::TempDir dir_;
    std::string path_;
};

// Choices the user has not made have a marker of their own: -1 for the strength and the green
// share, an empty text for names and colours. Where no such marker exists, as for the leak, the
// balance or a camera, a has... getter tells an unset value from one that merely equals the
// built-in.
TEST_F(UserSettingsTest, FreshSettingsHoldTheBuiltInValues) {
    auto& s = settings();
    EXPECT_EQ(s.filePath(), path_);
    EXPECT_EQ(s.lastConfig(), "./config/en.json");
    EXPECT_FALSE(s.fullscreen());
    EXPECT_TRUE(s.soundEnabled());
    EXPECT_FALSE(s.evaluationEnabled());
    EXPECT_FALSE(s.evaluationMoves());
    EXPECT_FALSE(s.coordinates());
    EXPECT_TRUE(s.evaluationReadout());
    EXPECT_TRUE(s.waitClock());
    EXPECT_EQ(s.evaluationAlign(), "center");
    EXPECT_EQ(s.evaluationColor(), "");
    EXPECT_EQ(s.coordinateColor(), "");
    EXPECT_EQ(s.anaglyph(), "");
    EXPECT_EQ(s.anaglyphStrength(), -1.0f);
    EXPECT_FALSE(s.hasAnaglyphLeak());
    EXPECT_EQ(s.anaglyphLeak(), (std::array<float, 3>{0, 0, 0}));
    EXPECT_FALSE(s.hasAnaglyphBalance());
    EXPECT_EQ(s.anaglyphBalance(), (std::array<float, 2>{1, 1}));
    EXPECT_EQ(s.glasses(), "");
    EXPECT_EQ(s.anaglyphGreen(), -1.0f);
    EXPECT_EQ(s.pointerMode(), "");
    EXPECT_EQ(s.lastSgfPath(), "");
    EXPECT_FALSE(s.startFresh());
    EXPECT_FALSE(s.hasGameDefaults());
    EXPECT_EQ(s.boardSize(), 19);
    EXPECT_EQ(s.komi(), 6.5f);
    EXPECT_EQ(s.handicap(), 0);
    EXPECT_EQ(s.blackPlayer(), "Human");
    EXPECT_EQ(s.whitePlayer(), "Human");
    EXPECT_FALSE(s.hasShaderSettings());
    EXPECT_EQ(s.shaderName(), "");
    EXPECT_EQ(s.eof(), 0.0725f);
    EXPECT_EQ(s.dof(), 0.0925f);
    EXPECT_EQ(s.gamma(), 1.0f);
    EXPECT_EQ(s.contrast(), 0.0f);
    EXPECT_FALSE(s.hasCamera());
    EXPECT_FALSE(s.hasConfigCamera());
    EXPECT_FALSE(s.hasCameraCurrent());
    EXPECT_EQ(s.camera(), CameraPose{});
    EXPECT_EQ(s.configCamera(), CameraPose{});
    EXPECT_EQ(s.cameraCurrent(), CameraPose{});
    // Written out with numbers because the comparison with CameraPose{} above would hold for
    // whatever defaults the type has.
    EXPECT_EQ(s.camera().rotation, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(s.camera().distance, 3.0f);
    EXPECT_FALSE(s.hasSessionRestore());
    EXPECT_EQ(s.sessionRestore(), SessionRestore{});
    EXPECT_EQ(s.sessionGameIndex(), 0);
    EXPECT_EQ(s.sessionTreePathLength(), 0);
    EXPECT_TRUE(s.sessionTreePath().empty());
    EXPECT_FALSE(s.sessionIsExternal() || s.sessionTsumegoMode() || s.sessionAnalysisMode());
}

// A missing file is an ordinary start, noted at debug level only. The text that would be saved
// still has a "shader" block, although hasShaderSettings() is false for fresh settings.
TEST_F(UserSettingsTest, MissingFileKeepsDefaultsAndWritesOnlyTheAlwaysWrittenKeys) {
    test::LogCapture log;
    settings().load();
    EXPECT_TRUE(log.contains(spdlog::level::debug, "No user settings file found")) << log.dump();
    EXPECT_EQ(settings().toJson(), kDefaultText);
    EXPECT_FALSE(exists("user.json"));  // loading never writes
}

// A round trip compared byte by byte, so the order of keys, the indentation and the printed form
// of numbers are fixed too: setters to text, text through load() into reset settings, and back to
// text.
TEST_F(UserSettingsTest, WritesTheExactFormAndReadsItBackByteForByte) {
    setEverything();
    EXPECT_EQ(settings().toJson(), kFullText);
    EXPECT_EQ(fileText(), kFullText);  // the last saving setter wrote every field, no final newline

    // Memory is wiped and the file kept, so the values seen from here on can come only from the
    // file.
    freshSettings();
    test::LogCapture log;
    settings().load();
    EXPECT_TRUE(log.contains(spdlog::level::debug, "User settings loaded"));
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
    EXPECT_EQ(settings().toJson(), kFullText);
    settings().save();
    EXPECT_EQ(fileText(), kFullText);
    // Saving again without a change must give the same bytes, so that repeated saves do not drift.
    settings().save();
    EXPECT_EQ(fileText(), kFullText);
    // A save goes through this temporary name; once it has succeeded nothing may be left there.
    EXPECT_FALSE(exists("user.json.tmp"));
}

// Checks the getters and not toJson(), because a mistake that reading and writing share, such as
// two swapped keys, would cancel out in a round trip.
TEST_F(UserSettingsTest, LoadedValuesReachTheGetters) {
    loadText(kFullText);
    auto& s = settings();
    EXPECT_EQ(s.lastConfig(), "./config/de.json");
    EXPECT_TRUE(s.hasGameDefaults());
    EXPECT_EQ(s.boardSize(), 13);
    EXPECT_EQ(s.komi(), 7.5f);
    EXPECT_EQ(s.blackPlayer(), "GNU Go");
    EXPECT_TRUE(s.hasShaderSettings());
    EXPECT_EQ(s.gamma(), 1.2f);
    EXPECT_TRUE(s.hasAnaglyphLeak());
    EXPECT_EQ(s.anaglyphLeak()[1], 0.1f);
    EXPECT_EQ(s.anaglyphBalance()[1], 0.8f);
    EXPECT_TRUE(s.hasCamera());
    // "x" holds the quaternion's scalar part.
    EXPECT_EQ(s.camera().rotation, (std::array<float, 4>{-0.7071068f, 0.7071068f, 0.0f, 0.0f}));
    EXPECT_EQ(s.camera().panY, -0.5f);
    EXPECT_TRUE(s.hasCameraCurrent());
    EXPECT_EQ(s.cameraCurrent().distance, 4.0f);
    // The configuration's camera has no key in this file, so even the full text leaves it absent.
    EXPECT_FALSE(s.hasConfigCamera());
    EXPECT_TRUE(s.hasSessionRestore());
    const SessionRestore expected{"games/2024-05-01.sgf", 2, 41, {1, 0, 2}, true, false, true};
    EXPECT_EQ(s.sessionRestore(), expected);
    EXPECT_EQ(s.sessionTreePath(), (std::vector<int>{1, 0, 2}));
}

// A text to load, the check to run on the settings afterwards and a part of the warning to expect.
// check is a function because the rows look at different getters.
struct LoadCase {
    const char* name;
    std::string text;
    std::function<void(const UserSettings&)> check;
    const char* warning;  // "" when none may be logged
};

// Bad input is treated in two ways. A wrong type ends the load at that point, with a warning and
// without the closing debug line. A number out of range is dropped with a warning of its own, and
// reading goes on. Arrays of the wrong length, and "anaglyph_balance" given as a string, are
// passed over without a warning.
TEST_F(UserSettingsTest, LoadReadsEachBlockAndStopsAtTheFirstWrongType) {
    // Before and later mean load()'s own order of reading: a parsed json object keeps its members
    // sorted, not as written. In the second row "sound_enabled" is read, "wait_clock" stops the
    // load and "glasses" is never reached, although it sorts ahead of both.
    const LoadCase cases[] = {
        {"wrong type alone leaves every default", R"({"fullscreen": "yes"})",
         [](const UserSettings& s) { EXPECT_EQ(s.toJson(), kDefaultText); },
         "Failed to parse user settings: [json.exception.type_error.302] type must be boolean, but is "
         "string"},
        {"keys before the wrong one keep their new values, later ones their old",
         R"({"sound_enabled": false, "wait_clock": 5, "glasses": "red-blue"})",
         [](const UserSettings& s) {
             EXPECT_FALSE(s.soundEnabled());
             EXPECT_TRUE(s.waitClock());
             EXPECT_EQ(s.glasses(), "");
         },
         "Failed to parse user settings: "},
        {"syntax error", R"({"fullscreen": true,})",
         [](const UserSettings& s) { EXPECT_FALSE(s.fullscreen()); },
         "Failed to parse user settings: [json.exception.parse_error"},
        {"comment is a syntax error", "{\"fullscreen\": true // on\n}",
         [](const UserSettings& s) { EXPECT_FALSE(s.fullscreen()); }, "Failed to parse user settings: "},
        {"text after the object is not examined", R"({"fullscreen": true} trailing)",
         [](const UserSettings& s) { EXPECT_TRUE(s.fullscreen()); }, ""},
        {"leak of 2 and balance of 3 elements are ignored",
         R"({"anaglyph_leak": [0.1, 0.2], "anaglyph_balance": [1, 2, 3]})",
         [](const UserSettings& s) {
             EXPECT_FALSE(s.hasAnaglyphLeak());
             EXPECT_FALSE(s.hasAnaglyphBalance());
             EXPECT_EQ(s.toJson(), kDefaultText);
         },
         ""},
        {"leak of 4 elements or not an array is ignored",
         R"({"anaglyph_leak": [0.1, 0.2, 0.3, 0.4], "anaglyph_balance": "wide"})",
         [](const UserSettings& s) { EXPECT_FALSE(s.hasAnaglyphLeak() || s.hasAnaglyphBalance()); }, ""},
        {"leak of 3 numbers is set", R"({"anaglyph_leak": [0, 0.25, 1], "anaglyph_balance": [0.5, 1]})",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.hasAnaglyphLeak());
             EXPECT_EQ(s.anaglyphLeak(), (std::array<float, 3>{0.0f, 0.25f, 1.0f}));
             // The whole numbers 0 and 1 come back as 0.0 and 1.0, because the values are held as
             // floats.
             EXPECT_NE(s.toJson().find("\"anaglyph_leak\": [\n    0.0,\n    0.25,\n    1.0\n  ]"),
                       std::string::npos);
             EXPECT_EQ(s.anaglyphBalance(), (std::array<float, 2>{0.5f, 1.0f}));
         },
         ""},
        {"game block without komi keeps 6.5 and writes it", R"({"game": {"board_size": 9, "handicap": 3}})",
         [](const UserSettings& s) {
             // The presence of the block is enough to make the game defaults known; its missing
             // members keep their built-in values and are written out from then on.
             EXPECT_TRUE(s.hasGameDefaults());
             EXPECT_EQ(s.boardSize(), 9);
             EXPECT_EQ(s.handicap(), 3);
             EXPECT_EQ(s.komi(), 6.5f);
             EXPECT_NE(s.toJson().find("\"komi\": 6.5,"), std::string::npos);
         },
         ""},
        {"ints truncate fractions and take booleans as 0 or 1",
         R"({"game": {"board_size": 9.9, "handicap": true}, "session": {"file": "a.sgf", "game_index": -2.7}})",
         [](const UserSettings& s) {
             EXPECT_EQ(s.boardSize(), 9);
             EXPECT_EQ(s.handicap(), 1);
             // Cut toward zero and not rounded down: -2.7 gives -2, not -3.
             EXPECT_EQ(s.sessionGameIndex(), -2);
         },
         ""},
        {"a block that is not an object stops the load and keeps its flag",
         R"({"fullscreen": true, "shader": 5, "wait_clock": false, "camera": {}})",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.fullscreen());
             // The flag is set before the block's type is looked at, so a broken "shader" still
             // counts as present. "camera" is read later and is never reached.
             EXPECT_TRUE(s.hasShaderSettings());
             EXPECT_FALSE(s.hasCamera());
         },
         "Failed to parse user settings: \"shader\" must be an object, not number"},
        {"a camera with only a distance keeps the rest and is marked present",
         R"({"camera": {"distance": 5}})",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.hasCamera());
             CameraPose expected;
             expected.distance = 5.0f;
             EXPECT_EQ(s.camera(), expected);
             // Once a camera is present it is written whole, with the pan and rotation the text
             // did not give.
             EXPECT_NE(s.toJson().find("\"camera\": {\n    \"distance\": 5.0,\n    \"pan\": {"),
                       std::string::npos);
         },
         ""},
        {"rotation keys follow the field order",
         R"({"camera_current": {"rotation": {"x": 0.5, "y": 0.25, "w": -1}, "pan": {"y": 2}}})",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.hasCameraCurrent());
             // "z" is missing from the text and keeps its built-in 0, while "w" is replaced by -1.
             EXPECT_EQ(s.cameraCurrent().rotation, (std::array<float, 4>{0.5f, 0.25f, 0.0f, -1.0f}));
             EXPECT_EQ(s.cameraCurrent().panX, 0.0f);
             EXPECT_EQ(s.cameraCurrent().panY, 2.0f);
         },
         ""},
        {"a rotation that is not an object stops the load",
         R"({"camera": {"rotation": [1, 0, 0, 0]}, "session": {"file": "a.sgf"}})",
         [](const UserSettings& s) {
             // As with "shader", the camera counts as present before its parts are read; the
             // session comes later and is lost to the stop.
             EXPECT_TRUE(s.hasCamera());
             EXPECT_FALSE(s.hasSessionRestore());
         },
         "Failed to parse user settings: \"camera.rotation\" must be an object, not array"},
        {"a top-level value that is not an object sets nothing", R"([{"fullscreen": true}])",
         [](const UserSettings& s) { EXPECT_EQ(s.toJson(), kDefaultText); }, ""},
        {"board size outside 2..19 is refused", R"({"game": {"board_size": 25, "komi": 0.5}})",
         [](const UserSettings& s) {
             // 25 is refused and the built-in 19 stays, but "komi" from the same block is still
             // read, since a refused number does not end the load.
             EXPECT_EQ(s.boardSize(), 19);
             EXPECT_EQ(s.komi(), 0.5f);
         },
         "Ignoring \"game.board_size\": 25 is out of range"},
        {"board size 1 is refused", R"({"game": {"board_size": 1}})",
         [](const UserSettings& s) { EXPECT_EQ(s.boardSize(), 19); },
         "Ignoring \"game.board_size\": 1 is out of range"},
        {"huge numbers are refused, not converted",
         R"({"game": {"board_size": 1e12, "handicap": -1e12, "komi": 1e300}})",
         [](const UserSettings& s) {
             // 1e12 does not fit an int and 1e300 does not fit a float. Converting such a value is
             // undefined in C++, so the range has to be tested on the double before any
             // conversion.
             EXPECT_EQ(s.boardSize(), 19);
             EXPECT_EQ(s.handicap(), 0);
             EXPECT_EQ(s.komi(), 6.5f);
         },
         "Ignoring \"game.komi\": 1e+300 is out of range"},
        {"a huge leak element leaves the leak unset",
         R"({"anaglyph_leak": [0, 1e39, 0], "anaglyph_strength": -1e39})",
         [](const UserSettings& s) {
             // One bad element drops the leak as a whole, instead of setting the two good numbers
             // around a gap. The strength, also too large for a float, keeps its marker of -1.
             EXPECT_FALSE(s.hasAnaglyphLeak());
             EXPECT_EQ(s.anaglyphStrength(), -1.0f);
         },
         "Ignoring \"anaglyph_leak[1]\": 1e+39 is out of range"},
        {"session numbers out of range count as absent",
         R"({"session": {"file": "a.sgf", "game_index": 3e9, "tree_path_length": 4, "tree_path": [0, 1e10]}})",
         [](const UserSettings& s) {
             // 3e9 is beyond int, so the index counts as missing and becomes 0, while the length
             // beside it is read. In the path a single bad element, 1e10, is enough to leave the
             // old path untouched.
             EXPECT_EQ(s.sessionGameIndex(), 0);
             EXPECT_EQ(s.sessionTreePathLength(), 4);
             EXPECT_EQ(s.sessionTreePath(), (std::vector<int>{7}));  // kept from before the load
         },
         "Ignoring \"session.tree_path[1]\": 10000000000.0 is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading builds on what is in memory, so each row needs its own reset or it would see the
        // values of the row before.
        freshSettings();
        // A known value from before the load, so a row can tell a path that was left alone from
        // one that was emptied. It does not disturb the comparisons with kDefaultText, because a
        // session without a file is not written.
        settings().setSessionTreePath({7});
        // Starts after the reset and the setter, so the count below covers the load alone.
        test::LogCapture log;
        loadText(c.text);
        c.check(settings());
        // An empty text begins with its terminating zero, so this is true only for rows that
        // expect a warning.
        if (*c.warning) {
            EXPECT_TRUE(log.contains(spdlog::level::warn, c.warning)) << log.dump();
        } else {
            EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
        }
        // A wrong type ends the load without the closing line.
        const bool stopped = std::string(c.warning).find("Failed to parse") != std::string::npos;
        EXPECT_EQ(log.contains(spdlog::level::debug, "User settings loaded"), !stopped) << log.dump();
    }
}

// Within a session block, missing numbers and flags become 0 and false instead of keeping what was
// there, so an index of 5 from one session does not carry over to another file. The tree path is
// the exception and needs its key to change.
TEST_F(UserSettingsTest, SessionValuesMissingFromTheBlockBecomeZeroAndFalse) {
    auto& s = settings();
    s.setSessionGameIndex(5);
    s.setSessionTreePathLength(9);
    s.setSessionIsExternal(true);
    s.setSessionAnalysisMode(true);
    s.setSessionTreePath({3});
    loadText(R"({"session": {"file": "b.sgf"}})");
    EXPECT_EQ(s.sessionFile(), "b.sgf");
    EXPECT_EQ(s.sessionGameIndex(), 0);
    EXPECT_EQ(s.sessionTreePathLength(), 0);
    EXPECT_FALSE(s.sessionIsExternal());
    EXPECT_FALSE(s.sessionAnalysisMode());
    EXPECT_EQ(s.sessionTreePath(), std::vector<int>{3});  // "tree_path" absent: untouched
    // Written back whole, "game_index" 0 included.
    EXPECT_NE(s.toJson().find("\"game_index\": 0,"), std::string::npos);
    EXPECT_NE(s.toJson().find("\"tree_path\": [\n      3\n    ],"), std::string::npos);
}

// One setter call wrapped for a table, with the piece of text it must produce. Two tests share it:
// one for setters that save at once, one for setters that only store.
struct SetterCase {
    const char* name;
    std::function<void(UserSettings&)> set;
    const char* written;  // must appear in the rewritten file
};

// No row calls save(): the file must appear through the setter alone.
TEST_F(UserSettingsTest, EverySavingSetterRewritesTheFile) {
    // The pieces include line breaks, indentation and the comma that follows, so they also fix the
    // layout; "wait_clock" sorts last and is therefore followed by the closing brace. setKomi() on
    // fresh settings makes the game defaults known, so all five members of "game" appear, the
    // other four with built-in values.
    const SetterCase cases[] = {
        {"anaglyph", [](UserSettings& s) { s.setAnaglyph("gray"); }, "\"anaglyph\": \"gray\","},
        {"balance", [](UserSettings& s) { s.setAnaglyphBalance(0.5f, 1.0f); },
         "\"anaglyph_balance\": [\n    0.5,\n    1.0\n  ],"},
        {"green", [](UserSettings& s) { s.setAnaglyphGreen(0.25f); }, "\"anaglyph_green\": 0.25,"},
        {"leak", [](UserSettings& s) { s.setAnaglyphLeak(0.0f, 0.25f, 0.5f); },
         "\"anaglyph_leak\": [\n    0.0,\n    0.25,\n    0.5\n  ],"},
        {"strength", [](UserSettings& s) { s.setAnaglyphStrength(0.0f); }, "\"anaglyph_strength\": 0.0,"},
        {"coordinate colour", [](UserSettings& s) { s.setCoordinateColor("#ff000080"); },
         "\"coordinate_color\": \"#ff000080\","},
        {"coordinates", [](UserSettings& s) { s.setCoordinates(true); }, "\"coordinates\": true,"},
        {"align", [](UserSettings& s) { s.setEvaluationAlign("left"); }, "\"evaluation_align\": \"left\","},
        {"evaluation colour", [](UserSettings& s) { s.setEvaluationColor("#00ff00ff"); },
         "\"evaluation_color\": \"#00ff00ff\","},
        {"evaluation", [](UserSettings& s) { s.setEvaluationEnabled(true); },
         "\"evaluation_enabled\": true,"},
        {"moves", [](UserSettings& s) { s.setEvaluationMoves(true); }, "\"evaluation_moves\": true,"},
        {"readout", [](UserSettings& s) { s.setEvaluationReadout(false); }, "\"evaluation_readout\": false,"},
        {"fullscreen", [](UserSettings& s) { s.setFullscreen(true); }, "\"fullscreen\": true,"},
        {"game defaults", [](UserSettings& s) { s.setGameDefaults(9, 5.5f, 2, "GNU Go", "Ann"); },
         "\"game\": {\n    \"black_player\": \"GNU Go\",\n    \"board_size\": 9,\n    \"handicap\": 2,\n"
         "    \"komi\": 5.5,\n    \"white_player\": \"Ann\"\n  },"},
        {"glasses", [](UserSettings& s) { s.setGlasses("red-cyan"); }, "\"glasses\": \"red-cyan\","},
        {"komi on fresh settings brings the whole game block", [](UserSettings& s) { s.setKomi(0.5f); },
         "\"game\": {\n    \"black_player\": \"Human\",\n    \"board_size\": 19,\n    \"handicap\": 0,\n"
         "    \"komi\": 0.5,\n    \"white_player\": \"Human\"\n  },"},
        {"kept game", [](UserSettings& s) { s.setKeptGame("2024-05-01-unsaved-101500.sgf"); },
         "\"kept_game\": \"2024-05-01-unsaved-101500.sgf\","},
        {"last config", [](UserSettings& s) { s.setLastConfig("./config/fi.json"); },
         "\"last_config\": \"./config/fi.json\","},
        {"pointer", [](UserSettings& s) { s.setPointerMode("never"); }, "\"pointer_mode\": \"never\","},
        {"shader name", [](UserSettings& s) { s.setShaderName("marble"); }, "\"name\": \"marble\""},
        {"sound", [](UserSettings& s) { s.setSoundEnabled(false); }, "\"sound_enabled\": false,"},
        {"wait clock", [](UserSettings& s) { s.setWaitClock(false); }, "\"wait_clock\": false\n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshSettings();
        // Takes away the file of the row before, so the text read below can only come from this
        // row's setter. Removing a file that does not exist is no error.
        fs::remove(path_);
        test::LogCapture log;
        c.set(settings());
        const std::string text = fileText();
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
        // The piece alone could be right while the rest is out of date, so the whole file must
        // match what is in memory.
        EXPECT_EQ(text, settings().toJson());
        EXPECT_TRUE(log.contains(spdlog::level::debug, "User settings saved")) << log.dump();
    }
}

// The counterpart of the test above: these setters change memory and leave the disk alone until
// something saves.
TEST_F(UserSettingsTest, StoringSettersWaitForTheNextSave) {
    const SetterCase cases[] = {
        {"last sgf", [](UserSettings& s) { s.setLastSgfPath("x.sgf"); }, "\"last_sgf_path\": \"x.sgf\""},
        {"start fresh", [](UserSettings& s) { s.setStartFresh(true); }, "\"start_fresh\": true"},
        {"eof", [](UserSettings& s) { s.setEof(0.5f); }, "\"eof\": 0.5"},
        {"dof", [](UserSettings& s) { s.setDof(0.25f); }, "\"dof\": 0.25"},
        {"gamma", [](UserSettings& s) { s.setGamma(2.0f); }, "\"gamma\": 2.0"},
        {"contrast", [](UserSettings& s) { s.setContrast(0.5f); }, "\"contrast\": 0.5"},
        {"camera", [](UserSettings& s) { s.setCamera(CameraPose{}); }, "\"camera\": {"},
        {"current camera", [](UserSettings& s) { s.setCameraCurrent(CameraPose{}); },
         "\"camera_current\": {"},
        {"session file", [](UserSettings& s) { s.setSessionFile("s.sgf"); }, "\"file\": \"s.sgf\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshSettings();
        fs::remove(path_);
        c.set(settings());
        // Looked at before save() is called, since afterwards the file exists in either case.
        EXPECT_FALSE(exists("user.json"));
        settings().save();
        EXPECT_NE(fileText().find(c.written), std::string::npos) << fileText();
    }
}

// A session needs a file to be worth writing. Index 3 and the analysis mode are kept in memory but
// leave the text equal to kDefaultText; once "a.sgf" is set, the whole block appears with both,
// and with an empty tree path written as [].
TEST_F(UserSettingsTest, SessionFieldsAreWrittenOnlyWithAFile) {
    auto& s = settings();
    s.setSessionGameIndex(3);
    s.setSessionAnalysisMode(true);
    EXPECT_FALSE(s.hasSessionRestore());
    EXPECT_EQ(s.toJson(), kDefaultText);
    s.setSessionFile("a.sgf");
    EXPECT_TRUE(s.hasSessionRestore());
    EXPECT_NE(
        s.toJson().find("\"session\": {\n    \"analysis_mode\": true,\n    \"file\": \"a.sgf\",\n"
                        "    \"game_index\": 3,\n    \"is_external\": false,\n    \"tree_path\": [],\n"),
        std::string::npos)
        << s.toJson();
}

TEST_F(UserSettingsTest, ClearSessionEmptiesTheRecordWithoutSaving) {
    loadText(kFullText);
    settings().clearSession();
    EXPECT_EQ(settings().sessionRestore(), SessionRestore{});
    // The file still holds the session here; it goes only with the save below, which leaves out
    // the block because the file name is now empty.
    EXPECT_EQ(fileText(), kFullText);
    settings().save();
    EXPECT_EQ(fileText().find("\"session\""), std::string::npos);
}

// Setting the players saves, but names alone do not make the game defaults known, so the file
// stays at the default text. setKomi() makes them known, and the names stored earlier are written
// along with it.
TEST_F(UserSettingsTest, PlayersWithoutKnownGameDefaultsAreNotWritten) {
    auto& s = settings();
    s.setPlayers("GNU Go", "Ann");
    EXPECT_EQ(s.blackPlayer(), "GNU Go");
    EXPECT_FALSE(s.hasGameDefaults());
    EXPECT_EQ(fileText(), kDefaultText);
    s.setKomi(7.5f);
    EXPECT_NE(fileText().find("\"black_player\": \"GNU Go\""), std::string::npos);
    EXPECT_NE(fileText().find("\"white_player\": \"Ann\""), std::string::npos);
}

// Sets three choices and takes them back. An empty text or a negative number means not chosen and
// leaves the key out; any negative will do, so -0.5 works as well as -1.
TEST_F(UserSettingsTest, UnchosenValuesAreLeftOutOfTheFile) {
    auto& s = settings();
    s.setAnaglyph("color");
    s.setAnaglyphStrength(0.5f);
    s.setAnaglyphGreen(0.5f);
    s.setAnaglyph("");
    s.setAnaglyphStrength(-1.0f);
    s.setAnaglyphGreen(-0.5f);
    EXPECT_EQ(fileText(), kDefaultText);
}

// hasShaderSettings() reports whether a load found the block, not whether a name was set. As the
// block is written even for fresh settings, it turns true at the first load after a save.
TEST_F(UserSettingsTest, ShaderNameIsWrittenButPresenceWaitsForTheNextStart) {
    settings().setShaderName("wood");
    EXPECT_FALSE(settings().hasShaderSettings());
    EXPECT_NE(fileText().find("\"name\": \"wood\""), std::string::npos);
    settings().load();
    EXPECT_TRUE(settings().hasShaderSettings());
}

// The configuration's camera lives in memory only. The saved text must equal kDefaultText exactly,
// so it leaves no trace under any key.
TEST_F(UserSettingsTest, ConfigCameraIsHeldButNeverWritten) {
    CameraPose pose;
    pose.distance = 7.0f;
    settings().setConfigCamera(pose);
    EXPECT_TRUE(settings().hasConfigCamera());
    EXPECT_EQ(settings().configCamera(), pose);
    settings().save();
    EXPECT_EQ(fileText(), kDefaultText);
}

TEST_F(UserSettingsTest, ClearCameraForgetsThePresetAndSaves) {
    loadText(kFullText);
    ASSERT_TRUE(settings().hasCamera());
    settings().clearCamera();
    EXPECT_FALSE(settings().hasCamera());
    EXPECT_EQ(settings().camera(), CameraPose{});
    const std::string text = fileText();
    // The closing quote is part of the search, so that "camera_current" does not match.
    EXPECT_EQ(text.find("\"camera\""), std::string::npos);
    EXPECT_NE(text.find("\"camera_current\""), std::string::npos);  // the current camera is another thing
    // Loads the file just written, to show that the preset is gone from the disk as well and does
    // not come back.
    settings().load();
    EXPECT_FALSE(settings().hasCamera());
}

TEST_F(UserSettingsTest, LockGivesDirectAccessAndSavesUnderIt) {
    {
        // The guard holds the mutex until its scope ends and reaches the fields directly. Saving
        // goes through the guard, which already has the lock. The getters lock for themselves, so
        // they are called only after the closing brace.
        auto locked = settings().lock();
        locked->boardSize = 13;
        // Direct access does not do what the setters do on the side: setKomi() marks the defaults
        // as known, but here it must be done by hand or no "game" block would be written.
        locked->gameDefaultsKnown = true;
        locked->session.file = "g.sgf";
        locked.save();
    }
    EXPECT_EQ(settings().boardSize(), 13);
    EXPECT_NE(fileText().find("\"board_size\": 13"), std::string::npos);
    EXPECT_NE(fileText().find("\"file\": \"g.sgf\""), std::string::npos);
}

TEST_F(UserSettingsTest, LockIsReleasedWhenAnExceptionLeavesItsScope) {
    try {
        auto locked = settings().lock();
        // There is no rollback; the value set before the exception stays, as the last check shows.
        locked->komi = 1.5f;
        throw std::runtime_error("while holding the settings");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(settings().komi(), 1.5f);  // would deadlock if the mutex were still held
}

// Failures are made with a folder in the way: permissions do not stop root.
TEST_F(UserSettingsTest, FolderAtTheTemporaryNameLeavesTheOldFile) {
    // A save writes to the temporary name first and then puts that file in place of the old one.
    // With a folder at the temporary name the first step fails, before the old file has been
    // touched.
    dir_.write("user.json", kFullText);
    fs::create_directory(dir_.path() / "user.json.tmp");
    test::LogCapture log;
    // The value already equals the built-in one, and the setter still tries to save; the warning
    // below depends on that.
    settings().setFullscreen(false);
    EXPECT_TRUE(
        log.contains(spdlog::level::warn, "Failed to save user settings: cannot write " + path_ + ".tmp"))
        << log.dump();
    EXPECT_EQ(fileText(), kFullText);
    EXPECT_FALSE(settings().fullscreen());  // the value is kept in memory

    fs::remove(dir_.path() / "user.json.tmp");
    settings().setWaitClock(false);  // the next save writes everything stored meanwhile
    // The old file had "fullscreen" true. Finding false shows that this save brought the value
    // whose own save had failed.
    EXPECT_NE(fileText().find("\"fullscreen\": false"), std::string::npos);
}

TEST_F(UserSettingsTest, FolderAtTheFileNameIsNeitherReplacedNorEmptied) {
    fs::create_directory(dir_.path() / "user.json");
    // Gives the folder some content, so that emptying or replacing it would show.
    dir_.write("user.json/keep.txt", "kept");
    test::LogCapture log;
    settings().setFullscreen(true);
    EXPECT_TRUE(
        log.contains(spdlog::level::warn, "Failed to save user settings: cannot replace " + path_ + " ("))
        << log.dump();
    EXPECT_EQ(dir_.read("user.json/keep.txt"), "kept");
    // The new text had been written by the time replacing failed, so the temporary file must be
    // cleared away.
    EXPECT_FALSE(exists("user.json.tmp"));
    EXPECT_TRUE(settings().fullscreen());
}

// Covers the step between the two failures above: the temporary file opens, but writing to it
// fails.
TEST_F(UserSettingsTest, FailedWriteOfTheTemporaryFileLeavesTheOldFile) {
    // The device belongs to Linux and some other systems; elsewhere the test is skipped instead of
    // failing.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    dir_.write("user.json", kFullText);
    fs::create_symlink("/dev/full", dir_.path() / "user.json.tmp");  // every write fails: no space
    test::LogCapture log;
    settings().setCoordinates(false);
    EXPECT_TRUE(
        log.contains(spdlog::level::warn, "Failed to save user settings: write to " + path_ + ".tmp failed"))
        << log.dump();
    EXPECT_EQ(fileText(), kFullText);
    // is_symlink() looks at the link itself and not at its target, so this shows that the
    // temporary name was cleared after the failure.
    EXPECT_FALSE(fs::is_symlink(dir_.path() / "user.json.tmp"));
}

TEST_F(UserSettingsTest, UnreadableFileIsKeptAsideBeforeTheFirstSave) {
    // "fullscreen" is read, "wait_clock" stops the load and the camera is never reached. A save
    // from this state writes a file without the camera, so the unread text has to be put aside
    // first.
    const std::string broken = R"({"fullscreen": true, "wait_clock": "off", "camera": {"distance": 9}})";
    loadText(broken);
    EXPECT_FALSE(settings().hasCamera());
    test::LogCapture log;
    settings().setCoordinates(true);
    EXPECT_EQ(dir_.read("user.json.bad"), broken);
    // The warning gives the full path of the copy, so the user can find it.
    EXPECT_TRUE(log.contains(spdlog::level::warn, "kept it as " + path_ + ".bad")) << log.dump();
    EXPECT_NE(fileText().find("\"coordinates\": true"), std::string::npos);

    // Only once: the file written since is the program's own.
    settings().setCoordinates(false);
    EXPECT_FALSE(exists("user.json.bad.1"));
    EXPECT_EQ(dir_.read("user.json.bad"), broken);
}

// Both obvious names are taken, ".bad" by a file and ".bad.1" by a folder, so the copy must go to
// ".bad.2".
TEST_F(UserSettingsTest, KeepingAsideNeverOverwritesAnOlderCopy) {
    dir_.write("user.json.bad", "older");
    fs::create_directory(dir_.path() / "user.json.bad.1");
    // The second text is valid JSON but not an object. Loading it sets nothing, and it is kept
    // aside just like text that does not parse.
    const char* unreadable[] = {"{ not json", "[1, 2, 3]"};
    for (const char* text : unreadable) {
        SCOPED_TRACE(text);
        // Frees the name again, so that both rows end at the same number.
        fs::remove(dir_.path() / "user.json.bad.2");
        loadText(text);
        settings().save();
        EXPECT_EQ(dir_.read("user.json.bad"), "older");
        EXPECT_EQ(dir_.read("user.json.bad.2"), text);
        // Nothing could be read from either text, so the save writes the built-in values.
        EXPECT_EQ(fileText(), kDefaultText);
    }
}

TEST_F(UserSettingsTest, LoadingRemovesTheTemporaryFileOfASaveACrashCutShortAndNothingElse) {
    dir_.write("user.json", R"({"sound_enabled": false})");
    // Cut off in the middle of a value, as an interrupted write would leave it. It must be
    // removed, and it must not stop user.json from being read.
    dir_.write("user.json.tmp", R"({"sound_enabled": tr)");
    // Each name resembles the temporary one at its beginning or its end; only the exact name may
    // be removed.
    const std::vector<std::string> others = {"user.json.tmp.keep", "other.json.tmp", "user.tmp", "user.json.bak"};
    for (const std::string& name : others) dir_.write(name, "not ours");
    settings().load();
    EXPECT_FALSE(exists("user.json.tmp"));
    EXPECT_FALSE(settings().soundEnabled()) << "the file itself is read as it is";
    for (const std::string& name : others) EXPECT_EQ(dir_.read(name), "not ours") << name;

    // A folder of that name is not the program's.
    fs::create_directory(dir_.path() / "user.json.tmp");
    settings().load();
    // Loading must leave it in place, even though an empty folder would be easy to remove.
    EXPECT_TRUE(fs::is_directory(dir_.path() / "user.json.tmp"));
}

TEST_F(UserSettingsTest, ReadableFileIsNotKeptAside) {
    loadText(R"({"fullscreen": true})");
    settings().setFullscreen(false);
    // The copy is made only after a load that could not use the whole file, so an ordinary load
    // and save leave no ".bad" behind.
    EXPECT_FALSE(exists("user.json.bad"));
}

// The byte ff never occurs in UTF-8, and c3 opens a two-byte character that is not completed here.
// A byte that cannot be used becomes U+FFFD, written as the bytes ef bf bd.
TEST_F(UserSettingsTest, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
    test::LogCapture log;
    // setSessionFile() only stores; it is setPlayers() on the next line that saves and so has to
    // cope with the bad byte.
    EXPECT_NO_THROW(settings().setSessionFile("games/bad\xff.sgf"));
    EXPECT_NO_THROW(settings().setPlayers("Bl\xc3", "White"));
    const std::string text = fileText();
    EXPECT_NE(text.find("\"file\": \"games/bad\xef\xbf\xbd.sgf\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"black_player\""), std::string::npos);  // no game block yet
    EXPECT_TRUE(log.contains(spdlog::level::warn, "not valid UTF-8")) << log.dump();
    settings().load();
    // The replacement is final: what loads is the replaced name and not the bytes that were set.
    EXPECT_EQ(settings().sessionFile(), "games/bad\xef\xbf\xbd.sgf");
}

// JSON has no NaN or infinity, and nlohmann::json writes them as null. On the next load a null
// would be a wrong type and stop the reading, so built-in values are written in their place: komi
// 6.5, distance 3.0, and for the strength its marker, which leaves the key out.
TEST_F(UserSettingsTest, ValuesTheFileCannotHoldAreWrittenAsBuiltIns) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto& s = settings();
    s.setAnaglyphStrength(inf);
    s.setAnaglyphLeak(nan, 0.5f, 0.0f);
    CameraPose pose;
    pose.distance = inf;
    s.setCamera(pose);
    s.setKomi(nan);
    const std::string text = fileText();
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    EXPECT_EQ(text.find("anaglyph_strength"), std::string::npos);
    EXPECT_NE(text.find("\"komi\": 6.5"), std::string::npos);
    test::LogCapture log;
    s.load();
    // The file just written must load without complaint, which it would not do with a null in it.
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
    EXPECT_EQ(s.camera().distance, 3.0f);
}

// Four threads of 25 rounds mix setters that save, setters that only store, getters and toJson().
// Which values win is left open; what must hold is that the file is valid JSON, matches memory and
// leaves no temporary file.
TEST_F(UserSettingsTest, ConcurrentSettersAndGettersKeepTheFileWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, because the loop changes it while the threads are running.
        threads.emplace_back([t] {
            auto& s = settings();
            for (int i = 0; i < 25; ++i) {
                // Gives each thread its own range, 0 to 24 for the first and 100 to 124 for the
                // second, so no two calls set the same komi.
                s.setKomi(static_cast<float>(t * 100 + i));
                s.setSessionTreePath({t, i});
                s.setSessionFile("f" + std::to_string(t) + ".sgf");
                (void)s.komi();
                (void)s.sessionTreePath();
                (void)s.toJson();
                // True for i = 0, 5, 10, 15 and 20, so the session block keeps appearing and
                // vanishing while other threads write.
                if (i % 5 == 0) s.clearSession();
            }
        });
    }
    // With the threads still running, memory could change between reading the file and the
    // toJson() call it is compared with.
    for (auto& thread : threads) thread.join();
    settings().save();
    const std::string text = fileText();
    EXPECT_TRUE(json::accept(text));
    EXPECT_EQ(text, settings().toJson());
    EXPECT_FALSE(exists("user.json.tmp"));
}

// The four rotation values go under x, y, z and w in array order, so the first one, the scalar
// part, lands under "x". A reader that expects the scalar under "w" would get a different
// rotation.
TEST(CameraPoseJson, ScalarPartIsStoredUnderX) {
    CameraPose pose;
    pose.rotation = {0.5f, -0.5f, 0.25f, 1.0f};
    pose.panX = 1.5f;
    pose.panY = -2.0f;
    pose.distance = 4.0f;
    const json written = cameraPoseToJson(pose);
    EXPECT_EQ(written, json::parse(R"({"rotation": {"x": 0.5, "y": -0.5, "z": 0.25, "w": 1.0},
                                       "pan": {"x": 1.5, "y": -2.0}, "distance": 4.0})"));
    // Starts with the built-in values. The pan, the distance and the first three rotation values
    // of pose differ from those, so the two can be equal only if they were read.
    CameraPose back;
    cameraPoseFromJson(written, back);
    EXPECT_EQ(back, pose);
}

// An absent, empty or unusable "camera" gives no pose at all, never a half-filled one, so the
// caller has only has_value() to ask.
TEST(ConfigCameraPose, CopiesOnlyANonEmptyReadableObject) {
    struct Case {
        const char* root;
        bool present;
        CameraPose expected;
    };
    // The JSON in the last row leaves out "z", "w" and "pan"; the expected pose has the built-in 0
    // and 1 for the rotation and no pan.
    CameraPose tilted;
    tilted.rotation = {-0.76f, 0.65f, 0.0f, 1.0f};
    tilted.distance = 3.5f;
    const Case cases[] = {
        {R"({})", false, {}},
        {R"([1])", false, {}},
        {R"({"camera": {}})", false, {}},
        {R"({"camera": 3})", false, {}},
        {R"({"camera": {"distance": "far"}})", false, {}},
        {R"({"camera": {"rotation": {"x": -0.76, "y": 0.65}, "distance": 3.5}})", true, tilted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        test::LogCapture log;
        auto pose = configCameraPose(json::parse(c.root));
        // Stops the test if the presence is wrong, since dereferencing an empty optional is
        // undefined.
        ASSERT_EQ(pose.has_value(), c.present);
        if (c.present) {
            EXPECT_EQ(*pose, c.expected);
        }
    }
    // Repeats the row with the wrong type to look at its log: the pose is refused with a warning,
    // not silently.
    test::LogCapture log;
    EXPECT_FALSE(configCameraPose(json::parse(R"({"camera": {"distance": "far"}})")));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Ignoring the configuration's \"camera\": ")) << log.dump();
}

// A name that is given wins whether or not the run is scripted. Without one, a scripted run gets a
// file of its own, so its changes do not end up in user.json.
TEST(ChooseUserSettingsFile, OptionThenScriptedRunThenDefault) {
    EXPECT_EQ(chooseUserSettingsFile("", false), "user.json");
    EXPECT_EQ(chooseUserSettingsFile("", true), "scenario-user.json");
    EXPECT_EQ(chooseUserSettingsFile("mine.json", true), "mine.json");
    EXPECT_EQ(chooseUserSettingsFile("mine.json", false), "mine.json");
}

}  // namespace
}  // namespace kivra
