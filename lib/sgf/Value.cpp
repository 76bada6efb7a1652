/*
 * Keeps one property value as a pointer to its raw text plus a type, a color, a pass flag and a
 * tag for where the text lives. The factories for single values go through setRaw, which points at
 * a shared table for short common texts and otherwise builds a string in NodeArena memory or on
 * the heap. Composed values point at a block holding the joined text and both parts. Numbers,
 * reals and doubles are parsed from the text on each call, while colors and passes come from
 * stored fields. Tag and pointer must change together, because dropRaw picks how to free the text
 * by the tag.
 */
#include "sgf/Value.h"

#include <array>
#include <charconv>
#include <cmath>

#include "sgf/Blanks.h"
#include "sgf/NodeArena.h"
#include "sgf/ValueAccess.h"

namespace sgf {

namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Line breaks are "\n", "\r", "\r\n" or "\n\r"; each becomes `lineBreak`.
std::string convertWhitespace(const std::string& raw, const char* lineBreak) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\n' || c == '\r') {
            // Two different break characters in a row count once, a repeated one counts twice:
            // "\r\n" is one break, "\n\n" is two, and "\n\r\n" is two, the pair and then the lone
            // "\n".
            if (i + 1 < raw.size() && (raw[i + 1] == '\n' || raw[i + 1] == '\r') && raw[i + 1] != c) ++i;
            out += lineBreak;
        } else if (c == '\t' || c == '\v' || c == '\f') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Lets simpleText and text return a plain copy when nothing would change. The characters tested
// must stay the same set that convertWhitespace rewrites.
bool needsConversion(const std::string& raw) {
    for (char c : raw) {
        if (c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') return true;
    }
    return false;
}

// The text of every empty value: ready before anything runs, so that making an
// empty value costs no check.
constinit const std::string kEmptyText{};

// The texts shared by every value that holds them: the empty text, single
// printable characters and pairs of letters (points, moves, labels).
class SharedTexts {
public:
    // Slots 1 to 95 hold the characters 0x20 to 0x7E, and the letter pairs start at kPairs. find
    // computes the same positions, so the two must change together.
    SharedTexts() {
        texts_[0] = std::string();
        for (int c = 0x20; c < 0x7F; ++c)
            texts_[static_cast<std::size_t>(c - 0x20 + 1)] = std::string(1, static_cast<char>(c));
        for (int a = 0; a < 52; ++a) {
            for (int b = 0; b < 52; ++b) {
                std::string pair{letter(a), letter(b)};
                texts_[static_cast<std::size_t>(kPairs + a * 52 + b)] = pair;
            }
        }
    }

    // Null means the text is not shared and the caller has to own a copy. Returned pointers stay
    // valid because the array is never changed after construction.
    const std::string* find(std::string_view text) const {
        if (text.empty()) return &kEmptyText;
        if (text.size() == 1) {
            auto c = static_cast<unsigned char>(text[0]);
            return c >= 0x20 && c < 0x7F ? &texts_[c - 0x20 + 1] : nullptr;
        }
        if (text.size() == 2) {
            int a = index(text[0]), b = index(text[1]);
            // For "dd" both indexes are 3, so the slot is 96 + 3 * 52 + 3 = 255. A pair such as
            // "12" gets an index of -1 and ends in null.
            if (a >= 0 && b >= 0) return &texts_[static_cast<std::size_t>(kPairs + a * 52 + b)];
        }
        return nullptr;
    }

private:
    static constexpr int kPairs = 1 + 95;
    static char letter(int i) { return static_cast<char>(i < 26 ? 'a' + i : 'A' + i - 26); }
    static int index(char c) {
        if (c >= 'a' && c <= 'z') return c - 'a';
        if (c >= 'A' && c <= 'Z') return c - 'A' + 26;
        return -1;
    }
    std::array<std::string, kPairs + 52 * 52> texts_;
};

const SharedTexts& sharedTexts() {
    static const SharedTexts texts;
    return texts;
}

}  // namespace

// A composed value's raw text with its two parts. The text comes first, so that
// the value's raw_ is the parts' own address.
struct Value::Parts : std::string {
    Parts(std::string raw, Value a, Value b) : std::string(std::move(raw)), first(std::move(a)), second(std::move(b)) {}
    Value first;
    Value second;

    // Sets `home` to where the parts were made.
    static Parts* make(std::string raw, Value a, Value b, Home& home) {
        static_assert(sizeof(Parts) == sizeof(std::string) + 2 * sizeof(Value));
        if (void* memory = detail::NodeArena::tryAllocate(sizeof(Parts))) {
            home = Home::ComposedArena;
            return new (memory) Parts(std::move(raw), std::move(a), std::move(b));
        }
        home = Home::ComposedHeap;
        return new Parts(std::move(raw), std::move(a), std::move(b));
    }
    // Parts do not record where they were made, so `home` must be the one make wrote. Destroying
    // them also frees their two values, and with those any parts nested inside.
    void drop(Home home) const noexcept {
        auto* self = const_cast<Parts*>(this);
        if (home == Home::ComposedArena) {
            self->~Parts();
            detail::NodeArena::release(self);
        } else {
            delete self;
        }
    }
};

// With 8-byte pointers, raw_ takes 8 bytes and the four one-byte fields 4, which alignment rounds
// up from 12 to 16.
static_assert(sizeof(Value) == 16, "a value is its text and its kind");

Value::Value() noexcept : raw_(&kEmptyText) {}

Value::Value(const Value& other)
    : raw_(other.raw_), type_(other.type_), color_(other.color_), pass_(other.pass_), rawHome_(other.rawHome_) {
    if (rawHome_ == Home::Heap || rawHome_ == Home::Arena) {
        // The initialisers copied the other value's pointer and tag. ownRaw starts with dropRaw,
        // which would free the other value's text through them, so this value becomes a shared
        // empty one first.
        raw_ = &kEmptyText;
        rawHome_ = Home::Shared;
        ownRaw(*other.raw_);
    } else if (isComposed()) {
        // Parts are copied: a shared count would cost every composed value a word.
        const Parts& from = *other.parts();
        // make rewrites rawHome_, because the copy may land elsewhere than its source: parts in
        // node memory are copied to the heap when tryAllocate returns null.
        raw_ = Parts::make(from, from.first, from.second, rawHome_);
    }
}

Value::Value(Value&& other) noexcept
    : raw_(other.raw_), type_(other.type_), color_(other.color_), pass_(other.pass_), rawHome_(other.rawHome_) {
    // The text now belongs to this value; without the reset both destructors would free it.
    other.raw_ = &kEmptyText;
    other.rawHome_ = Home::Shared;
    other.type_ = ValueType::Untyped;
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // The copy is complete before this value changes, so a failed allocation leaves it as it
        // was. Assigning from one of its own parts also works, since the old parts are freed only
        // when `copy` goes out of scope.
        Value copy(other);
        swap(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        Value taken(std::move(other));
        swap(taken);
    }
    return *this;
}

Value::~Value() {
    dropRaw();
}

// Use the result only while isComposed() holds; for the other homes raw_ points at a bare string
// with no parts behind it.
const Value::Parts* Value::parts() const {
    return static_cast<const Parts*>(raw_);
}

// Ends with the shared empty text, so a second call frees nothing. The type, color and pass flag
// are left alone.
void Value::dropRaw() noexcept {
    if (rawHome_ == Home::Heap) {
        delete raw_;
    } else if (rawHome_ == Home::Arena) {
        // A long text keeps its characters in the string's own allocation, so the destructor has
        // to run before the memory goes back.
        raw_->~basic_string();
        detail::NodeArena::release(const_cast<std::string*>(raw_));
    } else if (isComposed()) {
        // Deleting through raw_ would be wrong here: std::string has no virtual destructor, and
        // the two parts would not be destroyed.
        parts()->drop(rawHome_);
    }
    raw_ = &kEmptyText;
    rawHome_ = Home::Shared;
}

// A text of its own, in the node memory while a read builds the tree.
void Value::ownRaw(std::string raw) {
    dropRaw();
    if (void* memory = detail::NodeArena::tryAllocate(sizeof(std::string))) {
        raw_ = new (memory) std::string(std::move(raw));
        rawHome_ = Home::Arena;
    } else {
        // If this allocation throws, dropRaw has already left the value empty and shared, so its
        // destructor has nothing to free.
        raw_ = new std::string(std::move(raw));
        rawHome_ = Home::Heap;
    }
}

void Value::swap(Value& other) noexcept {
    std::swap(raw_, other.raw_);
    std::swap(type_, other.type_);
    std::swap(color_, other.color_);
    std::swap(pass_, other.pass_);
    std::swap(rawHome_, other.rawHome_);
}

// Builds the string straight from the view, without a temporary. The view must not refer to this
// value's own text, which is dropped before the copy is made.
void Value::setRaw(std::string_view raw) {
    if (const std::string* shared = sharedTexts().find(raw)) {
        dropRaw();
        // dropRaw has set rawHome_ to Shared, which keeps the table's string from ever being freed
        // through this value.
        raw_ = shared;
        return;
    }
    dropRaw();
    if (void* memory = detail::NodeArena::tryAllocate(sizeof(std::string))) {
        raw_ = new (memory) std::string(raw);
        rawHome_ = Home::Arena;
    } else {
        raw_ = new std::string(raw);
        rawHome_ = Home::Heap;
    }
}

void Value::setRaw(std::string raw) {
    if (const std::string* shared = sharedTexts().find(raw)) {
        dropRaw();
        raw_ = shared;
    } else {
        ownRaw(std::move(raw));
    }
}

const Value* Value::first() const {
    return isComposed() ? &parts()->first : nullptr;
}

const Value* Value::second() const {
    return isComposed() ? &parts()->second : nullptr;
}

namespace detail {

bool parseNumber(std::string_view text, long long& out) {
    std::string_view s = trimBlanks(text);
    // from_chars accepts a leading '-' but not a '+', so "+19" loses its sign here.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The end check turns away "19x", where parsing stops early; the error code turns away numbers
    // too large for long long.
    return ec == std::errc() && end == s.data() + s.size();
}

// Rebuilds the text in a form from_chars takes, so "+6,5" becomes "6.5". Letting through only a
// leading sign, digits and one separator keeps out exponents, "inf" and "nan".
bool parseReal(std::string_view text, double& out) {
    std::string_view s = trimBlanks(text);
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
    // Refuses an empty text, a lone sign and a lone separator, while "5." and ",5" pass.
    if (digits == 0) return false;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
    return ec == std::errc() && end == number.data() + number.size() && std::isfinite(out);
}

Value ValueAccess::typed(ValueType type, std::string_view raw) {
    Value v;
    v.type_ = type;
    v.setRaw(raw);
    return v;
}

Value ValueAccess::number(std::string_view raw) {
    return typed(ValueType::Number, raw);
}

Value ValueAccess::real(std::string_view raw) {
    return typed(ValueType::Real, raw);
}

// color() answers from color_ and does not look at the text, so the caller must pass a matching
// pair.
Value ValueAccess::color(Color color, std::string_view raw) {
    Value v = typed(ValueType::Color, raw);
    v.color_ = color;
    return v;
}

Value ValueAccess::doubleValue(std::string_view raw) {
    return typed(ValueType::Double, raw);
}

Value ValueAccess::move(bool pass, Color color, std::string_view raw) {
    Value v = typed(ValueType::Move, raw);
    v.pass_ = pass;
    v.color_ = color;
    return v;
}

}  // namespace detail

bool isPointText(std::string_view text) {
    return text.size() == 2 && isLetter(text[0]) && isLetter(text[1]);
}

std::string formatReal(double real) {
    if (!std::isfinite(real)) return "0";
    // Fixed notation can run long: 5e-324 takes 326 characters.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, real, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    // to_chars keeps the sign of a negative zero.
    if (text == "-0") return std::string(1, '0');
    return std::string(text);
}

Value Value::withRaw(ValueType type, std::string raw) {
    Value v;
    v.type_ = type;
    v.setRaw(std::move(raw));
    return v;
}

// Only the text is kept, so it must spell the number: number() parses it and returns nothing if
// that fails.
Value Value::numberWithRaw(long long, std::string raw) {
    return withRaw(ValueType::Number, std::move(raw));
}

Value Value::realWithRaw(double, std::string raw) {
    return withRaw(ValueType::Real, std::move(raw));
}

Value Value::colorWithRaw(Color color, std::string raw) {
    Value v = withRaw(ValueType::Color, std::move(raw));
    v.color_ = color;
    return v;
}

Value Value::doubleWithRaw(Double, std::string raw) {
    return withRaw(ValueType::Double, std::move(raw));
}

Value Value::moveWithRaw(bool pass, Color color, std::string raw) {
    Value v = withRaw(ValueType::Move, std::move(raw));
    v.pass_ = pass;
    v.color_ = color;
    return v;
}

Value Value::untyped(std::string raw) {
    return withRaw(ValueType::Untyped, std::move(raw));
}
Value Value::none() {
    return withRaw(ValueType::None, {});
}
Value Value::number(long long number) {
    return numberWithRaw(number, std::to_string(number));
}
Value Value::real(double real) {
    std::string text = formatReal(real);
    return realWithRaw(std::isfinite(real) ? real : 0.0, std::move(text));
}

Value Value::doubleValue(Double value) {
    return doubleWithRaw(value, value == Double::Emphasized ? "2" : "1");
}

Value Value::color(Color color) {
    return colorWithRaw(color, color == Color::Black ? "B" : "W");
}
Value Value::simpleText(std::string text) {
    return withRaw(ValueType::SimpleText, std::move(text));
}
Value Value::text(std::string text) {
    return withRaw(ValueType::Text, std::move(text));
}

Value Value::point(std::string pointText) {
    // Tested before pointText is moved from. Two letters are enough; no board size is consulted.
    bool ok = isPointText(pointText);
    return withRaw(ok ? ValueType::Point : ValueType::Untyped, std::move(pointText));
}

Value Value::stone(std::string pointText) {
    bool ok = isPointText(pointText);
    return withRaw(ok ? ValueType::Stone : ValueType::Untyped, std::move(pointText));
}

Value Value::move(std::string pointText, BoardSize size, Color color) {
    // Has to come first, because an empty text also fails isPointText and would become untyped.
    if (pointText.empty()) return pass(color);
    if (!isPointText(pointText)) return untyped(std::move(pointText));
    // 't' is the 20th letter, so up to 19 x 19 "tt" lies off the board and means a pass; once
    // either side exceeds 19 it is a play. The raw text stays "tt", so the value does not equal
    // one made by pass().
    bool pass = pointText == "tt" && size.columns <= 19 && size.rows <= 19;
    return moveWithRaw(pass, color, std::move(pointText));
}

Value Value::pass(Color color) {
    return moveWithRaw(true, color, {});
}

// The result keeps the type Untyped, so its own typed readings return nothing and callers go
// through first() and second().
Value Value::composed(Value first, Value second) {
    std::string raw;
    raw.reserve(first.raw_->size() + 1 + second.raw_->size());
    // Joined before the parts are moved into the block: 19 and 13 give "19:13". A ':' inside a
    // part is not escaped, so this text alone cannot tell where the parts meet.
    raw.append(*first.raw_).append(1, ':').append(*second.raw_);
    Value v;
    v.raw_ = Parts::make(std::move(raw), std::move(first), std::move(second), v.rawHome_);
    return v;
}

std::optional<long long> Value::number() const {
    long long n = 0;
    if (type_ != ValueType::Number || !detail::parseNumber(*raw_, n)) return std::nullopt;
    return n;
}

std::optional<double> Value::real() const {
    double r = 0.0;
    if (type_ != ValueType::Real || !detail::parseReal(*raw_, r)) return std::nullopt;
    return r;
}

std::optional<Double> Value::doubleValue() const {
    if (type_ != ValueType::Double) return std::nullopt;
    // Any text other than "2" reads as Normal, with blanks around it ignored.
    return detail::trimBlanks(*raw_) == "2" ? Double::Emphasized : Double::Normal;
}

std::optional<Color> Value::color() const {
    if (type_ != ValueType::Color) return std::nullopt;
    return color_;
}

std::optional<std::string> Value::simpleText() const {
    if (type_ != ValueType::SimpleText) return std::nullopt;
    return needsConversion(*raw_) ? convertWhitespace(*raw_, " ") : *raw_;
}

std::optional<std::string> Value::text() const {
    if (type_ != ValueType::Text) return std::nullopt;
    return needsConversion(*raw_) ? convertWhitespace(*raw_, "\n") : *raw_;
}

std::optional<std::string> Value::point() const {
    if (type_ != ValueType::Point) return std::nullopt;
    return *raw_;
}

std::optional<std::string> Value::stone() const {
    if (type_ != ValueType::Stone) return std::nullopt;
    return *raw_;
}

std::optional<GoMove> Value::move() const {
    if (type_ != ValueType::Move) return std::nullopt;
    // A pass reports an empty point even when its raw text is "tt".
    return GoMove{pass_, color_, pass_ ? std::string() : *raw_};
}

bool operator==(const Value& a, const Value& b) {
    // Spelling counts, not numeric value: numbers written "7" and "+7" are unequal.
    if (a.type_ != b.type_ || *a.raw_ != *b.raw_ || a.isComposed() != b.isComposed()) return false;
    // Equal joined texts are not enough: "a:b" with "c" and "a" with "b:c" both give "a:b:c".
    if (a.isComposed()) return *a.first() == *b.first() && *a.second() == *b.second();
    // Numbers, reals and doubles are read from the raw text, which is equal.
    switch (a.type_) {
        // The color is passed in separately from the text, so equal texts can carry different
        // colors.
        case ValueType::Color:
            return a.color_ == b.color_;
        case ValueType::Move:
            return a.pass_ == b.pass_ && a.color_ == b.color_;
        default:
            return true;
    }
}

std::optional<BoardSize> boardSizeFromValue(const Value& value) {
    // The limit of 52 matches the letters a-z and A-Z that a coordinate can use. Checking it
    // before the casts keeps a large number from being cut down to int.
    auto fits = [](long long n) { return n >= 1 && n <= 52; };
    if (auto n = value.number()) {
        if (fits(*n)) return BoardSize{static_cast<int>(*n), static_cast<int>(*n)};
        return std::nullopt;
    }
    if (value.isComposed()) {
        auto c = value.first()->number();
        auto r = value.second()->number();
        // Both parts must have the type Number: "19:13" made from two numbers gives 19 columns and
        // 13 rows, while untyped parts with the same text give nothing.
        if (c && r && fits(*c) && fits(*r)) return BoardSize{static_cast<int>(*c), static_cast<int>(*r)};
    }
    return std::nullopt;
}

}  // namespace sgf
