#include "sgf/Reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

#include "sgf/Blanks.h"
#include "sgf/Charset.h"
#include "sgf/NodeArena.h"
#include "sgf/Tokenizer.h"
#include "sgf/ValueAccess.h"

namespace sgf {

namespace detail {

// The reader builds trees without the checks the public tree operations make.
struct TreeAccess {
    static Node* adopt(Node& parent, NodePtr child) {
        Node* raw = child.get();
        raw->parent_ = &parent;
        parent.insertAt(parent.children().size(), std::move(child));
        return raw;
    }
    static void shareProperty(Node& node, const Property& shared) { node.listOfProperties().share(shared); }
    // Room for the node's `count` properties, to be built in place and then handed
    // to finishProperties with the number built.
    static Property* startProperties(Node& node, std::size_t count) {
        return node.listOfProperties().startArray(count);
    }
    static void finishProperties(Node& node, Property* properties, std::size_t built) noexcept {
        node.listOfProperties().finishArray(properties, built);
    }
};

}  // namespace detail

namespace {

using detail::Token;
using detail::TokenKind;

constexpr std::size_t kMaxMessages = 100;
// How much text passes between two reports of a read's progress.
constexpr std::size_t kProgressStep = std::size_t{1} << 20;

bool isAllBlank(std::string_view s) {
    return detail::trimBlanks(s).empty();
}

using detail::ValueAccess;

Value simpleTextValue(std::string_view raw) {
    return ValueAccess::typed(ValueType::SimpleText, raw);
}

Value untypedValue(std::string_view raw) {
    return ValueAccess::typed(ValueType::Untyped, raw);
}

Value numberValue(std::string_view raw) {
    long long n = 0;
    if (detail::parseNumber(raw, n)) return ValueAccess::number(raw);
    return untypedValue(raw);
}

Value pointValue(std::string_view raw, bool stone) {
    ValueType type = stone ? ValueType::Stone : ValueType::Point;
    return ValueAccess::typed(isPointText(raw) ? type : ValueType::Untyped, raw);
}

// Splits a value at its first unescaped ':' and types the parts.
template <typename First, typename Second>
Value composedValue(std::string_view raw, std::size_t colon, First first, Second second) {
    return Value::composed(first(raw.substr(0, colon)), second(raw.substr(colon + 1)));
}

Value typeValue(PropertyType type, std::string_view raw, std::size_t colon, BoardSize size) {
    const bool composed = colon != std::string::npos;
    switch (valueFormOf(type)) {
        case ValueForm::Move: {
            Color color = type == PropertyType::B ? Color::Black : Color::White;
            // Blanks are a pass too; they stay in the raw text.
            if (isAllBlank(raw)) return ValueAccess::move(true, color, raw);
            if (!isPointText(raw)) return untypedValue(raw);
            bool pass = raw == "tt" && size.columns <= 19 && size.rows <= 19;
            return ValueAccess::move(pass, color, raw);
        }
        case ValueForm::StoneList:
        case ValueForm::PointList:
        case ValueForm::PointListOrEmpty: {
            bool stone = valueFormOf(type) == ValueForm::StoneList;
            if (composed) {
                auto part = [stone](std::string_view s) { return pointValue(s, stone); };
                return composedValue(raw, colon, part, part);
            }
            if (raw.empty() && valueFormOf(type) == ValueForm::PointListOrEmpty) return Value::none();
            return pointValue(raw, stone);
        }
        case ValueForm::PointPairs: {
            if (!composed) return untypedValue(raw);
            auto part = [](std::string_view s) { return pointValue(s, false); };
            return composedValue(raw, colon, part, part);
        }
        case ValueForm::Label:
            if (!composed) return untypedValue(raw);
            return composedValue(
                raw, colon, [](std::string_view s) { return pointValue(s, false); }, simpleTextValue);
        case ValueForm::None:
            if (isAllBlank(raw)) return ValueAccess::typed(ValueType::None, raw);
            return untypedValue(raw);
        case ValueForm::Number:
            return numberValue(raw);
        case ValueForm::Real: {
            double r = 0.0;
            if (detail::parseReal(raw, r)) return ValueAccess::real(raw);
            return untypedValue(raw);
        }
        case ValueForm::Double: {
            std::string_view t = detail::trimBlanks(raw);
            if (t == "1") return ValueAccess::doubleValue(raw);
            if (t == "2") return ValueAccess::doubleValue(raw);
            return untypedValue(raw);
        }
        case ValueForm::Color: {
            std::string_view t = detail::trimBlanks(raw);
            if (t == "B") return ValueAccess::color(Color::Black, raw);
            if (t == "W") return ValueAccess::color(Color::White, raw);
            return untypedValue(raw);
        }
        case ValueForm::SimpleText:
            return simpleTextValue(raw);
        case ValueForm::Text:
            return ValueAccess::typed(ValueType::Text, raw);
        case ValueForm::Application:
            if (!composed) return simpleTextValue(raw);
            return composedValue(raw, colon, simpleTextValue, simpleTextValue);
        case ValueForm::BoardSize:
            if (!composed) return numberValue(raw);
            return composedValue(raw, colon, numberValue, numberValue);
        case ValueForm::Figure:
            if (isAllBlank(raw)) return ValueAccess::typed(ValueType::None, raw);
            if (!composed) return untypedValue(raw);
            return composedValue(raw, colon, numberValue, simpleTextValue);
        case ValueForm::Unknown:
            break;
    }
    return untypedValue(raw);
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

    // The entry for a node whose only property is `type` with the one value
    // `raw`, as the reader would type it; null when there is none.
    const Property* find(PropertyType type, std::string_view raw, BoardSize size) const {
        if (type != PropertyType::B && type != PropertyType::W) return nullptr;
        std::size_t base = type == PropertyType::W ? kPerColor : 0;
        if (raw.empty()) return &entries_[base + kPairs];
        if (!isPointText(raw)) return nullptr;
        if (raw == "tt" && size.columns <= 19 && size.rows <= 19) return &entries_[base + kPairs + 1];
        return &entries_[base + static_cast<std::size_t>(index(raw[0]) * 52 + index(raw[1]))];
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

// A property of the open node as read: its values are typed once the node is
// complete (the root's only then, when its SZ, which decides whether "tt" is a
// pass, is known).
struct PendingProperty {
    PropertyType type;
    std::string name;  // for an Unknown type only
};

struct PendingValue {
    std::uint32_t property;  // index in the pending properties
    detail::ValueText text;
};

// Where the parser is in a game's tree: the node (null for a node a summary
// leaves out, or before the root), its depth and whether it is on the main
// line (the root, then each first child).
struct Place {
    Node* node = nullptr;
    int depth = -1;  // -1: no node yet
    bool main = false;
};

class Parser {
public:
    // A summary reads every value as the full read does, but builds only the
    // root and its first child, and counts the moves of the main line.
    Parser(std::string_view text, std::vector<Message>& messages, bool summary = false)
        : tok_(text), messages_(messages), summary_(summary) {}

    const std::size_t* position() const { return tok_.position(); }

    // `progress` is told offsets in a text of which this parser's starts at `base`.
    void reportTo(const ReadProgress* progress, std::size_t base) {
        progress_ = progress;
        progressBase_ = base;
    }

    void parseGames(Document& document) {
        while (tok_.findGameStart()) parseGame(document);
    }

    // Main-line moves of each game read, in order.
    const std::vector<int>& mainLineMoves() const { return mainLineMoves_; }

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
        returns_.assign(1, Place{});
        root_.reset();
        current_ = Place{};
        open_ = nullptr;
        openMain_ = false;
        mainDepth_ = -1;
        moves_ = 0;
        clearPending();
        nodeExpected_ = true;
        rootOpen_ = false;
        size_ = BoardSize{};
        while (true) {
            Token t = tok_.next();
            switch (t.kind) {
                case TokenKind::Semicolon:
                    newNode();
                    nodeExpected_ = false;
                    // The node before is complete: nothing before the ";" is needed.
                    reportProgress();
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
                    if (current_.depth < 0 || nodeExpected_) {
                        warn(t.offset, "missing ';' before a property: a node is started");
                        newNode();
                        nodeExpected_ = false;
                    }
                    readProperty(t);
                    break;
                case TokenKind::Value: {
                    warn(t.offset, "value without a property identifier left out");
                    std::size_t kept = buffer_.size();
                    detail::ValueText ignored;
                    tok_.readValue(false, buffer_, ignored);
                    buffer_.resize(kept);
                    break;
                }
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

    void reportProgress() {
        if (progress_ == nullptr || tok_.offset() - reported_ < kProgressStep) return;
        reported_ = tok_.offset();
        (*progress_)(progressBase_ + reported_);
    }

    void finishGame(Document& document) {
        document.appendGame(std::make_shared<Game>(std::move(root_)));
        mainLineMoves_.push_back(moves_);
        root_.reset();
        current_ = Place{};
    }

    void newNode() {
        finishNode();
        if (!root_) {
            root_ = makeNode();
            current_ = Place{root_.get(), 0, true};
            rootPlace_ = current_;
            mainDepth_ = 0;
            open_ = current_.node;
            openMain_ = true;
            rootOpen_ = true;
            rootMerged_ = false;
            return;
        }
        const Place parent = current_.depth >= 0 ? current_ : rootPlace_;
        // A node is on the main line when its parent is the main line's last
        // node so far, which then has its first child.
        Place place{nullptr, parent.depth + 1, parent.main && parent.depth == mainDepth_};
        if (place.main) mainDepth_ = place.depth;
        if (!summary_ || (place.main && place.depth <= 1)) {
            auto node = makeNode();
            place.node = detail::TreeAccess::adopt(*parent.node, std::move(node));
        }
        current_ = place;
        open_ = place.node;
        openMain_ = place.main;
    }

    void clearPending() {
        pending_.clear();
        values_.clear();
        buffer_.clear();
    }

    // The open node is complete: it gets what was gathered for it.
    void finishNode() {
        if (openMain_) {
            for (const PendingProperty& p : pending_) {
                if (p.type != PropertyType::B && p.type != PropertyType::W) continue;
                ++moves_;
                break;
            }
            openMain_ = false;
        }
        if (open_ == nullptr) {
            // A node a summary leaves out: its values were read, and are dropped.
            clearPending();
            return;
        }
        Node& node = *open_;
        open_ = nullptr;
        if (rootOpen_) closeRoot();
        if (pending_.empty()) return;
        // Most nodes hold one move and nothing else: they share one entry of a table.
        if (pending_.size() == 1 && values_.size() == 1) {
            const PendingValue& v = values_.front();
            if (const Property* shared = sharedMoves().find(pending_.front().type, textOf(v), size_)) {
                detail::TreeAccess::shareProperty(node, *shared);
                clearPending();
                return;
            }
        }
        Property* properties = detail::TreeAccess::startProperties(node, pending_.size());
        std::size_t built = 0;
        try {
            for (; built < pending_.size(); ++built) {
                const PendingProperty& p = pending_[built];
                Property* property = p.type == PropertyType::Unknown
                                         ? new (properties + built) Property(p.name)
                                         : new (properties + built) Property(p.type);
                for (const PendingValue& v : values_) {
                    if (v.property != built) continue;
                    property->addValue(typeValue(p.type, textOf(v), v.text.colon, size_));
                }
            }
        } catch (...) {
            detail::TreeAccess::finishProperties(node, properties, built);
            clearPending();
            throw;
        }
        detail::TreeAccess::finishProperties(node, properties, built);
        clearPending();
    }

    std::string_view textOf(const PendingValue& v) const { return tok_.textOf(v.text, buffer_); }

    void readProperty(const Token& ident) {
        std::string_view name = ident.text;
        bool upper = true;
        for (char c : name) upper = upper && c >= 'A' && c <= 'Z';
        if (!upper) {
            normalized_ = normalizedName(name);
            name = normalized_;
        }
        PropertyType type = propertyTypeFromName(name);
        bool textual = isTextual(type);

        const std::size_t firstValue = values_.size();
        const std::size_t bufferBefore = buffer_.size();
        bool cut = false;
        while (tok_.valueFollows()) {
            std::size_t at = tok_.offset();
            const std::size_t bufferAt = buffer_.size();
            PendingValue& v = values_.emplace_back();
            bool closed = tok_.readValue(textual, buffer_, v.text);
            if (!closed) {
                // Whatever the value was meant to be, its end is lost: "W[d"
                // of a file cut short is no move at "d".
                values_.pop_back();
                buffer_.resize(bufferAt);
                warn(at, "value cut off by the end of the file: left out");
                cut = true;
                break;
            }
        }
        const std::size_t count = values_.size() - firstValue;
        if (cut && count == 0) {
            values_.resize(firstValue);
            buffer_.resize(bufferBefore);
            return;
        }
        if (name.empty() || count == 0) {
            values_.resize(firstValue);
            buffer_.resize(bufferBefore);
            if (name.empty()) {
                warn(ident.offset, "property without upper-case letters left out: " +
                                       std::string(ident.text.substr(0, 16)));
            } else {
                warn(ident.offset, "property " + std::string(name) + " without a value left out");
            }
            return;
        }
        // Values of a property already there are added to it.
        std::size_t index = 0;
        while (index < pending_.size() && !sameKind(pending_[index], type, name)) ++index;
        const bool merged = index < pending_.size();
        if (!merged) {
            pending_.push_back(
                PendingProperty{type, type == PropertyType::Unknown ? std::string(name) : std::string()});
        }
        for (std::size_t i = firstValue; i < values_.size(); ++i)
            values_[i].property = static_cast<std::uint32_t>(index);
        if (!merged) return;
        if (rootOpen_) {
            rootMerged_ = true;
        } else {
            warn(ident.offset, "property " + std::string(name) + " repeated in one node: values merged");
        }
    }

    static bool sameKind(const PendingProperty& p, PropertyType type, std::string_view name) {
        return p.type == type && (type != PropertyType::Unknown || p.name == name);
    }

    // The root is complete: its SZ gives the board size its values are typed for.
    void closeRoot() {
        rootOpen_ = false;
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            if (pending_[i].type != PropertyType::SZ) continue;
            for (const PendingValue& v : values_) {
                if (v.property != i) continue;
                Value value = typeValue(PropertyType::SZ, textOf(v), v.text.colon, size_);
                if (auto size = boardSizeFromValue(value)) size_ = *size;
                break;
            }
            break;
        }
        if (rootMerged_) warn(tok_.offset(), "a property repeated in the root node: values merged");
    }

    detail::Tokenizer tok_;
    std::vector<Message>& messages_;
    const bool summary_;
    std::vector<Place> returns_;
    NodePtr root_;
    Place rootPlace_;
    Place current_;
    // The node whose properties are being gathered (null for a node a
    // summary leaves out), and whether it is on the main line.
    Node* open_ = nullptr;
    bool openMain_ = false;
    int mainDepth_ = -1;  // depth of the main line's last node so far
    int moves_ = 0;       // main-line nodes holding B or W, in this game
    std::vector<int> mainLineMoves_;
    std::vector<PendingProperty> pending_;
    std::vector<PendingValue> values_;
    // The texts of the open node's values that had escapes.
    std::string buffer_;
    std::string normalized_;
    bool nodeExpected_ = true;
    bool rootOpen_ = false;
    bool rootMerged_ = false;
    BoardSize size_;
    const ReadProgress* progress_ = nullptr;
    std::size_t progressBase_ = 0;
    std::size_t reported_ = 0;
};

// Brings the bytes to UTF-8 (in `converted` when they change) and names the
// charset they were read in; what had to be replaced or ignored goes to `notes`.
std::string_view toUtf8(std::string_view content, std::string& converted, std::string& charset,
                        std::vector<Message>& notes) {
    // Bring the bytes to UTF-8 before splitting them: in multi-byte charsets such as
    // Shift_JIS or GB18030 the second byte of a character can be "\\" or "]".
    std::string_view text = content;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
        charset = "UTF-8";
    } else if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
        // UTF-16 is only known by its byte-order mark; without one the bytes would
        // look like any 8-bit text with a NUL between every two letters.
        bool bigEndian = text[0] == '\xFE';
        converted = detail::utf16ToUtf8(text.substr(2), bigEndian);
        text = converted;
        charset = bigEndian ? "UTF-16BE" : "UTF-16LE";
    } else {
        std::string named = detail::findCharsetName(text);
        if (!named.empty() && !detail::isUtf8Name(named)) {
            if (detail::isLatin1Name(named)) {
                converted = detail::latin1ToUtf8(text);
                text = converted;
                charset = "ISO-8859-1";
            } else if (detail::convertToUtf8(text, named, converted)) {
                text = converted;
                charset = named;
            } else {
                notes.push_back(Message{0, 0, Severity::Warning, "unknown charset " + named + " ignored"});
            }
        } else if (!named.empty()) {
            charset = "UTF-8";
        }
    }
    if (charset.empty()) {
        // No CA (or an unknown one): valid UTF-8 is taken as such, and so is UTF-8
        // with characters cut short (each becomes one U+FFFD); anything else is
        // ISO-8859-1, the SGF default.
        if (detail::isValidUtf8(text)) {
            charset = "UTF-8";
        } else if (detail::isCutUtf8(text)) {
            converted = detail::repairUtf8(text);
            text = converted;
            charset = "UTF-8";
            notes.push_back(Message{0, 0, Severity::Warning, "bytes that are not UTF-8 replaced"});
        } else {
            converted = detail::latin1ToUtf8(text);
            text = converted;
            charset = "ISO-8859-1";
        }
    } else if (charset == "UTF-8" && !detail::isValidUtf8(text)) {
        converted = detail::repairUtf8(text);
        text = converted;
        notes.push_back(Message{0, 0, Severity::Warning, "bytes that are not UTF-8 replaced"});
    }
    return text;
}

// The read both entries share; `summary` builds only what a summary keeps.
ReadResult readWith(std::string_view content, bool summary, std::vector<int>* mainLineMoves,
                    const ReadProgress* progress = nullptr) {
    ReadResult result;
    result.document = std::make_shared<Document>();
    std::string converted;
    std::vector<Message> charsetNotes;
    const std::string_view text = toUtf8(content, converted, result.charset, charsetNotes);

    result.messages = std::move(charsetNotes);
    Parser parser(text, result.messages, summary);
    // Offsets in a converted copy mean nothing to the caller.
    if (progress != nullptr && *progress && text.data() != converted.data()) {
        parser.reportTo(progress, static_cast<std::size_t>(text.data() - content.data()));
    }
    {
        // A summary keeps a few nodes per game: the arena need not expect a
        // tree as large as the text.
        detail::NodeArena arena(summary ? 0 : text.size());
        arena.trackProgress(parser.position());
        detail::NodeArenaScope scope(arena);
        parser.parseGames(*result.document);
    }
    result.valid = !result.document->games().empty();
    if (!result.valid) parser.warn(text.size(), "no game tree found", Severity::Error);
    if (mainLineMoves != nullptr) *mainLineMoves = parser.mainLineMoves();
    return result;
}

}  // namespace

ReadResult readDocument(std::string_view content) {
    return readWith(content, false, nullptr);
}

ReadResult readDocument(std::string_view content, const ReadProgress& progress) {
    return readWith(content, false, nullptr, &progress);
}

SummaryResult readSummaries(std::string_view content) {
    std::vector<int> moves;
    ReadResult read = readWith(content, true, &moves);
    SummaryResult result;
    result.valid = read.valid;
    result.messages = std::move(read.messages);
    result.charset = std::move(read.charset);
    const auto& games = read.document->games();
    result.games.reserve(games.size());
    for (std::size_t i = 0; i < games.size(); ++i)
        result.games.push_back(GameSummary{games[i], i < moves.size() ? moves[i] : 0});
    return result;
}

}  // namespace sgf
