// The file chooser's commands: "load" and the "chooser_*" family.
#include "ui/KivraControl.h"

namespace kivra {

void KivraControl::addChooserCommands(BuiltCommands& /*built*/) {}

}  // namespace kivra
