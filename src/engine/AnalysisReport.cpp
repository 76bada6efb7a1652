/*
 * Turns the text an analysis engine streams into reports seen from Black's side and tells a
 * listener when the rounded figures change. The stream handler parses each line into a fresh
 * report and passes the good ones to the publisher. The publisher swaps its shared pointer under a
 * mutex, then compares the rounded readout with the last one announced to decide whether to call
 * back, hold the change or stay quiet. beginStream and endStream bracket a stream: the first
 * forgets the announced readout, the second releases a change still held.
 */
#include "engine/AnalysisReport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

namespace kivra {

namespace {

// Keys whose value is a list running up to the next key or "info" ("pv D4 Q16
// ...", "ownership" with one value per point).
constexpr std::array<std::string_view, 6> kListKeys = {
    "movesOwnership", "ownership", "ownershipStdev", "pv", "pvEdgeVisits", "pvVisits",
};

// Keys followed by exactly one value. Only a few are read; the others are
// known so that their values are not taken for keys.
constexpr std::array<std::string_view, 17> kSingleKeys = {
    "edgeVisits",
    "edgeWeight",
    "isSymmetryOf",
    "lcb",
    "move",
    "order",
    "playSelectionValue",
    "prior",
    "scoreLead",
    "scoreMean",
    "scoreSelfplay",
    "scoreStdev",
    "utility",
    "utilityLcb",
    "visits",
    "weight",
    "winrate",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& sorted, std::string_view word) {
    // Binary search needs both key tables in ascending byte order, capitals before small letters;
    // a key added out of order may not be found.
    return std::binary_search(sorted.begin(), sorted.end(), word);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal integer at the start of `text` (a sign allowed, reading stops at
// the first non-digit); false when there is none or it is out of range.
bool readInt(std::string_view text, int32_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars takes a minus but no plus, so the plus is skipped by hand. The digit check
    // then keeps "+-5" from being read as -5.
    if (first != last && *first == '+') {
        ++first;
        if (first == last || !isDigit(*first)) return false;
    }
    int32_t read = 0;
    auto [end, ec] = std::from_chars(first, last, read);
    if (ec != std::errc()) return false;
    value = read;
    return true;
}

// A decimal floating-point number at the start of `text`; false when it does
// not begin with digits (so "nan" and "inf" are refused) or is out of range.
bool readDouble(std::string_view text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    // The sign is already consumed, so "--5" fails here. The look-ahead steps over one leading
    // point: ".5" passes and "." does not. Conversion still starts at `first`, which keeps the
    // point in the number.
    const char* digits = first;
    if (digits != last && *digits == '.') ++digits;
    if (digits == last || !isDigit(*digits)) return false;
    double read = 0.0;
    auto [end, ec] = std::from_chars(first, last, read);
    if (ec != std::errc()) return false;
    value = negative ? -read : read;
    return true;
}

// The tokens are views into `line` and are valid only as long as its characters are. Runs of
// blanks yield no empty tokens.
std::vector<std::string_view> splitAtWhiteSpace(std::string_view line) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !blank(line[i])) ++i;
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The four-iterator form also compares lengths, so "passes" does not match "pass".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// A value that cannot be read leaves the candidate's field as it was, and a known key without a
// branch here, such as "prior", is dropped.
void readValue(std::string_view key, std::string_view value, Color toMove, AnalysisFormat format,
               AnalysisCandidate& candidate) {
    const bool black = toMove == Color::Black;
    if (key == "move") {
        candidate.move = parseCandidateMove(value, toMove);
    } else if (key == "visits") {
        readInt(value, candidate.visits);
    } else if (key == "order") {
        readInt(value, candidate.order);
    } else if (key == "winrate") {
        double w = 0.0;
        if (!readDouble(value, w)) return;
        // lz-analyze writes hundredths of a percent; an engine slightly off
        // the range must not push the readout past 0 or 100 %.
        if (format == AnalysisFormat::LzAnalyze) w /= 10000.0;
        w = std::clamp(w, 0.0, 1.0);
        // The scaled and clamped rate belongs to the side to move. An lz-analyze value of 6000
        // becomes 0.6, which is stored as 0.4 when White is to move.
        candidate.winrate = black ? w : 1.0 - w;
    } else if (key == "scoreLead") {
        double lead = 0.0;
        if (!readDouble(value, lead)) return;
        candidate.scoreLead = black ? lead : -lead;
        candidate.hasScoreLead = true;
    }
}

// Expects a non-empty list, since index 0 is returned even without candidates. A rank of 0 wins at
// once; otherwise the strict comparison keeps the earliest on a tie, so visits 10, 30, 30 give
// index 1.
std::size_t bestCandidateIndex(const std::vector<AnalysisCandidate>& candidates) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].order == 0) return i;
        if (candidates[i].visits > candidates[best].visits) best = i;
    }
    return best;
}

// Rounds half away from zero; NaN reads 0 and values beyond the int32 range
// stop at its ends, so a wild report cannot make the conversion undefined.
int32_t roundToInt(double value) {
    if (std::isnan(value)) return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::round(value), lo, hi));
}

}  // namespace

AnalysisFormat analysisFormatOf(std::string_view analyzeCommand) {
    return analyzeCommand == "lz-analyze" ? AnalysisFormat::LzAnalyze : AnalysisFormat::KataAnalyze;
}

Move parseCandidateMove(std::string_view text, Color toMove) {
    Move move{MoveType::INVALID, Vertex::none(), toMove};
    if (text.empty()) return move;
    if (equalsIgnoringCase(text, "pass")) return Move::pass(toMove);
    if (equalsIgnoringCase(text, "resign")) return Move::resign(toMove);
    std::istringstream in{std::string(text)};
    Vertex v;
    readVertex(in, v);
    if (v.isPoint()) move = Move::normal(v, toMove);
    return move;
}

bool parseAnalysisInfo(std::string_view line, Color toMove, AnalysisReport& report, AnalysisFormat format) {
    // Only a cheap first test: a line starting with "information" passes it, but no record opens
    // until a token equals "info".
    if (!line.starts_with("info")) return false;
    const std::vector<std::string_view> tokens = splitAtWhiteSpace(line);

    std::vector<AnalysisCandidate> collected;
    AnalysisCandidate current;
    bool inRecord = false;
    auto closeRecord = [&] {
        // Runs at each "info" and once after the loop, because nothing in the line marks the end
        // of the last record. A record without a usable move is dropped here.
        if (inRecord && current.move.type != MoveType::INVALID) collected.push_back(current);
    };

    std::size_t i = 0;
    while (i < tokens.size()) {
        std::string_view token = tokens[i];
        if (token == "info") {
            closeRecord();
            current = AnalysisCandidate{};
            inRecord = true;
            ++i;
        } else if (!inRecord) {
            ++i;
        } else if (contains(kListKeys, token)) {
            ++i;
            // Stops on the next known key without consuming it: in "pv D4 Q16 order 1" the index
            // ends at "order", which the main loop then reads.
            while (i < tokens.size() && tokens[i] != "info" && !contains(kListKeys, tokens[i]) &&
                   !contains(kSingleKeys, tokens[i]))
                ++i;
        } else if (contains(kSingleKeys, token)) {
            // A key cut off at the end of the line ends the loop but not the record: "info move D4
            // visits" still yields D4 with 0 visits.
            if (i + 1 >= tokens.size()) break;
            readValue(token, tokens[i + 1], toMove, format, current);
            i += 2;
        } else {
            ++i;
        }
    }
    closeRecord();
    if (collected.empty()) return false;

    const AnalysisCandidate& best = collected[bestCandidateIndex(collected)];
    report.winrate = best.winrate;
    report.scoreLead = best.scoreLead;
    report.hasScoreLead = best.hasScoreLead;
    // Visits are the engine's numbers: a sum beyond the int32 range stops there.
    int64_t total = 0;
    // Summed in 64 bits, so two candidates of 2000000000 visits reach 4000000000 before the clamp
    // brings them to 2147483647. This must come before `collected` is moved into the report.
    for (const auto& c : collected) total += c.visits;
    report.totalVisits = static_cast<int32_t>(
        std::clamp<int64_t>(total, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    report.candidates = std::move(collected);
    return true;
}

// ---------------------------------------------------------------------------
// AnalysisReportPublisher
// ---------------------------------------------------------------------------

AnalysisReportPublisher::AnalysisReportPublisher(std::function<void()> onChanged,
                                                 std::chrono::milliseconds minInterval,
                                                 std::function<Clock::time_point()> now)
    : onChanged_(std::move(onChanged)), minInterval_(minInterval), now_(std::move(now)) {}

AnalysisReportPtr AnalysisReportPublisher::latest() const {
    std::lock_guard lock(reportMutex_);
    return report_;
}

// A win rate of 0.456 reads 46, and a lead of -1.25 reads -13 tenths. Without a lead the tenths
// are fixed at 0, so a leftover scoreLead cannot make two readouts differ.
AnalysisReportPublisher::Readout AnalysisReportPublisher::readoutOf(const AnalysisReport& report) {
    Readout r;
    r.winratePct = roundToInt(report.winrate * 100.0);
    r.hasScore = report.hasScoreLead;
    r.scoreTenths = report.hasScoreLead ? roundToInt(report.scoreLead * 10.0) : 0;
    return r;
}

void AnalysisReportPublisher::publish(const AnalysisReport& report) {
    // Copied before the lock is taken, so readers do not wait for the allocation. The report is
    // stored before any notification, so a callback that asks for latest() gets this one.
    auto copy = std::make_shared<const AnalysisReport>(report);
    {
        std::lock_guard lock(reportMutex_);
        report_ = std::move(copy);
    }
    const Readout readout = readoutOf(report);
    if (readout == lastNotified_) {
        held_ = false;  // back at what the view shows: nothing left to announce
        return;
    }
    const Clock::time_point now = now_();
    // With a 500 ms interval and a notification at 1000 ms, a change at 1300 ms is held and one at
    // 1500 ms goes out. Holding leaves lastNotified_ alone, so the next report is compared with
    // what was really announced; no timer runs in between.
    if (now - lastNotifyTime_ >= minInterval_) {
        notify(readout, now);
    } else {
        held_ = true;
    }
}

void AnalysisReportPublisher::beginStream() {
    // The default readout has a win rate of -1 percent, which no parsed report can produce, so the
    // first one always differs. It may still be held by the interval.
    lastNotified_ = Readout{};
    held_ = false;
}

void AnalysisReportPublisher::endStream() {
    if (!held_) return;
    AnalysisReportPtr report = latest();
    if (!report) return;
    const Readout readout = readoutOf(*report);
    // Does not check the interval, since no later report of this stream would release the change.
    if (readout != lastNotified_) notify(readout, now_());
    held_ = false;
}

bool AnalysisReportPublisher::clear(bool always) {
    bool had = false;
    {
        std::lock_guard lock(reportMutex_);
        had = report_ != nullptr;
        report_.reset();
    }
    lastNotified_ = Readout{};
    held_ = false;
    // Called after the lock is released, because the callback may call latest(), which takes the
    // same mutex. The interval is neither checked nor restarted here.
    if ((had || always) && onChanged_) onChanged_();
    return had;
}

void AnalysisReportPublisher::notify(const Readout& readout, Clock::time_point when) {
    // The state is updated before the callback runs, so a publish made from inside it would
    // compare with the new readout.
    lastNotified_ = readout;
    lastNotifyTime_ = when;
    held_ = false;
    if (onChanged_) onChanged_();
}

// ---------------------------------------------------------------------------
// Stream handler
// ---------------------------------------------------------------------------

std::function<bool(const std::string&)> makeAnalysisStreamHandler(AnalysisReportPublisher& publisher,
                                                                  uint64_t positionId, Color toMove,
                                                                  AnalysisFormat format,
                                                                  std::function<bool()> keepGoing) {
    // The publisher is captured by reference and must outlive the returned handler. An empty
    // `keepGoing` lets the stream run on.
    return
        [&publisher, positionId, toMove, format, keepGoing = std::move(keepGoing)](const std::string& line) {
            AnalysisReport report;
            report.positionId = positionId;
            if (parseAnalysisInfo(line, toMove, report, format)) publisher.publish(report);
            return keepGoing ? keepGoing() : true;
        };
}

}  // namespace kivra
