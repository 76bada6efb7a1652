// KivraControl::stateJson: the state snapshot, one flat JSON object that
// scenario expectations and bug reports name by key. Its keys, types and value
// words are a record format: scripts written against one build must keep
// working against the next, so keys are only ever added.
//
// Built from scratch on every call, on the main thread. The model's live
// board and game state are read once under the model mutex (the game thread
// changes them under it); everything else comes from its owner's own lock or
// an atomic read.
#include "ui/StateJson.h"
#include "app/log/MessageLog.h"
#include "config/Color.h"
#include "engine/AnalysisController.h"
#include "engine/GameController.h"
#include "engine/Player.h"
#include "game/KivraModel.h"
#include "ui/ElementGame.h"
#include "ui/EventHandlerFileChooser.h"
#include "ui/EventRouting.h"
#include "ui/KivraControl.h"
#include "ui/TextHelpers.h"
#include "view/KivraView.h"
#include "view/ViewEnums.h"

#include <cmath>
#include <optional>

namespace kivra {

namespace {

using json = nlohmann::json;

// The switch has no default case, so a compiler can point out an enumerator added without a word.
// The return after it covers values outside the enumeration.
const char* syncStateWord(SyncState state) {
    switch (state) {
        case SyncState::NotSynced:
            return "unsynced";
        case SyncState::Syncing:
            return "syncing";
        case SyncState::Synced:
            return "synced";
    }
    return "unknown";
}

const char* loopStateWord(LoopState state) {
    switch (state) {
        case LoopState::Idle:
            return "stopped";
        case LoopState::Running:
            return "running";
        case LoopState::StopRequested:
            return "stopping";
    }
    return "unknown";
}

}  // namespace

// Mixes the points row by row into h, modulo 2^32, with black as 2, white as 1 and anything else
// as 0. The scan order is part of the result. 435 is odd, so each step can be reversed, and two
// boards of the same size that differ at a single point get different values. A size of 0 gives
// the start value itself.
uint32_t boardFingerprint(const Board& board, int size) {
    uint32_t h = 0x739D0383u;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Color c = board.colorAt(x, y);
            const uint32_t v = c == Color::Black ? 2u : c == Color::White ? 1u : 0u;
            h = (h ^ v) * 435u;
        }
    }
    return h;
}

// Counts owned points whether or not a stone stands on them. If black owns 10 points and white
// stones stand on 2 of these, black is 10 and deadStones 2, so the dead stones are already within
// the territory count. While the board does not show territory, the counts are returned untouched.
TerritoryCounts countTerritory(const Board& board, int size) {
    TerritoryCounts counts;
    if (!board.showTerritory) return counts;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Color owner = board.pointAt(x, y).territory;
            if (owner == Color::Empty) continue;
            ++(owner == Color::Black ? counts.black : counts.white);
            const Color stone = board.colorAt(x, y);
            if (stone != Color::Empty && stone != owner) ++counts.deadStones;
        }
    }
    return counts;
}

// Writes the same keys with or without a chooser, so a script can name them at any time. Null
// gives false, empty strings and zero counts; the game is then -1, since 0 is a possible index.
void addChooserState(json& state, const ChooserState* chooser) {
    state["chooser_active"] = chooser != nullptr && chooser->active;
    state["chooser_path"] = chooser != nullptr ? chooser->path : std::string();
    state["chooser_file_count"] = chooser != nullptr ? chooser->fileCount : 0;
    state["chooser_game_count"] = chooser != nullptr ? chooser->gameCount : 0;
    state["chooser_file"] = chooser != nullptr ? chooser->file : std::string();
    state["chooser_game"] = chooser != nullptr ? chooser->game : -1;
    state["chooser_tsumego"] = chooser != nullptr && chooser->tsumego;
}

// registered tells an absent chooser from a closed one: a closed chooser still reports its path,
// counts and selection, with active false. When the handler named "open" is of another type the
// cast gives null and the default state is returned.
ChooserState KivraControl::chooserState() const {
    const auto* chooser = dynamic_cast<const EventHandlerFileChooser*>(EventManager::GetEventHandler("open"));
    if (chooser == nullptr) return {};
    ChooserState state;
    state.registered = true;
    state.active = chooser->isOpen();
    state.path = chooser->currentPath();
    state.fileCount = chooser->fileCount();
    state.gameCount = chooser->gameCount();
    state.file = chooser->selectedFileName();
    state.game = chooser->selectedGameIndex();
    state.tsumego = chooser->isTsumegoChecked();
    return state;
}

// Collects the values into locals first and writes the keys afterwards, so that the model mutex is
// held only for the copying. Without a model the object stays empty, and none of the keys exist.
json KivraControl::stateJson() const {
    json s = json::object();
    if (model == nullptr) return s;

    // 1. One snapshot for every "snapshot" value.
    const SnapshotPtr snapshot = model->snapshot();
    // Takes the place of a null snapshot, so the code below can read snap without further tests.
    // Both it and the snapshot pointer must outlive the reference, hence the named locals.
    const GameSnapshot empty;
    const GameSnapshot& snap = snapshot ? *snapshot : empty;

    // The live board and game state, copied once under the model mutex.
    GameState gameState;
    int blackStones = 0, whiteStones = 0, capturedBlack = 0, capturedWhite = 0;
    bool showTerritory = false;
    TerritoryCounts territory;
    // The start value of boardFingerprint(), so that having no board gives the same hash as a
    // board of size 0.
    uint32_t hash = 0x739D0383u;
    Vertex cursor = model->pointerVertex();
    // Before the first game has a record the snapshot has no size; the board
    // on screen still has one, and a bug report's "new_game" needs it.
    int boardSize = snap.boardSize;
    // Only plain values and a copy of the state leave the callback; keeping a reference to the
    // board would mean reading it outside the mutex.
    model->inspect([&](const Board& board, const GameState& state, const BoardMetrics&) {
        gameState = state;
        blackStones = board.countStones(Color::Black);
        whiteStones = board.countStones(Color::White);
        capturedBlack = board.capturedCount(Color::Black);
        capturedWhite = board.capturedCount(Color::White);
        showTerritory = board.showTerritory;
        // The fallback must come before the two calls below, which scan as many rows and columns
        // as boardSize says.
        if (boardSize <= 0) boardSize = board.size();
        if (boardSize > 0) {
            hash = boardFingerprint(board, boardSize);
            territory = countTerritory(board, boardSize);
        }
    });

    // 2. Game record and position.
    s["move_count"] = snap.moveCount;
    s["view_position"] = snap.viewPosition;
    s["main_line_moves"] = snap.mainLineMoves;
    s["navigating"] = snap.navigating;
    s["at_end"] = snap.atEnd;
    s["variations"] = snap.variationCount;
    s["has_result"] = snap.hasResult;
    s["result"] = gameMessageName(snap.result);
    s["board_size"] = boardSize;
    // Anything but black is written as "W", so this key has no third word.
    s["color_to_move"] = gameState.turn == Color::Black ? "B" : "W";
    s["komi"] = static_cast<double>(gameState.komi);
    s["handicap"] = gameState.handicap;
    s["black_stones"] = blackStones;
    s["white_stones"] = whiteStones;
    s["captured_black"] = capturedBlack;
    s["captured_white"] = capturedWhite;
    // The view's status is taken once and serves all the keys drawn from it. The empty optional
    // stands for having no view.
    const std::optional<KivraView::Status> shown =
        view != nullptr ? std::optional<KivraView::Status>(view->status()) : std::nullopt;
    // These two report what the view says it has drawn; captured_black and captured_white above
    // come from the board itself.
    s["prisoners_drawn_black"] = shown ? shown->drawn.capturedBlack : 0;
    s["prisoners_drawn_white"] = shown ? shown->drawn.capturedWhite : 0;

    // 3. Game control.
    if (controller != nullptr) {
        s["mode"] = controller->mode() == GameMode::Analysis ? "analysis" : "match";
        s["ai_vs_ai"] = controller->aiVsAi();
        s["running"] = controller->isRunning();
        s["thinking"] = controller->isEngineThinking();
        s["pending_nav"] = controller->isNavigationBusy();
        s["queued_nav"] = controller->hasQueuedNavigation();
        s["deferred_task"] = controller->actionPending();
        s["engine_sync"] = syncStateWord(controller->syncStateNow());
        s["loop_state"] = loopStateWord(controller->loopStateNow());
    } else {
        // Without a controller the same keys are written with the values of a game at rest. The
        // "unknown" of the last two is also the word their helper functions fall back to.
        s["mode"] = "match";
        s["ai_vs_ai"] = false;
        s["running"] = false;
        s["thinking"] = false;
        s["pending_nav"] = false;
        s["queued_nav"] = false;
        s["deferred_task"] = false;
        s["engine_sync"] = "unknown";
        s["loop_state"] = "unknown";
    }
    s["phase"] = gamePhaseName(model->getPhase());
    // The key has the opposite sense of the call: it is true while UI events are not accepted.
    s["syncing_ui"] = !acceptsUiEvents();
    s["prompt_active"] = game != nullptr && game->promptPending();
    s["camera_animating"] = shown && shown->animating;

    // 4. Message log, status line and view counters.
    MessageLog& log = MessageLog::instance();
    s["log_count"] = static_cast<int>(log.size());
    s["log_unseen"] = static_cast<int>(log.unseenCount.load());
    s["log_open"] = game != nullptr && game->logPanelOpen;
    // Read once, so both comparisons see the same level even if a message arrives in between. 0
    // gives "none", 2 gives "error" and any other value "warning".
    const int highest = log.highestLevel.load();
    s["log_badge"] = highest == 0 ? "none" : highest == 2 ? "error" : "warning";
    s["engine_loading"] =
        controller != nullptr ? controller->players().describeLoadingEngines() : std::string();
    s["status_text"] = game != nullptr ? game->statusText : std::string();

    // 5. The view, the model flags, the available actions.
    if (shown) {
        const KivraView::AnaglyphSettings& anaglyph = shown->anaglyph;
        const KivraView::OverlaySettings& overlays = shown->overlays;
        s["wait_clock_shown"] = overlays.waitClock;
        s["wait_indicator"] = shown->waitActivity == 1   ? "thinking"
                              : shown->waitActivity == 2 ? "syncing"
                                                         : "none";
        s["wait_text"] = shown->waitClockText;
        s["sounds_played"] = static_cast<double>(shown->soundsPlayed);
        s["overlay_glyphs"] = shown->glyphCount;
        s["stereo"] = shown->stereo;
        s["stereo_base"] = static_cast<double>(shown->stereoBase);
        s["stereo_near"] = static_cast<double>(shown->stereoNear);
        s["stereo_deviation"] = static_cast<double>(shown->stereoDeviation);
        s["anaglyph"] = anaglyphModeName(anaglyph.mode);
        s["anaglyph_strength"] = static_cast<double>(anaglyph.strength);
        s["anaglyph_leak_r"] = static_cast<double>(anaglyph.leak[0]);
        s["anaglyph_leak_g"] = static_cast<double>(anaglyph.leak[1]);
        s["anaglyph_leak_b"] = static_cast<double>(anaglyph.leak[2]);
        s["anaglyph_balance_l"] = static_cast<double>(anaglyph.balance[0]);
        s["anaglyph_balance_r"] = static_cast<double>(anaglyph.balance[1]);
        s["glasses"] = anaglyph.glasses == Glasses::redBlue ? "red-blue" : "red-cyan";
        s["anaglyph_green"] = static_cast<double>(anaglyph.green);
        s["pointer_mark"] = static_cast<double>(shown->pointerMark);
        s["pointer_mode"] = pointerModeName(shown->pointerMode);
        s["eval_moves_shown"] = overlays.evaluationMoves;
        s["eval_board_text"] = shown->readoutText;
        s["eval_readout_shown"] = overlays.evaluationReadout;
        s["eval_align"] = evaluationAlignName(overlays.evaluationAlign);
        s["coordinates_shown"] = overlays.coordinates;
        s["last_move_shown"] = overlays.lastMove;
        s["next_move_shown"] = overlays.nextMove;
        s["coord_color"] = formatColor(overlays.coordinateColor);
        s["coord_offset"] = static_cast<double>(overlays.coordinateOffset);
        s["eval_color"] = formatColor(overlays.evaluationColor);
        s["eval_labels"] = static_cast<int>(shown->evaluationLabels);
        s["eval_tints"] = static_cast<int>(shown->evaluationTints);
        s["eval_pass"] = shown->passText;
    }
    s["cursor_col"] = cursor.x;
    s["cursor_row"] = cursor.y;
    s["tsumego"] = snap.tsumego;
    s["holds_stone"] = gameState.holdsStone;
    s["show_territory"] = showTerritory;
    s["territory_black"] = territory.black;
    s["territory_white"] = territory.white;
    s["dead_stones"] = territory.deadStones;
    s["score"] = static_cast<double>(gameState.score);
    s["unsaved_changes"] = model->gameRecord().unsaved();
    s["msg"] = gameMessageName(gameState.msg);
    s["comment"] = snap.comment;
    s["markup_count"] = static_cast<uint64_t>(snap.markup.size());

    // Asked once for all the can_ keys, so they describe one and the same moment.
    const AvailableActions actions = availableActions();
    s["can_start"] = actions.start;
    s["can_pass"] = actions.pass;
    s["can_play"] = actions.play;
    s["can_resign"] = actions.resign;
    s["can_undo"] = actions.undo;
    s["can_kibitz"] = actions.kibitz;
    s["can_navigate"] = actions.navigate;
    s["can_territory"] = actions.territory;
    s["can_clear"] = actions.clear;
    s["can_save"] = actions.save;
    s["can_evaluation"] = actions.evaluation;

    // 6. Evaluation: one report for every key.
    const AnalysisController* analysis = game != nullptr ? &game->analysis : nullptr;
    s["eval_enabled"] = analysis != nullptr && analysis->enabled();
    s["eval_state"] = analysis != nullptr ? analysisStateName(analysis->state()) : "disabled";
    // Held in a local, so that a newer report arriving during the call cannot mix its values with
    // these.
    const AnalysisReportPtr report = analysis != nullptr ? analysis->latestReport() : nullptr;
    if (report) {
        // A whole percentage, rounded to the nearest: a winrate of 0.537 is written as 54.
        s["eval_winrate"] = static_cast<int>(std::lround(report->winrate * 100.0));
        // A report without a score lead writes 0.0, the same as an even game; eval_has_score tells
        // the two apart.
        s["eval_score"] = report->hasScoreLead ? report->scoreLead : 0.0;
        s["eval_has_score"] = report->hasScoreLead;
        s["eval_moves"] = static_cast<int>(report->candidates.size());
        // Compared with the snapshot taken at the top, so stale means that the report belongs to
        // another position than the one the other keys describe.
        s["eval_stale"] = report->positionId != snap.id;
    } else {
        // -1 cannot be mistaken for a result, whereas 0 would read as a lost position. With no
        // report at all, stale is true.
        s["eval_winrate"] = -1;
        s["eval_has_score"] = false;
        s["eval_moves"] = 0;
        s["eval_stale"] = true;
    }

    // 7. The file chooser, when the handler named "open" is one.
    const ChooserState chooser = chooserState();
    // An unregistered chooser is passed as null, which leaves the substitute values to
    // addChooserState().
    addChooserState(s, chooser.registered ? &chooser : nullptr);

    // 8. Players and the board.
    s["sgf_file"] = snap.sgfFile;
    s["game_index"] = snap.gameIndex;
    std::string names[2];
    if (controller != nullptr) {
        const auto players = controller->getPlayers();
        for (int seat = 0; seat < 2; ++seat) {
            const std::size_t index = controller->activePlayerIndex(seat);
            // An index beyond the list or a null entry leaves the seat's name empty. Seat 0 is
            // black and seat 1 white, as the two keys below read them.
            if (index < players.size() && players[index]) names[seat] = players[index]->name();
        }
    }
    s["black_player"] = names[0];
    s["white_player"] = names[1];
    s["board_hash"] = hash;
    return s;
}

}  // namespace kivra
