// Analysis reports: what the background analysis engine thinks of one
// position. The "info" lines an engine streams in answer to "kata-analyze" or
// "lz-analyze" are parsed into an immutable AnalysisReport (candidate moves
// with visits, win rates, ranks and score leads, all from Black's point of
// view), which AnalysisReportPublisher hands to every reader as a shared
// pointer to const and announces, rate-limited, to the view.
//
//   1. AnalysisCandidate, AnalysisReport
//   2. Parsing the stream lines
//   3. AnalysisReportPublisher
//   4. The stream handler
#pragma once

#include "game/Types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

// ---------------------------------------------------------------------------
// 1. AnalysisCandidate, AnalysisReport
// ---------------------------------------------------------------------------

// One candidate move of an analysis line.
struct AnalysisCandidate {
    Move move;  // its colour is the colour to move
    int32_t visits = 0;
    double winrate = 0.5;    // win probability for Black, 0..1
    int32_t order = -1;      // the engine's rank, 0 for its best; -1 when not given
    double scoreLead = 0.0;  // for Black, in points
    bool hasScoreLead = false;
};

struct AnalysisReport {
    // The snapshot id of the analysed position; a report whose id differs from
    // the current snapshot's is stale.
    uint64_t positionId = 0;
    // The best candidate's values: the first candidate ranked 0, else the
    // first of those with the most visits.
    double winrate = 0.5;
    double scoreLead = 0.0;
    bool hasScoreLead = false;
    int32_t totalVisits = 0;                    // sum over the candidates, saturated at the int32 range
    std::vector<AnalysisCandidate> candidates;  // in the order of the line
};

using AnalysisReportPtr = std::shared_ptr<const AnalysisReport>;

// ---------------------------------------------------------------------------
// 2. Parsing the stream lines
// ---------------------------------------------------------------------------

// The two analysis commands write their win rates differently: "kata-analyze"
// as a probability 0..1, "lz-analyze" as an integer 0..10000.
enum class AnalysisFormat { KataAnalyze, LzAnalyze };

// The format of the stream that `analyzeCommand` ("kata-analyze" or
// "lz-analyze") starts; any other text reads as kata-analyze.
AnalysisFormat analysisFormatOf(std::string_view analyzeCommand);

// A "move" value: "pass" and "resign" in any case, else a GTP vertex (a NORMAL
// move); anything else, and the empty text, gives INVALID. The colour is
// always `toMove`; PASS, RESIGN and INVALID carry no point (-1, -1), as Move::pass does.
Move parseCandidateMove(std::string_view text, Color toMove);

// Parses one streamed line ("info move D4 visits 10 winrate 0.6 ... info move
// ..."). True when it held at least one candidate with a usable move; then
// every field of `report` but positionId is filled. False leaves `report`
// untouched. Win rates are scaled by the format and clamped to 0..1; with
// White to move, win rates and score leads are turned to Black's view.
// Unknown keys, unreadable numbers and unusable moves are skipped silently.
bool parseAnalysisInfo(std::string_view line, Color toMove, AnalysisReport& report, AnalysisFormat format);

// ---------------------------------------------------------------------------
// 3. AnalysisReportPublisher
// ---------------------------------------------------------------------------

// Holds the latest report for every thread and calls `onChanged` when the
// readout beside the board (whole percent, tenths of a point) changes, at
// most once per `minInterval`. A change held back by that limit is announced
// by the next report that still differs once the interval is over, or at the
// latest by endStream.
//
// latest() may be called on any thread; everything else on the one thread
// that talks to the analysis engine. `onChanged` runs on that thread, with no
// lock held, and must return quickly.
class AnalysisReportPublisher {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kMinNotifyInterval{500};

    explicit AnalysisReportPublisher(std::function<void()> onChanged,
                                     std::chrono::milliseconds minInterval = kMinNotifyInterval,
                                     std::function<Clock::time_point()> now = Clock::now);
    AnalysisReportPublisher(const AnalysisReportPublisher&) = delete;
    AnalysisReportPublisher& operator=(const AnalysisReportPublisher&) = delete;

    // The latest report, possibly empty. Readers keep theirs as long as they
    // like; a newer report never changes it.
    AnalysisReportPtr latest() const;

    // Stores a copy of `report` as the latest and notifies when its readout
    // differs from the last one announced and the interval allows.
    void publish(const AnalysisReport& report);

    // Before a stream: its first report counts as a change.
    void beginStream();
    // After a stream: announces a change the interval held back, if the latest
    // report still differs from what was last announced.
    void endStream();

    // Empties the latest report and forgets what was announced. With
    // `always`, `onChanged` is called in any case (the engine went away);
    // otherwise only when there was a report to remove. True when there was.
    bool clear(bool always);

    // The readout of a report: winrate in whole percent, score lead in tenths
    // (0 without one); halves round away from zero.
    struct Readout {
        int32_t winratePct = -1;
        int32_t scoreTenths = 0;
        bool hasScore = false;
        friend bool operator==(const Readout&, const Readout&) = default;
    };
    static Readout readoutOf(const AnalysisReport& report);

private:
    void notify(const Readout& readout, Clock::time_point when);

    std::function<void()> onChanged_;
    std::chrono::milliseconds minInterval_;
    std::function<Clock::time_point()> now_;

    mutable std::mutex reportMutex_;  // guards report_
    AnalysisReportPtr report_;

    // Engine thread only.
    Readout lastNotified_;
    Clock::time_point lastNotifyTime_{};  // never reset: the interval also spans streams
    bool held_ = false;                   // a change was held back since the last notification
};

// ---------------------------------------------------------------------------
// 4. The stream handler
// ---------------------------------------------------------------------------

// The handler for GtpClient::stream while one position is analysed: each
// parsed line is published as a report for `positionId`; the stream goes on
// while `keepGoing` says so (asked after every line, parsed or not).
std::function<bool(const std::string&)> makeAnalysisStreamHandler(AnalysisReportPublisher& publisher,
                                                                  uint64_t positionId, Color toMove,
                                                                  AnalysisFormat format,
                                                                  std::function<bool()> keepGoing);

}  // namespace kivra
