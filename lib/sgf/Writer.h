// Writing SGF text into memory or to a stream.
#pragma once

#include <iosfwd>
#include <string>

#include "sgf/Tree.h"

namespace sgf {

// Writes every game as a game tree, in UTF-8. Properties keep their order and
// values their raw text, escaped once ("]", "\\", and ":" where a value could be
// read as composed). Nothing is added, except that a CA naming another charset is
// written as CA[UTF-8], since the text is UTF-8. A property without
// values is written with one empty value; properties without a name are left out.
std::string writeDocument(const Document& document);
std::string writeGame(const Game& game);
// The same text, sent to `out` as it is written: a large collection's text is never
// held whole in memory. False when the stream fails.
bool writeDocument(const Document& document, std::ostream& out);

}  // namespace sgf
