// The game record's construction, its session collection and the start of new
// games with their root properties.
#include "game/GameRecord.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "game/GameRecordDetail.h"

namespace fs = std::filesystem;

namespace kivra {

using sgf::Property;
using sgf::PropertyType;
using sgf::Value;

// ---------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------

namespace record_detail {

// strftime returns 0 when the text and its terminator do not fit in the 64 bytes, so an oversized
// format gives an empty string. The length comes from `n`, not from the terminator.
std::string formatTime(const std::tm& time, const char* format) {
    char buffer[64];
    std::size_t n = std::strftime(buffer, sizeof buffer, format, &time);
    return std::string(buffer, n);
}

// A missing configuration, section or `games_path` key gives the fallback silently. Only a value
// of the wrong kind (a section that is no object, a path that is no string) falls through to the
// warning.
std::string gamesFolder() {
    const std::string fallback = "./games";
    // This local shared_ptr keeps the configuration alive while the iterators below point into it.
    std::shared_ptr<const Configuration> config = globalConfig;
    if (!config || !config->root.is_object()) return fallback;
    auto dialog = config->root.find("sgf_dialog");
    if (dialog == config->root.end()) return fallback;
    if (dialog->is_object()) {
        auto path = dialog->find("games_path");
        if (path == dialog->end()) return fallback;
        if (path->is_string()) return path->get<std::string>();
    }
    spdlog::warn("sgf_dialog.games_path: '{}' is not a folder name; using {}", dialog->dump(), fallback);
    return fallback;
}

// Two existing files are compared by identity, so a link and its target count as the same.
// Otherwise the absolute, normalised spellings decide: "./games/a.sgf" and "games/x/../a.sgf"
// agree even when neither file exists yet.
bool samePath(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    fs::path pa = fs::absolute(a, ec).lexically_normal();
    fs::path pb = fs::absolute(b, ec).lexically_normal();
    return !ec && pa == pb;
}

// A missing property and one without a value both read as empty, so the result can be used
// directly on what rootProperty returns, null included.
std::string firstRaw(const sgf::Property* property) {
    if (property == nullptr || property->value() == nullptr) return {};
    return property->value()->raw();
}

const sgf::Property* rootProperty(const sgf::Game* game, sgf::PropertyType type) {
    if (game == nullptr || !game->root()) return nullptr;
    return game->root()->property(type);
}

// `text` keeps the raw value even when the size is refused, so a caller can still name what the
// file said. A composed value counts only when both halves are the same number: "19:13" leaves
// `size` empty and is refused.
SizeReading readBoardSize(const sgf::Node& root) {
    SizeReading reading;
    const Property* sz = root.property(PropertyType::SZ);
    if (sz == nullptr) return reading;
    const Value* value = sz->value();
    reading.text = value ? value->raw() : std::string();
    std::optional<long long> size;
    if (value != nullptr && value->number()) {
        size = value->number();
    } else if (value != nullptr && value->isComposed() && value->first()->number() &&
               value->first()->number() == value->second()->number()) {
        size = value->first()->number();  // "19:19" is still a square board
    }
    // The clamp comes before the narrowing to int: 4294967315 (2^32 + 19) would otherwise wrap to
    // 19 and pass, but becomes 100 here and is refused. Once `ok` holds, the plain cast on the
    // next line cannot overflow.
    reading.ok = size && isValidBoardSize(static_cast<int>(std::clamp<long long>(*size, -1, 100)));
    reading.size = reading.ok ? static_cast<int>(*size) : 0;
    return reading;
}

std::string gameName(unsigned long long number) {
    return "Game #" + std::to_string(number);
}

// Climbs from `node` to `root` and fails at the first node that is not its parent's first child.
// The root itself is on the main line; a node whose ancestors end without meeting `root` is not.
// `node` must not be null.
bool onMainLine(sgf::NodePtr node, const sgf::NodePtr& root) {
    for (; node != root; node = node->parent()) {
        sgf::NodePtr parent = node->parent();
        if (!parent || parent->firstChild() != node) return false;
    }
    return true;
}

}  // namespace record_detail

using namespace record_detail;

// localtime_r fills the caller's own struct, where localtime would share one static buffer between
// threads.
std::tm systemLocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

namespace {

// The komi as the user typed it: a float such as 0.1 widened digit for digit,
// so that KM does not show the float's binary tail.
double widenKomi(float komi) {
    // Infinity and NaN have no number to write in KM, so they become 0.
    if (!std::isfinite(komi)) return 0.0;
    char buffer[32];
    // to_chars writes the shortest digits that identify the float, here "0.1", and from_chars
    // reads them back as the double 0.1. A plain widening would give 0.10000000149011612; it
    // remains only as the result if the conversion to text fails. to_chars adds no terminator,
    // hence `end`.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, komi);
    double widened = komi;
    if (ec == std::errc()) std::from_chars(buffer, end, widened);
    return widened;
}

Property textProperty(PropertyType type, std::string text) {
    return Property(type, Value::simpleText(std::move(text)));
}

// Games in the file at `path`, without keeping them; 0 when there is none or
// it cannot be read.
uint64_t gamesInFile(const std::string& path) {
    // The count only serves to number a new game, so an unreadable or broken file yields 0 instead
    // of letting an exception stop the game from starting.
    std::optional<std::string> content = readWholeFile(path);
    if (!content) return 0;
    try {
        sgf::ReadResult read = sgf::readDocument(*content);
        return read.valid ? read.document->games().size() : 0;
    } catch (const std::exception& e) {
        spdlog::warn("Could not count the games of {}: {}", path, e.what());
        return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

GameRecord::GameRecord(LocalClock clock) : clock_(clock ? std::move(clock) : LocalClock(systemLocalTime)) {
    // The initialiser list has already set `clock_`, which todayText asks here. An empty clock was
    // replaced by the system's there, because calling an empty std::function throws.
    sessionPath_ = gamesFolder() + "/" + todayText() + ".sgf";
}

GameRecord::~GameRecord() = default;

std::tm GameRecord::now() const {
    return clock_();
}

// This text names the session file, and startNewGame compares it with the current file name to
// notice a new day. Both uses have to keep the same format.
std::string GameRecord::todayText() const {
    return formatTime(now(), kDateFormat);
}

std::string GameRecord::timeText(const char* format) const {
    return formatTime(now(), format);
}

// ---------------------------------------------------------------------------
// Paths and flags read by other threads
// ---------------------------------------------------------------------------

std::string GameRecord::sessionPath() const {
    std::lock_guard guard(pathMutex_);
    return sessionPath_;
}

// The returned shared_ptr keeps the collection alive for the caller even if setExternal drops it
// right afterwards.
std::shared_ptr<const sgf::Document> GameRecord::externalDocument() const {
    std::lock_guard guard(pathMutex_);
    return externalDocument_;
}

std::string GameRecord::externalPath() const {
    std::lock_guard guard(pathMutex_);
    return externalPath_;
}

std::string GameRecord::loadedPath() const {
    std::lock_guard guard(pathMutex_);
    return loadedPath_;
}

void GameRecord::setExternal(std::shared_ptr<sgf::Document> document, const std::string& path) {
    std::lock_guard guard(pathMutex_);
    externalDocument_ = std::move(document);
    // Tests the member, since `document` is null after the move. Clearing the document therefore
    // clears its path too, whatever path was passed.
    externalPath_ = externalDocument_ ? path : std::string();
}

// The caller holds the record mutex; the path mutex is taken here. As changes of the path need
// both, code under the record mutex may read `sessionPath_` directly.
void GameRecord::setSessionPathLocked(const std::string& path) {
    std::lock_guard guard(pathMutex_);
    sessionPath_ = path;
}

bool GameRecord::setSessionPath(const std::string& path) {
    std::lock_guard lock(recordMutex_);
    if (samePath(path, sessionPath_)) {
        // The same file under another spelling: the collection and its unsaved changes stay, and
        // only the spelling changes.
        setSessionPathLocked(path);
        return true;
    }
    // The save comes before any member changes, so a failure leaves the record as it was. It has
    // to be saveUnlocked, because the record mutex is already held and is not recursive.
    if (sessionDocument_ && sessionChanged_.isSet() && !saveUnlocked(sessionPath_)) {
        spdlog::error("Keeping the session file [{}]: its unsaved games could not be saved", sessionPath_);
        return false;
    }
    // The current game stays current but belongs to no collection now, so appendGameToDocument can
    // add it to the new file's games later. That file is not read until then.
    sessionDocument_.reset();
    gameCounter_ = 0;
    trackedInDocument_ = false;
    sessionChanged_.clear();
    setSessionPathLocked(path);
    spdlog::info("Session file is now {}", path);
    return true;
}

// ---------------------------------------------------------------------------
// The session collection
// ---------------------------------------------------------------------------

void GameRecord::takeNewGame(std::shared_ptr<sgf::Game> game, sgf::NodePtr cursor, bool played) {
    // `sessionChanged_` is deliberately not among these resets: changes to earlier games of the
    // session still have to be saved after the current game is replaced.
    game_ = std::move(game);
    currentNode_ = std::move(cursor);
    modified_ = played;
    unsaved_.set(played);
    trackedInDocument_ = false;
    resultOurs_ = false;
    loadedMainLineEnd_.reset();
    setExternal(nullptr, {});
}

// A game outside the session collection does not alter the session file, so its changes raise no
// flag here.
void GameRecord::noteSessionChange() {
    if (trackedInDocument_) sessionChanged_.raise();
}

void GameRecord::adoptNewCollection() {
    sessionDocument_ = std::make_shared<sgf::Document>(game_);
    gameCounter_ = 1;
    markTrackedInSession();
    sessionChanged_.raise();
}

// Failures are returned in the result, not thrown, so the file can be read at one moment and
// judged later by appendGameToDocument.
GameRecord::SessionRead GameRecord::readSessionFile(const std::string& path) const {
    SessionRead file;
    file.path = path;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    file.exists = fs::exists(status);
    if (!file.exists) return file;
    // A folder, a device or an empty file holds no games worth keeping aside.
    file.keepable = fs::is_regular_file(status) && fs::file_size(path, ec) > 0 && !ec;
    try {
        file.content = files_.read ? files_.read(path) : readWholeFile(path);
        if (file.content) file.read = sgf::readDocument(*file.content);
    } catch (const std::exception& e) {
        file.error = e.what();
        // appendGameToDocument takes a non-empty `error` as the sign that reading threw, so an
        // exception without a message needs some text.
        if (file.error.empty()) file.error = "unknown error";
    }
    return file;
}

// Works in three steps: check under the record mutex, read the disk without it, then take it again
// to store the result. Holding it throughout would make moves wait on the disk.
void GameRecord::readSessionAhead() {
    std::string path;
    {
        std::lock_guard lock(recordMutex_);
        if (!game_ || tsumegoMode_.load() || sessionDocument_) return;
        path = sessionPath_;
    }
    SessionRead file = readSessionFile(path);
    std::lock_guard lock(recordMutex_);
    // While the mutex was free, another thread may have loaded the collection or changed the
    // session path. What was read is then out of date and is dropped.
    if (!sessionDocument_ && sessionPath_ == path) sessionAhead_ = std::move(file);
}

// Takes both mutexes, the record's first as everywhere, so that no save is being written while the
// functions are exchanged.
void GameRecord::setFileAccess(RecordFileAccess access) {
    std::lock_guard lock(recordMutex_);
    std::lock_guard writing(writeMutex_);
    if (access.read) files_.read = std::move(access.read);
    if (access.replace) files_.replace = std::move(access.replace);
}

// Moves `saved_` forward to `stamp` but not back. With 6 changes made and a text built at stamp 5,
// `saved_` becomes 5 and the flag stays raised for the sixth. A failed exchange reloads `saved`,
// so the loop ends when another save has already got as far.
void GameRecord::ChangeFlag::clearUpTo(uint64_t stamp) {
    uint64_t saved = saved_.load();
    while (saved < stamp && !saved_.compare_exchange_weak(saved, stamp)) {
    }
}

// Puts the current game into the session collection, first loading or creating that collection if
// it is not in memory. The caller holds the record mutex. Repeated calls are harmless, as a
// tracked game returns early.
void GameRecord::appendGameToDocument() {
    if (!game_) {
        spdlog::warn("appendGameToDocument: game is null, skipping");
        return;
    }
    if (tsumegoMode_.load()) {
        spdlog::debug("appendGameToDocument: suppressed (tsumego mode)");
        return;
    }
    if (trackedInDocument_) {
        spdlog::debug("appendGameToDocument: game already tracked in doc, skipping");
        return;
    }
    if (!sessionDocument_) {
        // Read ahead of the move when the caller could (readSessionAhead),
        // else now.
        SessionRead file;
        if (sessionAhead_ && sessionAhead_->path == sessionPath_)
            file = std::move(*sessionAhead_);
        else
            file = readSessionFile(sessionPath_);
        // What was read ahead is good for one use; kept longer, it could differ from the file on
        // disk.
        sessionAhead_.reset();
        if (!file.exists) {
            adoptNewCollection();
            spdlog::info("appendGameToDocument: no existing session file, created new doc");
            return;
        }
        // A file we cannot use is replaced by a new collection in memory; the
        // first save over it keeps it aside, so its games are never lost.
        auto keepForLater = [&] {
            if (!file.keepable) return;
            std::lock_guard aside(asideMutex_);
            sessionToKeepAside_ = sessionPath_;
        };
        // Checked before the content, since a parser that threw leaves `content` filled and `read`
        // at its defaults.
        if (!file.error.empty()) {
            spdlog::error("appendGameToDocument: failed to load existing session: {}", file.error);
            keepForLater();
            adoptNewCollection();
            return;
        }
        if (!file.content || !file.read.valid) {
            spdlog::warn("appendGameToDocument: existing session file invalid, creating new doc");
            keepForLater();
            adoptNewCollection();
            return;
        }
        if (!file.read.messages.empty()) {
            // Whatever the reader had to leave out would be gone after a
            // few saves: the file as it is goes aside at the first one.
            spdlog::warn(
                "appendGameToDocument: session file read with {} problems; it is kept aside before "
                "the first save over it",
                file.read.messages.size());
            std::lock_guard aside(asideMutex_);
            sessionToKeepAside_ = sessionPath_;
        }
        sessionDocument_ = file.read.document;
        gameCounter_ = sessionDocument_->games().size();
        spdlog::info("appendGameToDocument: loaded existing session file with {} games", gameCounter_);
    }
    const auto& games = sessionDocument_->games();
    // Compares pointers, not moves: only this very game object counts as present. Nothing is added
    // in that case, so the session is not marked as changed.
    if (std::find(games.begin(), games.end(), game_) != games.end()) {
        spdlog::debug("appendGameToDocument: game already in doc, skipping");
        markTrackedInSession();
        return;
    }
    sessionDocument_->appendGame(game_);
    ++gameCounter_;
    markTrackedInSession();
    sessionChanged_.raise();
    spdlog::info("appendGameToDocument: appended game #{} to doc (total: {})", gameCounter_, gameCounter_);
}

// `externalDocument_` is read without the path mutex because its writers hold the record mutex, as
// the caller does. Locking the path mutex here would deadlock in setExternal.
void GameRecord::markTrackedInSession() {
    trackedInDocument_ = true;
    if (externalDocument_) {
        spdlog::info("Game now lives in the daily session; clearing external doc reference");
        setExternal(nullptr, {});
    }
}

void GameRecord::clearSessionDocument() {
    std::lock_guard lock(recordMutex_);
    sessionDocument_.reset();
    gameCounter_ = 0;
    trackedInDocument_ = false;
    sessionChanged_.clear();
    // The tracked flag must be cleared before this, or appendGameToDocument would return early and
    // the current game would be missing from the new collection.
    if (modified_) appendGameToDocument();
    spdlog::info("Cleared session document - new session will start fresh");
}

void GameRecord::removeResult() {
    if (!game_ || !game_->root()) return;
    if (game_->root()->removeProperty(PropertyType::RE)) noteSessionChange();
    resultOurs_ = false;
}

uint64_t GameRecord::nextGameNumber() const {
    // Before the collection is loaded its file may already hold the day's
    // earlier games: the new game is numbered after them.
    if (sessionDocument_) return gameCounter_ + 1;
    // With three games in the file the new one is number 4; a missing or unreadable file gives 1.
    // The count is not stored, since `gameCounter_` follows the collection in memory.
    return gamesInFile(sessionPath_) + 1;
}

// ---------------------------------------------------------------------------
// New games
// ---------------------------------------------------------------------------

bool GameRecord::startNewGame(int boardSize, float komi, int handicap, const std::string& black,
                              const std::string& white) {
    std::lock_guard lock(recordMutex_);
    if (!isValidBoardSize(boardSize)) {
        spdlog::warn("startNewGame: board size {} refused (2 to 19 lines); the current game stays",
                     boardSize);
        return false;
    }
    // Any session file not named after today counts as a changed day, including one chosen through
    // setSessionPath.
    const std::string today = todayText();
    // The file name, not the whole path: the folder's own name may hold a date.
    if (fs::path(sessionPath_).filename().string() != today + ".sgf") {
        bool keepOldDay = false;
        if (sessionDocument_ && !sessionDocument_->games().empty()) {
            spdlog::info("Day changed - saving previous session to: {}", sessionPath_);
            // Dropping a collection that is not on disk would lose its games:
            // stay with the old day until a save succeeds.
            keepOldDay = !saveUnlocked(sessionPath_);
            if (keepOldDay)
                spdlog::error("Day changed, but the previous session could not be saved; still using {}",
                              sessionPath_);
        }
        if (!keepOldDay) {
            sessionDocument_.reset();
            gameCounter_ = 0;
            sessionChanged_.clear();
            setSessionPathLocked(gamesFolder() + "/" + today + ".sgf");
            UserSettings::instance().setLastSgfPath("");
            spdlog::info("Day changed, new session file: {}", sessionPath_);
        }
    }

    boardSize_ = sgf::BoardSize{boardSize, boardSize};
    auto game = std::make_shared<sgf::Game>();
    // The new game joins no collection yet, so a game started and abandoned without recorded play
    // adds nothing to the session.
    takeNewGame(game, game->root(), false);

    std::vector<Property> root;
    root.emplace_back(textProperty(PropertyType::US, kProgramName));
    // The number has to be asked for after the day check above, which decides which file's games
    // are counted.
    root.emplace_back(textProperty(PropertyType::GN, gameName(nextGameNumber())));
    root.emplace_back(textProperty(PropertyType::DT, timeText(kDateTimeFormat)));
    root.emplace_back(PropertyType::HA, Value::number(handicap));
    root.emplace_back(textProperty(PropertyType::PB, black));
    root.emplace_back(textProperty(PropertyType::PW, white));
    root.emplace_back(Property::boardSize(boardSize_));
    root.emplace_back(PropertyType::KM, Value::real(widenKomi(komi)));
    game_->root()->setProperties(std::move(root));
    return true;
}

void GameRecord::setHandicapStones(std::span<const Vertex> stones) {
    std::lock_guard lock(recordMutex_);
    if (stones.empty() || !game_ || !game_->root()) return;
    sgf::Node& root = *game_->root();
    // Existing setup stones win, so a repeated call cannot replace them.
    if (root.property(PropertyType::AB)) {
        spdlog::debug("setHandicapStones: AB property already exists on root, skipping");
        return;
    }
    Property ab(PropertyType::AB);
    std::vector<Value> values;
    for (const Vertex& v : stones) {
        // The letters are written for every point given, as the board size
        // places them; a point off the board cannot be written and is left out.
        std::string point = vertexToSgfPoint(v, columns());
        if (point.empty()) {
            spdlog::warn("setHandicapStones: {} is not on the board, left out", vertexToGtp(v));
            continue;
        }
        values.push_back(Value::stone(std::move(point)));
    }
    // When every point was off the board, no empty AB is written.
    if (values.empty()) return;
    const std::size_t count = values.size();
    ab.setValues(std::move(values));
    root.putProperty(std::move(ab));
    noteSessionChange();
    spdlog::debug("setHandicapStones: added {} stones as AB property to root node", count);
}

void GameRecord::setKomi(float komi) {
    std::lock_guard lock(recordMutex_);
    if (!game_ || !game_->root()) return;
    game_->root()->putProperty(Property(PropertyType::KM, Value::real(widenKomi(komi))));
    noteSessionChange();
    spdlog::debug("Updated game record komi to {}", komi);
}

void GameRecord::setHandicap(int stones) {
    std::lock_guard lock(recordMutex_);
    if (!game_ || !game_->root()) return;
    // Only the number changes; handicap stones already in AB stay as they are.
    game_->root()->putProperty(Property(PropertyType::HA, Value::number(stones)));
    noteSessionChange();
}

// Both names change under one lock, so a save, whose text is built under the same mutex, cannot
// catch one old name and one new.
void GameRecord::updatePlayers(const std::string& black, const std::string& white) {
    std::lock_guard lock(recordMutex_);
    if (!game_ || !game_->root()) return;
    sgf::Node& root = *game_->root();
    root.removeProperty(PropertyType::PB);
    root.removeProperty(PropertyType::PW);
    root.putProperty(textProperty(PropertyType::PB, black));
    root.putProperty(textProperty(PropertyType::PW, white));
    noteSessionChange();
}

}  // namespace kivra
