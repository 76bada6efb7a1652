// The interface refresh of the board element: ElementGame::OnUpdate and its
// helpers. The main document has no data bindings, so once per main-loop pass
// this compares what the model, the controller, the analysis controller and
// the view hold with what the document last showed, and writes only what
// differs; every visible change asks for a frame, since the program draws
// only on request and an idle board must not redraw.
//
// The model's game state is copied once per pass under its lock (with the
// board's generation, size, territory switch and the scene metrics); the
// message and comment come from that copy, the rest of the game from the
// current snapshot. The values last shown live in the view's
// displayState and captured counts, and in the element (activity code, board
// generation and size, player indices, status text).
//
//   1. Toggle buttons and template texts
//   2. The per-pass refresh
//   3. Status line, prisoners, selects, action buttons
//   4. Game messages
#include "app/log/MessageLog.h"
#include "docui/Context.h"
#include "docui/ElementDocument.h"
#include "docui/ElementFormControl.h"
#include "ui/ElementGame.h"
#include "ui/TextHelpers.h"
#include "view/ViewEnums.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <locale>
#include <sstream>
#include <utility>

namespace kivra {

namespace {


// The template of a count in the language's number: "<id>One" for exactly
// one ("1 new warning", "1 neue Warnung") when the document has it, else
// "<id>" ("%d new warnings").
std::string countTemplate(docui::Context* context, const std::string& id, int count) {
    if (count == 1) {
        std::string one = ElementGame::readTemplateRml(context, id + "One");
        if (!one.empty()) return one;
    }
    return ElementGame::readTemplateRml(context, id);
}

// What one pass reads of the model under its lock.
struct ModelCopy {
    GameState state;
    uint32_t generation = 0;  // the board's, read with the state it goes with
    int boardSize = 0;
    bool showTerritory = false;
    float restRadius = 0.0f;  // the stone's radius in the board plane
    float spacing = 0.0f;
    float rowSpacing = 0.0f;
};

ModelCopy copyModel(KivraModel& model) {
    ModelCopy copy;
    model.inspect([&](const Board& board, const GameState& state, const BoardMetrics& metrics) {
        copy.state = state;
        copy.generation = board.generation();
        copy.boardSize = board.size();
        copy.showTerritory = board.showTerritory;
        copy.restRadius = metrics.restRadius;
        copy.spacing = metrics.spacing;
        copy.rowSpacing = metrics.rowSpacing;
    });
    return copy;
}

// Messages that show the game's end or a problem's outcome: a node without a
// comment leaves them on the message line.
bool isResultMessage(GameMessage message) {
    switch (message) {
        case GameMessage::white_pass:
        case GameMessage::black_pass:
        case GameMessage::black_resigned:
        case GameMessage::white_resigned:
        case GameMessage::white_won:
        case GameMessage::black_won:
        case GameMessage::draw:
        case GameMessage::black_won_on_time:
        case GameMessage::white_won_on_time:
        case GameMessage::black_won_by_forfeit:
        case GameMessage::white_won_by_forfeit:
        case GameMessage::void_game:
        case GameMessage::unplayable_move:
        case GameMessage::held_move_not_played:
        case GameMessage::handicap_not_placed:
        case GameMessage::calculating_score:
        case GameMessage::scoring_failed:
        case GameMessage::tsumego_solved:
        case GameMessage::tsumego_wrong:
            return true;
        default:
            return false;
    }
}

// The text of a game won on time or by forfeit, or void: the record names how
// it ended, not by how much.
struct UncountedResultText {
    GameMessage message;
    const char* templateId;
    const char* fallback;
};
constexpr UncountedResultText kUncountedResults[] = {
    {GameMessage::black_won_on_time, "tplBlackWonOnTime", "White lost on time: Black wins"},
    {GameMessage::white_won_on_time, "tplWhiteWonOnTime", "Black lost on time: White wins"},
    {GameMessage::black_won_by_forfeit, "tplBlackWonByForfeit", "Black wins by forfeit"},
    {GameMessage::white_won_by_forfeit, "tplWhiteWonByForfeit", "White wins by forfeit"},
    {GameMessage::void_game, "tplVoidGame", "No result: the game is void"},
};

const UncountedResultText& uncountedResultText(GameMessage message) {
    for (const UncountedResultText& text : kUncountedResults)
        if (text.message == message) return text;
    return kUncountedResults[0];
}

// A komi as the select's option values write it: six significant digits, no
// trailing zeros (6.5, 7), whatever the process locale.
std::string komiValue(float komi) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << static_cast<double>(komi);
    return out.str();
}

bool sameFloat(float a, float b) {
    return a == b;  // NaN differs from everything, itself included
}

}  // namespace

// ---------------------------------------------------------------------------
// 1. Toggle buttons and template texts
// ---------------------------------------------------------------------------

void ElementGame::setToggleState(const std::string& command, bool on) {
    if (command.rfind("toggle_", 0) != 0) return;
    docui::ElementDocument* document = mainDocument();
    if (!document) return;
    docui::ElementList elements;
    document->GetElementsByClassName(elements, command);
    bool changed = false;
    for (docui::Element* element : elements) {
        changed = changed || element->IsClassSet("selected") != on || element->IsClassSet("unselected") == on;
        element->SetClass("selected", on);
        element->SetClass("unselected", !on);
    }
    // A command can run after this pass's update (a script, a key binding):
    // the next pass must restyle and draw the button, even when nothing else
    // asks for a frame.
    if (changed) requestRepaint(RepaintFlags::Redraw);
}

std::string ElementGame::readTemplateRml(docui::Context* context, const std::string& id) {
    docui::ElementDocument* document = context ? context->GetDocument("game_window") : nullptr;
    docui::Element* element = document ? document->GetElementById(id) : nullptr;
    return element ? element->GetInnerRML() : std::string();
}

std::string ElementGame::getTemplateText(const std::string& id, const std::string& fallback) const {
    std::string text = readTemplateRml(GetContext(), id);
    return text.empty() ? fallback : text;
}

// ---------------------------------------------------------------------------
// 2. The per-pass refresh
// ---------------------------------------------------------------------------

void ElementGame::OnUpdate() {
    if (!view.sceneProgram().ready()) return;
    const ModelCopy copy = copyModel(model);
    const GameState& state = copy.state;
    GameState& shown = shownGame;
    docui::ElementDocument* document = mainDocument();

    // Where a new stone may land: its diameter in grid spacings and the gap
    // between neighbours bound the random offset.
    if (copy.spacing > 0.0f) {
        const float s = 2.0f * copy.restRadius / copy.spacing;
        const float g = (1.0f - s) * 0.5f;
        const double vertical = static_cast<double>(copy.rowSpacing / copy.spacing);
        view.setStonePlacement(s, g, vertical);
    }

    docui::Context* context = GetContext();
    view.setPointerOverUi(context && context->GetHoverElement() && context->GetHoverElement() != this);

    const int32_t activity = controller.isRunning() && model.getPhase() != GamePhase::finished ? 1
                             : model.getPhase() == GamePhase::finished                         ? 2
                                                                                               : 4;
    if (activity != shownActivity) {
        shownActivity = activity;
        requestRepaint(RepaintFlags::Redraw);
    }

    // Toggle buttons: each against its probe, so that an unchanged state
    // never touches the document.
    const auto firstOfClass = [&](const char* name) -> docui::Element* {
        if (!document) return nullptr;
        docui::ElementList elements;
        document->GetElementsByClassName(elements, name);
        return elements.empty() ? nullptr : elements.front();
    };
    const auto byId = [&](const char* id) { return document ? document->GetElementById(id) : nullptr; };
    const bool problem = model.snapshot()->tsumego;
    const bool analysisMode = problem || controller.mode() == GameMode::Analysis;
    const KivraView::OverlaySettings overlays = view.overlaySettings();
    const std::pair<const char*, std::pair<docui::Element*, bool>> toggles[] = {
        {"toggle_territory", {firstOfClass("toggle_territory"), copy.showTerritory}},
        {"toggle_evaluation", {byId("cmdEvaluation"), analysis.enabled()}},
        {"toggle_evaluation_moves", {byId("cmdEvaluationMoves"), overlays.evaluationMoves}},
        {"toggle_evaluation_readout", {byId("cmdEvaluationReadout"), overlays.evaluationReadout}},
        {"toggle_wait_clock", {byId("cmdWaitClock"), overlays.waitClock}},
        {"toggle_coordinates", {byId("cmdCoordinates"), overlays.coordinates}},
        {"toggle_analysis_mode", {byId("cmdAnalysisMode"), analysisMode}},
        {"toggle_last_move_overlay", {firstOfClass("toggle_last_move_overlay"), overlays.lastMove}},
        {"toggle_next_move_overlay", {firstOfClass("toggle_next_move_overlay"), overlays.nextMove}},
    };
    for (const auto& [command, probeAndState] : toggles) {
        const auto& [probe, on] = probeAndState;
        if (probe && probe->IsClassSet("selected") != on) {
            setToggleState(command, on);
            requestRepaint(RepaintFlags::Redraw);
        }
    }
    if (docui::Element* modeButton = byId("cmdAnalysisMode")) {
        if (docui::Element* label = byId(problem ? "tplTsumegoMode" : "tplAnalysisMode")) {
            const std::string rml = label->GetInnerRML();
            if (rml != modeButton->GetInnerRML()) {
                modeButton->SetInnerRML(rml);
                requestRepaint(RepaintFlags::Redraw);
            }
        }
    }

    refreshActionButtons();
    refreshStatusLine();

    // The colour to move: the stone in hand and the seat labels.
    const KivraView::Drawn drawn = view.drawn();
    if (state.turn != drawn.turn) {
        setToggleState("toggle_black_player", state.turn == Color::Black);
        setToggleState("toggle_white_player", state.turn != Color::Black);
        view.showTurn(state.turn);
        requestRepaint(RepaintFlags::Redraw);
    }

    const SnapshotPtr snapshot = model.snapshot();
    if (snapshot->capturedBlack != drawn.capturedBlack || snapshot->capturedWhite != drawn.capturedWhite ||
        (shown.endReason != EndReason::none && state.endReason == EndReason::none)) {
        refreshPrisoners();
        requestRepaint(RepaintFlags::Stones);
        view.showPrisoners(snapshot->capturedBlack, snapshot->capturedWhite);
        shown.endReason = state.endReason;
    }

    if (state.blackBowl != drawn.blackBowl || state.whiteBowl != drawn.whiteBowl) {
        view.showBowls(state.blackBowl, state.whiteBowl);
        requestRepaint(RepaintFlags::Redraw);
    }

    if (state.handicap != shown.handicap) {
        if (docui::Element* label = byId("lblHandicap")) {
            label->SetInnerRML(formatChecked(getTemplateText("templateHandicap", "Handicap: %d"),
                                             "Handicap: %d", "d", static_cast<int>(state.handicap)));
            requestRepaint(RepaintFlags::Redraw);
        }
        selectOptionByValue(document, "selectHandicap", std::to_string(state.handicap));
        shown.handicap = state.handicap;
    }

    if (!sameFloat(state.komi, shown.komi)) {
        if (docui::Element* label = byId("lblKomi")) {
            label->SetInnerRML(formatChecked(getTemplateText("templateKomi", "Komi: %.1f"), "Komi: %.1f", "f",
                                             static_cast<double>(state.komi)));
            requestRepaint(RepaintFlags::Redraw);
        }
        selectKomiOption(state.komi);
        shown.komi = state.komi;
    }

    if (copy.boardSize != shownBoardSize) {
        selectOptionByValue(document, "selBoard", std::to_string(copy.boardSize));
        shownBoardSize = copy.boardSize;
    }

    // A late engine joins the lists, and a seat kept for it changes hands.
    if (enginesReady.load() && controller.players().seatingVersion() != shownSeatingVersion) {
        refreshPlayerDropdowns();
        cachedPlayerIndex[0] = cachedPlayerIndex[1] = ~uint64_t{0};
    }
    static const char* const kPlayerSelects[2] = {"selectBlack", "selectWhite"};
    // While the engines start, the selects show who is expected in the seats.
    const bool expectedSeatsShown = loadingStarted.load() && !enginesReady.load();
    for (int seat = 0; seat < 2 && !expectedSeatsShown; ++seat) {
        const uint64_t index = controller.activePlayerIndex(seat);
        if (index == cachedPlayerIndex[seat]) continue;
        const bool kept = !controller.players().reservedSeat(seat).empty();
        selectOptionByValue(document, kPlayerSelects[seat], kept ? kStartingSeatValue : std::to_string(index));
        cachedPlayerIndex[seat] = index;
    }

    // The game message, and the node's comment under it. Both come from the
    // one copy of the state taken with the board's generation: the snapshot
    // the game thread publishes after a change may not be out yet.
    const uint32_t generation = copy.generation;
    const bool positionChanged = generation != shownGeneration;
    std::string comment = positionChanged ? state.comment : shown.comment;
    const bool messageChanged = state.msg != shown.msg;
    if (messageChanged || positionChanged) {
        showGameMessage(state, comment, messageChanged);
        shown.msg = state.msg;
    }
    if (comment != shown.comment || positionChanged) {
        spdlog::debug("Comment changed: '{}' -> '{}'", shown.comment.substr(0, 30), comment.substr(0, 30));
        if (comment.empty() || isResultMessage(state.msg)) {
            if (!isResultMessage(state.msg)) clearMessage();
        } else {
            showMessage(comment);
            if (docui::Element* line = byId("lblMessage"))
                line->SetScrollTop(line->GetScrollHeight() - line->GetClientHeight());
        }
        shown.comment = std::move(comment);
    }
    // A note of the start goes on the message line after the game's own
    // message for the position it shows, which would otherwise clear it.
    if (!startNotice.empty()) showMessage(std::exchange(startNotice, {}));

    view.update();
    shownGeneration = generation;
}

// ---------------------------------------------------------------------------
// 3. Status line, prisoners, selects, action buttons
// ---------------------------------------------------------------------------

void ElementGame::refreshStatusLine() {
    view.updateWaitClock(controller.syncStateNow() == SyncState::Syncing ? 2
                         : controller.isEngineThinking()                   ? 1
                                                                           : 0);
    docui::ElementDocument* document = mainDocument();
    docui::Element* label = document ? document->GetElementById("lblStatus") : nullptr;
    if (!label) return;

    // An engine is named while it starts, also once the game is open.
    std::string loading = controller.players().describeLoadingEngines();
    if (loading.empty()) loading = analysis.startingEngineName();

    MessageLog& log = MessageLog::instance();
    const int highest = log.highestLevel.load();
    std::string text;
    const char* chosen = nullptr;
    docui::Context* context = GetContext();
    if (logPanelOpen) {
        text = readTemplateRml(context, "tplStatusMessages");
        chosen = "open";
    } else if (!loading.empty()) {
        // The names come from the configuration: text, not markup.
        text =
            formatChecked(readTemplateRml(context, "tplStatusLoading"), "", "s", escapeRml(loading).c_str());
        chosen = "loading";
    } else if (highest > 0) {
        const int unseen = static_cast<int>(log.unseenCount.load());
        text = formatChecked(
            countTemplate(context, highest == 2 ? "tplStatusError" : "tplStatusWarning", unseen), "", "d",
            unseen);
        chosen = highest == 2 ? "error" : "warning";
    }
    const bool changed = text != statusText;
    if (changed) {
        label->SetInnerRML(text);
        statusText = text;
    }
    for (const char* name : {"loading", "warning", "error", "open"}) {
        const bool wanted = chosen && std::string(name) == chosen;
        if (label->IsClassSet(name) != wanted) label->SetClass(name, wanted);
    }
    if (changed) requestRepaint(RepaintFlags::Redraw);
    if (logPanelOpen && log.changeCount.load() != logShownCount) refreshLogPanel();
}

void ElementGame::refreshPrisoners() {
    docui::ElementDocument* document = mainDocument();
    if (!document) return;
    const std::string whiteFormat = getTemplateText("templatePrisonersWhite", "White: %d");
    const std::string blackFormat = getTemplateText("templatePrisonersBlack", "Black: %d");
    const SnapshotPtr snapshot = model.snapshot();
    // White's prisoners are the black stones it took.
    const std::string white =
        formatChecked(whiteFormat, "White: %d", "d", static_cast<int>(snapshot->capturedBlack));
    const std::string black =
        formatChecked(blackFormat, "Black: %d", "d", static_cast<int>(snapshot->capturedWhite));
    for (const char* id : {"cntWhite", "lblPrisonersWhite"})
        if (docui::Element* label = document->GetElementById(id)) label->SetInnerRML(white);
    for (const char* id : {"cntBlack", "lblPrisonersBlack"})
        if (docui::Element* label = document->GetElementById(id)) label->SetInnerRML(black);
}

void ElementGame::selectKomiOption(float komi) {
    selectOptionByValue(mainDocument(), "selectKomi", komiValue(komi));
}

void ElementGame::forgetShownSetup() {
    shownGame.komi = -1.0f;
    shownGame.handicap = -1;
    shownBoardSize = -1;
    cachedPlayerIndex[0] = cachedPlayerIndex[1] = ~uint64_t{0};
}

void ElementGame::selectOptionByValue(docui::ElementDocument* document, const char* id,
                                      const std::string& value) {
    auto* select =
        document ? dynamic_cast<docui::ElementFormControlSelect*>(document->GetElementById(id)) : nullptr;
    if (!select) return;
    // A value no option holds (a komi of -3.5 from a file) selects nothing:
    // the select must not go on showing a value the game does not have.
    int found = -1;
    for (int i = 0; i < select->GetNumOptions() && found < 0; ++i) {
        docui::Element* option = select->GetOption(i);
        if (option && option->GetAttribute("value", "") == value) found = i;
    }
    if (select->GetSelection() == found) return;
    // Not a user's choice: the change events this sends are ignored.
    const bool suppressed = control.suppressUiEvents;
    control.suppressUiEvents = true;
    select->SetSelection(found);
    control.suppressUiEvents = suppressed;
    requestRepaint(RepaintFlags::Redraw);
}

void ElementGame::refreshActionButtons() {
    const AvailableActions a = control.availableActions();
    const std::pair<const char*, bool> buttons[] = {{"cmdStart", a.start},
                                                    {"cmdPass", a.pass},
                                                    {"cmdResign", a.resign},
                                                    {"cmdUndo", a.undo},
                                                    {"cmdKibitz", a.kibitz},
                                                    {"cmdNavStart", a.navigate},
                                                    {"cmdNavBack", a.navigate},
                                                    {"cmdNavForward", a.navigate},
                                                    {"cmdNavEnd", a.navigate},
                                                    {"cmdTerritory", a.territory},
                                                    {"cmdClear", a.clear},
                                                    {"cmdSave", a.save},
                                                    {"cmdEvaluation", a.evaluation},
                                                    {"cmdEvaluationMoves", a.evaluation},
                                                    {"cmdEvaluationReadout", a.evaluation},
                                                    {"cmdEvaluationBoard", a.evaluation}};
    for (const auto& [id, available] : buttons) setElementDisabled(id, !available);

    // While its engine starts, the evaluation switch says so, as a seat kept
    // for a starting engine does; its own label is kept on it meanwhile.
    docui::ElementDocument* document = mainDocument();
    if (docui::Element* evaluation = document ? document->GetElementById("cmdEvaluation") : nullptr) {
        if (!evaluation->HasAttribute("data-label"))
            evaluation->SetAttribute("data-label", evaluation->GetInnerRML());
        std::string label = evaluation->GetAttribute("data-label", "");
        if (!analysis.startingEngineName().empty())
            label += " " + getTemplateText("templateStarting", "(starting…)");
        if (label != evaluation->GetInnerRML()) {
            evaluation->SetInnerRML(label);
            requestRepaint(RepaintFlags::Redraw);
        }
    }
}

void ElementGame::setElementDisabled(const char* id, bool disabled) {
    docui::ElementDocument* document = mainDocument();
    docui::Element* element = document ? document->GetElementById(id) : nullptr;
    if (element && element->IsClassSet("disabled") != disabled) {
        element->SetClass("disabled", disabled);
        requestRepaint(RepaintFlags::Redraw);
    }
}

// ---------------------------------------------------------------------------
// 4. Game messages
// ---------------------------------------------------------------------------

void ElementGame::showGameMessage(const GameState& state, const std::string& comment, bool messageChanged) {
    docui::Context* context = GetContext();
    const auto withComment = [&](std::string text) {
        if (!comment.empty()) text += "\n\n" + comment;
        return text;
    };
    const auto passText = [&](const char* id) {
        std::string text = readTemplateRml(context, id);
        const auto marker = text.find("{0}");
        if (marker != std::string::npos) text.replace(marker, 3, state.messageArg);
        return text;
    };
    switch (state.msg) {
        case GameMessage::none:
        case GameMessage::paused:
            clearMessage();
            break;
        case GameMessage::white_pass:
            showMessage(passText("templateWhitePasses"));
            break;
        case GameMessage::black_pass:
            showMessage(passText("templateBlackPasses"));
            break;
        case GameMessage::white_resigns:
            showMessage(readTemplateRml(context, "templateWhiteResigns"));
            break;
        case GameMessage::black_resigns:
            showMessage(readTemplateRml(context, "templateBlackResigns"));
            break;
        case GameMessage::black_resigned:
            showMessage(withComment(readTemplateRml(context, "templateResignWhiteWon")));
            break;
        case GameMessage::white_resigned:
            showMessage(withComment(readTemplateRml(context, "templateResignBlackWon")));
            break;
        case GameMessage::white_won:
        case GameMessage::black_won: {
            refreshPrisoners();
            const bool white = state.winner == Color::White;
            if (state.score == 0.0f) {
                // A record that names the winner without a figure ("B+").
                showMessage(withComment(white ? getTemplateText("tplWhiteWins", "White wins")
                                              : getTemplateText("tplBlackWins", "Black wins")));
            } else {
                const std::string format =
                    readTemplateRml(context, white ? "templateWhiteWon" : "templateBlackWon");
                showMessage(
                    withComment(formatChecked(format, "", "f", std::fabs(static_cast<double>(state.score)))));
            }
            shownGame.endReason = state.endReason;
            break;
        }
        case GameMessage::black_won_on_time:
        case GameMessage::white_won_on_time:
        case GameMessage::black_won_by_forfeit:
        case GameMessage::white_won_by_forfeit:
        case GameMessage::void_game: {
            const UncountedResultText& text = uncountedResultText(state.msg);
            showMessage(withComment(getTemplateText(text.templateId, text.fallback)));
            shownGame.endReason = state.endReason;
            break;
        }
        case GameMessage::draw:
            refreshPrisoners();
            showMessage(withComment(getTemplateText("tplDraw", "Draw")));
            shownGame.endReason = state.endReason;
            break;
        case GameMessage::calculating_score:
            showMessage(readTemplateRml(context, "templateCalculatingScore"));
            break;
        case GameMessage::scoring_failed:
            // The game keeps no status text of its own: the message's argument
            // stands in for it.
            showMessage(formatChecked(getTemplateText("tplScoringFailed", "Scoring failed: %s"),
                                      "Scoring failed: %s", "s", state.messageArg.c_str()));
            break;
        case GameMessage::unplayable_move:
            showMessage(formatChecked(
                getTemplateText("tplUnplayableMove",
                                "Move %s cannot be played: the board shows the position before it."),
                "Move %s cannot be played: the board shows the position before it.", "s",
                state.messageArg.c_str()));
            break;
        case GameMessage::held_move_not_played:
            if (state.messageName.empty())
                showMessage(formatChecked(
                    getTemplateText("tplHeldMoveNoReferee",
                                    "Move %s was not played: no engine is set up to referee it"),
                    "Move %s was not played: no engine is set up to referee it", "s",
                    state.messageArg.c_str()));
            else
                showMessage(formatChecked(
                    getTemplateText("tplHeldMoveNotPlayed",
                                    "Move %s was not played: %s, which referees, did not start"),
                    "Move %s was not played: %s, which referees, did not start", "ss",
                    state.messageArg.c_str(), state.messageName.c_str()));
            break;
        case GameMessage::handicap_not_placed:
            showMessage(formatChecked(
                getTemplateText("tplHandicapNotPlaced",
                                "No engine has started to place the %s handicap stones: the game is even"),
                "No engine has started to place the %s handicap stones: the game is even", "s",
                state.messageArg.c_str()));
            break;
        case GameMessage::tsumego_solved:
            showMessage(readTemplateRml(context, "tplTsumegoSolved"));
            if (messageChanged) view.playSound("correct", 1.0);
            break;
        case GameMessage::tsumego_wrong:
            showMessage(readTemplateRml(context, "tplTsumegoWrong"));
            if (messageChanged) view.playSound("error", 0.5);
            break;
    }
}

}  // namespace kivra
