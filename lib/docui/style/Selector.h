// Selectors of style rules: parsing, specificity and matching against a
// StyleNode. Supported: type, *, #id, .class, [attr], [attr=v], [attr~=v],
// [attr|=v], [attr^=v], [attr$=v], [attr*=v], the pseudo-classes :hover,
// :active, :focus, :checked and :disabled, and the descendant and child (>)
// combinators.
#pragma once

#include "docui/style/StyleNode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace docui::style {

struct AttributeCondition {
    enum class Op : std::uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Contains };
    std::string name;
    Op op = Op::Exists;
    std::string value;
};

// One compound selector such as "button.toggle:hover".
struct CompoundSelector {
    std::string tag;  // lower case; empty matches any tag
    std::string id;
    std::vector<std::string> classes;
    std::vector<std::string> pseudo_classes;
    std::vector<AttributeCondition> attributes;

    bool Matches(const StyleNode& node) const;
};

enum class Combinator : std::uint8_t { Descendant, Child };

// A complex selector such as "#panel > .row span".
struct Selector {
    std::vector<CompoundSelector> compounds;  // left to right
    std::vector<Combinator> combinators;      // combinators[i] joins compounds[i] and compounds[i + 1]
    std::uint32_t specificity = 0;
    std::string text;  // normalised source text, for diagnostics and the debugger

    bool Matches(const StyleNode& node) const;
    // Whether any compound tests the pseudo-class (so a change of that state
    // on some node may change the styles of it or its descendants).
    bool UsesPseudoClass(std::string_view name) const;
};

// Specificity as CSS orders it: ids, then classes / attributes / pseudo-classes,
// then types; packed so that a larger number wins.
constexpr std::uint32_t MakeSpecificity(unsigned ids, unsigned classes, unsigned types) {
    auto cap = [](unsigned v) { return v > 1023u ? 1023u : v; };
    return (cap(ids) << 20) | (cap(classes) << 10) | cap(types);
}

// Parses one selector (no comma). On failure returns nothing and describes the
// fault in `error`.
std::optional<Selector> ParseSelector(std::string_view text, std::string& error);

}  // namespace docui::style
