// The game and file commands: play, navigation, game set-up, "save",
// "archive", "load_sgf", "load_tsumego", "prev_game" and "next_game".
#include "ui/KivraControl.h"

namespace kivra {

void KivraControl::addGameCommands(BuiltCommands& /*built*/) {}

}  // namespace kivra
