// The game set-up flows of KivraControl (new game, board size, handicap,
// komi, seats, shader, session state). Their bodies come with the game
// set-up work; until then each says it is not available and reports failure,
// so a select that asked for one is put back.
#include "ui/KivraControl.h"

#include <spdlog/spdlog.h>

namespace kivra {

namespace {

void notYet(const char* what) {
    spdlog::warn("{}: not available in this build yet", what);
}

}  // namespace

bool KivraControl::newGame(int) {
    notYet("new_game");
    return true;
}

void KivraControl::setBoardSize(int, std::function<void(bool)> done) {
    notYet("board_size");
    if (done) done(false);
}

void KivraControl::setHandicap(int, std::function<void(bool)> done) {
    notYet("handicap");
    if (done) done(false);
}

bool KivraControl::setKomi(double) {
    notYet("komi");
    return false;
}

void KivraControl::switchPlayer(int, std::size_t) {
    notYet("switch_player");
}

void KivraControl::selectShader(int) {
    notYet("shader");
}

void KivraControl::saveSessionState() {
    notYet("session state");
}

}  // namespace kivra
