#include "sgf/Tokenizer.h"

#include "sgf/Blanks.h"

namespace sgf::detail {

namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isStructural(char c) {
    return c == '(' || c == ')' || c == ';' || c == '[' || c == ']';
}

}  // namespace

bool Tokenizer::rootWithoutSemicolon(std::size_t at) {
    if (at < noNodeBefore_) return false;
    std::size_t k = at;
    if (k >= text_.size() || text_[k] < 'A' || text_[k] > 'Z') return false;
    while (k < text_.size() && isLetter(text_[k])) ++k;
    while (k < text_.size() && isBlank(text_[k])) ++k;
    if (k >= text_.size() || text_[k] != '[') return false;
    // A property follows the "(": a game tree when a node (";") comes before the
    // tree's first ")", so that text in parentheses is not taken for a game.
    while (k < text_.size()) {
        char c = text_[k];
        if (c == ';') return true;
        if (c == ')') break;
        if (c == '[') {
            ++k;
            while (k < text_.size() && text_[k] != ']') k += text_[k] == '\\' ? 2 : 1;
        }
        ++k;
    }
    // Nothing up to here holds a node: a later "(" in this stretch is no game either,
    // which keeps the search linear.
    noNodeBefore_ = k;
    return false;
}

bool Tokenizer::findGameStart() {
    while (pos_ < text_.size()) {
        std::size_t open = text_.find('(', pos_);
        if (open == std::string_view::npos) break;
        std::size_t k = open + 1;
        while (k < text_.size() && isBlank(text_[k])) ++k;
        if (k < text_.size() && (text_[k] == ';' || rootWithoutSemicolon(k))) {
            pos_ = open;
            return true;
        }
        pos_ = open + 1;
    }
    pos_ = text_.size();
    return false;
}

Token Tokenizer::next() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    Token t;
    t.offset = pos_;
    if (pos_ >= text_.size()) return t;
    char c = text_[pos_];
    switch (c) {
        case '(':
            ++pos_;
            t.kind = TokenKind::OpenParen;
            return t;
        case ')':
            ++pos_;
            t.kind = TokenKind::CloseParen;
            return t;
        case ';':
            ++pos_;
            t.kind = TokenKind::Semicolon;
            return t;
        case '[':
            t.kind = TokenKind::Value;
            return t;
        default:
            break;
    }
    std::size_t start = pos_;
    if (isLetter(c)) {
        while (pos_ < text_.size() && isLetter(text_[pos_])) ++pos_;
        t.kind = TokenKind::Identifier;
    } else {
        ++pos_;
        while (pos_ < text_.size() && !isBlank(text_[pos_]) && !isLetter(text_[pos_]) &&
               !isStructural(text_[pos_])) {
            ++pos_;
        }
        t.kind = TokenKind::Junk;
    }
    t.text = text_.substr(start, pos_ - start);
    return t;
}

bool Tokenizer::valueFollows() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    return pos_ < text_.size() && text_[pos_] == '[';
}

bool Tokenizer::looksLikeValueEnd(std::size_t after) const {
    std::size_t k = after;
    while (k < text_.size() && isBlank(text_[k])) ++k;
    if (k >= text_.size()) return true;
    char c = text_[k];
    if (c == '[' || c == ';' || c == '(' || c == ')') return true;
    if (!isLetter(c)) return false;
    while (k < text_.size() && isLetter(text_[k])) ++k;
    while (k < text_.size() && isBlank(text_[k])) ++k;
    return k >= text_.size() || text_[k] == '[';
}

bool Tokenizer::readValue(bool textual, std::string& buffer, ValueText& value) {
    value = ValueText{};
    ++pos_;  // the "["
    const bool lenient = textual && rescanBudget_ > 0;
    const char* data = text_.data();
    const std::size_t size = text_.size();

    // Most values hold no escape: their text is the input's own.
    const std::size_t start = pos_;
    std::size_t run = pos_;
    while (run < size && data[run] != ']' && data[run] != '\\') {
        if (data[run] == ':' && value.colon == std::string::npos) value.colon = run - start;
        ++run;
    }
    if (run < size && data[run] == ']' && (!lenient || looksLikeValueEnd(run + 1))) {
        value.begin = start;
        value.size = run - start;
        pos_ = run + 1;
        return true;
    }

    // Otherwise the text is built in the buffer, from the start of the value.
    value.buffered = true;
    value.begin = buffer.size();
    value.colon = std::string::npos;
    const std::size_t base = buffer.size();
    // The first "]" taken as text: when no later "]" ends the value, that one does.
    std::size_t rejectedAt = std::string::npos;
    std::size_t rejectedLength = 0;
    bool closed = false;
    while (pos_ < size) {
        // Copy the plain run up to the next character that needs a look.
        run = pos_;
        while (run < size && data[run] != ']' && data[run] != '\\' && data[run] != ':') ++run;
        buffer.append(data + pos_, run - pos_);
        pos_ = run;
        if (pos_ >= size) break;
        char c = data[pos_];
        if (c == ':') {
            if (value.colon == std::string::npos) value.colon = buffer.size() - base;
            buffer += ':';
            ++pos_;
        } else if (c == '\\') {
            ++pos_;
            if (pos_ >= size) break;
            char e = data[pos_++];
            if (e == '\n' || e == '\r') {
                // A soft line break: the escaped line break (one of \n, \r, \r\n, \n\r) vanishes.
                if (pos_ < size && (data[pos_] == '\n' || data[pos_] == '\r') && data[pos_] != e) ++pos_;
            } else {
                buffer += e;
            }
        } else {  // ']'
            ++pos_;
            if (!lenient || looksLikeValueEnd(pos_)) {
                closed = true;
                break;
            }
            if (rejectedAt == std::string::npos) {
                rejectedAt = pos_;
                rejectedLength = buffer.size() - base;
            }
            buffer += ']';
        }
    }
    if (!closed && rejectedAt != std::string::npos) {
        // Going back costs a second scan of the rest; the budget keeps the whole
        // read linear in the input however many values do this.
        rescanBudget_ -= static_cast<long long>(size - rejectedAt);
        pos_ = rejectedAt;
        buffer.resize(base + rejectedLength);
        if (value.colon != std::string::npos && value.colon >= rejectedLength) value.colon = std::string::npos;
        closed = true;
    }
    value.size = buffer.size() - base;
    return closed;
}

Location Tokenizer::location(std::size_t offset) {
    if (offset > text_.size()) offset = text_.size();
    if (offset < scanned_) {
        scanned_ = 0;
        lineStart_ = 0;
        line_ = 1;
    }
    for (std::size_t i = scanned_; i < offset; ++i) {
        char c = text_[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) {
            ++line_;
            lineStart_ = i + 1;
        }
    }
    scanned_ = offset;
    return Location{line_, static_cast<int>(offset - lineStart_ + 1)};
}

}  // namespace sgf::detail
