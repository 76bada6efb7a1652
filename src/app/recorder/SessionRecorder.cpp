#include "app/recorder/SessionRecorder.h"

#include "config/DurableFile.h"

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>

namespace kivra {

namespace {

// A value written into a report line must stay on that line: control
// characters (a newline above all) would start a step of their own.
std::string commentSafe(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '?';
    }
    return text;
}

// A value that replays as one argument word: no blanks or control
// characters, and no '#' that a script would read as a comment.
bool isReplayableWord(const std::string& text) {
    if (text.empty() || text[0] == '#') return false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) return false;
    }
    return true;
}

// Blanks are fine inside a quoted word; a quote, a '#' (a script's comment)
// or a control character is not.
bool isQuotableWord(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '"' || c == '#') return false;
    }
    return true;
}

// A recorded line as the command-line reader takes it back: the name, then
// each argument as a word of its own (quoted when it holds blanks). When no
// word carries an argument, the line joins them as they are, for a comment
// that asks for the step to be taken by hand, and `byHand` is set.
std::string commandLine(const std::string& name, const std::vector<std::string>& arguments, bool& byHand) {
    std::string line = name;
    std::string asTheyAre = name;
    byHand = false;
    for (const auto& argument : arguments) {
        const std::string word = SessionRecorder::argumentWord(argument);
        if (word.empty()) byHand = true;
        line += " " + word;
        asTheyAre += " " + argument;
    }
    return byHand ? asTheyAre : line;
}

// `path` made absolute from the folder the program runs in, or as it is
// when that cannot be done.
std::string absolutePath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path made = std::filesystem::absolute(path, ec);
    return ec ? path : made.lexically_normal().string();
}

// A comment from a file in another encoding must not make the dump throw.
std::string compactText(const nlohmann::json& state) {
    return state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The waits after a replayed step that bring the replay to the state the
// next replayed action met. Where the program was quiet then, the replay
// waits for that action's move count and colour to move (an engine that
// thinks for seconds has answered), then settles. Where it was not (a step
// still queued, an engine still to answer), the next action follows at once,
// as the person's did: a state on the way is not one a replay can wait for,
// since it may already be past it.
std::string waitsFor(const SessionRecorder::Action& next) {
    if (!next.idleBefore) return {};
    std::string out;
    const nlohmann::json& state = next.stateBefore;
    if (const auto count = state.find("move_count"); count != state.end() && count->is_number_integer())
        out += "wait_until move_count == " + std::to_string(count->get<long long>()) + "\n";
    if (const auto colour = state.find("color_to_move");
        colour != state.end() && colour->is_string() && isReplayableWord(colour->get<std::string>()))
        out += "wait_until color_to_move == " + colour->get<std::string>() + "\n";
    return out + "settle\n";
}

std::string textValue(const nlohmann::json& state, const std::string& key, const char* fallback) {
    auto it = state.find(key);
    if (it == state.end() || !it->is_string()) return fallback;
    return it->get<std::string>();
}

long long intValue(const nlohmann::json& state, const std::string& key, long long fallback) {
    auto it = state.find(key);
    if (it == state.end() || !it->is_number()) return fallback;
    return it->get<long long>();
}

std::vector<std::pair<std::string, std::vector<std::string>>> groupReplies(
    const std::vector<std::pair<std::string, std::string>>& replies) {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& [engine, move] : replies) {
        auto it =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == engine; });
        if (it == groups.end()) {
            groups.push_back({engine, {}});
            it = groups.end() - 1;
        }
        it->second.push_back(move);
    }
    return groups;
}

}  // namespace

std::string SessionRecorder::argumentWord(const std::string& text) {
    // A plain word that opens with a quote would be read as the start of a
    // quoted one running to the next quote on the line.
    if (isReplayableWord(text) && text[0] != '"') return text;
    if (isQuotableWord(text)) return "\"" + text + "\"";
    return {};
}

std::string SessionRecorder::shellWord(const std::string& text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("/._-+=:,@%", c) != nullptr;
    });
    if (plain) return text;
    // Inside single quotes only the quote itself needs care: end the quoted
    // part, add an escaped quote, quote again.
    std::string word = "'";
    for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

void SessionRecorder::setConfigurationPath(const std::string& path) {
    std::string absolute = path.empty() ? std::string() : absolutePath(path);
    std::lock_guard lock(mutex_);
    configurationPath_ = std::move(absolute);
}

SessionRecorder& SessionRecorder::instance() {
    static SessionRecorder recorder;
    return recorder;
}

void SessionRecorder::beginCommand(const std::string& name, const std::vector<std::string>& arguments,
                                   nlohmann::json stateBefore, bool idleBefore) {
    if (!enabled.load() || depth_ >= 1) return;
    Action action;
    action.line = commandLine(name, arguments, action.byHand);
    action.stateBefore = std::move(stateBefore);
    action.idleBefore = idleBefore;
    std::lock_guard lock(mutex_);
    actions_.push_back(std::move(action));
    ++actionsBegun_;
    while (actions_.size() > kMaxActions) {
        actions_.pop_front();
        dropped_ = true;
    }
}

void SessionRecorder::endCommand(const nlohmann::json& stateAfter) {
    if (!enabled.load()) return;
    std::string text = compactText(stateAfter);
    std::lock_guard lock(mutex_);
    if (actions_.empty()) return;
    actions_.back().stateAfter = std::move(text);
}

void SessionRecorder::refuseCommand(const std::string& reason) {
    if (!enabled.load() || depth_ != 1) return;
    std::lock_guard lock(mutex_);
    if (!actions_.empty()) actions_.back().refusal = reason;
}

void SessionRecorder::replayAs(const std::string& name, const std::vector<std::string>& arguments) {
    if (!enabled.load() || depth_ != 1) return;
    bool byHand = false;
    std::string line = commandLine(name, arguments, byHand);
    std::lock_guard lock(mutex_);
    if (actions_.empty()) return;
    actions_.back().line = std::move(line);
    actions_.back().byHand = byHand;
}

std::deque<SessionRecorder::Action> SessionRecorder::actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
}

void SessionRecorder::recordEngineMove(const std::string& engineName, const std::string& moveText) {
    if (!enabled.load()) return;
    {
        std::lock_guard lock(mutex_);
        engineReplies_.emplace_back(engineName, moveText);
    }
    spdlog::debug("recorder: {} played {}", engineName, moveText);
}

void SessionRecorder::recordEngineMovePlayed(uint64_t number, const std::string& colour,
                                             const std::string& moveText) {
    if (!enabled.load()) return;
    std::lock_guard lock(mutex_);
    played_.push_back(PlayedMove{actionsBegun_, number, colour, moveText});
}

void SessionRecorder::withdrawEngineMove(uint64_t number) {
    std::lock_guard lock(mutex_);
    const auto newest = std::find_if(played_.rbegin(), played_.rend(),
                                     [number](const PlayedMove& played) { return played.number == number; });
    if (newest != played_.rend()) played_.erase(std::next(newest).base());
}

std::vector<std::string> SessionRecorder::engineReplies() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> moves;
    moves.reserve(engineReplies_.size());
    for (const auto& reply : engineReplies_) moves.push_back(reply.second);
    return moves;
}

std::vector<std::pair<std::string, std::vector<std::string>>> SessionRecorder::engineRepliesByEngine() const {
    std::lock_guard lock(mutex_);
    return groupReplies(engineReplies_);
}

bool SessionRecorder::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void SessionRecorder::clear() {
    std::lock_guard lock(mutex_);
    actions_.clear();
    actionsBegun_ = 0;
    engineReplies_.clear();
    played_.clear();
    dropped_ = false;
}

bool SessionRecorder::writePrologue(std::string& out, const nlohmann::json& stateBefore) {
    if (stateBefore.is_null() || stateBefore.empty()) {
        out += "# WARNING: the starting state was not captured, so this report is\n";
        out += "# NOT directly replayable \u2014 it records what was done, not what it\n";
        out += "# was done to. Reconstruct the starting position by hand.\n";
        return false;
    }
    const std::string sgfFile = textValue(stateBefore, "sgf_file", "");
    out += "# --- prologue: puts a fresh instance back at the starting point ---\n";
    if (!sgfFile.empty()) {
        const std::string index = " " + std::to_string(intValue(stateBefore, "game_index", 0));
        if (const std::string word = argumentWord(sgfFile); !word.empty()) {
            out += "load_sgf " + word + index + "\n";
            out += "settle\n";
        } else {
            out += "# " + commentSafe("load_sgf " + sgfFile + index) + "\n";
            out += "# NOTE: the file name above cannot be written as a step (a quote, '#' or control\n";
            out += "# characters); load that file and game by hand before replaying.\n";
        }
        out += "# NOTE: this refers to an external SGF. If it has since changed or\n";
        out += "# moved, the replay will not match.\n";
    } else {
        out += "new_game " + std::to_string(intValue(stateBefore, "board_size", 19)) + "\n";
        out += "settle\n";
    }
    for (const char* seat : {"black", "white"}) {
        const std::string name = textValue(stateBefore, std::string(seat) + "_player", "Human");
        const std::string word = argumentWord(name);
        if (name.empty() || !word.empty()) {
            out += std::string("switch_player ") + seat + " " + word + "\n";
        } else {
            out += "# " + commentSafe(std::string("switch_player ") + seat + " " + name) +
                   "  (a name with a quote, '#' or control characters: seat it by hand)\n";
        }
    }
    out += "settle\n";
    if (textValue(stateBefore, "mode", "match") == "analysis") out += "toggle_analysis_mode\n";
    const long long moveCount = intValue(stateBefore, "move_count", 0);
    if (moveCount != 0 && sgfFile.empty()) {
        out += "# WARNING: the recording starts " + std::to_string(moveCount) + " move(s) into a game\n";
        out += "# that was not loaded from a file, so those moves are not reproduced\n";
        out += "# here. Re-record from a new game if the position matters.\n";
    }
    out += "# --- end prologue ---\n\n";
    return true;
}

std::string SessionRecorder::writeReport(const std::string& folder, ReportFailure* failure) {
    const auto failed = [failure](ReportFailure::Step step, std::string error) {
        if (failure) *failure = ReportFailure{step, std::move(error)};
        return std::string();
    };
    std::lock_guard lock(mutex_);
    if (actions_.empty()) {
        spdlog::warn("recorder: nothing recorded yet");
        return failed(ReportFailure::Step::NothingRecorded, {});
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        spdlog::error("recorder: cannot create {}: {}", folder, ec.message());
        return failed(ReportFailure::Step::Folder, ec.message());
    }

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &local);
    char shown[32];
    std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S", &local);

    // A second report in the same second gets a suffix instead of replacing
    // the first; O_EXCL makes the choice and the creation one step.
    std::string path;
    int fd = -1;
    for (int attempt = 1; attempt < 1000 && fd < 0; ++attempt) {
        const std::string name =
            std::string("bugreport-") + stamp + (attempt > 1 ? "-" + std::to_string(attempt) : "") + ".scn";
        path = (std::filesystem::path(folder) / name).string();
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const std::string reason = std::strerror(errno);
        spdlog::error("recorder: cannot write {}: {}", path, reason);
        return failed(ReportFailure::Step::File, reason);
    }

    std::string out;
    out += std::string("# Recorded session \u2014 ") + shown + "\n";
    out += "#\n";
    // Run from the top folder, whatever folder this session ran in, with the
    // engines this session had.
    const std::string reportPath = absolutePath(path);
    const std::string configuration =
        configurationPath_.empty() ? std::string() : "--config " + shellWord(configurationPath_) + " ";
    out += "# Replay:  " + commentSafe("./tests/run_scenarios.sh " + configuration + shellWord(reportPath)) +
           "\n";
    // The same with our scripted engine answering each engine's moves: the
    // runner takes the engines' entries from the configuration this line
    // names, so a configuration left unnamed leaves nothing to seat it in.
    const bool recordedMovesLine = !engineReplies_.empty() && !configuration.empty();
    if (recordedMovesLine)
        out += "# Replay with the recorded engine moves:  " +
               commentSafe("./tests/run_scenarios.sh " + configuration + "--recorded-moves " +
                           shellWord(reportPath)) +
               "\n";
    out += "#\n";
    out += "# Where the next step was taken with the app quiet, a step is followed\n";
    out += "# by waits for the move count and colour to move that step met, then by\n";
    out += "# `settle` (a best-effort wait for the app to go quiet); where it was\n";
    out += "# taken while something was still on its way, it follows at once, so a\n";
    out += "# step taken before an engine answered replays before it answers. The\n";
    out += "# last step is followed by `settle`. Under each step is the state it led\n";
    out += "# to (the state the next step met). To turn something\n";
    out += "# that looked wrong into a regression test, promote the relevant\n";
    out += "# value to an assertion and correct it, e.g.\n";
    out += "#     expect view_position 0\n";
    out += "# then delete the state comments you do not need.\n";
    if (dropped_) {
        out += "#\n";
        out += "# NOTE: only the last " + std::to_string(kMaxActions) + " actions were kept; earlier\n";
        out += "# ones were dropped. The prologue below reconstructs the state the\n";
        out += "# oldest retained action started from.\n";
    }
    if (!engineReplies_.empty()) {
        // One line the runner reads back: names and moves are JSON strings,
        // so no name can end the line or the comment.
        nlohmann::ordered_json byEngine = nlohmann::ordered_json::object();
        for (const auto& [engine, moves] : groupReplies(engineReplies_)) byEngine[engine] = moves;
        out += "#\n";
        out += "# The engines' moves in this session, by engine name, each in the order it came:\n";
        out += "#     " +
               commentSafe(byEngine.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + "\n";
        out += "# An engine may answer the same position otherwise another time; where\n";
        out += "# the replay's engine plays another move than the session's, the step\n";
        out += "# expect_engine_move fails. ";
        if (recordedMovesLine) {
            out += "The line \"Replay with the recorded engine moves\"\n";
            out += "# seats our scripted engine in the place of each engine listed here,\n";
            out += "# under its own name and in its own roles, answering that engine's moves\n";
            out += "# in order: two engines playing each other each answer their own moves\n";
            out += "# again. An engine seated on both colours (or as kibitz too) is one\n";
            out += "# program, so its one list answers all of them, in the order they came.\n";
        } else {
            out += "This report names no configuration, so it\n";
            out += "# has no line that seats our scripted engine with these moves.\n";
        }
    }
    out += "\n";
    const Action& oldest = actions_.front();
    if (oldest.line.rfind("new_game", 0) == 0 || oldest.line.rfind("load_sgf", 0) == 0) {
        out += "# The recording begins with " + commentSafe(oldest.line) + ", so no prologue is needed.\n\n";
    } else {
        writePrologue(out, oldest.stateBefore);
    }
    // The serial number of a kept action (actions_ holds the newest ones).
    const auto serialOf = [this](std::deque<Action>::const_iterator at) {
        return actionsBegun_ - actions_.size() + 1 + static_cast<uint64_t>(at - actions_.cbegin());
    };
    // The engines' moves played after action `from` and before action `to`,
    // checked in the state `to` met: the last move of each number, and only
    // those the game still held then (one taken back meanwhile is not).
    const auto engineChecks = [this](uint64_t from, uint64_t to, const nlohmann::json& met) {
        const long long held = intValue(met, "move_count", -1);
        std::map<uint64_t, const PlayedMove*> last;
        for (const PlayedMove& played : played_) {
            const auto number = static_cast<long long>(played.number);
            // A resignation is no move of the record: it ends the game after the moves held.
            const bool stands = played.move == "resign" ? number == held + 1 : number <= held;
            if (played.afterAction >= from && played.afterAction < to && stands)
                last[played.number] = &played;
        }
        std::string checks;
        for (const auto& [number, played] : last)
            if (isReplayableWord(played->colour) && isReplayableWord(played->move))
                checks += "expect_engine_move " + std::to_string(number) + " " + played->colour + " " +
                          played->move + "\n";
        return checks;
    };
    for (auto it = actions_.cbegin(); it != actions_.cend(); ++it) {
        const Action& action = *it;
        const auto next = std::next(it);
        if (action.byHand) {
            out += "# " + commentSafe(action.line) + "\n";
            out += "# NOTE: no step can carry an argument of the line above (a quote, '#' or\n";
            out += "# control characters); take that step by hand at this point of the replay.\n";
        } else if (action.refusal.empty()) {
            out += commentSafe(action.line) + "\n";
            // Refused actions in between are not replayed: the next one that is
            // sets the state to wait for.
            const auto replayed =
                std::find_if(next, actions_.cend(), [](const Action& a) { return a.refusal.empty(); });
            if (replayed == actions_.cend()) {
                out += "settle\n";
            } else {
                // Only where the replay waits for that state can it check it. The
                // checks come first: each waits for its move, so an answer that
                // parts the games (a move where the session's engine resigned) is
                // named there instead of leaving the move count's wait to time out.
                if (replayed->idleBefore)
                    out += engineChecks(serialOf(it), serialOf(replayed), replayed->stateBefore);
                out += waitsFor(*replayed);
            }
        } else {
            out += "# not replayed: " + commentSafe(action.line) + " was refused (" +
                   commentSafe(action.refusal) + ")\n";
        }
        // The state at the end of a step is the one the next action met: a
        // step the game thread takes later has not been taken when the
        // command returns.
        const std::string ledTo = next == actions_.cend()       ? action.stateAfter
                                  : next->stateBefore.is_null() ? std::string()
                                                                : compactText(next->stateBefore);
        if (!ledTo.empty()) out += "  # state: " + commentSafe(ledTo) + "\n";
    }

    const bool written = writeAllToFd(fd, out);
    const std::string writeError = written ? std::string() : std::strerror(errno);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        const std::string reason = written ? std::strerror(errno) : writeError;
        spdlog::error("recorder: cannot write {}: {}", path, reason);
        std::filesystem::remove(path, ec);
        return failed(ReportFailure::Step::File, reason);
    }
    spdlog::info("recorder: wrote {} ({} steps)", path, actions_.size());
    if (failure) *failure = ReportFailure{};
    return path;
}

}  // namespace kivra
