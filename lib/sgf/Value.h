// One SGF property value: its raw text and, when the text parses as the form its
// property expects, the typed reading.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sgf {

namespace detail {
struct ValueAccess;
}

enum class Color : std::uint8_t { Black, White };

// The SGF "double" form: 1 normal, 2 emphasized.
enum class Double { Normal = 1, Emphasized = 2 };

struct BoardSize {
    int columns = 19;
    int rows = 19;
    friend bool operator==(const BoardSize&, const BoardSize&) = default;
};

// The typed reading a single value offers. Untyped values (unknown properties, or
// text that does not parse as its property's form) offer only raw().
enum class ValueType : std::uint8_t {
    Untyped,
    None,
    Number,
    Real,
    Double,
    Color,
    SimpleText,
    Text,
    Point,
    Stone,
    Move
};

struct GoMove {
    bool pass = false;
    Color color = Color::Black;
    std::string point;  // two letters for a play, empty for a pass
    friend bool operator==(const GoMove&, const GoMove&) = default;
};

// A value is immutable; copies are cheap (short texts such as points are shared,
// composed parts too). It is two words: its text, and what kind of value it is.
class Value {
public:
    // An untyped empty value.
    Value() noexcept;
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    static Value untyped(std::string raw);
    static Value none();
    static Value number(long long number);
    static Value real(double real);
    static Value doubleValue(Double value);
    static Value color(Color color);
    static Value simpleText(std::string text);
    static Value text(std::string text);
    // A point or stone from its two letters ("dd"). Text that is not two letters
    // gives an untyped value, as it would when read from a file.
    static Value point(std::string pointText);
    static Value stone(std::string pointText);
    // A Go move from point text; "" and, on boards up to 19 x 19, "tt" are passes.
    static Value move(std::string pointText, BoardSize size, Color color);
    // A pass, written as an empty value.
    static Value pass(Color color);
    static Value composed(Value first, Value second);

    // The typed readings below each answer only for a value of their type.
    ValueType type() const { return type_; }
    bool isComposed() const { return rawHome_ >= Home::ComposedHeap; }
    // The text with escapes and soft line breaks removed; for a composed value both
    // parts joined by ':'.
    const std::string& raw() const { return *raw_; }

    std::optional<long long> number() const;
    std::optional<double> real() const;
    std::optional<Double> doubleValue() const;
    std::optional<Color> color() const;
    // Simple text: every line break and tab read as a blank.
    std::optional<std::string> simpleText() const;
    // Text: line breaks kept (as "\n"), tabs read as blanks.
    std::optional<std::string> text() const;
    std::optional<std::string> point() const;
    std::optional<std::string> stone() const;
    std::optional<GoMove> move() const;
    // The parts of a composed value; null for a single value.
    const Value* first() const;
    const Value* second() const;

    friend bool operator==(const Value& a, const Value& b);

    // Used by the reader: a typed value that keeps the file's text as its raw text.
    // A number, real or double is read from that text whenever it is asked for.
    static Value withRaw(ValueType type, std::string raw);
    static Value numberWithRaw(long long number, std::string raw);
    static Value realWithRaw(double real, std::string raw);
    static Value colorWithRaw(Color color, std::string raw);
    static Value doubleWithRaw(Double value, std::string raw);
    static Value moveWithRaw(bool pass, Color color, std::string raw);

private:
    friend struct detail::ValueAccess;
    struct Parts;
    // Where raw_ lives: in a shared table, on the heap, in a read's node memory,
    // or (for a composed value) at the start of its parts, on the heap or in a
    // read's node memory.
    enum class Home : std::uint8_t { Shared, Heap, Arena, ComposedHeap, ComposedArena };

    void setRaw(std::string raw);
    void setRaw(std::string_view raw);
    void ownRaw(std::string raw);
    void dropRaw() noexcept;
    void swap(Value& other) noexcept;
    const Parts* parts() const;

    // Short texts (points, single characters, the empty text) point into one
    // shared table; any other text is owned.
    const std::string* raw_;
    ValueType type_ = ValueType::Untyped;
    Color color_ = Color::Black;
    bool pass_ = false;
    Home rawHome_ = Home::Shared;
};

// Two letters a-z or A-Z.
bool isPointText(std::string_view text);
// The board size an SZ value names: a number n gives n x n, "c:r" gives c x r.
std::optional<BoardSize> boardSizeFromValue(const Value& value);
// Reals written short: 6.5, 7, -0.25 (never an exponent).
std::string formatReal(double real);

}  // namespace sgf
