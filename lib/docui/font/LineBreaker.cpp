#include "docui/font/LineBreaker.h"

#include "docui/font/Utf8.h"

#include <limits>

namespace docui::font {

namespace {

constexpr int kTabColumns = 8;

bool isBlank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace

bool IsIdeographic(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FDF) ||  // CJK radicals
           (c >= 0x3000 && c <= 0x30FF) ||  // CJK punctuation, hiragana, katakana
           (c >= 0x3100 && c <= 0x31FF) ||  // bopomofo, kanbun, katakana extensions
           (c >= 0x3400 && c <= 0x4DBF) ||  // extension A
           (c >= 0x4E00 && c <= 0x9FFF) ||  // unified ideographs
           (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
           (c >= 0xFF00 && c <= 0xFF60) ||  // full-width forms
           (c >= 0x20000 && c <= 0x3FFFF);  // supplementary ideographic planes
}

LineBreaker::LineBreaker(Font& font, std::string_view text, style::WhiteSpace mode)
    : font_(font), mode_(mode) {
    const bool preserve = mode == style::WhiteSpace::Pre || mode == style::WhiteSpace::PreWrap;
    int column = 0;  // characters since the last line feed, for tab stops
    size_t pos = 0;
    auto push = [&](Item::Kind kind, std::string piece, size_t begin, size_t end) {
        float width = piece.empty() ? 0.0f : font_.GetStringWidth(piece);
        items_.push_back(Item{kind, std::move(piece), begin, end, width});
    };
    while (pos < text.size()) {
        size_t begin = pos;
        char32_t c = DecodeUtf8(text, pos);
        if (isBlank(c)) {
            if (!preserve) {
                while (pos < text.size() && isBlank(static_cast<unsigned char>(text[pos]))) ++pos;
                push(Item::Kind::Space, " ", begin, pos);
                continue;
            }
            if (c == '\n' || c == '\r') {
                if (c == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
                push(Item::Kind::Newline, "", begin, pos);
                column = 0;
                continue;
            }
            std::string blanks;
            size_t end = begin;
            for (size_t p = begin; p < text.size();) {
                char ch = text[p];
                if (ch == ' ' || ch == '\f') {
                    blanks += ' ';
                    ++column;
                } else if (ch == '\t') {
                    int spaces = kTabColumns - column % kTabColumns;
                    blanks.append(static_cast<size_t>(spaces), ' ');
                    column += spaces;
                } else {
                    break;
                }
                end = ++p;
            }
            pos = end;
            push(Item::Kind::Space, std::move(blanks), begin, end);
            continue;
        }
        // A word: up to the next blank; an ideograph is a word of its own.
        size_t end = pos;
        if (!IsIdeographic(c)) {
            while (end < text.size()) {
                size_t next = end;
                char32_t d = DecodeUtf8(text, next);
                if (isBlank(d) || IsIdeographic(d)) break;
                end = next;
                ++column;
            }
        }
        ++column;
        push(Item::Kind::Word, std::string(text.substr(begin, end - begin)), begin, end);
        pos = end;
    }
}

bool LineBreaker::Next(float available, bool line_empty, bool after_space, TextLine& out) {
    out = TextLine{};
    if (Done()) return false;
    const bool preserve = mode_ == style::WhiteSpace::Pre || mode_ == style::WhiteSpace::PreWrap;
    const bool wrap = mode_ == style::WhiteSpace::Normal || mode_ == style::WhiteSpace::PreWrap;
    const bool drop_leading = !preserve && (line_empty || after_space);
    out.source_begin = items_[cursor_].begin;

    float width = 0.0f;   // of the words placed and the blanks between them
    std::string pending;  // blanks after the last word placed
    float pending_width = 0.0f;
    bool placed = false;
    bool soft_break = false;
    size_t i = cursor_;
    for (; i < items_.size(); ++i) {
        const Item& item = items_[i];
        if (item.kind == Item::Kind::Newline) {
            out.forced_break = true;
            ++i;
            break;
        }
        if (item.kind == Item::Kind::Space) {
            if (drop_leading && !placed) continue;
            pending += item.text;
            pending_width += item.width;
            continue;
        }
        const bool fits = !wrap || width + pending_width + item.width <= available + 0.01f;
        if (!fits && !(line_empty && !placed)) {
            soft_break = true;
            break;
        }
        out.text += pending;
        width += pending_width;
        pending.clear();
        pending_width = 0.0f;
        out.text += item.text;
        width += item.width;
        placed = true;
    }
    cursor_ = i;
    out.source_end = i < items_.size() ? items_[i].begin : items_.back().end;
    // The first word does not fit after the content already on the line:
    // blanks before it end that line.
    if (!placed && soft_break) return false;
    // Blanks at a wrap point vanish; blanks at the end of the run or before a
    // line feed stay, measured apart, for what follows on the same line.
    if (!soft_break) out.text += pending;
    if (!placed && out.text.empty() && !out.forced_break) return false;

    size_t content = out.text.find_last_not_of(' ');
    std::string_view drawn =
        content == std::string::npos ? std::string_view() : std::string_view(out.text).substr(0, content + 1);
    out.width = font_.GetStringWidth(drawn);
    out.trailing_space = out.text.size() > drawn.size() ? font_.GetStringWidth(out.text) - out.width : 0.0f;
    return true;
}

std::vector<TextLine> BreakLines(Font& font, std::string_view text, float max_width, style::WhiteSpace mode) {
    std::vector<TextLine> lines;
    LineBreaker breaker(font, text, mode);
    const float available = max_width < 0 ? std::numeric_limits<float>::infinity() : max_width;
    TextLine line;
    while (!breaker.Done()) {
        if (!breaker.Next(available, true, false, line)) break;
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace docui::font
