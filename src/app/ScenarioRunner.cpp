// ScenarioRunner: loading, the step language, expectations and the summary.
//
// Sections: words and keys; expectations; loading; ticking and the steps;
// failures and the summary.
#include "app/ScenarioRunner.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kivra {

namespace {

using json = nlohmann::json;

// Spelled out instead of calling isspace, so the result depends neither on the locale nor on the
// sign of char.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string lowerCase(std::string text) {
    // Only A to Z change, by 32 ('K' 75 becomes 'k' 107); the bytes of a multi-byte UTF-8
    // character pass through untouched.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// Compact JSON that never throws on text that is not valid UTF-8.
std::string compact(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string textOf(const json& value) {
    // Strings come out without JSON quotes, so a step can name them bare; other values appear as
    // compact JSON, a list for instance as [1,2].
    return value.is_string() ? value.get<std::string>() : compact(value);
}

// The longest leading decimal number of `text` after leading white space.
bool leadingNumber(const std::string& text, double& out) {
    size_t start = 0;
    while (start < text.size() && isBlank(text[start])) ++start;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;  // from_chars takes no plus sign
    double value = 0.0;
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // Text after the number is ignored, so "12.5 s" gives 12.5. Infinity and NaN, which from_chars
    // accepts as words, are refused, and on failure `out` keeps its old value.
    if (error != std::errc() || end == first || !std::isfinite(value)) return false;
    out = value;
    return true;
}

// A whole text as a non-negative decimal number of milliseconds.
bool parseMilliseconds(const std::string& text, double& out) {
    double value = 0.0;
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Unlike leadingNumber, this refuses anything left over: "250ms" fails, while "1e3" is read as
    // 1000. Empty text fails as well.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0.0)
        return false;
    out = value;
    return true;
}

bool isOrdering(const std::string& op) {
    return op == ">" || op == "<" || op == ">=" || op == "<=";
}

bool textTruth(const std::string& text) {
    // Case matters, and any other text counts as false, so "TRUE" means false here.
    return text == "true" || text == "1" || text == "yes";
}

}  // namespace

// ---------------------------------------------------------------------------
// Words and keys

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        // Trailing blanks leave i equal to start, so an empty word is never stored; callers can
        // take words[0] whenever the list is not empty.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::string joinWords(const std::vector<std::string>& words, size_t first) {
    std::string text;
    for (size_t i = first; i < words.size(); ++i) {
        // A run of blanks in the script comes back as one space: a value written "a   b" is
        // compared as "a b".
        if (i > first) text += ' ';
        text += words[i];
    }
    return text;
}

bool isComparisonOperator(const std::string& word) {
    return word == "==" || word == "!=" || word == ">=" || word == "<=" || word == ">" || word == "<";
}

bool parseKeyModifiers(std::string& text, int& modifiers) {
    // Each round strips one prefix from the front. "Ctrl+Shift+Z" sets 1, then 2, and leaves "Z"
    // with modifiers 3. On a false return the prefixes already read are gone from `text` and their
    // bits are set, so callers should drop both.
    for (size_t plus = text.find('+'); plus != std::string::npos; plus = text.find('+')) {
        const std::string prefix = lowerCase(text.substr(0, plus));
        if (prefix == "ctrl") {
            modifiers |= 1;
        } else if (prefix == "shift") {
            modifiers |= 2;
        } else if (prefix == "alt") {
            modifiers |= 4;
        } else {
            return false;
        }
        text.erase(0, plus + 1);
    }
    return true;
}

bool parseKeyName(const std::string& text, int& key) {
    static const std::pair<const char*, int> kNames[] = {
        {"space", 1}, {"backspace", 69}, {"enter", 72}, {"escape", 81}, {"end", 88},
        {"home", 89}, {"left", 90},      {"up", 91},    {"right", 92},  {"down", 93},
    };
    const std::string name = lowerCase(text);
    for (const auto& [word, id] : kNames) {
        if (name == word) {
            key = id;
            return true;
        }
    }
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        // Letters follow each other without gaps: 'a' is 97 - 85 = 12 and 'z' is 122 - 85 = 37.
        key = name[0] - 85;
        return true;
    }
    int number = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // Anything else has to be a whole non-negative key number. A single digit lands here too, so
    // "5" means key 5 and not the digit's own key. Empty text, as "ctrl+" leaves behind, is
    // refused.
    if (name.empty() || error != std::errc() || end != name.data() + name.size() || number < 0) return false;
    key = number;
    return true;
}

// ---------------------------------------------------------------------------
// Expectations

Expectation Expectation::parse(const std::vector<std::string>& words) {
    Expectation e;
    if (words.size() < 2) return e;
    e.key = words[0];
    size_t valueStart = 1;
    // The operator is optional. "turn == B" takes its value from word 2, "turn B" from word 1, and
    // then op keeps its initial value. An operator with nothing after it returns before valid is
    // set.
    if (isComparisonOperator(words[1])) {
        if (words.size() < 3) return e;
        e.op = words[1];
        valueStart = 2;
    }
    e.value = joinWords(words, valueStart);
    // Splitting never yields an empty word, so a pair of quotes is how a step asks for empty text.
    if (e.value == "\"\"") e.value.clear();
    e.valid = true;
    return e;
}

bool Expectation::matches(const json& state, Problem& problem) const {
    // A false result with None means a plain mismatch, which wait_until may wait out; any other
    // problem means that the question itself cannot be answered.
    problem = Problem::None;
    if (!state.is_object()) {
        problem = Problem::UnknownKey;
        return false;
    }
    auto found = state.find(key);
    if (found == state.end()) {
        problem = Problem::UnknownKey;
        return false;
    }
    const json& actual = *found;
    const json* reference = nullptr;
    if (!value.empty() && value[0] == '$') {
        // "$name" compares with another entry of the same state instead of a literal. The pointer
        // leads into `state`, so it is good only during this call.
        auto ref = state.find(value.substr(1));
        if (ref == state.end()) {
            problem = Problem::UnknownKey;
            return false;
        }
        reference = &*ref;
    }

    if (actual.is_boolean()) {
        // A boolean has no order: "<" used to quietly mean "==".
        if (isOrdering(op)) {
            problem = Problem::OperatorNotApplicable;
            return false;
        }
        bool expected = false;
        if (reference == nullptr) {
            expected = textTruth(value);
        } else if (reference->is_boolean()) {
            expected = reference->get<bool>();
        } else if (reference->is_string()) {
            expected = textTruth(reference->get<std::string>());
        } else {
            return false;
        }
        const bool equal = actual.get<bool>() == expected;
        return op == "!=" ? !equal : equal;
    }

    if (actual.is_number()) {
        double b = 0.0;
        if (reference == nullptr) {
            // The state's type decides how the value is read: since the state holds a number here,
            // "19" is taken as 19 and not as text.
            if (!leadingNumber(value, b)) {
                // Without this an "expect_not" against garbage would pass.
                problem = Problem::NotANumber;
                return false;
            }
        } else if (reference->is_number()) {
            b = reference->get<double>();
        } else if (reference->is_string()) {
            if (!leadingNumber(reference->get<std::string>(), b)) {
                problem = Problem::NotANumber;
                return false;
            }
        } else {
            return false;
        }
        const double a = actual.get<double>();
        // Equality allows a difference below one millionth, so 0.1 + 0.2 equals 0.3. The ordering
        // operators compare exactly.
        if (op == "==") return std::fabs(a - b) < 0.000001;
        if (op == "!=") return std::fabs(a - b) >= 0.000001;
        if (op == ">=") return a >= b;
        if (op == "<=") return a <= b;
        if (op == ">") return a > b;
        return a < b;
    }

    if (isOrdering(op)) {
        problem = Problem::OperatorNotApplicable;
        return false;
    }
    // Everything else is compared as text, with case and spacing significant; a state list [1,2]
    // matches the value [1,2].
    const std::string expected = reference != nullptr ? textOf(*reference) : value;
    const bool equal = textOf(actual) == expected;
    return op == "!=" ? !equal : equal;
}

// ---------------------------------------------------------------------------
// Loading

ScenarioRunner::ScenarioRunner(Clock clock, double readyTimeout)
    : clock_(std::move(clock)), readyTimeout_(readyTimeout) {}

namespace {

// The whole script into `text`, or false with the reason in `why`. Only a
// regular file will do: a folder opens but fails on its first read, and a
// pipe or a device could hold start-up for good. Whatever goes wrong after
// the check -- the file gone or locked since, a read error -- ends in the
// same refusal, never in an exception.
bool readScriptFile(const std::string& path, const std::function<void()>& afterCheck, std::string& text,
                    std::string& why) {
    std::error_code error;
    // Symbolic links are followed, so a link to a regular file passes. The error_code form reports
    // trouble without throwing.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        why = error.message();
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        why = std::filesystem::is_directory(status) ? "a folder, not a file" : "not a regular file";
        return false;
    }
    if (afterCheck) afterCheck();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    // fread returns 0 both at the end and on an error; only ferror tells them apart. The reason is
    // taken before fclose, which may change errno.
    const bool failed = std::ferror(file) != 0;
    if (failed) why = std::strerror(errno);
    std::fclose(file);
    return !failed;
}

}  // namespace

bool ScenarioRunner::load(const std::string& path) {
    std::string text;
    std::string why;
    bool read = false;
    try {
        read = readScriptFile(path, afterCheck_, text, why);
    } catch (const std::exception& e) {  // no memory for a huge file, say
        why = e.what();
    }
    if (!read) {
        spdlog::error("scenario: cannot open '{}'", path);
        spdlog::debug("scenario: '{}': {}", path, why);
        return false;
    }
    // Reached only after a complete read, so a failed load leaves the earlier steps as they were.
    loadText(text);
    spdlog::info("scenario: loaded {} steps from {}", steps_.size(), path);
    return true;
}

void ScenarioRunner::loadText(const std::string& text) {
    steps_.clear();
    uint64_t lineNumber = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // For a last line without a newline, end is the text's size, so pos moves past it and the
        // loop stops.
        pos = end + 1;
        // Blank and comment lines are counted too, so step.line matches the line an editor shows.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t hash = line.find('#');
        if (hash == 0) continue;
        // A '#' starts a comment only after a blank: "wait 50 # note" becomes "wait 50 ", but
        // "name#2" stays whole. An indented comment line shrinks to blanks and is dropped below.
        if (hash != std::string::npos && isBlank(line[hash - 1])) line.erase(hash);
        std::vector<std::string> words = splitWords(line);
        if (words.empty()) continue;
        ScenarioStep step;
        step.line = lineNumber;
        // The line is kept with its own spacing, because runStep hands commands to the host in
        // this form and not as rejoined words.
        step.text = line;
        step.word = words[0];
        step.arguments.assign(words.begin() + 1, words.end());
        steps_.push_back(std::move(step));
    }
}

// ---------------------------------------------------------------------------
// Ticking and the steps

void ScenarioRunner::tick(ScenarioHost* host, bool enginesReady) {
    if (finished_) return;
    if (host == nullptr || !enginesReady) {
        // A program whose engines never finish loading, or that never built its
        // board element, would otherwise keep a scripted run alive for ever.
        const double now = clock_();
        // A negative value means that no waiting tick has been seen yet; the timeout counts from
        // the first one.
        if (firstTick_ < 0.0) firstTick_ = now;
        if (now - firstTick_ >= readyTimeout_) {
            failNoStep(fmt::format("the program was not ready after {} s ({})", readyTimeout_,
                                   host == nullptr ? "no board element" : "engines still loading"));
            finished_ = true;
        }
        return;
    }
    // Steps that finish at once run one after another within a single tick. The first step that
    // has to wait ends the tick.
    for (;;) {
        if (cursor_ >= steps_.size()) {
            finished_ = true;
            return;
        }
        // False means "call me again": the cursor stays, and the next tick enters the same step,
        // which knows from waiting_ or screenshotRequested_ that it has begun.
        if (!runStep(steps_[cursor_], *host)) return;
        ++cursor_;
        ++stepsRun_;
        // A step can end the run itself, through quit_when_done or a failure under fail_fast; it
        // has already been counted as run.
        if (finished_) return;
    }
}

// True means the step is over, whether it passed or failed, since failures go through fail().
// False keeps it current for the next tick.
bool ScenarioRunner::runStep(const ScenarioStep& step, ScenarioHost& host) {
    const std::string& word = step.word;
    const auto& args = step.arguments;
    if (word == "wait" || word == "wait_idle" || word == "settle" || word == "wait_until") {
        return runTimed(step, host);
    }
    if (word == "expect" || word == "expect_not") {
        expect(step, host, word == "expect_not");
        return true;
    }
    if (word == "dump_state") {
        const json state = host.stateJson();
        spdlog::info("scenario: state {} = {}", args.empty() ? std::string() : args[0],
                     state.dump(2, ' ', false, json::error_handler_t::replace));
        return true;
    }
    if (word == "fail_fast") {
        // Only the word "off" switches it off; no argument, or any other, switches it on.
        failFast_ = !(args.size() >= 1 && args[0] == "off");
        return true;
    }
    if (word == "screenshot") {
        if (args.empty()) {
            fail(step, "screenshot needs a file path", host.stateJson());
            return true;
        }
        // The first call asks for the picture, and later ticks wait until it is no longer pending.
        // Going on at once would let the next steps change what the picture shows. This wait has
        // no deadline.
        if (!screenshotRequested_) {
            host.requestScreenshot(args[0]);
            screenshotRequested_ = true;
            return false;
        }
        if (host.isScreenshotPending()) return false;
        screenshotRequested_ = false;
        return true;
    }
    if (word == "key") {
        if (args.empty()) {
            fail(step, "key needs a key name", host.stateJson());
            return true;
        }
        // A copy, because parseKeyModifiers eats the prefixes while the messages below quote the
        // chord as written. "ctrl+z" ends as key 37 with modifiers 1.
        std::string chord = args[0];
        int modifiers = 0;
        if (!parseKeyModifiers(chord, modifiers)) {
            fail(step, "unknown modifier in '" + args[0] + "'", host.stateJson());
            return true;
        }
        int key = 0;
        if (!parseKeyName(chord, key)) {
            fail(step, "unknown key '" + args[0] + "'", host.stateJson());
            return true;
        }
        host.keyPress(key, modifiers, true);
        host.keyPress(key, modifiers, false);
        return true;
    }
    if (word == "window_size") return resizeWindow(step, host);
    if (word == "expect_engine_move") return expectEngineMove(step, host);
    if (word == "quit_when_done") {
        // Steps after this one are not run, and quitWhenDone_ keeps finish() from reporting them
        // as missed.
        finished_ = true;
        quitWhenDone_ = true;
        return true;
    }
    // Any word not matched above is a program command, so a misspelt step name also ends up here.
    // No result is read back; a later expect has to check the effect.
    spdlog::info("scenario: line {}: {}", step.line, step.text);
    host.executeCommandLine(step.text);
    return true;
}

// The step ends once a frame was drawn at the new size, so that a settle
// after it waits for the picture the new size starts (the view begins its
// intro again) instead of passing before that frame.
bool ScenarioRunner::resizeWindow(const ScenarioStep& step, ScenarioHost& host) {
    const auto& args = step.arguments;
    int size[2] = {0, 0};
    bool valid = args.size() == 2;
    for (std::size_t i = 0; valid && i < 2; ++i) {
        const char* first = args[i].data();
        const char* last = first + args[i].size();
        auto [end, error] = std::from_chars(first, last, size[i]);
        // Each size must be a whole number from 1 to 16384; "800x600" is a single argument and is
        // refused before this loop.
        valid = error == std::errc() && end == last && size[i] > 0 && size[i] <= 16384;
    }
    if (!valid) {
        fail(step, "window_size needs a width and a height in pixels", host.stateJson());
        return true;
    }
    const double now = clock_();
    if (!waiting_) {
        host.setWindowSize(size[0], size[1]);
        waiting_ = true;
        deadline_ = now + 5.0;
        // The drawn size is first looked at on the next tick, even if the window already has the
        // wanted size.
        return false;
    }
    const auto [width, height] = host.drawnSize();
    if (width == size[0] && height == size[1]) {
        waiting_ = false;
        return true;
    }
    if (now < deadline_) return false;
    // waiting_ is shared by the steps that wait. Left set, it would make the next one skip its own
    // start and use this step's old deadline.
    waiting_ = false;
    fail(step,
         fmt::format("the window was not drawn at {}x{} (last frame {}x{})", size[0], size[1], width, height),
         host.stateJson());
    return true;
}

// "expect_engine_move N C M", written by bug reports: the game's move N is
// colour C's M, as the session's engine played it. An engine may answer the
// same position otherwise another time, and the replay then goes on with
// another game: it fails here, naming both moves. It waits (as wait_until
// does) for the replay's engine to play move N, so that an answer which
// changes what follows (a move where the session's engine resigned) is
// named here rather than timing out in the next wait.
bool ScenarioRunner::expectEngineMove(const ScenarioStep& step, ScenarioHost& host) {
    const auto& args = step.arguments;
    uint64_t number = 0;
    bool valid = args.size() == 3 && (args[1] == "B" || args[1] == "W");
    if (valid) {
        const char* last = args[0].data() + args[0].size();
        auto [end, error] = std::from_chars(args[0].data(), last, number);
        // The number is unsigned, so from_chars refuses a minus sign; move numbers start at 1.
        valid = error == std::errc() && end == last && number > 0;
    }
    if (!valid) {
        fail(step, "expect_engine_move needs <move number> <B|W> <move>", host.stateJson());
        return true;
    }
    const std::string found = host.recordMove(number);
    if (found.empty()) {
        const double now = clock_();
        if (!waiting_) {
            waiting_ = true;
            deadline_ = now + 10.0;
        }
        // Once the time is up, the code goes on with `found` empty, which fails the comparison
        // below and is reported as a missing move.
        if (now < deadline_) return false;
    }
    waiting_ = false;
    // recordMove's text has the form "B D4", the colour and then the move; case is ignored, so "B
    // d4" matches as well.
    if (lowerCase(found) == lowerCase(args[1] + " " + args[2])) return true;
    const auto colourName = [](char colour) { return colour == 'B' ? "Black" : "White"; };
    // "played D4", "passed", "resigned".
    const auto did = [](const std::string& move) {
        const std::string word = lowerCase(move);
        return word == "pass"     ? std::string("passed")
               : word == "resign" ? std::string("resigned")
                                  : "played " + move;
    };
    std::string replayed;
    // Fewer than three characters cannot hold a colour, a space and a move; this test also guards
    // found[0] and substr(2) below. If B D4 was expected, "B Q16" reads "this replay's engine
    // played Q16", while "W Q16" at move 12 reads "this replay's move 12 is White's Q16".
    if (found.size() < 3)
        replayed = fmt::format("this replay's game has no move {}", number);
    else if (found[0] == args[1][0])
        replayed = "this replay's engine " + did(found.substr(2));
    else
        replayed =
            fmt::format("this replay's move {} is {}'s {}", number, colourName(found[0]), found.substr(2));
    fail(step,
         fmt::format(
             "the session's engine {} as {}'s move {}, {}: the engines answered otherwise. To replay "
             "with the recorded moves, run this report's line \"Replay with the recorded engine moves\"",
             did(args[2]), colourName(args[1][0]), number, replayed),
         host.stateJson());
    return true;
}

bool ScenarioRunner::runTimed(const ScenarioStep& step, ScenarioHost& host) {
    const std::string& word = step.word;
    const double now = clock_();

    Expectation expectation;
    if (word == "wait_until") {
        // Parsed again on every tick, because only waiting_ and deadline_ are kept between ticks.
        // A malformed step fails before any wait begins.
        expectation = Expectation::parse(step.arguments);
        if (!expectation.valid) {
            fail(step, "wait_until needs <key> [op] <value>", host.stateJson());
            return true;
        }
    }

    if (!waiting_) {
        double seconds = 10.0;
        if (word != "wait_until") {
            // Defaults when no time is given: wait 0 ms, wait_idle 10 s, settle 2 s. wait_until
            // always gets 10 s. "wait 250" sets the deadline 0.25 s from now.
            double ms = word == "wait" ? 0.0 : word == "wait_idle" ? 10000.0 : 2000.0;
            if (!step.arguments.empty() && !parseMilliseconds(step.arguments[0], ms)) {
                fail(step, word + ": '" + step.arguments[0] + "' is not a number of milliseconds",
                     host.stateJson());
                return true;
            }
            seconds = ms / 1000.0;
        }
        waiting_ = true;
        deadline_ = now + seconds;
        // Even "wait 0" lets one tick pass. The other waits go on to their check at once and can
        // finish in this same call.
        if (word == "wait") return false;
    }

    if (word == "wait") {
        if (now < deadline_) return false;
        waiting_ = false;
        return true;
    }

    if (word == "wait_idle" || word == "settle") {
        // Idle is tested before the deadline, so a program that is idle on a late tick still
        // passes.
        if (host.isIdle()) {
            waiting_ = false;
            return true;
        }
        if (now < deadline_) return false;
        waiting_ = false;
        // A settle that runs out of time is not a failure; the script simply goes on.
        if (word == "wait_idle") fail(step, "timed out waiting for idle", host.stateJson());
        return true;
    }

    // wait_until
    const json state = host.stateJson();
    Expectation::Problem problem = Expectation::Problem::None;
    if (expectation.matches(state, problem)) {
        waiting_ = false;
        return true;
    }
    // These problems end the wait at once instead of using up the deadline. A key therefore has to
    // exist in the state from the first check on.
    switch (problem) {
        case Expectation::Problem::UnknownKey:
            waiting_ = false;
            fail(step, "unknown state key '" + expectation.key + "'", state);
            return true;
        case Expectation::Problem::NotANumber:
            waiting_ = false;
            fail(step, expectation.key + ": '" + expectation.value + "' is not a number", state);
            return true;
        case Expectation::Problem::OperatorNotApplicable:
            waiting_ = false;
            fail(step,
                 expectation.key + ": operator " + expectation.op + " not applicable to " +
                     textOf(state[expectation.key]),
                 state);
            return true;
        case Expectation::Problem::None:
            break;
    }
    if (now < deadline_) return false;
    waiting_ = false;
    fail(step, "timed out waiting for " + expectation.key + " " + expectation.op + " " + expectation.value,
         state);
    return true;
}

void ScenarioRunner::expect(const ScenarioStep& step, ScenarioHost& host, bool negate) {
    const Expectation expectation = Expectation::parse(step.arguments);
    const json state = host.stateJson();
    if (!expectation.valid) {
        fail(step, "expect needs <key> [op] <value>", state);
        return;
    }
    Expectation::Problem problem = Expectation::Problem::None;
    const bool match = expectation.matches(state, problem);
    // Problems fail the step before negation is considered, so expect_not cannot pass on a
    // misspelt key.
    switch (problem) {
        case Expectation::Problem::UnknownKey:
            fail(step, "unknown state key '" + expectation.key + "'", state);
            return;
        case Expectation::Problem::NotANumber:
            fail(step, expectation.key + ": '" + expectation.value + "' is not a number", state);
            return;
        case Expectation::Problem::OperatorNotApplicable:
            fail(step,
                 expectation.key + ": operator " + expectation.op + " not applicable to " +
                     textOf(state[expectation.key]),
                 state);
            return;
        case Expectation::Problem::None:
            break;
    }
    // expect passes on a match and expect_not on a mismatch. With turn at B, "expect_not turn ==
    // B" falls through and reports "turn is B, expected not == B".
    if (match != negate) return;
    fail(step,
         expectation.key + " is " + textOf(state[expectation.key]) + ", expected " + (negate ? "not " : "") +
             expectation.op + " " + expectation.value,
         state);
}

// ---------------------------------------------------------------------------
// Failures and the summary

void ScenarioRunner::fail(const ScenarioStep& step, const std::string& message, const json& state) {
    // A failure is recorded and the run goes on, so one run can report several; only fail_fast
    // ends it here.
    failures_.push_back({step.line, step.text, message});
    spdlog::error("scenario: FAILED at line {}: {}", step.line, step.text);
    spdlog::error("scenario:   {}", message);
    spdlog::error("scenario:   state = {}", compact(state));
    if (failFast_) {
        spdlog::error("scenario: stopping (fail_fast is on)");
        finished_ = true;
    }
}

void ScenarioRunner::failNoStep(const std::string& message) {
    failures_.push_back({0, std::string(), message});
    spdlog::error("scenario: FAILED: {}", message);
}

int ScenarioRunner::finish(const std::string& path) {
    // A run cut short (the window closed, the program quit) with steps left
    // has not checked what those steps would have checked.
    if (failures_.empty() && !quitWhenDone_ && cursor_ < steps_.size()) {
        // cursor_ names the first step not completed: with 8 steps and the cursor at 5, the
        // message says 3 were not run. Added only when nothing else failed, it turns a cut-short
        // run into a failure.
        failures_.push_back({steps_[cursor_].line, steps_[cursor_].text,
                             fmt::format("the run ended with {} step(s) not run", steps_.size() - cursor_)});
    }
    if (failures_.empty()) {
        spdlog::info("scenario: {} \u2014 PASSED ({} steps)", path, stepsRun_);
        return 0;
    }
    spdlog::error("scenario: {} \u2014 FAILED ({} of {} steps run, {} failure(s))", path, stepsRun_,
                  steps_.size(), failures_.size());
    for (const Failure& f : failures_) {
        spdlog::error("scenario:   line {}: {} \u2014 {}", f.line, f.text, f.message);
    }
    // The result, 0 for passed and 1 for failed, depends on failures_ alone.
    return 1;
}

}  // namespace kivra
