// Computed styles of a document's elements: the document's sheet, and the
// walk that restyles what changed and tells layout and drawing what to redo.
#pragma once

#include "docui/look/Services.h"

namespace docui::look {

// Reads the document's sheets (the default sheet, linked files, <style>
// blocks) into its state.
void PrepareStyleSheet(ElementDocument& document, DocumentState& state);

struct StyleResult {
    bool layout = false;     // some box must be laid out again
    bool placement = false;  // some box moved without a new layout (scrolling)
};

// Brings the computed styles of the dirty parts of `document` up to date
// (every element when `force`); creates the look's state of new elements.
// `fonts_changed` makes every text be measured again.
StyleResult UpdateStyles(Services& services, ElementDocument& document, const style::ResolveContext& context,
                         bool force, bool fonts_changed);

// The look's kind of an element (from its tag and type).
Kind KindOf(const Element& element);

}  // namespace docui::look
