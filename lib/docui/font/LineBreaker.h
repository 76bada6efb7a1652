// Line breaking of text under the white-space rules (normal, nowrap, pre,
// pre-wrap): blanks collapse or stay, lines wrap at blanks and between
// ideographs, preserved line feeds force breaks, tabs expand to the next
// multiple of eight columns. A word longer than a line overflows on a line of
// its own.
#pragma once

#include "docui/font/FontEngine.h"
#include "docui/style/StyleTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace docui::font {

struct TextLine {
    std::string text;             // what to draw: blanks collapsed, tabs expanded, no line feeds
    float width = 0.0f;           // width of `text` without its trailing blanks
    float trailing_space = 0.0f;  // width of the blanks ending `text`: they vanish at the end of a line
                                  // and count when more content follows on the same line
    size_t source_begin = 0;      // the bytes of the source text the line consumed
    size_t source_end = 0;
    bool forced_break = false;  // ends at a preserved line feed
};

// Breaks one text run piece by piece, for inline layout where a line holds
// the runs of several elements.
class LineBreaker {
public:
    LineBreaker(Font& font, std::string_view text, style::WhiteSpace mode);

    // The next piece of the run for a line with `available` pixels left.
    // `line_empty`: the line holds nothing yet, so at least one word is taken
    // even when it is too wide. `after_space`: the content before it on the
    // line ends with a collapsible blank, so a leading blank here is dropped.
    // False when nothing was placed: the run is done, or its next word does
    // not fit on a line that already holds content (start a new line and ask
    // again).
    bool Next(float available, bool line_empty, bool after_space, TextLine& out);
    bool Done() const { return cursor_ >= items_.size(); }
    // Starts the run again from its first piece (a new layout of the same
    // text reuses the measured words).
    void Reset() { cursor_ = 0; }

private:
    struct Item {
        enum class Kind { Word, Space, Newline } kind;
        std::string text;
        size_t begin, end;  // source bytes
        float width;
    };

    Font& font_;
    style::WhiteSpace mode_;
    std::vector<Item> items_;
    size_t cursor_ = 0;
};

// The whole text broken into lines at most `max_width` wide (a negative width
// never wraps).
std::vector<TextLine> BreakLines(Font& font, std::string_view text, float max_width, style::WhiteSpace mode);

// Whether a line may break before and after the character without a blank
// (ideographs, kana, full-width forms).
bool IsIdeographic(char32_t code_point);

}  // namespace docui::font
