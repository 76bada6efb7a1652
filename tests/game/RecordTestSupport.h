// Shared set-up of the game record tests: a scratch games folder named in the
// configuration, a clock the test sets (so it can cross midnight), user
// settings written inside the scratch folder, and small readers of the tree.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TempDir.h"
#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "game/GameRecord.h"
#include "sgf/Sgf.h"

namespace kivra::test {

inline constexpr Move kBlackD4 = Move::normal(3, 3, Color::Black);
inline constexpr Move kWhiteQ16 = Move::normal(15, 15, Color::White);
inline constexpr Move kBlackQ4 = Move::normal(15, 3, Color::Black);

struct FakeClock {
    std::tm now{};

    FakeClock() { set(2024, 5, 1, 10, 30, 0); }
    void set(int year, int month, int day, int hour, int minute, int second) {
        now = std::tm{};
        now.tm_year = year - 1900;
        now.tm_mon = month - 1;
        now.tm_mday = day;
        now.tm_hour = hour;
        now.tm_min = minute;
        now.tm_sec = second;
        now.tm_isdst = -1;
        std::mktime(&now);  // fills the week day, as the system clock would
    }
    LocalClock clock() {
        return [this] { return now; };
    }
};

class RecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousConfig_ = globalConfig;
        useGamesFolder(dir.file("games"));
        UserSettings::instance().resetForTests();
        UserSettings::instance().setFilePath(dir.file("user.json"));
    }
    void TearDown() override {
        globalConfig = previousConfig_;
        UserSettings::instance().resetForTests();
    }

    // Names `folder` as "sgf_dialog"."games_path" in the configuration.
    void useGamesFolder(const std::string& folder) {
        auto config = std::make_shared<Configuration>();
        config->root = nlohmann::json{{"sgf_dialog", {{"games_path", folder}}}};
        config->loaded = true;
        globalConfig = config;
        games = folder;
    }

    std::unique_ptr<GameRecord> makeRecord() { return std::make_unique<GameRecord>(clock.clock()); }

    // The session file of the clock's day.
    std::string dayFile(const char* date = "2024-05-01") const { return games + "/" + date + ".sgf"; }

    // Writes `text` as a file of the scratch folder and loads game `index` of it.
    bool loadText(GameRecord& record, const std::string& text, bool startAtRoot = false, int index = -1,
                  const std::string& name = "view.sgf") {
        LoadedGameInfo info;
        return record.loadFromSGF(dir.write(name, text), info, index, startAtRoot);
    }

    TempDir dir;
    std::string games;
    FakeClock clock;

private:
    std::shared_ptr<const Configuration> previousConfig_;
};

// The identifiers of a node's properties in order, joined by blanks.
inline std::string propertyNames(const sgf::Node& node) {
    std::string out;
    for (const auto& p : node.properties()) out += (out.empty() ? "" : " ") + p.name();
    return out;
}

// The raw first value of a property, "<none>" when the node lacks it.
inline std::string rawOf(const sgf::Node& node, sgf::PropertyType type) {
    const sgf::Property* p = node.property(type);
    if (p == nullptr) return "<none>";
    return p->value() ? p->value()->raw() : std::string();
}

// The games of an SGF file on disk; null when it cannot be read.
inline std::shared_ptr<sgf::Document> readCollection(const std::string& path) {
    auto text = readWholeFile(path);
    if (!text) return nullptr;
    sgf::ReadResult read = sgf::readDocument(*text);
    return read.valid ? read.document : nullptr;
}

inline size_t gamesOnDisk(const std::string& path) {
    auto document = readCollection(path);
    return document ? document->games().size() : 0;
}

// "B" + one move per node of a main line such as "dd pd dp": a game text.
inline std::string gameText(const std::string& root, const std::vector<std::string>& moves) {
    std::string text = "(;" + root;
    bool black = true;
    for (const auto& m : moves) {
        text += black ? ";B[" : ";W[";
        text += m + "]";
        black = !black;
    }
    return text + ")";
}

}  // namespace kivra::test
