// ScenarioRunner: runs a scenario script against the running program, one
// main-loop pass at a time. A script sends command lines and keys, waits for
// the game to go quiet, checks values of the state snapshot and takes
// screenshots; the run ends with an exit code that says whether every check
// passed. Bug reports are written in the same language, so they replay here.
//
// The runner sees the program through `ScenarioHost` (the board element's
// commands in the real program, a fake in tests) and reads time from an
// injected clock, so every step can be tested without a window.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kivra {

// What a script can do to and ask of the program.
class ScenarioHost {
public:
    virtual ~ScenarioHost() = default;
    // The flat state snapshot whose keys expectations name.
    virtual nlohmann::json stateJson() = 0;
    // Runs one command line through the dispatcher.
    virtual void executeCommandLine(const std::string& line) = 0;
    // A key going down or up; modifiers are Ctrl 1, Shift 2, Alt 4.
    virtual void keyPress(int key, int modifiers, bool down) = 0;
    // True when no engine thinks, nothing is queued and the engines are in step.
    virtual bool isIdle() = 0;
    // Asks for a screenshot of the next drawn frame into `path`.
    virtual void requestScreenshot(const std::string& path) = 0;
    virtual bool isScreenshotPending() = 0;
    // Asks the window for a new size in pixels; the documents and the board
    // follow once the window system has answered.
    virtual void setWindowSize(int width, int height) = 0;
    // The size the program last drew a frame at (width, height).
    virtual std::pair<int, int> drawnSize() = 0;
    // Move `number` (from 1) on the way to the shown position, as its colour
    // and its genmove word ("W C4", "B pass"); a resignation that ended the
    // game after the moves held reads as that number's "W resign". Empty
    // when the game holds no such move.
    virtual std::string recordMove(uint64_t number) = 0;
};

// One non-empty line of a script.
struct ScenarioStep {
    uint64_t line = 0;  // counts every line of the file from 1
    std::string text;   // the line without its comment
    std::string word;   // the first word: the step, or a command name
    std::vector<std::string> arguments;
};

// "key [op] value" of "expect", "expect_not" and "wait_until".
struct Expectation {
    std::string key;
    std::string op = "==";
    std::string value;
    bool valid = false;

    // Why an expectation could not be judged at all.
    enum class Problem {
        None,
        UnknownKey,             // the key (or the "$" key of the value) is not in the snapshot
        NotANumber,             // a number key compared with a text that holds no number
        OperatorNotApplicable,  // an ordering operator on a boolean, text or null
    };

    static Expectation parse(const std::vector<std::string>& words);
    // True when the snapshot's value for `key` satisfies the expectation.
    // Returns false with `problem` set when it cannot be judged.
    bool matches(const nlohmann::json& state, Problem& problem) const;
};

std::vector<std::string> splitWords(const std::string& line);
std::string joinWords(const std::vector<std::string>& words, size_t first);
bool isComparisonOperator(const std::string& word);
// Strips "ctrl+", "shift+" and "alt+" prefixes (any case) from `text`,
// adding their bits to `modifiers`; false on any other prefix.
bool parseKeyModifiers(std::string& text, int& modifiers);
// A key name of the scripts ("space", "left", a letter, a decimal number) to
// the toolkit's key identifier.
bool parseKeyName(const std::string& text, int& key);

class ScenarioRunner {
public:
    using Clock = std::function<double()>;  // seconds, never going back

    struct Failure {
        uint64_t line = 0;
        std::string text;
        std::string message;
    };

    // `clock` is the application clock (seconds since the window library
    // started); `readyTimeout` bounds the wait for the engines and the board
    // element before the first step.
    explicit ScenarioRunner(Clock clock, double readyTimeout = 120.0);

    // Reads the script; false (logged) when it cannot be read for any
    // reason: missing, a folder, not readable, gone or failing mid-read.
    bool load(const std::string& path);
    // Tests: runs inside `load` between the check that the path is a file
    // and its read, where the file can still vanish or lose its permissions.
    void setAfterCheck(std::function<void()> hook) { afterCheck_ = std::move(hook); }
    // Parses a script held in memory (tests, and `load`).
    void loadText(const std::string& text);

    // Runs the steps due in this pass. `host` is null while the program has no
    // board element; nothing runs until a host exists and `enginesReady`.
    void tick(ScenarioHost* host, bool enginesReady);

    // Logs the summary and gives the exit code: 0 when every check passed and
    // every step ran, else 1.
    int finish(const std::string& path);
    // The program was told to end from outside (a termination signal): the
    // steps run so far decide the result; those left are not failures.
    void stoppedFromOutside() { quitWhenDone_ = true; }

    const std::vector<ScenarioStep>& steps() const { return steps_; }
    const std::vector<Failure>& failures() const { return failures_; }
    bool finished() const { return finished_; }
    bool failFast() const { return failFast_; }
    uint64_t stepsRun() const { return stepsRun_; }
    bool waiting() const { return waiting_; }

private:
    bool runStep(const ScenarioStep& step, ScenarioHost& host);
    bool runTimed(const ScenarioStep& step, ScenarioHost& host);
    bool resizeWindow(const ScenarioStep& step, ScenarioHost& host);
    // False while it waits for the move to be played.
    bool expectEngineMove(const ScenarioStep& step, ScenarioHost& host);
    void expect(const ScenarioStep& step, ScenarioHost& host, bool negate);
    void fail(const ScenarioStep& step, const std::string& message, const nlohmann::json& state);
    void failNoStep(const std::string& message);

    Clock clock_;
    double readyTimeout_;
    std::vector<ScenarioStep> steps_;
    uint64_t cursor_ = 0;
    uint64_t stepsRun_ = 0;
    bool finished_ = false;
    bool quitWhenDone_ = false;  // the script itself ended the run early
    bool failFast_ = true;
    std::vector<Failure> failures_;
    bool waiting_ = false;
    double deadline_ = 0.0;
    bool screenshotRequested_ = false;
    double firstTick_ = -1.0;  // when the runner was first ticked, for the ready bound
    std::function<void()> afterCheck_;
};

}  // namespace kivra
