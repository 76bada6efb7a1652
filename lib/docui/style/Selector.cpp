/*
 * Turns selector text into compounds joined by combinators, and tests the result against a node
 * and its ancestors. A single left-to-right pass fills in the compounds, adds up the specificity
 * counts and builds a normalised text, stopping at the first error with a message. Matching runs
 * the other way: the last compound is tested on the node itself, and the earlier ones are looked
 * for up the parent chain. The link between the two is the layout in which combinators[i] joins
 * compounds[i] to compounds[i + 1], so there is one combinator fewer than there are compounds.
 */
#include "docui/style/Selector.h"

#include "docui/style/TextUtil.h"

namespace docui::style {

namespace {

// Names outside this list make the whole selector fail to parse. They are kept in lower case
// because the parser lowers the name before comparing.
constexpr std::string_view kPseudoClasses[] = {"hover", "active", "focus", "checked", "disabled"};

// Bytes from 0x80 up count as name characters, so UTF-8 names pass through whole. The cast matters
// because plain char may be signed, which would make those bytes negative.
bool isIdentChar(char c) {
    return IsAlnum(c) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Compares whole whitespace-separated words: "big" is found in "btn big" but not in "bigger". A
// word that itself contains a space can never be found.
bool containsWord(std::string_view list, std::string_view word) {
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && IsSpace(list[i])) ++i;
        size_t start = i;
        while (i < list.size() && !IsSpace(list[i])) ++i;
        if (i > start && list.substr(start, i - start) == word) return true;
    }
    return false;
}

// A missing attribute fails every operator. An empty wanted value also fails ~=, ^=, $= and *=,
// since otherwise an empty prefix, suffix or substring would match any value.
bool attributeMatches(const AttributeCondition& a, const StyleNode& node) {
    std::string value;
    if (!node.GetAttributeForStyle(a.name, value)) return false;
    std::string_view v = value, want = a.value;
    switch (a.op) {
        case AttributeCondition::Op::Exists:
            return true;
        case AttributeCondition::Op::Equals:
            return v == want;
        case AttributeCondition::Op::Includes:
            return !want.empty() && containsWord(v, want);
        case AttributeCondition::Op::DashMatch:
            // "en" matches "en" and "en-GB" but not "english". The strict size test keeps the
            // index of the '-' inside the value.
            return v == want ||
                   (v.size() > want.size() && v.substr(0, want.size()) == want && v[want.size()] == '-');
        case AttributeCondition::Op::Prefix:
            // No size test is needed here because substr shortens the piece when the value is too
            // short, and the comparison then fails.
            return !want.empty() && v.substr(0, want.size()) == want;
        case AttributeCondition::Op::Suffix:
            // The size test has to come first: with a shorter value the unsigned subtraction would
            // wrap and substr would throw.
            return !want.empty() && v.size() >= want.size() && v.substr(v.size() - want.size()) == want;
        case AttributeCondition::Op::Contains:
            return !want.empty() && v.find(want) != std::string_view::npos;
    }
    return false;
}

// Matches compounds[index] on the node, then recurses to the left for the rest. The index must be
// within compounds.
bool matchFrom(const Selector& s, size_t index, const StyleNode& node) {
    if (!s.compounds[index].Matches(node)) return false;
    if (index == 0) return true;
    StyleNode* parent = node.GetParentNode();
    if (s.combinators[index - 1] == Combinator::Child) return parent && matchFrom(s, index - 1, *parent);
    // A descendant step tries each ancestor in turn instead of settling for the nearest match. For
    // "div > p span", the closest p may not sit directly in a div while one further up does.
    for (; parent; parent = parent->GetParentNode())
        if (matchFrom(s, index - 1, *parent)) return true;
    return false;
}

// Works for one parse: it keeps a view of the text and a reference to the caller's error string,
// so both must outlive it. pos_ only moves forward, and the error string is written only on
// failure.
class SelectorParser {
public:
    SelectorParser(std::string_view text, std::string& error) : text_(text), error_(error) {}

    std::optional<Selector> parse() {
        Selector selector;
        // These run over the whole selector, not per compound. "ul > li.on:hover" ends with ids 0,
        // classes 2 and types 2, as pseudo-classes and attribute conditions count as classes.
        unsigned ids = 0, classes = 0, types = 0;
        skipSpaces();
        while (true) {
            CompoundSelector compound;
            if (!parseCompound(compound, ids, classes, types)) return std::nullopt;
            selector.compounds.push_back(std::move(compound));
            // Whether blanks were skipped must be remembered, because a blank is itself the
            // descendant combinator unless a '>' follows. "a>b" and "a > b" therefore parse alike.
            bool blank = skipSpaces();
            if (pos_ >= text_.size()) break;
            if (text_[pos_] == '>') {
                ++pos_;
                skipSpaces();
                selector.combinators.push_back(Combinator::Child);
            } else if (blank) {
                selector.combinators.push_back(Combinator::Descendant);
            } else {
                return fail("unexpected '" + std::string(1, text_[pos_]) + "'");
            }
            // Reached only after a combinator was added, so ending here would leave it without a
            // right-hand compound, as in "a >".
            if (pos_ >= text_.size()) return fail("a combinator must be followed by a selector");
        }
        selector.specificity = MakeSpecificity(ids, classes, types);
        selector.text = normalise(selector);
        return selector;
    }

private:
    std::optional<Selector> fail(const std::string& message) {
        error_ = message;
        return std::nullopt;
    }

    bool skipSpaces() {
        bool any = false;
        while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_, any = true;
        return any;
    }

    std::string ident() {
        size_t start = pos_;
        while (pos_ < text_.size() && isIdentChar(text_[pos_])) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    // Reads an optional tag or '*', then any run of #id, .class, :pseudo and [attribute] parts,
    // and stops at the first other character for parse() to judge. On false the error is already
    // set.
    bool parseCompound(CompoundSelector& c, unsigned& ids, unsigned& classes, unsigned& types) {
        bool any = false;
        if (pos_ < text_.size() && text_[pos_] == '*') {
            // '*' leaves the tag empty, which matches any element, and adds nothing to the
            // specificity. Only the flag tells it apart from having read nothing.
            ++pos_;
            any = true;
        } else if (pos_ < text_.size() && isIdentChar(text_[pos_])) {
            c.tag = ToLower(ident());
            ++types;
            any = true;
        }
        while (pos_ < text_.size()) {
            char ch = text_[pos_];
            if (ch == '#' || ch == '.') {
                ++pos_;
                std::string name = ident();
                if (name.empty()) return failBool(std::string("expected a name after '") + ch + "'");
                if (ch == '#') {
                    // Names are checked to be non-empty above, so an empty id reliably means that
                    // none has been set yet.
                    if (!c.id.empty()) return failBool("two ids in one compound selector");
                    c.id = std::move(name);
                    ++ids;
                } else {
                    c.classes.push_back(std::move(name));
                    ++classes;
                }
            } else if (ch == ':') {
                ++pos_;
                if (pos_ < text_.size() && text_[pos_] == ':')
                    return failBool("pseudo-elements are not supported");
                std::string name = ToLower(ident());
                bool known = false;
                for (auto p : kPseudoClasses) known = known || p == name;
                if (!known) return failBool("unsupported pseudo-class ':" + name + "'");
                c.pseudo_classes.push_back(std::move(name));
                ++classes;
            } else if (ch == '[') {
                ++pos_;
                AttributeCondition a;
                if (!parseAttribute(a)) return false;
                c.attributes.push_back(std::move(a));
                ++classes;
            } else {
                break;
            }
            any = true;
        }
        if (!any) {
            if (pos_ >= text_.size()) return failBool("empty selector");
            return failBool("unexpected '" + std::string(1, text_[pos_]) + "'");
        }
        return true;
    }

    // Starts just after '[' and consumes the closing ']'. The bare form [name] returns without
    // touching a.op, so it relies on Exists being the default.
    bool parseAttribute(AttributeCondition& a) {
        skipSpaces();
        a.name = ident();
        if (a.name.empty()) return failBool("expected an attribute name after '['");
        skipSpaces();
        if (pos_ >= text_.size()) return failBool("unclosed '['");
        if (text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        static constexpr struct {
            std::string_view text;
            AttributeCondition::Op op;
        } kOps[] = {{"=", AttributeCondition::Op::Equals},     {"~=", AttributeCondition::Op::Includes},
                    {"|=", AttributeCondition::Op::DashMatch}, {"^=", AttributeCondition::Op::Prefix},
                    {"$=", AttributeCondition::Op::Suffix},    {"*=", AttributeCondition::Op::Contains}};
        bool found = false;
        // No operator here is the beginning of another, so the first hit is the right one whatever
        // the order.
        for (const auto& op : kOps) {
            if (text_.substr(pos_, op.text.size()) == op.text) {
                a.op = op.op;
                pos_ += op.text.size();
                found = true;
                break;
            }
        }
        if (!found) return failBool("unexpected '" + std::string(1, text_[pos_]) + "' in attribute selector");
        skipSpaces();
        if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\'')) {
            char quote = text_[pos_++];
            // The value runs to the next quote of the same kind, with no escape sequences. A
            // quoted value may be empty, while an unquoted one must be a non-empty name.
            size_t end = text_.find(quote, pos_);
            if (end == std::string_view::npos) return failBool("unclosed string in attribute selector");
            a.value = std::string(text_.substr(pos_, end - pos_));
            pos_ = end + 1;
        } else {
            a.value = ident();
            if (a.value.empty()) return failBool("expected a value in attribute selector");
        }
        skipSpaces();
        if (pos_ >= text_.size() || text_[pos_] != ']') return failBool("unclosed '['");
        ++pos_;
        return true;
    }

    bool failBool(const std::string& message) {
        error_ = message;
        return false;
    }

    // Rebuilds the text in a fixed part order with single spaces and quoted attribute values, so
    // ".b:hover[x=1]" becomes ".b[x=\"1\"]:hover".
    static std::string normalise(const Selector& s) {
        std::string out;
        for (size_t i = 0; i < s.compounds.size(); ++i) {
            if (i > 0) out += s.combinators[i - 1] == Combinator::Child ? " > " : " ";
            const auto& c = s.compounds[i];
            out += c.tag;
            if (!c.id.empty()) out += "#" + c.id;
            for (const auto& k : c.classes) out += "." + k;
            for (const auto& a : c.attributes) {
                // Indexed by the numeric value of Op, so the entries must stay in the order of
                // that enum.
                static constexpr std::string_view kOpText[] = {"", "=", "~=", "|=", "^=", "$=", "*="};
                out += "[" + a.name;
                if (a.op != AttributeCondition::Op::Exists)
                    out += std::string(kOpText[static_cast<int>(a.op)]) + "\"" + a.value + "\"";
                out += "]";
            }
            for (const auto& p : c.pseudo_classes) out += ":" + p;
            // An empty result or a trailing space means this compound wrote nothing, so it was a
            // lone '*'. In "*.a" the star is dropped and ".a" remains.
            if (out.empty() || out.back() == ' ') out += "*";
        }
        return out;
    }

    std::string_view text_;
    std::string& error_;
    size_t pos_ = 0;
};

}  // namespace

// Conditions that were not given are skipped, so a compound without any matches every node. Tags
// compare without regard to case, ids exactly.
bool CompoundSelector::Matches(const StyleNode& node) const {
    if (!tag.empty() && !EqualsIgnoreCase(tag, node.GetTagName())) return false;
    if (!id.empty() && id != node.GetId()) return false;
    for (const auto& c : classes)
        if (!node.IsClassSet(c)) return false;
    for (const auto& a : attributes)
        if (!attributeMatches(a, node)) return false;
    for (const auto& p : pseudo_classes)
        if (!node.IsPseudoClassSet(p)) return false;
    return true;
}

// The emptiness test also protects the index, since size() - 1 would wrap around for a selector
// with no compounds.
bool Selector::Matches(const StyleNode& node) const {
    return !compounds.empty() && matchFrom(*this, compounds.size() - 1, node);
}

// Looks at every compound, not just the last: "li:hover span" uses "hover" although the state
// belongs to an ancestor of the matched node. The name must be in lower case, as the parser stores
// it.
bool Selector::UsesPseudoClass(std::string_view name) const {
    for (const auto& c : compounds)
        for (const auto& p : c.pseudo_classes)
            if (p == name) return true;
    return false;
}

// Takes a single selector, so a comma is reported as an unexpected character. On success the error
// string is left as it was, so callers should test the returned optional.
std::optional<Selector> ParseSelector(std::string_view text, std::string& error) {
    return SelectorParser(Trim(text), error).parse();
}

}  // namespace docui::style
