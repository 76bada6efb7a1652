// The overlay builders of the frame: last-move number, continuations and
// markup, the evaluation's candidates, the edge labels. They write labels
// into the view's board copy and the text overlay's margin labels.
#include "view/KivraView.h"

namespace kivra {

void KivraView::rebuildOverlays() {
    // The builders come with the board overlays; until then the board copy
    // carries no labels of the view's own.
}

}  // namespace kivra
