// The computed style of an element as "property: value" lines (the
// debugger's inspector shows them).
#pragma once

#include "docui/look/LookState.h"

namespace docui::look {

// Lines for the properties whose values differ from the initial ones, and
// the used box edges.
void DescribeStyle(const ElementState& state, StringList& lines);

}  // namespace docui::look
