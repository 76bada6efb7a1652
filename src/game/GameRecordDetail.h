// Small helpers shared by the game record's source files; not part of its
// interface.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "game/Types.h"
#include "sgf/Sgf.h"

namespace kivra::record_detail {

inline constexpr const char* kProgramName = "Marvesta Kivra";
inline constexpr const char* kDateFormat = "%Y-%m-%d";
inline constexpr const char* kDateTimeFormat = "%Y-%m-%d %H:%M:%S";
inline constexpr const char* kFileTimeFormat = "%Y-%m-%dT%H-%M-%S";

std::string formatTime(const std::tm& time, const char* format);

// "sgf_dialog"."games_path" of the configuration; "./games" without it.
std::string gamesFolder();

// Both name the same file: the same file on disk when both exist, else the
// same path once made absolute and normal.
bool samePath(const std::string& a, const std::string& b);

// The raw text of a property's first value; empty when there is none.
std::string firstRaw(const sgf::Property* property);

// The root's property of that type, or null (also without a game).
const sgf::Property* rootProperty(const sgf::Game* game, sgf::PropertyType type);

// What the SZ of a root says: absent means 19. `ok` only for a square board
// of 2..19 lines; `text` is the SZ as written, for messages.
struct SizeReading {
    bool ok = true;
    int size = 19;
    std::string text;
};
SizeReading readBoardSize(const sgf::Node& root);

// "Game #" and the number.
std::string gameName(unsigned long long number);

// Every step from `node` up to `root` goes through a first child: the node
// lies on the main line below `root`.
bool onMainLine(sgf::NodePtr node, const sgf::NodePtr& root);

// Calls `visit` for every value of AB (Black) and AW (White) on the nodes from
// `root` down the first children to the setup node, in file order.
void forEachSetupValue(const sgf::NodePtr& root, const std::function<void(Color, const sgf::Value&)>& visit);

}  // namespace kivra::record_detail
