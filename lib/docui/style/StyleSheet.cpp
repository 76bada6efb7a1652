/*
 * Turns sheet text into a flat list of rules, one per selector. Append first blanks the comments,
 * then lets SheetParser cut the text into preludes and bodies, which go to ParseSelector and
 * ParseDeclarationList. Blanking keeps the length and the line breaks, so the line count kept
 * along with the position still fits the source when a warning is reported. SheetParser hands out
 * views into the blanked copy, which therefore has to outlive it. Inline styles get the same
 * blanking but skip the splitting into rules.
 */
#include "docui/style/StyleSheet.h"

#include "docui/style/Diagnostics.h"
#include "docui/style/TextUtil.h"

#include <algorithm>

namespace docui::style {

namespace {

// The text with comments blanked out (line breaks kept, so line numbers stay
// right). An unclosed comment runs to the end and is reported.
std::string stripComments(std::string_view text, const std::string& source, int first_line) {
    std::string out(text);
    int line = first_line;
    QuoteScanner strings;
    for (size_t i = 0; i < out.size(); ++i) {
        char c = out[i];
        if (c == '\n') ++line;
        if (strings.Inside(c)) continue;
        if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            int comment_line = line;
            size_t end = out.find("*/", i + 2);
            size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (size_t k = i; k < stop; ++k) {
                if (out[k] == '\n')
                    ++line;
                else
                    out[k] = ' ';
            }
            if (end == std::string::npos)
                ReportAt(DiagnosticLevel::Warning, source, comment_line, "unclosed comment");
            // The loop's ++i then lands just after the comment, whose line breaks were counted
            // above.
            i = stop - 1;
        }
    }
    return out;
}

// Splits a selector list at commas outside brackets and quotes.
std::vector<std::string_view> splitSelectorList(std::string_view text) {
    std::vector<std::string_view> out;
    for (size_t start = 0;;) {
        // Without a further comma this gives text.size(), so the last part is pushed before
        // returning. "a, b" gives "a" and " b"; "a," gives "a" and an empty part, which still goes
        // to ParseSelector.
        size_t comma = FindOutside(text, start, ",", "[(", "])");
        out.push_back(text.substr(start, comma - start));
        if (comma == text.size()) return out;
        start = comma + 1;
    }
}

// Walks the text once, keeping line_ the line of pos_. Steps that may cross a line break go
// through advance or moveTo; elsewhere a bare ++pos_ passes only characters already known not to
// be one.
class SheetParser {
public:
    SheetParser(std::string_view text, const std::string& source, int first_line)
        : text_(text), source_(source), line_(first_line) {}

    // Finds the next rule; false at the end of the text.
    bool next(std::string_view& prelude, int& prelude_line, std::string_view& body, int& body_line) {
        while (true) {
            skipSpaces();
            if (pos_ >= text_.size()) return false;
            char c = text_[pos_];
            // A stray '}' is stepped over alone, so the rule behind it is still read.
            if (c == '}') {
                warn(line_, "unexpected '}'");
                ++pos_;
                continue;
            }
            if (c == '@') {
                skipAtRule();
                continue;
            }
            prelude_line = line_;
            size_t start = pos_;
            if (!scanTo('{')) {
                warn(prelude_line, "expected '{' after '" + std::string(Trim(text_.substr(start))) + "'");
                return false;
            }
            prelude = text_.substr(start, pos_ - start);
            ++pos_;  // '{'
            body_line = line_;
            size_t body_start = pos_;
            // An unclosed block still yields a rule, with the rest of the text as its body. pos_
            // is then at the end, so the following call returns false.
            if (!scanBlockEnd()) {
                warn(prelude_line, "unclosed '{'");
                body = text_.substr(body_start);
                return true;
            }
            body = text_.substr(body_start, pos_ - body_start);
            ++pos_;  // '}'
            return true;
        }
    }

private:
    void warn(int line, const std::string& text) { ReportAt(DiagnosticLevel::Warning, source_, line, text); }

    void advance() {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
    }

    void skipSpaces() {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) advance();
    }

    // Moves to `to`, counting the lines passed.
    void moveTo(size_t to) {
        // Counts the stretch from pos_ up to `to`, so `to` must not lie before pos_.
        line_ += static_cast<int>(std::count(text_.begin() + pos_, text_.begin() + to, '\n'));
        pos_ = to;
    }

    // Moves to the next `target` outside quotes; false at the end.
    bool scanTo(char target) {
        moveTo(FindOutside(text_, pos_, std::string_view(&target, 1)));
        return pos_ < text_.size();
    }

    // Moves to the '}' closing the block just opened, across nested blocks.
    bool scanBlockEnd() {
        // pos_ must already be past the opening '{'. FindOutside stops only at depth 0, so '}' can
        // be both stop and closer: in "b { } }" the '{' raises the depth to 1, the first '}'
        // lowers it to 0 and the second one stops the scan.
        moveTo(FindOutside(text_, pos_, "}", "{", "}"));
        return pos_ < text_.size();
    }

    // At-rules (@media, @import, @keyframes, ...) are not part of our sheets:
    // reported and skipped up to their ';' or across their block.
    void skipAtRule() {
        int line = line_;
        size_t start = pos_;
        ++pos_;
        while (pos_ < text_.size() && (IsAlnum(text_[pos_]) || text_[pos_] == '-')) ++pos_;
        warn(line, "unsupported at-rule '" + std::string(text_.substr(start, pos_ - start)) + "' ignored");
        // Whichever comes first decides the extent: "@import x;" ends at its ';', while "@media x
        // { a { } }" goes as a whole, inner rules included.
        moveTo(FindOutside(text_, pos_, ";{"));
        if (pos_ >= text_.size()) return;
        if (text_[pos_] == ';') {
            ++pos_;
            return;
        }
        advance();  // '{'
        if (scanBlockEnd()) ++pos_;
    }

    std::string_view text_;
    // Held by reference, so the caller's string has to outlive the parser.
    const std::string& source_;
    int line_;
    size_t pos_ = 0;
};

}  // namespace

void StyleSheet::Append(std::string_view text, const std::string& source, int first_line) {
    std::string clean = stripComments(text, source, first_line);
    auto shared_source = std::make_shared<const std::string>(source);
    SheetParser parser(clean, source, first_line);
    std::string_view prelude, body;
    int prelude_line = 0, body_line = 0;
    while (parser.next(prelude, prelude_line, body, body_line)) {
        std::vector<Selector> selectors;
        bool valid = true;
        for (auto part : splitSelectorList(prelude)) {
            std::string error;
            auto selector = ParseSelector(part, error);
            if (!selector) {
                ReportAt(DiagnosticLevel::Warning, source, prelude_line,
                         "invalid selector '" + std::string(Trim(part)) + "' (" + error + "); rule ignored");
                valid = false;
                break;
            }
            selectors.push_back(std::move(*selector));
        }
        // The declarations are parsed (and their faults reported) even when
        // the selector is refused, so one pass shows every fault.
        auto block = std::make_shared<const DeclarationBlock>(ParseDeclarationList(body, source, body_line));
        if (!valid || block->empty()) continue;
        // Taken once per kept rule, after the check above, so dropped rules leave no gaps. "h1, h2
        // { ... }" adds two entries with the same order.
        std::uint32_t order = next_order_++;
        for (auto& selector : selectors)
            rules_.push_back(StyleRule{std::move(selector), block, order, shared_source, prelude_line});
    }
}

void StyleSheet::Append(const StyleSheet& other) {
    // Shifts the other sheet's orders past those used here: with next_order_ at 3, orders 0 and 1
    // become 3 and 4, and next_order_ ends at 5.
    std::uint32_t base = next_order_;
    for (const auto& rule : other.rules_) {
        rules_.push_back(rule);
        rules_.back().order = base + rule.order;
    }
    next_order_ = base + other.next_order_;
}

bool StyleSheet::UsesPseudoClass(std::string_view name) const {
    for (const auto& rule : rules_)
        if (rule.selector.UsesPseudoClass(name)) return true;
    return false;
}

DeclarationBlock ParseInlineStyle(std::string_view text, const std::string& source, int line) {
    // A style attribute is one line of its document; comments are allowed.
    std::string clean = stripComments(text, source, line);
    return ParseDeclarationList(clean, source, line);
}

const StyleSheet& DefaultStyleSheet() {
    static const StyleSheet sheet = StyleSheet::Parse(R"(
body, div, p, h1, h2, h3, h4, h5, h6, ul, ol, li, form, pre, hr, section, header, footer, nav, table, tr {
    display: block;
}
head, title, style, link, script, template { display: none; }
body { font-size: 16px; }
h1 { font-size: 2em; font-weight: bold; }
h2 { font-size: 1.5em; font-weight: bold; }
h3 { font-size: 1.17em; font-weight: bold; }
h4, h5, h6 { font-weight: bold; }
b, strong { font-weight: bold; }
i, em { font-style: italic; }
pre { white-space: pre; font-family: monospace; }
button, select, input, img, progress { display: inline-block; }
hr { border-top-width: 1px; }
)",
                                                      "<default style>");
    return sheet;
}

}  // namespace docui::style
