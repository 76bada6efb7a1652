// fake_gtp_engine: a scripted GTP engine for tests. It plays on a simple
// occupancy board (no captures), answers the core GTP commands, streams
// "kata-analyze" and "lz-analyze" output, and misbehaves on request: delays,
// hangs, exits, crashes, partial lines, floods, refusals, CRLF line ends,
// standard-error lines. The script format is described in README.md beside
// this file.
//
// Command line (every path free of blanks; unknown arguments are ignored):
//   fake_gtp_engine [--script FILE] [--transcript FILE] [--counter FILE]
//                   [--name NAME] [--moves V1,V2,...]

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Output

std::mutex outMutex;
// Set while the script is read, before a stream thread exists, and not changed later, so it is
// read without a lock.
bool crlf = false;

// write may accept only part of the text, so the loop goes on from the first unsent byte and
// retries after a signal. On other failures _exit leaves at once, without running destructors,
// which matters because a stream thread may still be running.
void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            _exit(0);  // our reader is gone
        }
    }
}

void out(const std::string& text) {
    // Replies come from the main thread and analysis lines from the stream thread. The lock keeps
    // each text in one piece even when writeAll needs several writes.
    std::lock_guard lock(outMutex);
    writeAll(STDOUT_FILENO, text);
}

std::string eol() {
    // Ends replies and analysis lines only. Line feeds inside a multi-line answer, such as the
    // command list, stay plain even with crlf on.
    return crlf ? "\r\n" : "\n";
}

void errLine(const std::string& text) {
    writeAll(STDERR_FILENO, text + "\n");
}

[[noreturn]] void die(const std::string& message) {
    errLine("fake_gtp_engine: " + message);
    // Exit code 3 tells a bad script or path from a normal end, which gives 0.
    _exit(3);
}

// "\n", "\r", "\t", "\s" (a blank) and "\\" in script texts.
std::string unescape(const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end of the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            result.push_back(text[i]);
            continue;
        }
        char c = text[++i];
        switch (c) {
            case 'n':
                result.push_back('\n');
                break;
            case 'r':
                result.push_back('\r');
                break;
            case 't':
                result.push_back('\t');
                break;
            case 's':
                result.push_back(' ');
                break;
            // Other characters stand for themselves and lose the backslash, which also covers the
            // doubled one: "a\sb\q" becomes "a bq".
            default:
                result.push_back(c);
                break;
        }
    }
    return result;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    // Extraction skips runs of blanks, so no word is ever empty; readScript and handle count on
    // this when they look at the first character of a word.
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ---------------------------------------------------------------------------
// Waiting that ends when our parent is gone, so no test leaves us behind.

pid_t parentAtStart = 0;

void sleepWatchingParent(std::chrono::milliseconds total) {
    auto end = std::chrono::steady_clock::now() + total;
    while (std::chrono::steady_clock::now() < end) {
        // When the parent dies the system gives us a new one, so a changed parent id means that
        // the test program is gone.
        if (::getppid() != parentAtStart) _exit(0);
        // Sleeps in steps of 20 ms, or of the whole time when that is shorter, so the wait may run
        // over by up to a step: 50 ms takes three steps, about 60 ms. Zero or less never enters
        // the loop.
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(20ms, total));
    }
}

[[noreturn]] void hangForever() {
    // Even a hang ends after two minutes, should the parent stay alive that long.
    sleepWatchingParent(120s);
    _exit(0);
}

// ---------------------------------------------------------------------------
// Script

struct Rule {
    std::string command;  // GTP command word, "*" or "start"
    int occurrence = 0;   // 0: every time
    int startNumber = 0;  // 0: in every start
    // One of the words in readScript's list of known actions.
    std::string action;
    std::string text;  // the rest of the line after the action word
};

struct Candidate {
    std::string move;
    // A fraction of 1; infoLine prints it as it is for kata-analyze and times 10000 for
    // lz-analyze.
    double winrate = 0.5;
    double scoreLead = 0.0;
};

// The defaults form a complete engine, so an empty script already gives one that answers normally.
// The script file only changes what a test needs to be different.
struct Script {
    std::string name = "FakeEngine";
    std::string version = "1.0";
    bool kataAnalyze = true;
    bool lzAnalyze = true;
    int intervalMs = -1;  // from the command when negative
    // Analysis lines to send before the stream falls silent; negative means no limit.
    int streamLines = -1;
    // Whether the stream ends its own reply with an empty line once that limit is reached, instead
    // of leaving this to the next command.
    bool streamEnd = false;
    // Used up from the front, one for each genmove; once it is empty, genmove plays the first free
    // point.
    std::deque<std::string> genmoveAnswers;
    // Left unset, the answer is "0"; set to an empty text, the answer is empty.
    std::optional<std::string> finalScore;
    std::map<std::string, std::string> statusLists;
    std::optional<std::string> fixedHandicap;
    std::vector<Candidate> candidates;
    // When present, these are sent in turn and the candidates are ignored.
    std::vector<std::string> analysisLines;
    // In file order, which is also the order in which they run.
    std::vector<Rule> rules;
};

// The rest of `line` after its first `count` words and the blank that follows.
std::string restAfterWords(const std::string& line, int count) {
    std::size_t pos = 0;
    // Each round skips leading blanks and then one word. Only a single blank is dropped after the
    // last word, so further ones belong to the text: three words off "on name reply  x" leaves "
    // x".
    for (int i = 0; i < count; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string::npos) return "";
        pos = line.find_first_of(" \t", pos);
        if (pos == std::string::npos) return "";
    }
    return pos < line.size() ? line.substr(pos + 1) : "";
}

Rule parseTrigger(const std::string& trigger, int lineNumber) {
    Rule rule;
    std::string rest = trigger;
    auto take = [&](char marker, int& into) {
        std::size_t at = rest.find(marker);
        if (at == std::string::npos) return;
        try {
            // stoi throws when no number follows the marker or when it is too large; both end the
            // engine with the script's line number.
            into = std::stoi(rest.substr(at + 1));
        } catch (...) {
            die("bad trigger on script line " + std::to_string(lineNumber));
        }
        rest.erase(at);
    };
    // The start number has to come off first. "genmove#2@3" gives start 3 and leaves "genmove#2",
    // which then gives occurrence 2. Taken the other way round, erasing from "#" would drop "@3"
    // as well. So "#" must stand before "@" in a trigger, and a missing marker leaves 0, which
    // matches every time.
    take('@', rule.startNumber);
    take('#', rule.occurrence);
    rule.command = rest;
    return rule;
}

Script readScript(const std::string& path) {
    Script script;
    if (path.empty()) return script;
    std::ifstream in(path);
    if (!in) die("cannot read script " + path);
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto w = words(line);
        // Only a line whose first word begins with "#" is a comment; further on, the sign marks an
        // occurrence, as in "on genmove#2".
        if (w.empty() || w[0][0] == '#') continue;
        // Lines that are not understood end the engine at the start, so a misspelt script cannot
        // pass as a plain engine.
        const std::string bad = "bad script line " + std::to_string(lineNumber) + ": " + line;
        if (w[0] == "option") {
            if (w.size() < 2) die(bad);
            if (w[1] == "crlf") {
                crlf = true;
            } else if (w[1] == "name" && w.size() > 2) {
                script.name = restAfterWords(line, 2);
            } else if (w[1] == "version" && w.size() > 2) {
                script.version = restAfterWords(line, 2);
            } else if (w[1] == "analyze" && w.size() == 3) {
                // Any word other than kata, lz or both turns both commands off.
                script.kataAnalyze = w[2] == "kata" || w[2] == "both";
                script.lzAnalyze = w[2] == "lz" || w[2] == "both";
            } else if (w[1] == "interval-ms" && w.size() == 3) {
                script.intervalMs = std::atoi(w[2].c_str());
            } else if (w[1] == "stream-lines" && w.size() == 3) {
                script.streamLines = std::atoi(w[2].c_str());
            } else if (w[1] == "stream-end") {
                script.streamEnd = true;
            } else {
                die(bad);
            }
        } else if (w[0] == "answer" && w.size() >= 2) {
            if (w[1] == "genmove") {
                // Adds to the queue, so several such lines make one longer list of moves.
                for (std::size_t i = 2; i < w.size(); ++i) script.genmoveAnswers.push_back(w[i]);
            } else if (w[1] == "final_score") {
                script.finalScore = unescape(restAfterWords(line, 2));
            } else if (w[1] == "final_status_list" && w.size() >= 3) {
                script.statusLists[w[2]] = unescape(restAfterWords(line, 3));
            } else if (w[1] == "fixed_handicap") {
                script.fixedHandicap = unescape(restAfterWords(line, 2));
            } else {
                die(bad);
            }
        } else if (w[0] == "analysis") {
            // Candidates come as move, winrate and score lead, so the words after the first must
            // be a multiple of three.
            if ((w.size() - 1) % 3 != 0) die(bad);
            for (std::size_t i = 1; i + 2 < w.size(); i += 3)
                script.candidates.push_back({w[i], std::atof(w[i + 1].c_str()), std::atof(w[i + 2].c_str())});
        } else if (w[0] == "analysis-line") {
            script.analysisLines.push_back(unescape(restAfterWords(line, 1)));
        } else if (w[0] == "on" && w.size() >= 3) {
            Rule rule = parseTrigger(w[1], lineNumber);
            rule.action = w[2];
            rule.text = restAfterWords(line, 3);
            // Checked here because runAction passes over an action it does not know without a
            // word.
            static const char* const known[] = {"delay",  "stderr", "stderr-big", "reply",
                                                "refuse", "raw",    "repeat",     "trickle",
                                                "hang",   "exit",   "crash",      "close-output"};
            if (std::find_if(std::begin(known), std::end(known),
                             [&](const char* k) { return rule.action == k; }) == std::end(known))
                die(bad);
            script.rules.push_back(rule);
        } else {
            die(bad);
        }
    }
    return script;
}

// ---------------------------------------------------------------------------
// Board: who stands where, nothing more.

const std::string kColumns = "ABCDEFGHJKLMNOPQRSTUVWXYZ";

// Points are numbered from 0 at A1, along each row and then upwards. On a 19 board D4 is 3 * 19 +
// 3 = 60.
struct Board {
    int size = 19;
    std::vector<char> points = std::vector<char>(19 * 19, '.');
    std::vector<int> history;  // indices of placed stones, -1 for a pass

    void reset(int newSize) {
        size = newSize;
        points.assign(static_cast<std::size_t>(size * size), '.');
        history.clear();
    }
    // Index of a vertex text, -1 for pass, nullopt when not a point of this board.
    std::optional<int> parse(const std::string& text) const {
        std::string v = lower(text);
        if (v == "pass") return -1;
        if (v.size() < 2) return std::nullopt;
        // The column letters leave out I, so J is column 8, counting from 0. A letter beyond the
        // board's width is refused even though it is in the list.
        std::size_t column = kColumns.find(static_cast<char>(std::toupper(static_cast<unsigned char>(v[0]))));
        if (column == std::string::npos || static_cast<int>(column) >= size) return std::nullopt;
        // Everything after the letter must be a digit, since atoi would quietly accept "4x" as 4.
        if (v.find_first_not_of("0123456789", 1) != std::string::npos) return std::nullopt;
        int row = std::atoi(v.c_str() + 1);
        if (row < 1 || row > size) return std::nullopt;
        return (row - 1) * size + static_cast<int>(column);
    }
    std::string name(int index) const {
        // The reverse of parse: on a 19 board 60 % 19 = 3 gives D and 60 / 19 + 1 gives 4. A pass,
        // -1, must not be given to it.
        return std::string(1, kColumns[static_cast<std::size_t>(index % size)]) +
               std::to_string(index / size + 1);
    }
    // Free points from the top row down, left to right.
    std::vector<int> freePoints(std::size_t count) const {
        std::vector<int> result;
        // Both loops stop as soon as count points are found. On an empty 19 board the first is
        // A19, which is therefore the first move genmove makes up by itself.
        for (int row = size - 1; row >= 0 && result.size() < count; --row)
            for (int column = 0; column < size && result.size() < count; ++column)
                if (points[static_cast<std::size_t>(row * size + column)] == '.')
                    result.push_back(row * size + column);
        return result;
    }
    bool empty() const {
        return std::all_of(points.begin(), points.end(), [](char c) { return c == '.'; });
    }
    void place(int index, char color) {
        // Does not look at what stands on the point, so callers check that first. A pass changes
        // no point but is recorded, so undo can take it back.
        if (index >= 0) points[static_cast<std::size_t>(index)] = color;
        history.push_back(index);
    }
};

// The standard handicap points of GTP's fixed_handicap, in its order.
std::vector<std::string> standardHandicap(const Board& board, int stones) {
    int size = board.size;
    if (size < 7 || stones < 2) return {};
    // Side and centre points need a middle line, so only odd boards from 9 up allow nine stones;
    // even boards and 7x7 stop at four.
    int maximum = (size % 2 == 1 && size >= 9) ? 9 : 4;
    if (stones > maximum) return {};
    // On a 19 board low, high and mid are 4, 16 and 10; on a 9 board they are 3, 7 and 5.
    int low = size >= 13 ? 4 : 3, high = size + 1 - low, mid = (size + 1) / 2;
    auto at = [&](int column, int row) { return board.name((row - 1) * size + column - 1); };
    // On a 19 board this gives D4, Q16, D16, Q4, and fewer than four stones take them from the
    // front.
    std::vector<std::string> corners = {at(low, low), at(high, high), at(low, high), at(high, low)};
    std::vector<std::string> result(corners.begin(), corners.begin() + std::min(stones, 4));
    // Odd counts from five up end with the centre point. Six and eight use only the sides: eight
    // on a 19 board adds D10, Q10, K4 and K16 to the corners.
    if (stones == 5 || stones == 7 || stones == 9) {
        if (stones >= 7) {
            result.push_back(at(low, mid));
            result.push_back(at(high, mid));
        }
        if (stones == 9) {
            result.push_back(at(mid, low));
            result.push_back(at(mid, high));
        }
        result.push_back(at(mid, mid));
    } else if (stones >= 6) {
        result.push_back(at(low, mid));
        result.push_back(at(high, mid));
        if (stones == 8) {
            result.push_back(at(mid, low));
            result.push_back(at(mid, high));
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// The engine

struct Engine {
    Script script;
    Board board;
    int startNumber = 1;
    int argc = 0;
    char** argv = nullptr;
    int transcriptFd = -1;
    // How often each command has come in; anyCount below counts all of them together, for rules on
    // "*".
    std::map<std::string, int> counts;
    int anyCount = 0;

    // The running analysis stream, if any.
    std::thread streamThread;
    std::mutex streamMutex;
    std::condition_variable streamWake;
    bool streamStop = false;
    // Set by the stream thread when it has closed its reply itself, so that stopStream does not
    // send a second empty line.
    std::atomic<bool> streamEnded{false};

    void answer(const std::string& id, const std::string& text) {
        out("=" + id + (text.empty() ? "" : " " + text) + eol() + eol());
    }
    void refuse(const std::string& id, const std::string& text) {
        out("?" + id + " " + text + eol() + eol());
    }

    void record(const std::string& line) {
        // Written straight to the file without buffering and before the reply goes out, so a test
        // that has its answer finds the command in the transcript.
        if (transcriptFd >= 0) writeAll(transcriptFd, line + "\n");
    }

    void stopStream() {
        if (!streamThread.joinable()) return;
        {
            // Setting the flag under the lock keeps it from slipping in between the thread's check
            // and its sleep, where the wake-up would be lost.
            std::lock_guard lock(streamMutex);
            streamStop = true;
        }
        streamWake.notify_all();
        // The thread must have finished before the closing empty line is sent, or an analysis line
        // could follow the end of the reply.
        streamThread.join();
        if (!streamEnded) out(eol());
    }

    std::string infoLine(bool kata, int lineNumber) {
        if (!script.analysisLines.empty())
            return script
                .analysisLines[static_cast<std::size_t>(lineNumber - 1) % script.analysisLines.size()];
        std::vector<Candidate> candidates = script.candidates;
        if (candidates.empty()) {
            // This reads the board on the stream thread without a lock. It can, because handle
            // stops the stream before a command may change the board. The two rates and leads
            // below match the limit of two points.
            auto free = board.freePoints(2);
            const double winrates[] = {0.55, 0.45};
            const double leads[] = {2.5, -1.0};
            for (std::size_t i = 0; i < free.size(); ++i)
                candidates.push_back({board.name(free[i]), winrates[i], leads[i]});
        }
        std::string line;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto& c = candidates[i];
            int visits = static_cast<int>(candidates.size() - i) * 10 * lineNumber;
            char number[64];
            line += (i ? " " : "") + std::string("info move ") + c.move + " visits " + std::to_string(visits);
            if (kata) {
                std::snprintf(number, sizeof number, " winrate %.6f scoreLead %.6f", c.winrate, c.scoreLead);
            } else {
                // Rounded rather than cut, since 0.55 has no exact binary form and the product
                // could fall just short of 5500.
                std::snprintf(number, sizeof number, " winrate %d",
                              static_cast<int>(std::lround(c.winrate * 10000)));
            }
            line += number;
            line += " order " + std::to_string(i) + " pv " + c.move;
        }
        return line;
    }

    // No earlier stream may still be running, because assigning to a joinable std::thread ends the
    // program. handle sees to this by calling stopStream before each command.
    void startStream(bool kata, const std::string& id, const std::vector<std::string>& args) {
        int intervalMs = script.intervalMs;
        if (intervalMs < 0) {
            intervalMs = 100;  // one second, GTP's centiseconds, when none is given
            for (const auto& arg : args)
                if (!arg.empty() && std::isdigit(static_cast<unsigned char>(arg[0]))) {
                    // Centiseconds to milliseconds, from the first argument that starts with a
                    // digit: "kata-analyze b 50" gives 500 ms. An interval in the script takes
                    // precedence over the command's.
                    intervalMs = std::atoi(arg.c_str()) * 10;
                    break;
                }
        }
        // One line end only: the reply stays open for analysis lines until an empty line closes
        // it.
        out("=" + id + eol());
        streamStop = false;
        streamEnded = false;
        streamThread = std::thread([this, kata, intervalMs] {
            for (int lineNumber = 1;; ++lineNumber) {
                std::unique_lock lock(streamMutex);
                // Waits before each line, the first included, and returns early when stopStream
                // sets the flag.
                if (streamWake.wait_for(lock, std::chrono::milliseconds(intervalMs),
                                        [this] { return streamStop; }))
                    return;
                if (script.streamLines >= 0 && lineNumber > script.streamLines) {
                    if (script.streamEnd && !streamEnded) {
                        out(eol());
                        streamEnded = true;
                    }
                    streamWake.wait(lock, [this] { return streamStop; });
                    return;
                }
                // Still under streamMutex, so a stop request takes effect between lines and never
                // within one.
                out(infoLine(kata, lineNumber) + eol());
            }
        });
    }

    // Runs the script's rules for a command; true when one of them answered.
    bool runRules(const std::string& command, const std::string& id, int occurrence) {
        // An answer does not end the loop. Later rules still run, so several raw or repeat rules
        // can build one reply piece by piece.
        bool answered = false;
        for (const auto& rule : script.rules) {
            bool byName = rule.command == command || rule.command == "*";
            if (!byName) continue;
            // Rules on "*" count all commands, so "*#3" fires on the third command whatever it is.
            // During the start anyCount is still 0, so a plain "*" rule runs then too and a
            // numbered one does not.
            int n = rule.command == "*" ? anyCount : occurrence;
            if (rule.occurrence != 0 && rule.occurrence != n) continue;
            if (rule.startNumber != 0 && rule.startNumber != startNumber) continue;
            // runAction stands on the left, so it is called even when an earlier rule has already
            // answered.
            answered = runAction(rule, id) || answered;
        }
        return answered;
    }

    // Returns true when the action has taken the place of the normal reply. Delays and
    // standard-error lines return false, so the command is still carried out after them.
    bool runAction(const Rule& rule, const std::string& id) {
        const std::string& a = rule.action;
        if (a == "delay") {
            sleepWatchingParent(std::chrono::milliseconds(std::atoi(rule.text.c_str())));
        } else if (a == "stderr") {
            errLine(unescape(rule.text));
        } else if (a == "stderr-big") {
            errLine(std::string(static_cast<std::size_t>(std::atoi(rule.text.c_str())), 'x'));
        } else if (a == "reply") {
            answer(id, unescape(rule.text));
            return true;
        } else if (a == "refuse") {
            refuse(id, unescape(rule.text));
            return true;
        } else if (a == "raw") {
            // Sent exactly as written, without the command's id and without a line end, so a
            // script can produce broken or partial replies.
            out(unescape(rule.text));
            return true;
        } else if (a == "repeat") {
            auto w = words(rule.text);
            std::string piece = unescape(restAfterWords(rule.text, 1));
            std::string chunk;
            long times = w.empty() ? 0 : std::atol(w[0].c_str());
            for (long i = 0; i < times; ++i) {
                chunk += piece;
                // Sent in pieces of about 64 KiB, so a huge repeat count needs little memory and
                // few writes.
                if (chunk.size() >= 65536) {
                    out(chunk);
                    chunk.clear();
                }
            }
            out(chunk);
            return true;
        } else if (a == "trickle") {
            // At least 1 ms, so a missing or zero number does not turn the trickle into a busy
            // loop.
            int every = std::max(1, std::atoi(rule.text.c_str()));
            for (auto end = std::chrono::steady_clock::now() + 120s;
                 std::chrono::steady_clock::now() < end;) {
                out("x");
                sleepWatchingParent(std::chrono::milliseconds(every));
            }
            _exit(0);
        } else if (a == "hang") {
            hangForever();
        } else if (a == "exit") {
            _exit(std::atoi(rule.text.c_str()));
        } else if (a == "crash") {
            ::kill(::getpid(), SIGKILL);
        } else if (a == "close-output") {
            {
                std::lock_guard lock(outMutex);
                ::close(STDOUT_FILENO);
            }
            // The reader sees the end of the output while the process itself lives on.
            hangForever();
        }
        return false;
    }

    std::string handicapAnswer(int stones, bool& ok) {
        ok = true;
        // A scripted answer is returned word for word, even on a board with stones; only the words
        // that are real points of this board are placed.
        if (script.fixedHandicap) {
            for (const auto& v : words(*script.fixedHandicap))
                if (auto index = board.parse(v); index && *index >= 0) board.place(*index, 'B');
            return *script.fixedHandicap;
        }
        if (!board.empty()) {
            // With ok false, the returned text is the reason for the refusal.
            ok = false;
            return "board not empty";
        }
        auto points = standardHandicap(board, stones);
        if (points.empty()) {
            ok = false;
            return "invalid handicap";
        }
        std::string text;
        for (const auto& v : points) {
            board.place(*board.parse(v), 'B');
            text += (text.empty() ? "" : " ") + v;
        }
        return text;
    }

    std::string listCommands() const {
        // The "fake-" commands are left out, so known_command denies them although respond carries
        // them out.
        std::string text =
            "protocol_version\nname\nversion\nknown_command\nlist_commands\nquit\nboardsize\nclear_"
            "board\nkomi\n"
            "play\ngenmove\nundo\nfixed_handicap\nfinal_score\nfinal_status_list";
        if (script.kataAnalyze) text += "\nkata-analyze";
        if (script.lzAnalyze) text += "\nlz-analyze";
        return text;
    }

    bool known(const std::string& name) const {
        if (name == "kata-analyze") return script.kataAnalyze;
        if (name == "lz-analyze") return script.lzAnalyze;
        for (const auto& w : words(listCommands()))
            if (w == name) return true;
        return false;
    }

    std::string openPipes() const {
        std::string text;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            int self = ::dirfd(dir);
            while (dirent* entry = ::readdir(dir)) {
                int fd = std::atoi(entry->d_name);
                // Skips the dot entries, the standard streams, the descriptor that reads this
                // directory and the transcript. The pipes and sockets left over are ones the
                // engine was started with.
                if (entry->d_name[0] == '.' || fd <= 2 || fd == self || fd == transcriptFd) continue;
                char target[256] = {};
                std::string link = std::string("/proc/self/fd/") + entry->d_name;
                // readlink adds no end mark, so the buffer is zeroed first and its last byte is
                // kept out of reach.
                if (::readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                    (std::strncmp(target, "pipe:", 5) == 0 || std::strncmp(target, "socket:", 7) == 0))
                    text += (text.empty() ? "" : " ") + std::to_string(fd);
            }
            ::closedir(dir);
        }
        return text;
    }

    void handle(const std::string& rawLine) {
        record(rawLine);
        std::string line = rawLine;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        for (auto& c : line)
            if (c == '\t' || c == '\r') c = ' ';
        auto w = words(line);
        // Blank and comment lines end here: they are recorded, but they neither stop a stream nor
        // count as commands.
        if (w.empty()) return;
        // Comes before any reply, so the empty line that closes the analysis is sent ahead of it.
        stopStream();

        std::string id;
        // A first word made of digits alone is the command's id and is repeated in the reply. A
        // line with nothing but an id is ignored.
        if (std::all_of(w[0].begin(), w[0].end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            id = w[0];
            w.erase(w.begin());
            if (w.empty()) return;
        }
        const std::string command = w[0];
        std::vector<std::string> args(w.begin() + 1, w.end());
        // Counted before the rules run, so the first genmove is occurrence 1.
        ++anyCount;
        int occurrence = ++counts[command];
        // A rule that answers replaces the command altogether: a scripted reply to play puts no
        // stone on the board.
        if (runRules(command, id, occurrence)) return;
        respond(command, args, id);
    }

    void respond(const std::string& command, const std::vector<std::string>& args, const std::string& id) {
        // A missing argument reads as an empty text, which the checks below refuse like any other
        // bad value.
        auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
        if (command == "protocol_version") {
            answer(id, "2");
        } else if (command == "name") {
            answer(id, script.name);
        } else if (command == "version") {
            answer(id, script.version);
        } else if (command == "list_commands") {
            answer(id, listCommands());
        } else if (command == "known_command") {
            answer(id, known(arg(0)) ? "true" : "false");
        } else if (command == "quit") {
            answer(id, "");
            _exit(0);
        } else if (command == "boardsize") {
            int size = std::atoi(arg(0).c_str());
            // The column letters end at 25. A missing or unreadable size becomes 0 and is refused
            // too.
            if (size < 2 || size > 25) return refuse(id, "unacceptable size");
            board.reset(size);
            answer(id, "");
        } else if (command == "clear_board") {
            board.reset(board.size);
            answer(id, "");
        } else if (command == "komi") {
            char* end = nullptr;
            std::string value = arg(0);
            std::strtod(value.c_str(), &end);
            // The whole word must be a number, so "6.5x" is refused. The value is checked but not
            // kept.
            if (value.empty() || *end) return refuse(id, "syntax error");
            answer(id, "");
        } else if (command == "play") {
            std::string color = lower(arg(0));
            auto index = board.parse(arg(1));
            if ((color != "b" && color != "w" && color != "black" && color != "white") || !index)
                return refuse(id, "invalid color or coordinate");
            // A pass has index -1 and must not be looked up among the points.
            if (*index >= 0 && board.points[static_cast<std::size_t>(*index)] != '.')
                return refuse(id, "illegal move");
            board.place(*index, color[0] == 'b' ? 'B' : 'W');
            answer(id, "");
        } else if (command == "genmove") {
            std::string color = lower(arg(0));
            if (color != "b" && color != "w" && color != "black" && color != "white")
                return refuse(id, "invalid color");
            std::string move;
            if (!script.genmoveAnswers.empty()) {
                move = script.genmoveAnswers.front();
                script.genmoveAnswers.pop_front();
                auto index = board.parse(move);
                // The scripted answer is sent whatever it is, "resign" or an occupied point
                // included; the board changes only when it is a pass or a free point.
                if (index && (*index < 0 || board.points[static_cast<std::size_t>(*index)] == '.'))
                    board.place(*index, color[0] == 'b' ? 'B' : 'W');
            } else {
                auto free = board.freePoints(1);
                // A full board leaves nothing to play, so the engine passes.
                int index = free.empty() ? -1 : free[0];
                board.place(index, color[0] == 'b' ? 'B' : 'W');
                move = index < 0 ? "pass" : board.name(index);
            }
            answer(id, move);
        } else if (command == "undo") {
            if (board.history.empty()) return refuse(id, "cannot undo");
            // Handicap stones are in the history as well, so undo takes them back one at a time,
            // the latest first.
            int last = board.history.back();
            board.history.pop_back();
            if (last >= 0) board.points[static_cast<std::size_t>(last)] = '.';
            answer(id, "");
        } else if (command == "fixed_handicap") {
            bool ok = true;
            std::string text = handicapAnswer(std::atoi(arg(0).c_str()), ok);
            ok ? answer(id, text) : refuse(id, text);
        } else if (command == "final_score") {
            answer(id, script.finalScore.value_or("0"));
        } else if (command == "final_status_list") {
            auto found = script.statusLists.find(arg(0));
            answer(id, found == script.statusLists.end() ? "" : found->second);
        } else if ((command == "kata-analyze" && script.kataAnalyze) ||
                   (command == "lz-analyze" && script.lzAnalyze)) {
            startStream(command == "kata-analyze", id, args);
        } else if (command == "fake-cwd") {
            char buffer[4096];
            answer(id, ::getcwd(buffer, sizeof buffer) ? buffer : "?");
        } else if (command == "fake-env") {
            const char* value = ::getenv(arg(0).c_str());
            // Refusing an unset variable keeps it apart from one that is set but empty.
            value ? answer(id, value) : refuse(id, "unset");
        } else if (command == "fake-argv") {
            std::string text;
            for (int i = 1; i < argc; ++i) text += (i > 1 ? "|" : "") + std::string(argv[i]);
            answer(id, text);
        } else if (command == "fake-pipes") {
            answer(id, openPipes());
        } else if (command == "fake-starts") {
            answer(id, std::to_string(startNumber));
        } else if (command == "fake-pid") {
            answer(id, std::to_string(::getpid()) + " " + std::to_string(::getpgrp()));
        } else if (command == "fake-spawn-sleeper") {
            pid_t child = ::fork();
            if (child == 0) {
                // A session of its own also means a process group of its own, so a signal to the
                // engine's group does not reach this child. Without "detached" it stays in that
                // group.
                if (arg(0) == "detached") ::setsid();
                ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
                _exit(127);
            }
            // Answer only once the child stands where it was asked to.
            for (int i = 0; i < 1000 && arg(0) == "detached" && ::getsid(child) != child; ++i)
                std::this_thread::sleep_for(1ms);
            // The sleeper inherits the engine's standard streams, so the pipes stay open while it
            // lives, even after the engine has gone.
            answer(id, std::to_string(child));
        } else if (command == "fake-stderr") {
            std::string text;
            for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
            errLine(text);
            answer(id, "");
        } else {
            // Analysis commands that the script switched off end up here too, as on an engine
            // without them.
            refuse(id, "unknown command");
        }
    }
};

int readCounter(const std::string& path) {
    if (path.empty()) return 1;
    // Stays 0 when the file is missing or empty, so the first start is number 1. Later starts find
    // the number left by the one before, which is what the "@" part of a trigger is compared with.
    int count = 0;
    {
        std::ifstream in(path);
        in >> count;
    }
    ++count;
    std::ofstream outFile(path, std::ios::trunc);
    outFile << count << "\n";
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    // Taken first of all, since every later wait compares against it.
    parentAtStart = ::getppid();
    std::string scriptPath, transcriptPath, counterPath, name, moves;
    // The bound leaves room for a value after each option; an option in last place without one is
    // ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--script")
            scriptPath = argv[++i];
        else if (arg == "--transcript")
            transcriptPath = argv[++i];
        else if (arg == "--counter")
            counterPath = argv[++i];
        else if (arg == "--name")
            name = argv[++i];
        else if (arg == "--moves")
            moves = argv[++i];
    }

    static Engine engine;
    engine.script = readScript(scriptPath);
    // After the script has been read, so the command line overrides the name given there.
    if (!name.empty()) engine.script.name = name;
    // Empty parts are skipped: "A1,,B2" gives A1 and B2. The moves join the queue behind those
    // from the script.
    for (std::size_t start = 0; !moves.empty() && start <= moves.size();) {
        std::size_t comma = std::min(moves.find(',', start), moves.size());
        if (comma > start) engine.script.genmoveAnswers.push_back(moves.substr(start, comma - start));
        start = comma + 1;
    }
    engine.startNumber = readCounter(counterPath);
    engine.argc = argc;
    engine.argv = argv;
    if (!transcriptPath.empty()) {
        // Appending lets several starts share one transcript. Close-on-exec keeps the file from
        // passing to a spawned sleeper.
        engine.transcriptFd = ::open(transcriptPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (engine.transcriptFd < 0) die("cannot open transcript " + transcriptPath);
    }

    // Runs before any input is read, so a start rule can delay, hang or end the engine before its
    // first command. No command is waiting yet, so the result is not needed.
    engine.runRules("start", "", 1);

    std::string buffer;
    char chunk[4096];
    while (true) {
        std::size_t feed;
        // One read may bring several commands or half of one. All finished lines are handled
        // first, and the rest waits in the buffer for more bytes.
        while ((feed = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, feed);
            buffer.erase(0, feed + 1);
            engine.handle(line);
        }
        ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    // A last command without a line feed still counts once the input has ended.
    if (!buffer.empty()) engine.handle(buffer);
    // The stream thread has to be joined before the program ends, because destroying a std::thread
    // that is still joinable aborts it.
    engine.stopStream();
    return 0;
}
