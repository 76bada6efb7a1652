// The available-actions rule as a table: situations in, the eleven flags out.
#include "ui/AvailableActions.h"

#include <gtest/gtest.h>

#include <string>

namespace kivra {
namespace {

// The flags as letters in their order (start pass resign undo play kibitz
// navigate territory clear save evaluation), '.' for unavailable.
std::string letters(const AvailableActions& a) {
    // One character goes out per flag, so the brace list fixes which position means which flag;
    // reordering it would shift the expected strings of the whole table.
    std::string out;
    for (bool flag : {a.start, a.pass, a.resign, a.undo, a.play, a.kibitz, a.navigate, a.territory, a.clear,
                      a.save, a.evaluation})
        out += flag ? '1' : '.';
    return out;
}

// The other fields keep the defaults of ActionInputs, so a changed default reaches each row that
// does not set that field itself.
ActionInputs ready() {
    ActionInputs in;
    in.ready = true;
    return in;
}

TEST(AvailableActions, Table) {
    struct Case {
        const char* what;
        ActionInputs in;
        const char* flags;  // start pass resign undo play kibitz navigate territory clear save evaluation
    };
    // Each row starts from its own ready() copy and states only what differs, so no setting leaks
    // from one row into the next.
    auto with = [](auto change) {
        ActionInputs in = ready();
        change(in);
        return in;
    };
    const Case cases[] = {
        {"not initialised: nothing, whatever else holds", with([](ActionInputs& in) {
             // Takes back what ready() set. The inputs below would otherwise open several actions,
             // so eleven dots show that readiness overrules them.
             in.ready = false;
             in.humanToMove = true;
             in.engineToMove = true;
             in.hasContent = in.unsaved = in.evaluationAvailable = true;
         }),
         "..........."},
        {"a fresh empty board with a human to move", with([](ActionInputs& in) { in.humanToMove = true; }),
         ".111111...."},
        {"setup with an engine to move: start, no pass or play",
         with([](ActionInputs& in) { in.engineToMove = true; }), "1..1.11...."},
        {"an engine thinking during play", with([](ActionInputs& in) {
             // Only the ninth character, clear, is set: hasContent still counts while the engine
             // has the turn.
             in.phase = GamePhase::playing;
             in.engineToMove = in.engineThinking = true;
             in.hasContent = true;
         }),
         "........1.."},
        {"an engine's turn ahead, not yet asked: as while it thinks", with([](ActionInputs& in) {
             // engineTurnAhead stands in for engineThinking and must give the same flags, so the
             // gap before the request opens nothing.
             in.phase = GamePhase::playing;
             in.engineToMove = in.engineTurnAhead = true;
             in.hasContent = true;
         }),
         "........1.."},
        {"the person's move on its way: as while the engine thinks", with([](ActionInputs& in) {
             // It is still the human's turn here, so the pending move alone must withhold pass,
             // resign and play.
             in.phase = GamePhase::playing;
             in.humanToMove = in.localMovePending = true;
             in.hasContent = true;
         }),
         "........1.."},
        {"handicap stones waiting for their referee: nothing is played, a human to move",
         with([](ActionInputs& in) {
             // Against the fresh board's ".111111....", the wait removes pass, resign, play and
             // kibitz and leaves undo and navigate.
             in.humanToMove = true;
             in.handicapWaits = true;
         }),
         "...1..1...."},
        {"handicap stones waiting for their referee: no start with an engine to move",
         with([](ActionInputs& in) {
             // Without the wait an engine to move gives "1..1.11...."; here start and kibitz drop
             // out.
             in.engineToMove = true;
             in.handicapWaits = true;
         }),
         "...1..1...."},
        {"finished with territory shown", with([](ActionInputs& in) {
             in.phase = GamePhase::finished;
             in.humanToMove = true;
             // Territory and clear are the two flags the next row loses, where showTerritory and
             // hasContent stay unset.
             in.showTerritory = true;
             in.hasContent = true;
         }),
         "...1..111.."},
        {"finished without territory", with([](ActionInputs& in) {
             in.phase = GamePhase::finished;
             in.humanToMove = true;
         }),
         "...1..1...."},
        {"a human back from the end may pass and play but not resign", with([](ActionInputs& in) {
             in.phase = GamePhase::paused;
             // The engine has the turn, yet play is available because the cursor is not at the
             // end.
             in.engineToMove = true;
             in.atEnd = false;
         }),
         "11.1111...."},
        {"problem at the end of a correct line: no kibitz", with([](ActionInputs& in) {
             in.tsumego = true;
             in.humanToMove = true;
             // Evaluation stays off in a problem although it is reported available.
             in.evaluationAvailable = true;
         }),
         ".1.11.1...."},
        {"problem after a wrong answer: kibitz", with([](ActionInputs& in) {
             in.tsumego = true;
             in.humanToMove = true;
             // The wrong move on the path brings back the sixth flag, kibitz, and changes nothing
             // else.
             in.badMoveOnPath = true;
         }),
         ".1.1111...."},
        {"engine against engine: no undo or navigation", with([](ActionInputs& in) {
             in.phase = GamePhase::playing;
             in.engineToMove = true;
             in.engineVsEngine = true;
         }),
         "..........."},
        {"no engine runs or starts: a click (to say why), stepping and taking back",
         with([](ActionInputs& in) {
             in.humanToMove = true;
             in.hasContent = true;
             // Play stays set without a referee so that the click can be answered with a reason;
             // pass, resign and kibitz go.
             in.noReferee = true;
         }),
         "...11.1.1.."},
        {"no engine, reviewing inside the record: no move either", with([](ActionInputs& in) {
             in.phase = GamePhase::paused;
             in.humanToMove = true;
             in.atEnd = false;
             in.noReferee = true;
         }),
         "...11.1...."},
        {"no engine, an engine's seat: nothing to start", with([](ActionInputs& in) {
             in.engineToMove = true;
             // Start, which an engine to move would otherwise allow during setup, is withheld.
             in.noReferee = true;
         }),
         "...1..1...."},
        {"unsaved with evaluation available", with([](ActionInputs& in) {
             in.humanToMove = true;
             // Unsaved alone drives the tenth flag, save; the eleventh follows
             // evaluationAvailable.
             in.unsaved = true;
             in.evaluationAvailable = true;
         }),
         ".111111..11"},
    };
    // EXPECT rather than ASSERT, so a failing row is reported by its description and the remaining
    // rows still run.
    for (const Case& c : cases) EXPECT_EQ(letters(computeAvailableActions(c.in)), c.flags) << c.what;
}

}  // namespace
}  // namespace kivra
