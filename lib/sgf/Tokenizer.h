// Splits SGF text into tokens (internal to the library).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sgf::detail {

struct Location {
    int line = 1;
    int column = 1;
};

enum class TokenKind { OpenParen, CloseParen, Semicolon, Identifier, Value, Junk, End };

// Where a value's text is: in the input when the value holds no escape (the
// common case, which then costs no copy), else in the caller's buffer.
struct ValueText {
    std::size_t begin = 0;
    std::size_t size = 0;
    // Index in the text of the first unescaped ':' (npos when none).
    std::size_t colon = std::string_view::npos;
    bool buffered = false;
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::size_t offset = 0;
    // Identifier: its letters; Junk: the run of stray characters.
    std::string_view text;
};

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text)
        : text_(text), rescanBudget_(2 * static_cast<long long>(text.size()) + 65536) {}

    // Moves to the next "(" that opens a game tree, skipping whatever lies before
    // it: a "(" followed (after white space) by ";", or by a property when a ";"
    // comes before the next ")" (a root node written without its ";"). False when
    // there is none.
    bool findGameStart();

    // The next token after white space. A "[" gives a Value token whose text is read
    // by readValue, which must follow at once.
    Token next();
    // True when the next thing after white space is a "[".
    bool valueFollows();

    // Reads the value whose "[" the last Value token stands on, escapes and soft line
    // breaks removed: `out` tells where its text is (a text that had escapes is
    // appended to `buffer`). With `textual`, a "]" that is not followed by what may
    // come after a value is taken as part of the text (players' comments often hold
    // unescaped brackets). False when the input ends before the "]".
    bool readValue(bool textual, std::string& buffer, ValueText& out);
    std::string_view textOf(const ValueText& value, const std::string& buffer) const {
        return (value.buffered ? std::string_view(buffer) : text_).substr(value.begin, value.size);
    }

    std::size_t offset() const { return pos_; }
    // The offset itself, which follows the reading.
    const std::size_t* position() const { return &pos_; }
    // Line and column (1-based, the column in bytes) of an offset. Cheap for offsets
    // asked in increasing order.
    Location location(std::size_t offset);

private:
    bool looksLikeValueEnd(std::size_t after) const;
    bool rootWithoutSemicolon(std::size_t at);

    std::string_view text_;
    std::size_t pos_ = 0;
    long long rescanBudget_;
    // Where the last search for a root without ";" ended with no node found.
    std::size_t noNodeBefore_ = 0;
    // Cache of location(): the line and line start reached so far.
    std::size_t scanned_ = 0;
    std::size_t lineStart_ = 0;
    int line_ = 1;
};

}  // namespace sgf::detail
