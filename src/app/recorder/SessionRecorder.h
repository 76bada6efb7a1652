// SessionRecorder: remembers what was done in this run (the command lines with
// the state around them, and the moves the engines played) so that a bug
// report can replay it later. One per process.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kivra {

class SessionRecorder {
public:
    // One recorded command.
    struct Action {
        // The command line as the command-line reader takes it back: the
        // name, then each argument as one word (quoted when it holds blanks).
        std::string line;
        std::string stateAfter;      // compact JSON of the state after the command; empty until set
        nlohmann::json stateBefore;  // the state before the command
        // The program was idle when the command came: nothing was thinking,
        // on its way or queued.
        bool idleBefore = false;
        // Why the program turned the command down, or empty when it did not:
        // a refused action is reported as a comment and not replayed.
        std::string refusal;
        // No command line can carry an argument of the line (a name with a
        // quote, '#' or control character): `line` holds the arguments as
        // they are, and the report keeps it as a comment asking for that step
        // to be taken by hand.
        bool byHand = false;
    };

    // The recorder of this process, made on first use and kept until exit.
    static SessionRecorder& instance();

    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // Starts recording a command: while recording is on and no other
    // command is running (no CommandScope held), appends the line (the name,
    // then each of the `arguments`, as they were before the line was split,
    // made one word by argumentWord) with the state before it and whether
    // the program was idle then; the oldest actions beyond the newest 500
    // are dropped. Otherwise does nothing.
    void beginCommand(const std::string& name, const std::vector<std::string>& arguments,
                      nlohmann::json stateBefore, bool idleBefore = false);
    // While recording is on, the compact text of `stateAfter` becomes the
    // newest action's state after (a nested command's end is overwritten by
    // its outer command's own end).
    void endCommand(const nlohmann::json& stateAfter);
    // The command being recorded was turned down for a reason of that moment
    // (a click while an engine was to move). Its replay would come at
    // another moment, where it could be taken, and so play another game: the
    // report keeps it as a comment saying why instead. Only a refusal of the
    // recorded command itself counts, not one of a command it runs in turn.
    void refuseCommand(const std::string& reason);
    // The command being recorded did what the command `name arguments`
    // does (confirming the file dialog opens a record): the report replays
    // that line instead of its own, which would replay only half of it (the
    // dialog's row clicks that chose the file are not recorded). The
    // arguments are made words as in beginCommand. Like a refusal, it counts
    // only for the recorded command itself.
    void replayAs(const std::string& name, const std::vector<std::string>& arguments);
    // A copy of the recorded actions, oldest first.
    std::deque<Action> actions() const;
    // How many actions are kept at most.
    static constexpr std::size_t kMaxActions = 500;

    // Appends an engine's move text (as in D4, pass or resign) to the engine
    // replies while recording is on. Safe on any thread.
    void recordEngineMove(const std::string& engineName, const std::string& moveText);
    // An engine's move went into the game as move `number` of `colour` ("B"
    // or "W"); `moveText` as in recordEngineMove. A replay checks it where
    // the next recorded action met it, so that one whose engine answers
    // otherwise fails there and says so. Safe on any thread.
    // Called before the move is shown, so that a report written on its
    // sight holds it and an action it prompted comes after it.
    void recordEngineMovePlayed(uint64_t number, const std::string& colour, const std::string& moveText);
    // The record did not take the engine move `number` recorded last (a
    // resignation it turned down): it is no move of the game.
    void withdrawEngineMove(uint64_t number);

    // A copy of the engine move texts in the order they were played.
    std::vector<std::string> engineReplies() const;
    // The same moves per engine, engines in the order they first played.
    std::vector<std::pair<std::string, std::vector<std::string>>> engineRepliesByEngine() const;
    // Whether an action was discarded because of the cap.
    bool dropped() const;

    // Why writeReport wrote no report.
    struct ReportFailure {
        enum class Step {
            None,             // written
            NothingRecorded,  // no action is held
            Folder,           // the folder could not be made
            File,             // the file could not be made or written in it
        };
        Step failed = Step::None;
        std::string error;  // the system's reason for Folder and File
    };

    // Writes the recorded session as a replayable scenario into `folder`
    // (made when missing) under "bugreport-<local time>.scn", never over an
    // earlier report; returns its path, or "" when nothing was recorded or
    // the file could not be written (logged, and told in `failure` when
    // given). Each replayed step is followed by checks of the engines'
    // moves played since that step and still in the game when the next
    // replayed action came, then by the waits for the state that action met
    // (its move count and colour to move, then a settle when the program
    // was idle), so that it replays in that state; the newest by a settle.
    // Under each step, the state it led to: the state the next action met,
    // or for the newest its own state after.
    std::string writeReport(const std::string& folder, ReportFailure* failure = nullptr);
    // Writes the lines that put a fresh program back where the oldest kept
    // action started, from the state before it; false (and a warning block)
    // when that state is missing.
    static bool writePrologue(std::string& out, const nlohmann::json& stateBefore);

    // The configuration the program runs with, as a path the report's
    // Replay line can hand the scenario runner (made absolute here, so the
    // line works from any folder). Empty: the line names none.
    void setConfigurationPath(const std::string& path);

    // `text` as one word of a shell command line: as it is when it holds
    // only characters no shell reads specially, else in single quotes.
    static std::string shellWord(const std::string& text);

    // `text` as one argument word of a replayable command line: as it is
    // when it has no blank and opens with neither a quote nor '#', quoted
    // when it has blanks but no quote, '#' or control character; empty when
    // no word can carry it.
    static std::string argumentWord(const std::string& text);

    // Forgets every action and engine move (tests, and nothing else).
    void clear();

    // Recording is on from the first use; a scripted run may switch it off
    // before anything else runs. Atomic so the game thread may read it freely.
    std::atomic<bool> enabled{true};

    // A recorded command is running now (a CommandScope is held).
    bool inCommand() const { return depth_ > 0; }

    // Held while a recorded command runs: the commands it runs in turn are
    // part of it and are not recorded on their own. Leaving the scope by
    // return or by exception ends the nesting. Main thread only.
    class CommandScope {
    public:
        explicit CommandScope(SessionRecorder& recorder) : recorder_(recorder) { ++recorder_.depth_; }
        ~CommandScope() { --recorder_.depth_; }
        CommandScope(const CommandScope&) = delete;
        CommandScope& operator=(const CommandScope&) = delete;

    private:
        SessionRecorder& recorder_;
    };

private:
    SessionRecorder() = default;

    // Commands running now, outermost first; only at 0 is a command recorded.
    // Changed only by CommandScope, on the main thread.
    int depth_ = 0;

    // An engine's move that went into the game.
    struct PlayedMove {
        uint64_t afterAction = 0;  // actionsBegun_ when it was played: the action it followed
        uint64_t number = 0;       // its move number in the game
        std::string colour;        // "B" or "W"
        std::string move;          // as in recordEngineMove
    };

    // Guards actions_, actionsBegun_, engineReplies_, played_ and configurationPath_.
    mutable std::mutex mutex_;
    std::deque<Action> actions_;
    uint64_t actionsBegun_ = 0;  // every action ever appended: the newest one's serial number
    std::vector<std::pair<std::string, std::string>> engineReplies_;  // engine name, move
    std::vector<PlayedMove> played_;
    bool dropped_ = false;  // an action was discarded because of the cap
    std::string configurationPath_;  // absolute, or empty when not known
};

}  // namespace kivra
