#include "sgf/Reader.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "sgf/Blanks.h"
#include "sgf/Charset.h"
#include "sgf/NodeArena.h"
#include "sgf/Tokenizer.h"

namespace sgf {

namespace detail {

// The reader builds trees without the checks the public tree operations make.
struct TreeAccess {
    static Node* adopt(Node& parent, std::shared_ptr<Node> child) {
        Node* raw = child.get();
        raw->parent_ = &parent;
        parent.children_.push_back(std::move(child));
        return raw;
    }
    // Gives the node the properties gathered for it (leaving `properties` empty),
    // or the shared entry when there is one.
    static void setProperties(Node& node, std::vector<Property>& properties, const Property* shared) {
        if (shared != nullptr) {
            node.listOfProperties().share(*shared);
        } else {
            node.listOfProperties().assign(std::move(properties));
        }
        properties.clear();
    }
};

}  // namespace detail

namespace {

using detail::Token;
using detail::TokenKind;

constexpr std::size_t kMaxMessages = 100;

bool parseNumber(std::string_view text, long long& out) {
    std::string_view s = detail::trimBlanks(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Digits with an optional sign and fraction; a decimal comma is read as a point.
bool parseReal(std::string_view text, double& out) {
    std::string_view s = detail::trimBlanks(text);
    std::string number;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') number += '-';
        ++i;
    }
    bool point = false;
    std::size_t digits = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            ++digits;
            number += c;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
            number += '.';
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
    return ec == std::errc() && end == number.data() + number.size() && std::isfinite(out);
}

bool isAllBlank(std::string_view s) {
    return detail::trimBlanks(s).empty();
}

Value simpleTextValue(std::string raw) {
    return Value::simpleText(std::move(raw));
}

Value numberValue(std::string raw) {
    long long n = 0;
    if (parseNumber(raw, n)) return Value::numberWithRaw(n, std::move(raw));
    return Value::untyped(std::move(raw));
}

Value pointValue(std::string raw, bool stone) {
    return stone ? Value::stone(std::move(raw)) : Value::point(std::move(raw));
}

// Splits a value at its first unescaped ':' (when it has one) and types the parts.
template <typename First, typename Second>
Value composedValue(std::string& raw, std::size_t colon, First first, Second second) {
    std::string a = raw.substr(0, colon);
    std::string b = raw.substr(colon + 1);
    return Value::composed(first(std::move(a)), second(std::move(b)));
}

Value typeValue(PropertyType type, std::string raw, std::size_t colon, BoardSize size) {
    const bool composed = colon != std::string::npos;
    switch (valueFormOf(type)) {
        case ValueForm::Move: {
            Color color = type == PropertyType::B ? Color::Black : Color::White;
            // Blanks are a pass too; they stay in the raw text.
            if (isAllBlank(raw)) return Value::moveWithRaw(true, color, std::move(raw));
            return Value::move(std::move(raw), size, color);
        }
        case ValueForm::StoneList:
        case ValueForm::PointList:
        case ValueForm::PointListOrEmpty: {
            bool stone = valueFormOf(type) == ValueForm::StoneList;
            if (composed) {
                auto part = [stone](std::string s) { return pointValue(std::move(s), stone); };
                return composedValue(raw, colon, part, part);
            }
            if (raw.empty() && valueFormOf(type) == ValueForm::PointListOrEmpty) return Value::none();
            return pointValue(std::move(raw), stone);
        }
        case ValueForm::PointPairs: {
            if (!composed) return Value::untyped(std::move(raw));
            auto part = [](std::string s) { return pointValue(std::move(s), false); };
            return composedValue(raw, colon, part, part);
        }
        case ValueForm::Label:
            if (!composed) return Value::untyped(std::move(raw));
            return composedValue(
                raw, colon, [](std::string s) { return pointValue(std::move(s), false); }, simpleTextValue);
        case ValueForm::None:
            if (isAllBlank(raw)) return Value::withRaw(ValueType::None, std::move(raw));
            return Value::untyped(std::move(raw));
        case ValueForm::Number:
            return numberValue(std::move(raw));
        case ValueForm::Real: {
            double r = 0.0;
            if (parseReal(raw, r)) return Value::realWithRaw(r, std::move(raw));
            return Value::untyped(std::move(raw));
        }
        case ValueForm::Double: {
            std::string_view t = detail::trimBlanks(raw);
            if (t == "1") return Value::doubleWithRaw(Double::Normal, std::move(raw));
            if (t == "2") return Value::doubleWithRaw(Double::Emphasized, std::move(raw));
            return Value::untyped(std::move(raw));
        }
        case ValueForm::Color: {
            std::string_view t = detail::trimBlanks(raw);
            if (t == "B") return Value::colorWithRaw(Color::Black, std::move(raw));
            if (t == "W") return Value::colorWithRaw(Color::White, std::move(raw));
            return Value::untyped(std::move(raw));
        }
        case ValueForm::SimpleText:
            return Value::simpleText(std::move(raw));
        case ValueForm::Text:
            return Value::text(std::move(raw));
        case ValueForm::Application:
            if (!composed) return Value::simpleText(std::move(raw));
            return composedValue(raw, colon, simpleTextValue, simpleTextValue);
        case ValueForm::BoardSize:
            if (!composed) return numberValue(std::move(raw));
            return composedValue(raw, colon, numberValue, numberValue);
        case ValueForm::Figure:
            if (isAllBlank(raw)) return Value::withRaw(ValueType::None, std::move(raw));
            if (!composed) return Value::untyped(std::move(raw));
            return composedValue(raw, colon, numberValue, simpleTextValue);
        case ValueForm::Unknown:
            break;
    }
    return Value::untyped(std::move(raw));
}

// The property of a node that holds one move and nothing else, shared by every
// such node of every tree: most nodes of a collection are just that.
class SharedMoves {
public:
    SharedMoves() {
        entries_.reserve(2 * kPerColor);
        for (PropertyType type : {PropertyType::B, PropertyType::W}) {
            Color color = type == PropertyType::B ? Color::Black : Color::White;
            for (int a = 0; a < 52; ++a) {
                for (int b = 0; b < 52; ++b) {
                    std::string point{letter(a), letter(b)};
                    entries_.emplace_back(type, Value::moveWithRaw(false, color, std::move(point)));
                }
            }
            entries_.emplace_back(type, Value::moveWithRaw(true, color, std::string()));
            entries_.emplace_back(type, Value::moveWithRaw(true, color, std::string("tt")));
        }
    }

    // The entry equal to `property`; null when there is none.
    const Property* find(const Property& property) const {
        if (property.type() != PropertyType::B && property.type() != PropertyType::W) return nullptr;
        if (property.values().size() != 1) return nullptr;
        const Value& value = property.values()[0];
        if (value.type() != ValueType::Move) return nullptr;
        const std::string& raw = value.raw();
        std::size_t base = property.type() == PropertyType::W ? kPerColor : 0;
        const Property* entry = nullptr;
        if (raw.empty()) {
            entry = &entries_[base + kPairs];
        } else if (isPointText(raw)) {
            entry = &entries_[base + static_cast<std::size_t>(index(raw[0]) * 52 + index(raw[1]))];
            if (raw == "tt" && !(*entry == property)) entry = &entries_[base + kPairs + 1];
        }
        return entry != nullptr && *entry == property ? entry : nullptr;
    }

private:
    static constexpr std::size_t kPairs = 52 * 52;
    static constexpr std::size_t kPerColor = kPairs + 2;  // and the empty pass, and "tt" as a pass
    static char letter(int i) { return static_cast<char>(i < 26 ? 'a' + i : 'A' + i - 26); }
    static int index(char c) { return c >= 'a' && c <= 'z' ? c - 'a' : c - 'A' + 26; }

    std::vector<Property> entries_;
};

const SharedMoves& sharedMoves() {
    static const SharedMoves moves;
    return moves;
}

bool isTextual(PropertyType type) {
    ValueForm form = valueFormOf(type);
    return form == ValueForm::Text || form == ValueForm::SimpleText || form == ValueForm::Unknown;
}

struct PendingProperty {
    PropertyType type;
    std::string name;
    std::vector<std::pair<std::string, std::size_t>> values;
};

class Parser {
public:
    Parser(std::string_view text, std::vector<Message>& messages) : tok_(text), messages_(messages) {}

    void parseGames(Document& document) {
        while (tok_.findGameStart()) parseGame(document);
    }

    void warn(std::size_t offset, std::string text, Severity severity = Severity::Warning) {
        if (messages_.size() > kMaxMessages) return;
        detail::Location at = tok_.location(offset);
        if (messages_.size() == kMaxMessages) {
            text = "further messages left out";
            severity = Severity::Warning;
        }
        messages_.push_back(Message{at.line, at.column, severity, std::move(text)});
    }

private:
    void parseGame(Document& document) {
        tok_.next();  // the "("
        returns_.assign(1, nullptr);
        root_.reset();
        current_ = nullptr;
        open_ = nullptr;
        gathered_.clear();
        nodeExpected_ = true;
        rootOpen_ = false;
        size_ = BoardSize{};
        while (true) {
            Token t = tok_.next();
            switch (t.kind) {
                case TokenKind::Semicolon:
                    newNode();
                    nodeExpected_ = false;
                    break;
                case TokenKind::OpenParen:
                    finishNode();
                    returns_.push_back(current_);
                    nodeExpected_ = true;
                    break;
                case TokenKind::CloseParen:
                    finishNode();
                    current_ = returns_.back();
                    returns_.pop_back();
                    nodeExpected_ = true;
                    if (returns_.empty()) return finishGame(document);
                    break;
                case TokenKind::Identifier:
                    if (current_ == nullptr || nodeExpected_) {
                        warn(t.offset, "missing ';' before a property: a node is started");
                        newNode();
                        nodeExpected_ = false;
                    }
                    readProperty(t);
                    break;
                case TokenKind::Value:
                    warn(t.offset, "value without a property identifier left out");
                    tok_.readValue(false, scratchText_, scratchColon_);
                    break;
                case TokenKind::Junk:
                    warn(t.offset, "stray characters left out: " + std::string(t.text.substr(0, 16)));
                    break;
                case TokenKind::End:
                    finishNode();
                    warn(t.offset, "game tree not closed before the end: ')' missing");
                    return finishGame(document);
            }
        }
    }

    void finishGame(Document& document) {
        document.appendGame(std::make_shared<Game>(std::move(root_)));
        root_.reset();
        current_ = nullptr;
    }

    void newNode() {
        finishNode();
        auto node = std::allocate_shared<Node>(detail::NodeArenaAllocator<Node>());
        if (!root_) {
            root_ = std::move(node);
            current_ = root_.get();
            open_ = current_;
            rootOpen_ = true;
            return;
        }
        Node* parent = current_ ? current_ : root_.get();
        current_ = detail::TreeAccess::adopt(*parent, std::move(node));
        open_ = current_;
    }

    // The property of that kind among those gathered for the open node, added at the
    // end when there is none yet (`merged` tells which); values are then added to it
    // in place.
    Property& slot(PropertyType type, const std::string& name, bool& merged) {
        for (auto& p : gathered_) {
            if (p.isKind(type, name)) {
                merged = true;
                return p;
            }
        }
        merged = false;
        gathered_.push_back(type == PropertyType::Unknown ? Property(name) : Property(type));
        return gathered_.back();
    }

    // The open node is complete: it gets what was gathered for it.
    void finishNode() {
        if (open_ == nullptr) return;
        closeRoot();
        const Property* shared = gathered_.size() == 1 ? sharedMoves().find(gathered_.front()) : nullptr;
        detail::TreeAccess::setProperties(*open_, gathered_, shared);
        open_ = nullptr;
    }

    void readProperty(const Token& ident) {
        std::string name(ident.text);
        bool upper = true;
        for (char c : name) upper = upper && c >= 'A' && c <= 'Z';
        if (!upper) name = normalizedName(name);
        PropertyType type = propertyTypeFromName(name);
        bool textual = isTextual(type);

        std::size_t count = 0;
        while (tok_.valueFollows()) {
            std::size_t at = tok_.offset();
            if (values_.size() <= count) values_.emplace_back();
            auto& [text, colon] = values_[count];
            bool closed = tok_.readValue(textual, text, colon);
            ++count;
            if (!closed) {
                warn(at, "value not closed before the end: ']' missing");
                break;
            }
        }
        if (name.empty()) {
            warn(ident.offset,
                 "property without upper-case letters left out: " + std::string(ident.text.substr(0, 16)));
            return;
        }
        if (count == 0) {
            warn(ident.offset, "property " + name + " without a value left out");
            return;
        }
        if (rootOpen_) {
            PendingProperty pending{type, name, {}};
            pending.values.reserve(count);
            for (std::size_t i = 0; i < count; ++i) pending.values.push_back(values_[i]);
            rootPending_.push_back(std::move(pending));
            return;
        }
        bool merged = false;
        Property& property = slot(type, name, merged);
        for (std::size_t i = 0; i < count; ++i) {
            // A copy, not the scratch text itself: the copy is no larger than the text
            // (the scratch grew by doubling), and the scratch keeps its room for the
            // next value.
            property.addValue(typeValue(type, std::string(values_[i].first), values_[i].second, size_));
        }
        if (merged) warn(ident.offset, "property " + name + " repeated in one node: values merged");
    }

    // The root's values are typed once the root is complete, when its SZ (which
    // decides whether "tt" is a pass) is known.
    void closeRoot() {
        if (!rootOpen_) return;
        rootOpen_ = false;
        for (const auto& p : rootPending_) {
            if (p.type != PropertyType::SZ) continue;
            Value v = typeValue(p.type, p.values.front().first, p.values.front().second, size_);
            if (auto size = boardSizeFromValue(v)) size_ = *size;
            break;
        }
        bool merged = false;
        for (auto& p : rootPending_) {
            bool mergedHere = false;
            Property& property = slot(p.type, p.name, mergedHere);
            for (auto& [text, colon] : p.values) {
                property.addValue(typeValue(p.type, std::move(text), colon, size_));
            }
            merged = merged || mergedHere;
        }
        rootPending_.clear();
        if (merged) warn(tok_.offset(), "a property repeated in the root node: values merged");
    }

    detail::Tokenizer tok_;
    std::vector<Message>& messages_;
    std::vector<Node*> returns_;
    std::shared_ptr<Node> root_;
    Node* current_ = nullptr;
    // The node whose properties are being gathered (in gathered_).
    Node* open_ = nullptr;
    std::vector<Property> gathered_;
    bool nodeExpected_ = true;
    bool rootOpen_ = false;
    BoardSize size_;
    std::vector<PendingProperty> rootPending_;
    std::vector<std::pair<std::string, std::size_t>> values_;
    std::string scratchText_;
    std::size_t scratchColon_ = 0;
};

}  // namespace

ReadResult readDocument(std::string_view content) {
    ReadResult result;
    result.document = std::make_shared<Document>();

    // Bring the bytes to UTF-8 before splitting them: in multi-byte charsets such as
    // Shift_JIS or GB18030 the second byte of a character can be "\\" or "]".
    std::string converted;
    std::string_view text = content;
    std::vector<Message> charsetNotes;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
        result.charset = "UTF-8";
    } else if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
        // UTF-16 is only known by its byte-order mark; without one the bytes would
        // look like any 8-bit text with a NUL between every two letters.
        bool bigEndian = text[0] == '\xFE';
        converted = detail::utf16ToUtf8(text.substr(2), bigEndian);
        text = converted;
        result.charset = bigEndian ? "UTF-16BE" : "UTF-16LE";
    } else {
        std::string named = detail::findCharsetName(text);
        if (!named.empty() && !detail::isUtf8Name(named)) {
            if (detail::isLatin1Name(named)) {
                converted = detail::latin1ToUtf8(text);
                text = converted;
                result.charset = "ISO-8859-1";
            } else if (detail::convertToUtf8(text, named, converted)) {
                text = converted;
                result.charset = named;
            } else {
                charsetNotes.push_back(
                    Message{0, 0, Severity::Warning, "unknown charset " + named + " ignored"});
            }
        } else if (!named.empty()) {
            result.charset = "UTF-8";
        }
    }
    if (result.charset.empty()) {
        // No CA (or an unknown one): valid UTF-8 is taken as such, and so is UTF-8
        // with characters cut short (each becomes one U+FFFD); anything else is
        // ISO-8859-1, the SGF default.
        if (detail::isValidUtf8(text)) {
            result.charset = "UTF-8";
        } else if (detail::isCutUtf8(text)) {
            converted = detail::repairUtf8(text);
            text = converted;
            result.charset = "UTF-8";
            charsetNotes.push_back(Message{0, 0, Severity::Warning, "bytes that are not UTF-8 replaced"});
        } else {
            converted = detail::latin1ToUtf8(text);
            text = converted;
            result.charset = "ISO-8859-1";
        }
    } else if (result.charset == "UTF-8" && !detail::isValidUtf8(text)) {
        converted = detail::repairUtf8(text);
        text = converted;
        charsetNotes.push_back(Message{0, 0, Severity::Warning, "bytes that are not UTF-8 replaced"});
    }

    result.messages = std::move(charsetNotes);
    Parser parser(text, result.messages);
    {
        detail::NodeArena arena(text.size());
        detail::NodeArenaScope scope(arena);
        parser.parseGames(*result.document);
    }
    result.valid = !result.document->games().empty();
    if (!result.valid) parser.warn(text.size(), "no game tree found", Severity::Error);
    return result;
}

}  // namespace sgf
