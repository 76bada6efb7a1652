// AnalysisController: the background analysis behind the evaluation overlay.
//
// It runs an engine process of its own (the configuration entry that carries
// "analysis", else the kibitz engine's entry) on a thread of its own. The
// thread waits until the displayed position has stayed the same for a moment
// and the game leaves the machine alone, brings its engine to that position
// with ordinary GTP commands (only the difference from what the engine already
// has: undo back to the common prefix, then play), and streams the engine's
// "kata-analyze" (preferred) or "lz-analyze" output into AnalysisReports that
// any thread can read. A callback is told when the readout changes, so that
// the view repaints.
//
// What it needs of the game is narrow (AnalysisSource): the current snapshot,
// the problem flag, whether the game is idle enough to analyse, and the
// analysis engine's configuration entry. The board element wires it to the
// model and the game controller:
//
//   analysis(model, controller)
//   analysis.onReportChanged = [this] { onAnalysisUpdate(); };
//   analysis.start();  ... analysis.setEnabled(saved);  ... analysis.stop();
//
// Threads: start, stop, setEnabled and the destructor belong to the main
// thread; latestReport, startingEngineName, enabled and state may be read on
// any thread. Everything else, every word with the engine and every call of
// onReportChanged happens on the analysis thread.
//
// Stopping is always fast: stop kills the engine when the thread is in the
// middle of an exchange with it, so a pending read ends at once however hung
// the engine is; an idle engine is told "quit" as usual.
//
//   1. State, timing and source
//   2. AnalysisPosition
//   3. AnalysisController
#pragma once

#include "engine/AnalysisReport.h"
#include "engine/GtpClient.h"
#include "engine/PlayerRegistry.h"
#include "game/GameSnapshot.h"
#include "game/Types.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kivra {

class GameController;
class KivraModel;

// ---------------------------------------------------------------------------
// 1. State, timing and source
// ---------------------------------------------------------------------------

enum class AnalysisState : int32_t {
    disabled = 0,     // not started, evaluation off, or a problem is shown
    starting = 1,     // the engine is being started and asked for its commands
    unavailable = 2,  // no usable engine, or the last one failed; until switched on again
    yielded = 3,      // a settled position waits while the game needs the machine
    running = 4,      // the engine is at the current position and streaming
};

// "disabled", "starting", "unavailable", "yielded", "running"; "disabled" for
// any other value.
const char* analysisStateName(AnalysisState state);

// The waits of the analysis thread. The defaults are the program's; tests use
// shorter ones.
struct AnalysisTiming {
    // How long a position must stay the same before it is analysed.
    std::chrono::milliseconds settle{200};
    // The thread looks at the position, the switch and the game this often.
    std::chrono::milliseconds poll{100};
    // With nothing to look at (the evaluation switched off, or no usable
    // engine) the thread sleeps until it is switched or stopped; it looks
    // again after this long regardless.
    std::chrono::milliseconds idleCheck{5000};
    // A streaming engine that writes nothing for this long has failed.
    std::chrono::milliseconds silence{15000};
    // How long a stopped stream may take to hand back the engine.
    std::chrono::milliseconds stopWait{5000};
    // At most one repaint callback per this interval.
    std::chrono::milliseconds notifyInterval = AnalysisReportPublisher::kMinNotifyInterval;
    // The engine's reporting interval, in GTP centiseconds.
    int reportIntervalCs = 25;
};

// What the analysis reads of the game, each asked on the analysis thread and
// each required to answer at once without waiting for the game thread.
struct AnalysisSource {
    std::function<SnapshotPtr()> snapshot;  // the position shown now; never null
    std::function<bool()> tsumego;          // a problem is shown: analysis would give it away
    std::function<bool()> gameIdle;         // nothing in the game wants the engines or the position
    // The analysis engine's configuration entry ("command", "parameters",
    // "path", "name", "timeout_ms"); none when there is no such engine.
    std::function<std::optional<nlohmann::json>()> engineConfig;
    // The commands the game engine started from that same entry (same
    // command and parameters) named when it started; none when no such
    // engine runs. Asking it spares a second process only to ask.
    std::function<std::optional<std::vector<std::string>>()> knownCommands;
    // What became of the game engine started from that entry: while it
    // starts the analysis waits for it, and when it is refused the analysis
    // cannot run either. Without this the entry counts as started.
    std::function<PlayerRegistry::Standing()> engineStanding;
};

// ---------------------------------------------------------------------------
// 2. AnalysisPosition
// ---------------------------------------------------------------------------

// What one analysis is for, taken from a snapshot.
struct AnalysisPosition {
    uint64_t id = 0;
    std::vector<Move> moves;  // from the root to the cursor
    int32_t boardSize = 0;
    float komi = 0.0f;
    std::vector<Vertex> blackSetup;
    std::vector<Vertex> whiteSetup;
    Color toMove = Color::Black;

    static AnalysisPosition of(const GameSnapshot& snapshot);
};

// ---------------------------------------------------------------------------
// 3. AnalysisController
// ---------------------------------------------------------------------------

class AnalysisController {
public:
    explicit AnalysisController(AnalysisSource source, AnalysisTiming timing = {});
    // The board element's form: snapshots and the problem flag from the
    // model; whether the game is idle and the engine entry from the game
    // controller (and its registry). Both must outlive this.
    AnalysisController(KivraModel& model, GameController& controller, AnalysisTiming timing = {});
    // Reads snapshots and the problem flag from the model.
    AnalysisController(KivraModel& model, std::function<bool()> gameIdle,
                       std::function<std::optional<nlohmann::json>()> engineConfig,
                       AnalysisTiming timing = {});
    // Does what stop does.
    ~AnalysisController();
    AnalysisController(const AnalysisController&) = delete;
    AnalysisController& operator=(const AnalysisController&) = delete;

    // Starts the analysis thread when an engine entry exists (at most one
    // thread at a time); without one logs that the overlay is unavailable and
    // may be called again later. An entry whose game engine is still starting
    // is waited for on the thread: the evaluation becomes available when that
    // engine answers (and starts then when it is switched on).
    void start();
    // Ends the thread and waits for it: an engine caught mid-exchange is
    // killed, so this returns within a short bound whatever the engine does.
    // Not on the analysis thread (there it only asks the thread to end).
    void stop();
    // The user's evaluation switch. Switching on after a failure tries again.
    void setEnabled(bool on);

    // The latest report, possibly empty; compare its positionId with the
    // current snapshot's id to tell whether it is stale.
    AnalysisReportPtr latestReport() const { return publisher_.latest(); }
    // The engine's name while it starts (for the status line), else empty.
    std::string startingEngineName() const;
    // Why the engine's entry gave no engine (its game engine was refused, as
    // the log says it), as the source knows it; else empty.
    std::string refusal() const;
    bool enabled() const { return enabled_.load(); }
    AnalysisState state() const { return state_.load(); }
    // Whether an evaluation can be had at all: an engine entry with a command
    // was found at start, its game engine has answered, and that engine has
    // not turned out to speak neither kata-analyze nor lz-analyze. False
    // before start and while that engine starts. Once the engine is found
    // lacking or refused, false for the rest of the run (its commands will
    // not change).
    bool available() const { return available_.load(); }

    // Called on the analysis thread when the readout changes noticeably, the
    // report goes away, or the evaluation becomes available or refused; must
    // return quickly. Assign before start.
    std::function<void()> onReportChanged;
    // Called when the state changes (an engine starts, answers, is found
    // lacking or fails: the status line and the evaluation switches show
    // it), mostly on the analysis thread; must return quickly. Assign before
    // start.
    std::function<void()> onStateChanged;

private:
    // Analysis thread.
    void threadMain();
    void setState(AnalysisState next);
    bool startEngine();
    // Makes the engine process without asking it anything.
    bool spawnEngine();
    // Whether the game engine of the entry has answered; meanwhile the state
    // is starting, and a refusal makes the evaluation unavailable.
    bool engineHasAnswered();
    // Whether a "list_commands" answer names an analysis command; says so
    // (at warning level while the evaluation is wanted, else at info: the
    // switches already show it) when it does not.
    bool offersAnalysis(const std::vector<std::string>& commands, bool& kata);
    // Reads what the game engine of the same entry said it can do, once it
    // has said it: sets probed_, and lacksAnalysis_ when it cannot evaluate.
    void probeKnownCommands();
    bool syncEngine(const AnalysisPosition& position);
    void streamAnalysis(const AnalysisPosition& position);
    void releaseEngine();
    // Destroys the client only (an engine that never got a position).
    void dropClient();
    // Ends and destroys a client that may not even read yet: nothing is
    // waited for.
    void discardClient();
    bool keepStreaming(uint64_t positionId);
    // True when the engine may be talked to; from then until endExchange,
    // stop kills it rather than wait for it.
    bool beginExchange();
    void endExchange();
    bool stopping() const { return !running_.load(); }

    AnalysisSource source_;
    AnalysisTiming timing_;

    // Replaced only by the analysis thread, under clientMutex_; stop reads it
    // under that lock to kill it.
    std::unique_ptr<GtpClient> client_;
    std::mutex clientMutex_;
    bool exchanging_ = false;  // guarded by clientMutex_

    std::string analyzeCommand_;  // "kata-analyze" or "lz-analyze" while an engine runs
    // Written by start before the thread exists, read afterwards.
    std::string engineName_;
    nlohmann::json engineConfig_;
    bool hasEngine_ = false;

    std::thread thread_;
    std::atomic<bool> enabled_{false};
    std::atomic<bool> available_{false};
    // Analysis thread only: the engine's commands have been asked once, and
    // it answered without an analysis command (then it is never started again).
    bool probed_ = false;
    bool lacksAnalysis_ = false;
    bool lackWarned_ = false;  // the person has been told, once the evaluation was switched on
    // Set by start when the entry's game engine had not answered yet; the
    // thread clears it when it has (or was refused).
    std::atomic<bool> waitingForEngine_{false};
    std::atomic<bool> running_{false};
    std::atomic<AnalysisState> state_{AnalysisState::disabled};
    std::mutex mutex_;  // only for the thread's timed wait
    std::condition_variable wakeup_;
    bool wakeRequested_ = false;  // mutex_: the switch changed since the last wait

    // What the engine holds: the reset position and the moves played on it.
    std::vector<Move> syncedMoves_;
    int32_t syncedBoardSize_ = 0;
    float syncedKomi_ = 0.0f;
    std::vector<Vertex> syncedBlackSetup_;
    std::vector<Vertex> syncedWhiteSetup_;
    bool positioned_ = false;  // the five fields above are valid

    // The engine ended its stream on its own for this position: it has said
    // all it will, so it is not asked again until the position changes.
    std::optional<uint64_t> finishedId_;

    AnalysisReportPublisher publisher_;
};

}  // namespace kivra
