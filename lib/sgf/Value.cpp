#include "sgf/Value.h"

#include <charconv>
#include <cmath>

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

bool needsConversion(const std::string& raw) {
    for (char c : raw) {
        if (c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') return true;
    }
    return false;
}

}  // namespace

bool isPointText(std::string_view text) {
    return text.size() == 2 && isLetter(text[0]) && isLetter(text[1]);
}

std::string formatReal(double real) {
    if (!std::isfinite(real)) return "0";
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, real, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    if (text == "-0") return std::string(1, '0');
    return std::string(text);
}

Value Value::withRaw(ValueType type, std::string raw) {
    Value v;
    v.type_ = type;
    v.raw_ = std::move(raw);
    return v;
}

Value Value::numberWithRaw(long long number, std::string raw) {
    Value v = withRaw(ValueType::Number, std::move(raw));
    v.number_ = number;
    return v;
}

Value Value::realWithRaw(double real, std::string raw) {
    Value v = withRaw(ValueType::Real, std::move(raw));
    v.real_ = real;
    return v;
}

Value Value::colorWithRaw(Color color, std::string raw) {
    Value v = withRaw(ValueType::Color, std::move(raw));
    v.color_ = color;
    return v;
}

Value Value::doubleWithRaw(Double value, std::string raw) {
    Value v = withRaw(ValueType::Double, std::move(raw));
    v.number_ = value == Double::Emphasized ? 2 : 1;
    return v;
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
    bool ok = isPointText(pointText);
    return withRaw(ok ? ValueType::Point : ValueType::Untyped, std::move(pointText));
}

Value Value::stone(std::string pointText) {
    bool ok = isPointText(pointText);
    return withRaw(ok ? ValueType::Stone : ValueType::Untyped, std::move(pointText));
}

Value Value::move(std::string pointText, BoardSize size, Color color) {
    if (pointText.empty()) return pass(color);
    if (!isPointText(pointText)) return untyped(std::move(pointText));
    bool pass = pointText == "tt" && size.columns <= 19 && size.rows <= 19;
    return moveWithRaw(pass, color, std::move(pointText));
}

Value Value::pass(Color color) {
    return moveWithRaw(true, color, {});
}

Value Value::composed(Value first, Value second) {
    Value v;
    v.raw_.reserve(first.raw_.size() + 1 + second.raw_.size());
    v.raw_.append(first.raw_).append(1, ':').append(second.raw_);
    v.parts_ = std::make_shared<const std::pair<Value, Value>>(std::move(first), std::move(second));
    return v;
}

std::optional<long long> Value::number() const {
    if (type_ != ValueType::Number) return std::nullopt;
    return number_;
}

std::optional<double> Value::real() const {
    if (type_ != ValueType::Real) return std::nullopt;
    return real_;
}

std::optional<Double> Value::doubleValue() const {
    if (type_ != ValueType::Double) return std::nullopt;
    return number_ == 2 ? Double::Emphasized : Double::Normal;
}

std::optional<Color> Value::color() const {
    if (type_ != ValueType::Color) return std::nullopt;
    return color_;
}

std::optional<std::string> Value::simpleText() const {
    if (type_ != ValueType::SimpleText) return std::nullopt;
    return needsConversion(raw_) ? convertWhitespace(raw_, " ") : raw_;
}

std::optional<std::string> Value::text() const {
    if (type_ != ValueType::Text) return std::nullopt;
    return needsConversion(raw_) ? convertWhitespace(raw_, "\n") : raw_;
}

std::optional<std::string> Value::point() const {
    if (type_ != ValueType::Point) return std::nullopt;
    return raw_;
}

std::optional<std::string> Value::stone() const {
    if (type_ != ValueType::Stone) return std::nullopt;
    return raw_;
}

std::optional<GoMove> Value::move() const {
    if (type_ != ValueType::Move) return std::nullopt;
    return GoMove{pass_, color_, pass_ ? std::string() : raw_};
}

bool operator==(const Value& a, const Value& b) {
    if (a.type_ != b.type_ || a.raw_ != b.raw_ || a.isComposed() != b.isComposed()) return false;
    if (a.parts_ && !(a.parts_->first == b.parts_->first && a.parts_->second == b.parts_->second))
        return false;
    switch (a.type_) {
        case ValueType::Number:
        case ValueType::Double:
            return a.number_ == b.number_;
        case ValueType::Real:
            return a.real_ == b.real_ || (std::isnan(a.real_) && std::isnan(b.real_));
        case ValueType::Color:
            return a.color_ == b.color_;
        case ValueType::Move:
            return a.pass_ == b.pass_ && a.color_ == b.color_;
        default:
            return true;
    }
}

std::optional<BoardSize> boardSizeFromValue(const Value& value) {
    auto fits = [](long long n) { return n >= 1 && n <= 52; };
    if (auto n = value.number()) {
        if (fits(*n)) return BoardSize{static_cast<int>(*n), static_cast<int>(*n)};
        return std::nullopt;
    }
    if (value.isComposed()) {
        auto c = value.first()->number();
        auto r = value.second()->number();
        if (c && r && fits(*c) && fits(*r)) return BoardSize{static_cast<int>(*c), static_cast<int>(*r)};
    }
    return std::nullopt;
}

}  // namespace sgf
