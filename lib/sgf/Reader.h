// Reading SGF text from memory.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sgf/Tree.h"

namespace sgf {

enum class Severity { Warning, Error };

struct Message {
    int line = 0;    // 1-based, in the text after conversion to UTF-8
    int column = 0;  // 1-based, in bytes
    Severity severity = Severity::Warning;
    std::string text;
};

struct ReadResult {
    // False only when not a single game tree could be read.
    bool valid = false;
    // Never null; empty when nothing could be read.
    std::shared_ptr<Document> document;
    // What the reader had to mend or leave out (at most a hundred, then a last note).
    std::vector<Message> messages;
    // The charset the bytes were read in ("UTF-8", "ISO-8859-1", the CA value ...).
    std::string charset;
};

// Reads a collection. The reader is lenient: text around the game trees, stray
// characters, missing ";" or ")", unescaped "]" inside comments and values that
// do not parse are mended or kept as raw text, with a message. Values are held as
// UTF-8, converted from the charset the first CA names (ISO-8859-1 without CA,
// unless the bytes are valid UTF-8). A property repeated inside one node becomes
// one property with all the values.
ReadResult readDocument(std::string_view content);

// Told now and then, while a read goes on, the offset in `content` before which
// the reader is done with the text: it reads those bytes again only to place a
// message. A caller whose text is a file mapping may give those pages back (a
// later look brings them back from the file), so that a large file and its tree
// are never both held whole. Not called when the text had to be converted to
// UTF-8 first (the reader then works on its own copy).
using ReadProgress = std::function<void(std::size_t done)>;
ReadResult readDocument(std::string_view content, const ReadProgress& progress);

// One game of a collection as a list of games shows it.
struct GameSummary {
    // The game with its root node and the root's first child only, each with
    // the properties readDocument gives it; never null.
    std::shared_ptr<Game> game;
    // Nodes of the main line (the root, then each first child) holding B or W.
    int mainLineMoves = 0;
};

struct SummaryResult {
    bool valid = false;
    std::vector<GameSummary> games;
    std::vector<Message> messages;
    std::string charset;
};

// Reads a collection as readDocument does (the same games, values, messages
// and charset) but keeps of each game only its summary: a list of a large
// collection's games costs the reading, not the trees.
SummaryResult readSummaries(std::string_view content);

}  // namespace sgf
