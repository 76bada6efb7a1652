// GameRecord: the game being played or viewed, held as an SGF game tree with a
// cursor, and the day's session collection (every game played on one calendar
// day, one after another, in the games folder as "%Y-%m-%d.sgf").
//
// The record also keeps the collection a game was opened from when that file
// is not the session file (the external document), so the user can switch
// between its games; a game of it that is played on joins the session.
//
// Locking: the record mutex (not recursive) serialises the operations that
// start, load, switch or save games and that record moves, resignations,
// results, komi, players and handicap stones; each of them takes it itself.
// Queries, cursor navigation, promotions, comments, bad-move marks and board
// rebuilding take no lock: they run on the thread that changes the tree (the
// game thread, or the model's observer slots), and any other thread holds
// lock() around them. The flags and paths other threads read (unsaved,
// tsumego mode, session and external paths) are safe to read at any time.
//
//   1. Free helpers: files, moves of nodes, TreePath, LoadedGameInfo, clock
//   2. GameRecord: construction and the session collection
//   3. New games and the root's game information
//   4. Moves, variations and the cursor
//   5. Results and comments
//   6. Queries
//   7. Loading SGF files
//   8. Saving
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/DurableFile.h"
#include "game/GameMessage.h"
#include "game/Markup.h"
#include "game/Types.h"
#include "sgf/Sgf.h"

namespace kivra {

class Board;

// ---------------------------------------------------------------------------
// 1. Free helpers
// ---------------------------------------------------------------------------

// The whole content of a regular file, as bytes; nothing when it cannot be
// opened or is not a regular file (a folder, a device). An empty file gives an
// empty string. The path is UTF-8.
std::optional<std::string> readWholeFile(const std::string& path);

// How the record reaches the disk: reading a whole file and replacing one
// durably. The defaults are readWholeFile and replaceFileDurably; a test hands
// in slow or failing ones.
struct RecordFileAccess {
    std::function<std::optional<std::string>(const std::string& path)> read;
    std::function<FileReplacement(const std::string& path, std::string_view text)> replace;
};

// Replaces the file at `path` with `text` so that no failure leaves a partial
// file: the text goes to "<path>.tmp", is flushed to disk and renamed over the
// file, then the folder is flushed. A missing folder is created first. False
// (with a log line naming the cause) when any step before the rename fails;
// the previous file is then untouched. Once the rename is done the file is in
// place: a folder that cannot be flushed after it is only a warning.
// `reason`, when given, receives the system's reason for a failure.
bool writeFile(const std::string& path, const std::string& text, const RecordFileAccess& access = {},
               std::string* reason = nullptr);

// The move a node holds: its first B or W property whose first value is a Go
// move. B is Black, W is White. A pass reads as PASS at 0, 0; a play at a
// point that is not on a board of `boardSize` lines reads as NORMAL at -1, -1.
std::optional<Move> moveOfNode(const sgf::Node& node, int boardSize);

// The cursor's place in a game tree, in a form that survives saving and
// reloading the file: `pathLength` steps down from the setup node, and for
// each step whose parent has two or more children the index taken (0 first).
// A negative `pathLength` names a node that is not below the setup node (a
// variation that leaves the setup line, or a node above the setup node): the
// path then starts at the root and has -pathLength - 1 steps.
struct TreePath {
    int32_t pathLength = 0;
    std::vector<int32_t> branchChoices;

    friend bool operator==(const TreePath&, const TreePath&) = default;
};

// The game information of one game of an SGF file, as loading and switching
// give it to the caller to set up the position.
struct LoadedGameInfo {
    int32_t boardSize = 19;
    float komi = 6.5f;
    int32_t handicap = 0;
    std::string blackName = "Black";
    std::string whiteName = "White";
    std::vector<Vertex> blackStones;  // AB of the setup nodes, in file order; (-1, -1) for a bad point
    std::vector<Vertex> whiteStones;  // AW likewise
    sgf::GameResult result;
};

// A move of a loaded game that cannot be played where it stands (off the
// board, on a stone, retaking a ko, without a liberty): its number in the game
// (1 for the first move) and how it reads ("B D4"; "B[zz]" off the board).
struct BlockedMove {
    uint64_t number = 0;
    std::string text;
};

// A NORMAL move with its number in the game (1 for the first move).
struct NumberedMove {
    Move move;
    uint64_t number = 0;
};

// Today's local date and time. The record asks it whenever it names a file or
// dates a game, so a test can move it across midnight.
using LocalClock = std::function<std::tm()>;
std::tm systemLocalTime();

// ---------------------------------------------------------------------------
// 2..8 GameRecord
// ---------------------------------------------------------------------------

class GameRecord {
public:
    // No game. The session path is the games folder ("sgf_dialog"."games_path"
    // of the configuration, "./games" by default), "/", today's date and
    // ".sgf". Touches no file.
    explicit GameRecord(LocalClock clock = {});
    // Writes nothing to disk.
    ~GameRecord();
    GameRecord(const GameRecord&) = delete;
    GameRecord& operator=(const GameRecord&) = delete;

    // Holds the record mutex: for a thread other than the game thread that
    // runs queries or saveUnlocked. Do not call a locking operation meanwhile.
    [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(recordMutex_); }

    // ---- 2. Construction and the session collection

    // The path of today's session file (copies; safe from any thread).
    std::string sessionPath() const;
    // Makes `path` the session file (restoring a session shown last time).
    // A session collection held for another path is saved there first when it
    // has changes, then dropped; when that save fails nothing changes (false).
    bool setSessionPath(const std::string& path);
    // Drops the session collection so that the next recorded game starts a new
    // file (the archive has moved the old one away). A current game with
    // recorded play starts the new collection at once, as game 1.
    void clearSessionDocument();

    // The collection the current game was opened from when it is not the
    // session file; null otherwise.
    std::shared_ptr<const sgf::Document> externalDocument() const;
    std::string externalPath() const;
    bool hasExternalDocument() const { return externalDocument() != nullptr; }
    // The path of the last file loaded successfully; empty before any load.
    std::string loadedPath() const;

    // The tree has changes that are not on disk yet (atomic).
    bool unsaved() const { return unsaved_.isSet(); }
    // A save to the session file would write changes not in it yet: the
    // collection's, or the current game's while it is one of its games. A
    // problem's moves never join the collection, so they do not count (atomic).
    bool sessionUnsaved() const {
        return sessionChanged_.isSet() || (unsaved_.isSet() && trackedInDocument_.load());
    }
    // While set, no game joins the session collection (problem mode).
    bool tsumegoMode() const { return tsumegoMode_.load(); }
    void setTsumegoMode(bool on) { tsumegoMode_.store(on); }

    // The game's board size (columns and rows both set); 1 x 1 before any game.
    sgf::BoardSize boardSize() const { return boardSize_; }
    // Number of games in the session collection as far as the record knows.
    uint64_t gameCounter() const { return gameCounter_; }
    // The current game has recorded play since it was started or loaded.
    bool modified() const { return modified_; }
    // The current game is one of the session collection's games.
    bool trackedInDocument() const { return trackedInDocument_; }
    // The tree itself, for readers that walk it (same rule as the queries).
    std::shared_ptr<sgf::Game> game() const { return game_; }
    sgf::NodePtr currentNode() const { return currentNode_; }
    std::shared_ptr<sgf::Document> sessionDocument() const { return sessionDocument_; }

    // ---- 3. New games

    // Replaces the current game by a new one at its root, whose root holds US,
    // GN ("Game #" and the number after the games of the session, the file's
    // included), DT, HA, PB, PW, SZ and KM in that order. Notices a day change
    // first: the previous day's collection is saved under its name and today's
    // file named. A size outside 2..19 is refused (false, nothing changes).
    bool startNewGame(int boardSize, float komi, int handicap, const std::string& black,
                      const std::string& white);
    // AB on the root with these points, unless the root already has AB.
    void setHandicapStones(std::span<const Vertex> stones);
    // KM on the root, replacing an earlier one (it moves to the end).
    void setKomi(float komi);
    // HA on the root, replacing an earlier one (it moves to the end).
    void setHandicap(int stones);
    // PB and PW on the root, replacing earlier ones (they move to the end).
    void updatePlayers(const std::string& black, const std::string& white);

    // ---- 4. Moves, variations and the cursor

    // Records a play or pass below the cursor and moves the cursor to it
    // (first child with `asMainLine`, last child otherwise); a child already
    // holding that move (as navigateToChild matches it) is followed instead,
    // and made the first with `asMainLine`. Or records a resignation
    // as RE on the root. True when something was recorded; a resignation with
    // the tree continuing below the cursor, a play off the board and the
    // other move types record nothing (false).
    bool move(const Move& m, bool asMainLine);
    // Moves the cursor to its parent (never above the root).
    void undo();
    // Follows the cursor's first child holding `m` (a pass matches any pass of
    // that colour); with `promote`, on a game with recorded play, that child
    // becomes the first. False when there is none.
    bool navigateToChild(const Move& m, bool promote);
    // Follows a TreePath. On failure the cursor is at the setup node.
    bool navigateToTreePath(int32_t pathLength, std::span<const int32_t> branchChoices);
    bool navigateToTreePath(const TreePath& path) {
        return navigateToTreePath(path.pathLength, path.branchChoices);
    }
    // The part of `path` this game holds: `path` itself when it fits, else the
    // path to the deepest node it reaches (the place a session was left at,
    // when the last moves never reached the file). The cursor stays.
    TreePath heldPartOfTreePath(const TreePath& path) const;
    // Makes the line from the root through the cursor the main line.
    void promoteCurrentPathToMainLine();
    // Copies the line from the root to the cursor into a new game without RE
    // (fresh DT and GN) and records `m` (a play or a pass) below it; the copy
    // joins the session as a further game. False when nothing was made.
    bool branchFromFinishedGame(const Move& m);
    // Fills `board` with the setup stones and the moves up to the cursor, and
    // `koPoint` with the ko point after them.
    void buildBoardFromMoves(Board& board, Vertex& koPoint) const;
    // The move the last load or switch stopped before: the main line goes on
    // past a move that cannot be played, so the cursor was left on the node
    // before it (the tree keeps every move). None when nothing was in the way.
    std::optional<BlockedMove> blockedMove() const { return blockedMove_; }
    // Marks the cursor's move as bad (BM[1]), replacing an earlier mark.
    void markBadMove();

    // ---- 5. Results and comments

    // RE from a score (positive when Black leads): "B+7.5", "W+0.5", and "0"
    // for a jigo. An earlier resignation result stays. A score that is not a
    // finite number is refused.
    void finalizeGame(float score);
    // Adds `text` and one blank to the cursor's comment.
    void appendComment(const std::string& text);

    // ---- 6. Queries (no lock; see the header comment)

    Move getCurrentMove() const;
    Move getPreviousMove() const;
    Move getNextMove() const;
    uint64_t getMoveCount() const;
    std::vector<Move> getMovesToCurrent() const;
    uint64_t getMainLineMoveCount() const;
    NumberedMove getLastMove() const;
    std::vector<Move> getVariations() const;
    bool hasChildren() const;
    bool isAtEnd() const;
    bool isAtStart() const;
    std::string getComment() const;
    std::vector<Markup> getMarkup() const;
    bool hasBadMoveOnPath() const;
    // A move from the root to the cursor is marked good (TE).
    bool hasGoodMoveOnPath() const;
    // The root holds RE, whatever it says.
    bool hasResult() const;
    bool isResignation() const;
    // The result recorded is a draw (RE "0" or "Draw").
    bool isDraw() const;
    // The result as RE reads (invalid without one).
    sgf::GameResult recordedResult() const;
    // RE reads as a win, a draw or a void game. "?" and a text we cannot read
    // leave the game as open as a record without RE.
    bool hasKnownResult() const;
    // The result recorded ends the game without a count: a resignation, a
    // loss on time or by forfeit, a void game.
    bool resultIsUncounted() const;
    // The two tests above for a result already read (a loaded game's).
    static bool isKnownResult(const sgf::GameResult& result);
    static bool isUncountedResult(const sgf::GameResult& result);
    GameMessage getResultMessage() const;
    // The cursor stands where the game ended: on the second of two passes, or
    // at the end of the main line of a game won by resignation.
    bool cursorEndsGame() const;
    bool isFinished() const;
    bool shouldShowTerritory() const;
    bool mainLineFinished() const;
    uint64_t getGameCount() const;
    int32_t getGameIndex() const;
    // PB and PW of the root; "Black" and "White" when absent.
    std::pair<std::string, std::string> getPlayerNames() const;
    // From `start`, the last node before the first move-bearing node along
    // the first children (or the end of that line).
    static sgf::NodePtr setupNode(sgf::NodePtr start);
    TreePath getTreePath() const;

    // ---- 7. Loading

    // Loads game `gameIndex` (from 0; negative: the last) of an SGF file and
    // fills `info`; the cursor goes to the setup node, or with `startAtRoot`
    // false on to the end of the main line. The file at the session path
    // becomes the session collection (after saving the one in memory when it
    // has changes); any other file is kept as the external document. A game
    // whose board size is not 2..19 is refused. False (logged) on failure, the
    // record then unchanged.
    bool loadFromSGF(const std::string& path, LoadedGameInfo& info, int32_t gameIndex = -1,
                     bool startAtRoot = false);
    // Why the last loadFromSGF failed, in words for the user ("the file is
    // empty", "it holds no game"); empty once one has succeeded. Any thread.
    std::string loadFailure() const;
    // Makes another game of the collection being viewed (external, else
    // session) the current one.
    bool switchToGame(int32_t gameIndex, LoadedGameInfo& info, bool startAtRoot);
    // The board size of the last game of a file; -1 when the file is missing,
    // unreadable, holds no game or names a size outside 2..19.
    static int32_t peekBoardSize(const std::string& path);
    // Removes from `folder` what a crash in the middle of a save left there:
    // the temporary files of session files and of their backups
    // ("<date>.sgf.tmp", "<date>.sgf.bak.tmp"), never any other file. For the
    // start of the program, before anything is saved. The paths removed.
    static std::vector<std::string> removeLeftoverTemporaryFiles(const std::string& folder);
    // The folder of the session files ("sgf_dialog"."games_path").
    static std::string sessionFolder();
    // The side to move at the cursor: Black or White.
    Color getColorToMove() const;

    // ---- 8. Saving

    // Writes the session collection to `path` (empty: the session path),
    // keeping the previous file as "<file>.bak" and the one before as
    // "<file>.bak.old". True when written or when there was nothing to write.
    // The text is built under the record mutex and written after it is
    // released.
    bool save(const std::string& path = {});
    // The same for a caller that holds the record mutex (written under it).
    bool saveUnlocked(const std::string& path);

    // A save in two steps, for a caller that holds a lock the disk must not
    // wait under (the model's): prepareSave builds the text (taking the record
    // mutex itself) and writeSave, called once that lock is released, writes
    // it. Saves are written in the order they were prepared: a save prepared
    // earlier than one already written to the same file is dropped, since the
    // file already holds the newer text. The unsaved flags are cleared only
    // for the changes the written text holds; a change made in between stays
    // unsaved.
    struct PreparedSave {
        enum class Kind { Nothing, Write, Failed };
        Kind kind = Kind::Nothing;
        std::string target;
        std::string text;  // for Failed: why
        bool toSessionPath = false;
        uint64_t ticket = 0;
        uint64_t unsavedStamp = 0;
        uint64_t sessionStamp = 0;
    };
    PreparedSave prepareSave(const std::string& path = {});
    // True when written, dropped as older than the file, or nothing to write.
    bool writeSave(const PreparedSave& save);
    // Why the last save failed, in the system's words ("No space left on
    // device"); empty after a save that succeeded.
    std::string lastSaveError() const;
    // Writes the whole session collection to `path`, a place of refuge when
    // the session file cannot be written: no backups, and the unsaved flags
    // stay as they are. False, with the reason, when there is nothing to
    // write or writing failed.
    bool writeCopy(const std::string& path, std::string* reason = nullptr);

    // Reads and parses the session file ahead of a move that would add the
    // current game to the session collection (the first move of a game, a new
    // game branched from a finished one), so that the move itself, made under
    // the model's lock, does not wait on the disk. Does nothing when the
    // collection is already in memory. The next move or branch uses what was
    // read, or drops it.
    void readSessionAhead();

    // Replaces the file functions (tests); empty members keep the defaults.
    void setFileAccess(RecordFileAccess access);

private:
    // A flag raised by changes and cleared by saves, kept as two counters so
    // that a save clears only the changes its text holds: a change made while
    // the text was being written leaves the flag raised.
    class ChangeFlag {
    public:
        void raise() { changes_.fetch_add(1); }
        void clear() { clearUpTo(changes_.load()); }
        void set(bool on) { on ? raise() : clear(); }
        // The changes made so far, to clear up to later.
        uint64_t stamp() const { return changes_.load(); }
        void clearUpTo(uint64_t stamp);
        bool isSet() const { return saved_.load() < changes_.load(); }

    private:
        std::atomic<uint64_t> changes_{0};
        std::atomic<uint64_t> saved_{0};
    };

    // The session file as readSessionAhead found it.
    struct SessionRead {
        std::string path;
        bool exists = false;
        bool keepable = false;  // a regular file with content: kept aside if unusable
        std::optional<std::string> content;
        sgf::ReadResult read;
        std::string error;  // the reader threw
    };
    SessionRead readSessionFile(const std::string& path) const;

    // How far a TreePath goes in this game: the last node reached, the steps
    // and branch choices taken to it, and whether that was the whole path
    // (the reason it stopped is logged).
    struct TreePathWalk {
        sgf::NodePtr reached;
        int64_t steps = 0;
        std::size_t choices = 0;
        bool whole = false;
    };
    TreePathWalk walkTreePath(int32_t pathLength, std::span<const int32_t> branchChoices) const;

    std::tm now() const;
    std::string todayText() const;
    std::string timeText(const char* format) const;

    // The callers of these hold the record mutex.
    void appendGameToDocument();
    void markTrackedInSession();
    void removeResult();
    void adoptNewCollection();
    // Makes `game` the current game, not yet in any collection; `played` says
    // whether it already holds recorded play.
    void takeNewGame(std::shared_ptr<sgf::Game> game, sgf::NodePtr cursor, bool played);
    void noteSessionChange();
    uint64_t nextGameNumber() const;
    bool resultRecordedHere() const;
    bool mainLineContinuedPastEnd() const;
    void setExternal(std::shared_ptr<sgf::Document> document, const std::string& path);
    void setSessionPathLocked(const std::string& path);
    void placeCursorAfterLoad(bool startAtRoot);
    void stopBeforeBlockedMove(const sgf::NodePtr& setup);
    void placeSetupStones(Board& board) const;
    bool keepUnreadableSessionAside(const std::string& target);
    PreparedSave prepareSaveLocked(const std::string& path);
    void recordResult(const std::string& text);
    int columns() const { return boardSize_.columns; }

    static void extractGameInfo(const sgf::NodePtr& root, LoadedGameInfo& info);

    // The cursor: the node whose position is shown; null while there is no game.
    sgf::NodePtr currentNode_;
    std::shared_ptr<sgf::Game> game_;
    // Today's collection; null until first needed.
    std::shared_ptr<sgf::Document> sessionDocument_;
    sgf::BoardSize boardSize_{1, 1};
    std::string sessionPath_;
    std::mutex recordMutex_;
    uint64_t gameCounter_ = 0;
    // Atomic only because the comment and mark writers, which take no lock,
    // read them while a command on the main thread may change them.
    std::atomic<bool> modified_{false};
    std::atomic<bool> trackedInDocument_{false};
    ChangeFlag unsaved_;
    std::atomic<bool> tsumegoMode_{false};
    std::shared_ptr<sgf::Document> externalDocument_;
    std::string externalPath_;

    // Guards the strings and the external document pointer for readers on
    // other threads; every writer also holds the record mutex.
    mutable std::mutex pathMutex_;
    std::string loadedPath_;
    std::string loadFailure_;
    LocalClock clock_;
    // The session collection differs from its file (a game added or changed
    // since the last save to the session path). Unlike `unsaved_` it survives
    // starting or loading another game.
    ChangeFlag sessionChanged_;
    // A session file that could not be read, or only in part: the first save
    // over it keeps it aside under another name. Guarded by asideMutex_, since
    // saves written outside the record mutex look at it.
    std::string sessionToKeepAside_;
    std::mutex asideMutex_;
    // The session file read ahead of a move (readSessionAhead); record mutex.
    std::optional<SessionRead> sessionAhead_;
    // Numbers saves in the order their texts were built (record mutex).
    uint64_t saveTickets_ = 0;
    // Serialises writing saves; guards lastWritten_ and is taken after the
    // record mutex when both are held, never before it.
    mutable std::mutex writeMutex_;
    // For each file, the ticket of the last save written to it.
    std::map<std::string, uint64_t> lastWritten_;
    std::string lastSaveError_;     // writeMutex_
    std::string lastFailedTarget_;  // writeMutex_: the file lastSaveError_ is about
    RecordFileAccess files_;
    // The RE on the root was written by this program (a resignation or a score
    // recorded here, or any RE of a game started here).
    bool resultOurs_ = false;
    // The end of the main line when the game was loaded; a result read from
    // the file is dropped on saving only when play continued past it. Held: it is
    // a node of game_, which the record holds anyway (both change together), and a
    // node taken out of the game is on no main line of it.
    sgf::NodePtr loadedMainLineEnd_;
    // Set by the last load or switch (record mutex).
    std::optional<BlockedMove> blockedMove_;
};

}  // namespace kivra
