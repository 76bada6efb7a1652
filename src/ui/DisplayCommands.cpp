// The display and view commands: overlay toggles, named choices, numbers
// and colours, the camera and shader tones, stereo and pointer settings.
#include "ui/KivraControl.h"

namespace kivra {

void KivraControl::addDisplayCommands(BuiltCommands& /*built*/) {}

}  // namespace kivra
