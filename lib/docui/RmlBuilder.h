// Builds element trees from markup with pugixml: whole documents from files
// and fragments for SetInnerRML. Our documents are strict XML; a document that
// cannot be parsed is refused with its file, line and column in the log.
#pragma once

#include "docui/Types.h"

namespace docui {

class RmlBuilder {
public:
    // Fills `document` from the text of an .rml file: <rml> holding an
    // optional <head> (title, linked and inline style sheets) and one <body>.
    static bool BuildDocument(ElementDocument& document, const String& text, const String& source_url);
    // Appends the elements of `rml` to `parent`; false (logged) when the
    // markup cannot be parsed, in which case nothing is appended.
    static bool BuildFragment(Element& parent, const String& rml);
    // Records `rml` as the exact inner RML the element reads back.
    static void SetSourceRML(Element& element, String rml);
};

}  // namespace docui
