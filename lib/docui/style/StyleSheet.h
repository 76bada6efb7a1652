// Style sheets: rules parsed from <style> blocks and linked .rcss files, kept
// in source order. A sheet that has faults is still used: each fault is
// reported as a warning naming the source and line, and parsing resumes after
// it (a bad declaration drops that declaration, a bad selector drops its rule).
#pragma once

#include "docui/style/Properties.h"
#include "docui/style/Selector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace docui::style {

struct StyleRule {
    Selector selector;
    std::shared_ptr<const DeclarationBlock> declarations;  // shared by the selectors of one comma list
    std::uint32_t order = 0;                               // source order within the sheet
    std::shared_ptr<const std::string> source;             // the file (or document) it came from
    int line = 0;
};

class StyleSheet {
public:
    StyleSheet() = default;

    // Parses `text` and appends its rules after those already held. `source`
    // names the text in warnings (a file name); `first_line` is the line of
    // the text's first character in that file, so a <style> block inside a
    // document reports the document's own line numbers.
    void Append(std::string_view text, const std::string& source, int first_line = 1);
    // Appends the rules of `other` after those already held.
    void Append(const StyleSheet& other);

    static StyleSheet Parse(std::string_view text, const std::string& source, int first_line = 1) {
        StyleSheet sheet;
        sheet.Append(text, source, first_line);
        return sheet;
    }

    const std::vector<StyleRule>& GetRules() const { return rules_; }
    bool Empty() const { return rules_.empty(); }
    // Whether some selector tests the pseudo-class; when none does, a change
    // of that state needs no new styles.
    bool UsesPseudoClass(std::string_view name) const;

private:
    std::vector<StyleRule> rules_;
    std::uint32_t next_order_ = 0;
};

// Declarations of a style attribute. `source` and `line` place warnings.
DeclarationBlock ParseInlineStyle(std::string_view text, const std::string& source, int line);

// A small base sheet for the tags of our documents (block elements, hidden
// heads and templates, bold and italic tags, preformatted text). A document
// puts it before its own sheets.
const StyleSheet& DefaultStyleSheet();

}  // namespace docui::style
