// The input half of KivraControl: keys, mouse buttons and pointer moves on
// the board element, and the board click with its stone in hand.
//
// Playing takes two clicks where a human is to move: the first takes a stone
// from the bowl (the view draws it under the pointer), the second puts it
// down on a point; a stone the rules refuse stays in hand. While reviewing, a
// click with a stone in hand follows the variation already at that point or
// starts a new one. Where no local human is to move, a click plays at once.
//
// Also here: the idle test of scenario waits and the refresh of the view
// after the game was replaced, both read and written on the main thread.
#include "app/recorder/SessionRecorder.h"
#include "config/Configuration.h"
#include "docui/Input.h"
#include "engine/GameController.h"
#include "engine/Player.h"
#include "game/KivraModel.h"
#include "ui/ElementGame.h"
#include "ui/KivraControl.h"
#include "ui/TextHelpers.h"
#include "view/KivraView.h"
#include "view/ViewEnums.h"

#include <spdlog/spdlog.h>

#include <string>

namespace kivra {

namespace {

constexpr int kSpace = docui::Input::KI_SPACE;
constexpr int kKeyA = docui::Input::KI_A;
constexpr int kKeyD = docui::Input::KI_D;
constexpr int kKeyS = docui::Input::KI_S;
constexpr int kKeypadEnter = docui::Input::KI_NUMPADENTER;
constexpr int kBackspace = docui::Input::KI_BACK;
constexpr int kReturn = docui::Input::KI_RETURN;
constexpr int kEscape = docui::Input::KI_ESCAPE;
constexpr int kLeft = docui::Input::KI_LEFT;
constexpr int kRight = docui::Input::KI_RIGHT;


// Steps such as "increase gamma" repeat with the key held down; every other
// command runs once, when the key is let go.
bool repeatsWithKey(const std::string& command) {
    return command.rfind("increase", 0) == 0 || command.rfind("decrease", 0) == 0;
}

// The engine the handicap stones wait for: one still starting, else the coach.
std::string handicapReferee(const GameController& controller) {
    std::string referee = controller.players().describeLoadingEngines();
    if (referee.empty())
        if (const auto coach = controller.players().coach()) referee = coach->name();
    return referee;
}

std::string seatName(Color colour) {
    return colour == Color::Black ? " (Black)" : " (White)";
}

// Why an action held back by the available actions was turned down, in the
// words a bug report shows beside it; `otherwise` when nothing of the
// moment holds it back.
std::string refusalReason(const ActionInputs& in, const GameController& controller, Color toMove,
                          const std::string& otherwise) {
    if (!in.ready) return "the board was not ready";
    if (in.handicapWaits) return "the handicap stones waited for " + handicapReferee(controller);
    if (in.engineVsEngine) return "two engines were playing each other";
    const auto seated = controller.players().playerForColor(toMove);
    if (in.engineThinking) {
        const auto waiting = controller.waitingPlayerRef();
        if (!waiting) return "an engine was thinking";
        // The kibitz engine may be the one asked, for neither seat.
        return waiting->name() + (waiting == seated ? seatName(toMove) : std::string()) + " was thinking";
    }
    if (in.localMovePending) return "the move before it was still on its way";
    if (in.engineTurnAhead || in.engineToMove)
        return (seated ? seated->name() : std::string("an engine")) + seatName(toMove) + " was to move";
    if (in.phase == GamePhase::finished) return "the game was over";
    return otherwise;
}

}  // namespace

// ---------------------------------------------------------------------------
// The stone in hand
// ---------------------------------------------------------------------------

void KivraControl::pickUpStone() {
    if (!controller) return;
    controller->takeStoneFromBowl();
    if (view) view->markRepaint(RepaintFlags::Stones);
}

void KivraControl::startPlay() {
    if (controller) controller->startPlaying();
}

void KivraControl::refuseForNow(const ActionInputs& in, const std::string& otherwise) {
    if (!controller) return;
    const Color toMove = model ? model->snapshot()->colorToMove : Color::Black;
    const std::string reason = refusalReason(in, *controller, toMove, otherwise);
    spdlog::debug("refused: {}", reason);
    SessionRecorder::instance().refuseCommand(reason);
    if (in.ready && in.handicapWaits)
        showTemplate("tplHandicapAwaitsReferee",
                     "%s is starting: it places the handicap stones before the first move",
                     escapeRml(handicapReferee(*controller)));
}

void KivraControl::playAsVariation(const Move& move) {
    if (!controller || !model) return;
    const bool tsumego = model->snapshot()->tsumego;
    // The move is queued before play starts: a game thread that sees play
    // start must find it, or it asks whoever was to move before the move
    // (an engine would then play at the cursor, and the move after it, in
    // the wrong colour).
    controller->requestNavigateToVariation(move, !tsumego);
    // Without a referee the move is turned down on the game thread, which
    // leaves the game in review: play starting after that would undo it.
    if (!tsumego && controller->refereeJoinedOrComing()) startPlay();
}

bool KivraControl::refuseWhileStepping() {
    if (!controller || !controller->isNavigationBusy()) return false;
    spdlog::debug("move at the end of the line refused: a step through the record is on its way");
    SessionRecorder::instance().refuseCommand("a step through the record was still on its way");
    return true;
}

void KivraControl::boardClick(const Vertex& vertex) {
    if (!model || !controller) return;
    const SnapshotPtr snapshot = model->snapshot();
    const GamePhase phase = model->getPhase();
    const ActionInputs inputs = actionInputs();
    const AvailableActions actions = computeAvailableActions(inputs);
    if (phase != GamePhase::finished && !actions.play) {
        if (actions.start) {
            spdlog::debug("board click with an engine to move: starting the game");
            executeCommandLine("start");
        } else {
            spdlog::debug("board click refused by availableActions()");
            refuseForNow(inputs, "no one at the board was to move");
        }
        return;
    }
    const bool holding = controller->holdsStone();
    const bool tsumego = snapshot->tsumego;

    // Reviewing inside a line: follow what is there, or branch off.
    if (snapshot->navigating && !snapshot->atEnd) {
        if (!holding) {
            pickUpStone();
            return;
        }
        for (const Move& existing : snapshot->variations) {
            if (existing.type != MoveType::NORMAL || !(existing.vertex == vertex)) continue;
            spdlog::debug("Clicked on existing variation at ({},{}) — following it", vertex.x, vertex.y);
            controller->returnStoneToBowl();
            controller->requestNavigateToVariation(existing, false);
            if (view) view->markRepaint(RepaintFlags::Redraw);
            return;
        }
        const Color toMove = snapshot->colorToMove;
        spdlog::debug("New variation during navigation (color={})", toMove == Color::Black ? "B" : "W");
        const Move move = Move::normal(vertex, toMove);
        if (controller->putStoneDown(move)) playAsVariation(move);
        return;
    }

    // A problem at the end of its line: after a wrong answer the user tries again.
    if (tsumego && snapshot->atEnd) {
        if (!snapshot->badMoveOnPath) return;
        if (!holding) {
            pickUpStone();
            return;
        }
        const Move move = Move::normal(vertex, snapshot->colorToMove);
        if (controller->putStoneDown(move)) playAsVariation(move);
        return;
    }

    if (phase == GamePhase::finished) {
        executeCommandLine("clear");
        return;
    }

    // Play at the end of the line. While the person's last move is still on
    // its way to the game thread their turn is taken: a click now would
    // replace that move rather than follow it.
    if (controller->hasPendingLocalMove()) {
        spdlog::debug("board click refused: the last move is still on its way");
        SessionRecorder::instance().refuseCommand("the move before it was still on its way");
        return;
    }
    if (controller->isHumanToMove() && !holding) {
        pickUpStone();
        return;
    }
    // The stone stays in hand for a click once the steps are taken.
    if (refuseWhileStepping()) return;
    const Move move = controller->makeMove(vertex);
    if (controller->putStoneDown(move)) {
        startPlay();
        spdlog::debug("engine.isRunning() = {}", controller->isRunning());
        controller->playLocalMove(move);
        if (view) view->markRepaint(RepaintFlags::Redraw);
    }
}

// ---------------------------------------------------------------------------
// Keys, buttons and the pointer
// ---------------------------------------------------------------------------

void KivraControl::keyPress(int key, int modifiers, bool down) {
    // A key means what it meant when it went down: people let go of Ctrl a
    // moment before the letter (so does a tool that types Ctrl+Z), and the
    // release then comes without it.
    if (down) {
        keyDownModifiers[key] = modifiers;
    } else if (const auto held = keyDownModifiers.find(key); held != keyDownModifiers.end()) {
        modifiers = held->second;
        keyDownModifiers.erase(held);
    }
    // A pending question is answered from the keyboard: Return or keypad
    // Enter yes, Escape no.
    if (!down && modifiers == 0 && game && game->promptPending()) {
        if (key == kReturn || key == kKeypadEnter) {
            game->answerPrompt(true);
            return;
        }
        if (key == kEscape) {
            game->answerPrompt(false);
            return;
        }
    }
    const SnapshotPtr snapshot = model ? model->snapshot() : nullptr;
    if (snapshot)
        spdlog::debug("keyPress: key={}, downNotUp={}, isNavigating={}, viewPos={}/{}", key, down,
                      snapshot->navigating, snapshot->viewPosition, snapshot->mainLineMoves);

    // Stepping through the record: Space and Right forward, Left and
    // Backspace back.
    if (!down && modifiers == 0 && snapshot && snapshot->navigating) {
        if (key == kSpace || key == kRight) {
            // Steps still queued (the game thread may be restarting or
            // syncing an engine first) leave the snapshot behind the keys:
            // this one joins them, and the queue finds where the line ends.
            const bool stepsQueued = controller && controller->isNavigationBusy();
            if (!snapshot->atEnd || stepsQueued) {
                executeCommandLine("navigate_forward");
                return;
            }
            if (snapshot->finished || key == kRight) return;
            if (snapshot->tsumego) {
                executeCommandLine("play once");
                return;
            }
            spdlog::debug("Navigation: at end of branch, Space falls through to kibitz");
        } else if (key == kLeft || key == kBackspace) {
            executeCommandLine("navigate_back");
            return;
        }
    }

    std::string command;
    if (globalConfig && key >= 0 && key <= 255)
        command = globalConfig->commandForKey(static_cast<std::uint8_t>(key), modifiers);
    spdlog::debug("keyPress: key={} mods={} mapped to cmd='{}'", key, modifiers, command);
    const bool repeats = repeatsWithKey(command);
    if (!command.empty() && down == repeats) {
        executeCommandLine(command);
        return;
    }
    // The camera keys drag from the pointer while held; a key bound to a
    // command that runs on release does neither, so no drag is left open.
    if (!view || (!command.empty() && !repeats)) return;
    if (down) {
        if (key == kKeyD) view->beginPan(lastPointerX, lastPointerY);
        if (key == kKeyA) view->beginRotate(lastPointerX, lastPointerY);
        if (key == kKeyS) view->beginZoom(lastPointerX, lastPointerY);
    } else {
        if (key == kKeyD) view->endPan();
        if (key == kKeyA) view->endRotate();
        if (key == kKeyS) view->endZoom();
    }
}

void KivraControl::pointerMoved(int x, int y) {
    lastPointerX = static_cast<float>(x);
    lastPointerY = static_cast<float>(y);
    if (!view) return;
    view->drag(lastPointerX, lastPointerY);
    view->hover(lastPointerX, lastPointerY);
}

void KivraControl::mouseEvent(int button, bool pressed, int x, int y) {
    lastPointerX = static_cast<float>(x);
    lastPointerY = static_cast<float>(y);
    if (view) view->drag(lastPointerX, lastPointerY);
    if (button == 0 && pressed && game && game->promptPending()) {
        game->answerPrompt(true);
        return;
    }
    if (!view) return;

    const Vertex point = view->windowToBoardPoint(lastPointerX, lastPointerY);
    spdlog::debug("COORD [{},{}]", point.offsetX, point.offsetY);
    if (model && model->isOnBoard(point)) {
        if (!acceptsUiEvents()) return;
        if (button == 0) {
            if (!pressed) return;
            // Recorded as the board point, so a replay does not depend on the camera.
            recordAsCommand("click", {std::to_string(point.x), std::to_string(point.y)},
                            [&] { boardClick(point); });
            return;
        }
    }

    bool cameraMoved = true;
    switch (button) {
        case 1:
            pressed ? view->beginRotate(lastPointerX, lastPointerY) : view->endRotate();
            break;
        case 2:
            pressed ? view->beginPan(lastPointerX, lastPointerY) : view->endPan();
            break;
        case 3:
        case 4:
            if (pressed)
                view->zoomBy(button == 3 ? -1.0f : 1.0f);
            else
                cameraMoved = false;
            break;
        default:
            cameraMoved = false;
            break;
    }
    if (cameraMoved) view->markRepaint(RepaintFlags::Redraw);
}

// ---------------------------------------------------------------------------
// Idle test and refresh after a game change
// ---------------------------------------------------------------------------

bool KivraControl::isIdle() const {
    if (!acceptsUiEvents() || !controller) return false;
    return !controller->isEngineThinking() && !controller->isNavigationBusy() &&
           !controller->hasQueuedNavigation() && !controller->actionPending() &&
           controller->syncStateNow() != SyncState::Syncing && !controller->hasPendingLocalMove() &&
           !controller->isScoringDue() && !controller->isEngineTurnAhead();
}

void KivraControl::refreshAfterGameChange() {
    if (view) {
        view->applyPendingBoardSize();
        const bool tsumego = model && model->snapshot()->tsumego;
        view->setTsumegoMode(tsumego);
        if (!tsumego) view->startIntroAnimation();
    }
    if (game) game->refreshPlayerDropdowns();
    if (view) {
        view->updateLastMoveOverlay();
        view->updateNavigationOverlay();
        view->markRepaint(RepaintFlags::Redraw);
    }
}

}  // namespace kivra
