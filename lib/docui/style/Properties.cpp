/*
 * Turns the text of declarations into typed longhand values, driven by two constant tables: one
 * gives each property its inheritance and grammar, the other gives each shorthand its longhands
 * and an expander. ParseDeclarationList cuts a list at semicolons and passes each name and value
 * to ParseDeclaration. That strips an importance mark, looks the name up and takes one of three
 * ways: a global keyword, a shorthand expander or a single longhand. Results gather in a local
 * list and reach the caller's block only once the entire declaration has parsed, so a refused one
 * leaves a warning and no partial values.
 */
#include "docui/style/Properties.h"

#include "docui/style/Diagnostics.h"
#include "docui/style/TextUtil.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>

namespace docui::style {

namespace {

// One table type serves the keyword sets of all the enums because the enumerator is held as an
// int. The int means nothing without the property it was parsed for, so it must be read back as
// that property's own enum.
struct Keyword {
    std::string_view name;
    int value;
};

// How a property's value is written.
enum class Grammar : std::uint8_t {
    Keyword,            // one keyword of the property's set
    LengthPercentAuto,  // length, percentage or auto
    LengthPercent,      // length or percentage
    LengthPercentNone,  // length, percentage or none
    BorderWidth,        // length or thin / medium / thick
    // currentcolor, or whatever ParseColour reads.
    Colour,
    Opacity,     // number 0..1 or percentage
    FlexFactor,  // number >= 0
    ZIndex,      // integer or auto
    FontFamily,  // comma-separated names
    FontSize,    // length, percentage or an absolute size keyword
    FontWeight,  // normal, bold or 1..1000
    LineHeight,  // normal, number, length or percentage
    Cursor,      // a name
};

// Each set may map several spellings to one enumerator. The spelling is lost after parsing, so
// code that reads the value cannot tell such synonyms apart.
constexpr Keyword kDisplay[] = {{"none", int(Display::None)},
                                {"block", int(Display::Block)},
                                {"inline", int(Display::Inline)},
                                {"inline-block", int(Display::InlineBlock)},
                                {"flex", int(Display::Flex)}};
constexpr Keyword kPosition[] = {{"static", int(Position::Static)},
                                 {"relative", int(Position::Relative)},
                                 {"absolute", int(Position::Absolute)},
                                 {"fixed", int(Position::Fixed)}};
// collapse is stored as hidden and gets no behaviour of its own.
constexpr Keyword kVisibility[] = {{"visible", int(Visibility::Visible)},
                                   {"hidden", int(Visibility::Hidden)},
                                   {"collapse", int(Visibility::Hidden)}};
constexpr Keyword kFontStyle[] = {{"normal", int(FontStyle::Normal)},
                                  {"italic", int(FontStyle::Italic)},
                                  {"oblique", int(FontStyle::Italic)}};
// start and end are fixed to left and right here, with no regard to the direction of the text.
constexpr Keyword kTextAlign[] = {{"left", int(TextAlign::Left)},     {"right", int(TextAlign::Right)},
                                  {"center", int(TextAlign::Center)}, {"justify", int(TextAlign::Justify)},
                                  {"start", int(TextAlign::Left)},    {"end", int(TextAlign::Right)}};
constexpr Keyword kWhiteSpace[] = {{"normal", int(WhiteSpace::Normal)},
                                   {"nowrap", int(WhiteSpace::Nowrap)},
                                   {"pre", int(WhiteSpace::Pre)},
                                   {"pre-wrap", int(WhiteSpace::PreWrap)}};
// clip is stored as hidden, so the two behave alike from here on.
constexpr Keyword kOverflow[] = {{"visible", int(Overflow::Visible)},
                                 {"hidden", int(Overflow::Hidden)},
                                 {"clip", int(Overflow::Hidden)},
                                 {"auto", int(Overflow::Auto)},
                                 {"scroll", int(Overflow::Scroll)}};
constexpr Keyword kFlexDirection[] = {{"row", int(FlexDirection::Row)},
                                      {"row-reverse", int(FlexDirection::RowReverse)},
                                      {"column", int(FlexDirection::Column)},
                                      {"column-reverse", int(FlexDirection::ColumnReverse)}};
constexpr Keyword kFlexWrap[] = {{"nowrap", int(FlexWrap::Nowrap)},
                                 {"wrap", int(FlexWrap::Wrap)},
                                 {"wrap-reverse", int(FlexWrap::WrapReverse)}};
constexpr Keyword kJustifyContent[] = {{"flex-start", int(JustifyContent::FlexStart)},
                                       {"start", int(JustifyContent::FlexStart)},
                                       {"flex-end", int(JustifyContent::FlexEnd)},
                                       {"end", int(JustifyContent::FlexEnd)},
                                       {"center", int(JustifyContent::Center)},
                                       {"space-between", int(JustifyContent::SpaceBetween)},
                                       {"space-around", int(JustifyContent::SpaceAround)},
                                       {"space-evenly", int(JustifyContent::SpaceEvenly)}};
constexpr Keyword kAlignItems[] = {
    {"flex-start", int(AlignItems::FlexStart)}, {"start", int(AlignItems::FlexStart)},
    {"flex-end", int(AlignItems::FlexEnd)},     {"end", int(AlignItems::FlexEnd)},
    {"center", int(AlignItems::Center)},        {"stretch", int(AlignItems::Stretch)},
    {"baseline", int(AlignItems::Baseline)}};
constexpr Keyword kAlignSelf[] = {
    {"auto", int(AlignSelf::Auto)},       {"flex-start", int(AlignSelf::FlexStart)},
    {"start", int(AlignSelf::FlexStart)}, {"flex-end", int(AlignSelf::FlexEnd)},
    {"end", int(AlignSelf::FlexEnd)},     {"center", int(AlignSelf::Center)},
    {"stretch", int(AlignSelf::Stretch)}, {"baseline", int(AlignSelf::Baseline)}};
constexpr Keyword kBoxSizing[] = {{"content-box", int(BoxSizing::ContentBox)},
                                  {"border-box", int(BoxSizing::BorderBox)}};
constexpr Keyword kPointerEvents[] = {{"auto", int(PointerEvents::Auto)}, {"none", int(PointerEvents::None)}};

// One row of the property table. A new property needs its id, a row at the same position and, if
// its syntax is new, a Grammar case in parseLonghand.
struct PropertyInfo {
    std::string_view name;
    // Decides what unset means for the property, and is what IsInherited reports.
    bool inherited;
    Grammar grammar;
    // Read only for the three length and percentage grammars. Border widths, font sizes, line
    // heights and flex factors refuse negative values whatever this says, and z-index accepts them
    // whatever it says.
    bool negative;  // negative lengths allowed
    // Searched only under Grammar::Keyword; other rows carry the empty span.
    std::span<const Keyword> keywords;
};

constexpr std::span<const Keyword> kNoKeywords;

// In PropertyId order.
constexpr PropertyInfo kProperties[] = {
    {"display", false, Grammar::Keyword, false, kDisplay},
    {"position", false, Grammar::Keyword, false, kPosition},
    {"top", false, Grammar::LengthPercentAuto, true, kNoKeywords},
    {"right", false, Grammar::LengthPercentAuto, true, kNoKeywords},
    {"bottom", false, Grammar::LengthPercentAuto, true, kNoKeywords},
    {"left", false, Grammar::LengthPercentAuto, true, kNoKeywords},
    {"width", false, Grammar::LengthPercentAuto, false, kNoKeywords},
    {"height", false, Grammar::LengthPercentAuto, false, kNoKeywords},
    {"min-width", false, Grammar::LengthPercentAuto, false, kNoKeywords},
    {"min-height", false, Grammar::LengthPercentAuto, false, kNoKeywords},
    {"max-width", false, Grammar::LengthPercentNone, false, kNoKeywords},
    {"max-height", false, Grammar::LengthPercentNone, false, kNoKeywords},
    {"margin-top", false, Grammar::LengthPercentAuto, true, kNoKeywords},
    {"margin-right", false, Grammar::LengthPercentAuto, true, kNoKeywords},
    {"margin-bottom", false, Grammar::LengthPercentAuto, true, kNoKeywords},
    {"margin-left", false, Grammar::LengthPercentAuto, true, kNoKeywords},
    {"padding-top", false, Grammar::LengthPercent, false, kNoKeywords},
    {"padding-right", false, Grammar::LengthPercent, false, kNoKeywords},
    {"padding-bottom", false, Grammar::LengthPercent, false, kNoKeywords},
    {"padding-left", false, Grammar::LengthPercent, false, kNoKeywords},
    {"border-top-width", false, Grammar::BorderWidth, false, kNoKeywords},
    {"border-right-width", false, Grammar::BorderWidth, false, kNoKeywords},
    {"border-bottom-width", false, Grammar::BorderWidth, false, kNoKeywords},
    {"border-left-width", false, Grammar::BorderWidth, false, kNoKeywords},
    {"border-top-color", false, Grammar::Colour, false, kNoKeywords},
    {"border-right-color", false, Grammar::Colour, false, kNoKeywords},
    {"border-bottom-color", false, Grammar::Colour, false, kNoKeywords},
    {"border-left-color", false, Grammar::Colour, false, kNoKeywords},
    {"border-top-left-radius", false, Grammar::LengthPercent, false, kNoKeywords},
    {"border-top-right-radius", false, Grammar::LengthPercent, false, kNoKeywords},
    {"border-bottom-right-radius", false, Grammar::LengthPercent, false, kNoKeywords},
    {"border-bottom-left-radius", false, Grammar::LengthPercent, false, kNoKeywords},
    {"background-color", false, Grammar::Colour, false, kNoKeywords},
    {"color", true, Grammar::Colour, false, kNoKeywords},
    {"opacity", false, Grammar::Opacity, false, kNoKeywords},
    {"visibility", true, Grammar::Keyword, false, kVisibility},
    {"z-index", false, Grammar::ZIndex, true, kNoKeywords},
    {"font-family", true, Grammar::FontFamily, false, kNoKeywords},
    {"font-size", true, Grammar::FontSize, false, kNoKeywords},
    {"font-weight", true, Grammar::FontWeight, false, kNoKeywords},
    {"font-style", true, Grammar::Keyword, false, kFontStyle},
    {"text-align", true, Grammar::Keyword, false, kTextAlign},
    {"line-height", true, Grammar::LineHeight, false, kNoKeywords},
    {"white-space", true, Grammar::Keyword, false, kWhiteSpace},
    {"overflow-x", false, Grammar::Keyword, false, kOverflow},
    {"overflow-y", false, Grammar::Keyword, false, kOverflow},
    {"cursor", true, Grammar::Cursor, false, kNoKeywords},
    {"flex-direction", false, Grammar::Keyword, false, kFlexDirection},
    {"flex-wrap", false, Grammar::Keyword, false, kFlexWrap},
    {"justify-content", false, Grammar::Keyword, false, kJustifyContent},
    {"align-items", false, Grammar::Keyword, false, kAlignItems},
    {"align-self", false, Grammar::Keyword, false, kAlignSelf},
    {"flex-grow", false, Grammar::FlexFactor, false, kNoKeywords},
    {"flex-shrink", false, Grammar::FlexFactor, false, kNoKeywords},
    {"flex-basis", false, Grammar::LengthPercentAuto, false, kNoKeywords},
    {"row-gap", false, Grammar::LengthPercent, false, kNoKeywords},
    {"column-gap", false, Grammar::LengthPercent, false, kNoKeywords},
    {"box-sizing", false, Grammar::Keyword, false, kBoxSizing},
    {"pointer-events", true, Grammar::Keyword, false, kPointerEvents},
};
// This catches a missing or surplus row, but not two rows in the wrong order. A swap would compile
// and give both properties each other's name and grammar.
static_assert(std::size(kProperties) == kPropertyCount, "one entry per property id");

// The id is used directly as an index with no range check, so it must be a real property id and
// not a count or a cast from an untested number.
const PropertyInfo& info(PropertyId id) {
    return kProperties[static_cast<int>(id)];
}

// ---------------------------------------------------------------------------
// Components of a value

// Splits a value at blanks outside parentheses and quotes. A comma outside
// parentheses is a component of its own.
std::vector<std::string_view> splitComponents(std::string_view text) {
    // The pieces are views into the caller's text and stay valid only as long as it does. For
    // example, "1px solid rgb(0, 0, 0)" gives three pieces, because the blanks and commas inside
    // the parentheses do not split.
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        if (IsSpace(text[i])) {
            ++i;
            continue;
        }
        // Kept as a piece rather than dropped, so that callers can tell "a, b" from "a b".
        if (text[i] == ',') {
            out.push_back(text.substr(i, 1));
            ++i;
            continue;
        }
        size_t start = i;
        // The two checks above have already dealt with a blank or comma at this position, so the
        // search starts on a character that belongs to a piece and the loop moves forward.
        i = FindOutside(text, i, " \t\n\r\f,", "(", ")");  // up to a blank or a comma
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

// A number split from its suffix. The suffix is not checked here; each caller decides which units
// it takes.
struct Number {
    float value;
    // A view into the parsed text, so it must not outlive that text.
    std::string_view unit;  // what follows the digits ("px", "%", "")
};

// Scans an optional sign, digits and an optional fraction by hand, then converts just that run.
// "-.5em" gives -0.5 with the unit "em". Exponents are not read: "1e3" gives 1 with the unit "e3",
// which parseUnit then refuses.
std::optional<Number> parseNumber(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        // The sign is taken off here because std::from_chars does not accept a leading plus. A
        // second sign, as in "+-5", is no digit and fails below.
        negative = text[i] == '-';
        ++i;
    }
    size_t digits_start = i;
    bool any_digit = false;
    while (i < text.size() && IsDigit(text[i])) ++i, any_digit = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, any_digit = true;
    }
    // A lone sign, a lone point or a word such as "auto" ends here; "5." and ".5" both pass, since
    // one digit on either side is enough.
    if (!any_digit) return std::nullopt;
    float value = 0.0f;
    auto [end, ec] =
        std::from_chars(text.data() + digits_start, text.data() + i, value, std::chars_format::fixed);
    // The conversion must succeed and use up the whole scanned run. A number too large for a float
    // is reported as an error by from_chars, so it is refused rather than turned into infinity.
    if (ec != std::errc() || end != text.data() + i || !std::isfinite(value)) return std::nullopt;
    return Number{negative ? -value : value, text.substr(i)};
}

// An empty suffix is the valid unit Number, while no result means an unknown suffix; callers must
// keep the two apart.
std::optional<Unit> parseUnit(std::string_view unit) {
    if (unit.empty()) return Unit::Number;
    if (unit == "%") return Unit::Percent;
    if (EqualsIgnoreCase(unit, "px")) return Unit::Px;
    if (EqualsIgnoreCase(unit, "dp")) return Unit::Dp;
    if (EqualsIgnoreCase(unit, "em")) return Unit::Em;
    if (EqualsIgnoreCase(unit, "rem")) return Unit::Rem;
    if (EqualsIgnoreCase(unit, "vw")) return Unit::Vw;
    if (EqualsIgnoreCase(unit, "vh")) return Unit::Vh;
    return std::nullopt;
}

// A length or percentage. Unitless numbers count as pixels, as they do in the
// sheets of this toolkit; `negative` allows values below zero.
std::optional<PropertyValue> parseLength(std::string_view text, bool percent, bool negative) {
    auto number = parseNumber(text);
    if (!number) return std::nullopt;
    auto unit = parseUnit(number->unit);
    if (!unit) return std::nullopt;
    // Border widths come with percent off, so "10%" is refused there while "10px" passes.
    if (*unit == Unit::Percent && !percent) return std::nullopt;
    // "-0px" passes even where negatives are barred, because negative zero does not compare below
    // zero.
    if (number->value < 0 && !negative) return std::nullopt;
    // Done last, and only here, so callers that give a bare number its own meaning, as line-height
    // does, must look at the number before calling this.
    if (*unit == Unit::Number) unit = Unit::Px;
    return PropertyValue::MakeLength(number->value, *unit);
}

// Compares without regard to case and returns the first match. A result of 0 is a valid keyword,
// so test the optional and not the int.
std::optional<int> findKeyword(std::span<const Keyword> keywords, std::string_view word) {
    for (const auto& k : keywords)
        if (EqualsIgnoreCase(k.name, word)) return k.value;
    return std::nullopt;
}

struct NamedColour {
    std::string_view name;
    // Packed as 0xRRGGBB: ParseColour takes red from bits 16 to 23, green from 8 to 15 and blue
    // from the low byte.
    std::uint32_t rgb;
};
constexpr NamedColour kNamedColours[] = {
#include "docui/style/ColourNames.inc"
};

// Returns -1 for anything that is not a hex digit, which parseHexColour tests before it uses the
// value.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes the digits without the leading '#'. The length picks the form: 3 or 6 digits for RGB, 4 or
// 8 with alpha last.
std::optional<Colour> parseHexColour(std::string_view hex) {
    std::array<int, 8> d{};
    // This check comes before the loop because the digit array holds 8 entries and a longer string
    // would run past it.
    if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8) return std::nullopt;
    for (size_t i = 0; i < hex.size(); ++i) {
        d[i] = hexDigit(hex[i]);
        if (d[i] < 0) return std::nullopt;
    }
    auto byte = [](int hi, int lo) { return static_cast<std::uint8_t>(hi * 16 + lo); };
    // In the short forms each digit is doubled, so "f80" becomes ff, 88, 00, that is 255, 136, 0.
    // Doubling makes "f" reach the full 255, which multiplying by 16 alone would not.
    if (hex.size() <= 4) {
        Colour c(byte(d[0], d[0]), byte(d[1], d[1]), byte(d[2], d[2]));
        if (hex.size() == 4) c.a = byte(d[3], d[3]);
        return c;
    }
    Colour c(byte(d[0], d[1]), byte(d[2], d[3]), byte(d[4], d[5]));
    if (hex.size() == 8) c.a = byte(d[6], d[7]);
    return c;
}

// Clamps before rounding, because converting a float outside the range to a byte would not give
// the nearest limit. Halves round up: 127.5 gives 128.
std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
}

// rgb(r, g, b) / rgba(r, g, b, a): channels 0-255 or percentages, alpha 0-1
// or a percentage; values out of range are clamped.
std::optional<Colour> parseRgbFunction(std::string_view text) {
    size_t open = text.find('(');
    // back() needs a non-empty text; finding '(' has already proved that by the time it is called.
    if (open == std::string_view::npos || text.back() != ')') return std::nullopt;
    std::string_view name = Trim(text.substr(0, open));
    if (!EqualsIgnoreCase(name, "rgb") && !EqualsIgnoreCase(name, "rgba")) return std::nullopt;
    // Drops the name with its '(' and the final ')', which leaves only the arguments.
    std::string_view args = text.substr(open + 1, text.size() - open - 2);
    std::vector<std::string_view> parts;
    // Splits at each comma and keeps empty pieces, so "1,,2" gives an empty part that parseNumber
    // refuses. Arguments separated by blanks alone stay one part and fail the count below.
    for (size_t start = 0;;) {
        size_t comma = args.find(',', start);
        parts.push_back(
            Trim(args.substr(start, comma == std::string_view::npos ? args.npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // The name does not fix the count: rgb may carry an alpha and rgba may leave it out.
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    // Alpha starts opaque for the form with three parts.
    std::array<std::uint8_t, 4> channels{0, 0, 0, 255};
    for (size_t i = 0; i < parts.size(); ++i) {
        auto number = parseNumber(parts[i]);
        if (!number) return std::nullopt;
        bool percent = number->unit == "%";
        // Each part may be a percentage or a bare number independently of the others; any other
        // unit refuses the whole colour.
        if (!percent && !number->unit.empty()) return std::nullopt;
        float v = number->value;
        // Colour channels already run to 255, so only percentages are scaled, and 100% gives 255.
        // Alpha runs from 0 to 1 and is scaled after any percentage is reduced: 0.5 and 50% both
        // give 127.5, stored as 128.
        if (i < 3)
            channels[i] = toByte(percent ? v * 2.55f : v);
        else
            channels[i] = toByte((percent ? v / 100.0f : v) * 255.0f);
    }
    return Colour(channels[0], channels[1], channels[2], channels[3]);
}

std::optional<PropertyValue> parseColourValue(std::string_view text) {
    // Kept as a kind of its own rather than a colour, since the element's color is not known while
    // parsing. ParseColour does not know the word, so it must be caught first.
    if (EqualsIgnoreCase(text, "currentcolor")) {
        PropertyValue v;
        v.kind = PropertyValue::Kind::CurrentColour;
        return v;
    }
    auto c = ParseColour(text);
    if (!c) return std::nullopt;
    return PropertyValue::MakeColour(*c);
}

// The size test keeps a lone quote character from counting as both the opening and the closing
// one.
bool isQuoted(std::string_view s) {
    return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

// "Name One", 'Two', Three Words -> "Name One,Two,Three Words".
std::optional<PropertyValue> parseFontFamily(std::string_view text) {
    std::string list;
    for (size_t start = 0;;) {
        // Commas inside quotes do not end a name. When no comma is left the search returns the
        // text's size, which the end of the loop relies on.
        size_t comma = FindOutside(text, start, ",");
        std::string_view item = Trim(text.substr(start, comma - start));
        if (isQuoted(item)) {
            item = item.substr(1, item.size() - 2);
        } else {
            // An unquoted name holding one of these is malformed, for instance a quote that is
            // never closed or words after a closing quote, and it refuses the whole list.
            for (char c : item)
                if (c == '"' || c == '\'' || c == ';' || c == '(') return std::nullopt;
        }
        // Refuses doubled, leading and trailing commas as well as a pair of quotes with nothing
        // inside.
        if (item.empty()) return std::nullopt;
        if (!list.empty()) list += ',';
        // Unquoted names made of several words join them with one blank.
        bool blank = false;
        // A run of blanks is only remembered, and written as one blank when the next character
        // arrives. Blanks at the end are thus dropped, and the test for a preceding comma drops
        // those at the start of a name. Quoted names go through the same loop.
        for (char c : item) {
            if (IsSpace(c)) {
                blank = true;
                continue;
            }
            if (blank && !list.empty() && list.back() != ',') list += ' ';
            blank = false;
            list += c;
        }
        if (comma == text.size()) break;
        start = comma + 1;
    }
    PropertyValue v;
    v.kind = PropertyValue::Kind::Text;
    v.text = std::move(list);
    return v;
}

// The values are pixels, not enumerators as in the other keyword tables, and parseLonghand stores
// them as lengths. Relative words such as "larger" are not in the set and are refused.
constexpr Keyword kFontSizeKeywords[] = {{"xx-small", 9},  {"x-small", 10},  {"small", 13},
                                         {"medium", 16},   {"large", 18},    {"x-large", 24},
                                         {"xx-large", 32}, {"xxx-large", 48}};

// One component of a longhand property.
std::optional<PropertyValue> parseLonghand(PropertyId id, std::string_view text) {
    // The grammar alone picks the branch, apart from a few words that only one property takes. An
    // empty result means the text is invalid, and reporting that is left to ParseDeclaration.
    const PropertyInfo& p = info(id);
    switch (p.grammar) {
        case Grammar::Keyword: {
            if (auto k = findKeyword(p.keywords, text)) return PropertyValue::MakeKeyword(*k);
            return std::nullopt;
        }
        case Grammar::LengthPercentAuto:
            if (EqualsIgnoreCase(text, "auto")) return PropertyValue::MakeKeyword(kKeywordAuto);
            // content belongs to flex-basis alone and is stored as auto, so the two are the same
            // to layout.
            if (id == PropertyId::FlexBasis && EqualsIgnoreCase(text, "content"))
                return PropertyValue::MakeKeyword(kKeywordAuto);
            return parseLength(text, true, p.negative);
        case Grammar::LengthPercent:
            // The gaps take normal as zero pixels; padding and radii share this grammar but refuse
            // the word.
            if ((id == PropertyId::RowGap || id == PropertyId::ColumnGap) && EqualsIgnoreCase(text, "normal"))
                return PropertyValue::MakeLength(0, Unit::Px);
            return parseLength(text, true, p.negative);
        case Grammar::LengthPercentNone:
            if (EqualsIgnoreCase(text, "none")) return PropertyValue::MakeKeyword(kKeywordNone);
            return parseLength(text, true, p.negative);
        case Grammar::BorderWidth:
            // The named widths become 1, 3 and 5 pixels at once. expandBorder uses the same 3 when
            // it is given a style and no width.
            if (EqualsIgnoreCase(text, "thin")) return PropertyValue::MakeLength(1, Unit::Px);
            if (EqualsIgnoreCase(text, "medium")) return PropertyValue::MakeLength(3, Unit::Px);
            if (EqualsIgnoreCase(text, "thick")) return PropertyValue::MakeLength(5, Unit::Px);
            return parseLength(text, false, false);
        case Grammar::Colour:
            return parseColourValue(text);
        case Grammar::Opacity: {
            auto number = parseNumber(text);
            if (!number) return std::nullopt;
            float v = number->value;
            if (number->unit == "%")
                v /= 100.0f;
            else if (!number->unit.empty())
                return std::nullopt;
            // Out of range values are clamped, not refused: "150%" gives 1 and "-1" gives 0. The
            // result is held as a length with the unit Number, as the other plain numbers are.
            return PropertyValue::MakeLength(std::clamp(v, 0.0f, 1.0f), Unit::Number);
        }
        case Grammar::FlexFactor: {
            auto number = parseNumber(text);
            // Unlike opacity, a negative factor is invalid and drops the declaration.
            if (!number || !number->unit.empty() || number->value < 0) return std::nullopt;
            return PropertyValue::MakeLength(number->value, Unit::Number);
        }
        case Grammar::ZIndex: {
            if (EqualsIgnoreCase(text, "auto")) return PropertyValue::MakeKeyword(kKeywordAuto);
            int value = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The whole text must be an integer, so "1.5" and "2px" are refused because characters
            // are left over.
            if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
            return PropertyValue::MakeLength(static_cast<float>(value), Unit::Number);
        }
        case Grammar::FontFamily:
            return parseFontFamily(text);
        case Grammar::FontSize:
            // Keywords come first and give pixels; percentages and em are kept with their units,
            // since the size they refer to is not known here.
            if (auto k = findKeyword(kFontSizeKeywords, text))
                return PropertyValue::MakeLength(static_cast<float>(*k), Unit::Px);
            return parseLength(text, true, false);
        case Grammar::FontWeight: {
            if (EqualsIgnoreCase(text, "normal")) return PropertyValue::MakeLength(400, Unit::Number);
            if (EqualsIgnoreCase(text, "bold")) return PropertyValue::MakeLength(700, Unit::Number);
            auto number = parseNumber(text);
            // Any number from 1 to 1000 passes, not just the hundreds. bolder and lighter are not
            // numbers and are refused.
            if (!number || !number->unit.empty() || number->value < 1 || number->value > 1000)
                return std::nullopt;
            return PropertyValue::MakeLength(number->value, Unit::Number);
        }
        case Grammar::LineHeight: {
            if (EqualsIgnoreCase(text, "normal")) return PropertyValue::MakeKeyword(kKeywordNormal);
            auto number = parseNumber(text);
            if (!number || number->value < 0) return std::nullopt;
            // A bare number must be caught before parseLength, which would turn it into pixels.
            // "1.5" stays a factor that is applied to the font size, whereas "1.5px" is a fixed
            // height.
            if (number->unit.empty()) return PropertyValue::MakeLength(number->value, Unit::Number);
            return parseLength(text, true, false);
        }
        case Grammar::Cursor: {
            // Quotes are optional and are not stored, so both spellings give the same name.
            std::string_view name = isQuoted(text) ? text.substr(1, text.size() - 2) : text;
            for (char c : name)
                if (!(IsAlnum(c) || c == '-' || c == '_')) return std::nullopt;
            PropertyValue v;
            v.kind = PropertyValue::Kind::Text;
            v.text = std::string(name);
            return v;
        }
    }
    // Every grammar returns inside the switch; this line only serves an enum value outside the
    // listed ones.
    return std::nullopt;
}

// inherit, initial and unset: every property takes them.
bool isGlobalKeyword(std::string_view word) {
    return EqualsIgnoreCase(word, "inherit") || EqualsIgnoreCase(word, "initial") ||
           EqualsIgnoreCase(word, "unset");
}

// A global keyword for `id`: unset inherits what is inherited and resets the rest.
PropertyValue globalKeywordValue(std::string_view word, PropertyId id) {
    PropertyValue v;
    // For example, unset on color gives Inherit because the table marks it inherited, while unset
    // on width gives Initial.
    bool inherit = EqualsIgnoreCase(word, "inherit") || (EqualsIgnoreCase(word, "unset") && IsInherited(id));
    v.kind = inherit ? PropertyValue::Kind::Inherit : PropertyValue::Kind::Initial;
    return v;
}

// ---------------------------------------------------------------------------
// Shorthands

using Expansion = std::vector<std::pair<PropertyId, PropertyValue>>;

// The order is top, right, bottom, left, as expandBox assigns by position. Changing it would put
// values on the wrong sides.
constexpr PropertyId kMargin[] = {PropertyId::MarginTop, PropertyId::MarginRight, PropertyId::MarginBottom,
                                  PropertyId::MarginLeft};
constexpr PropertyId kPadding[] = {PropertyId::PaddingTop, PropertyId::PaddingRight,
                                   PropertyId::PaddingBottom, PropertyId::PaddingLeft};
constexpr PropertyId kBorderWidth[] = {PropertyId::BorderTopWidth, PropertyId::BorderRightWidth,
                                       PropertyId::BorderBottomWidth, PropertyId::BorderLeftWidth};
constexpr PropertyId kBorderColor[] = {PropertyId::BorderTopColor, PropertyId::BorderRightColor,
                                       PropertyId::BorderBottomColor, PropertyId::BorderLeftColor};
// Clockwise from the top left, so with two values the opposite corners match: "4px 8px" gives 4 to
// top left and bottom right.
constexpr PropertyId kBorderRadius[] = {PropertyId::BorderTopLeftRadius, PropertyId::BorderTopRightRadius,
                                        PropertyId::BorderBottomRightRadius,
                                        PropertyId::BorderBottomLeftRadius};
constexpr PropertyId kOverflowParts[] = {PropertyId::OverflowX, PropertyId::OverflowY};
constexpr PropertyId kGapParts[] = {PropertyId::RowGap, PropertyId::ColumnGap};
constexpr PropertyId kFlexParts[] = {PropertyId::FlexGrow, PropertyId::FlexShrink, PropertyId::FlexBasis};
constexpr PropertyId kFlexFlowParts[] = {PropertyId::FlexDirection, PropertyId::FlexWrap};

constexpr PropertyId kBorderTop[] = {PropertyId::BorderTopWidth, PropertyId::BorderTopColor};
constexpr PropertyId kBorderRight[] = {PropertyId::BorderRightWidth, PropertyId::BorderRightColor};
constexpr PropertyId kBorderBottom[] = {PropertyId::BorderBottomWidth, PropertyId::BorderBottomColor};
constexpr PropertyId kBorderLeft[] = {PropertyId::BorderLeftWidth, PropertyId::BorderLeftColor};
// Widths fill the first half and colours the second, both in the same order of sides. expandBorder
// halves the list on that basis, and the single-side lists follow the same layout.
constexpr PropertyId kBorderAll[] = {PropertyId::BorderTopWidth,    PropertyId::BorderRightWidth,
                                     PropertyId::BorderBottomWidth, PropertyId::BorderLeftWidth,
                                     PropertyId::BorderTopColor,    PropertyId::BorderRightColor,
                                     PropertyId::BorderBottomColor, PropertyId::BorderLeftColor};

// 1 to 4 values for top, right, bottom, left (or the four corners).
bool expandBox(std::span<const PropertyId> parts, const std::vector<std::string_view>& values,
               Expansion& out) {
    // Must come first: the number of values minus one is the row of the pick table.
    if (values.empty() || values.size() > 4) return false;
    // Row by number of values, column by side, entry the value to use. With "1px 2px 3px" the row
    // is {0, 1, 2, 1}: top 1, right 2, bottom 3, and left copies right.
    static constexpr int kPick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    std::vector<PropertyValue> parsed;
    for (size_t i = 0; i < values.size(); ++i) {
        // Each value is parsed once, under the part at its own position. That suits values later
        // copied to other sides only because the parts of one box shorthand share a grammar.
        auto v = parseLonghand(parts[i], values[i]);
        if (!v) return false;
        parsed.push_back(*v);
    }
    for (int side = 0; side < 4; ++side)
        out.emplace_back(parts[side], parsed[kPick[values.size() - 1][side]]);
    return true;
}

// Two values for two properties ("overflow: hidden auto", "gap: 4px 8px");
// one value sets both.
bool expandPair(std::span<const PropertyId> parts, const std::vector<std::string_view>& values,
                Expansion& out) {
    if (values.empty() || values.size() > 2) return false;
    auto first = parseLonghand(parts[0], values[0]);
    // A single value is parsed again under the second property instead of being copied, so it is
    // checked against that property's own grammar.
    auto second = parseLonghand(parts[1], values.size() == 2 ? values[1] : values[0]);
    if (!first || !second) return false;
    out.emplace_back(parts[0], *first);
    out.emplace_back(parts[1], *second);
    return true;
}

constexpr std::string_view kBorderStyles[] = {"solid",  "dotted", "dashed", "double",
                                              "groove", "ridge",  "inset",  "outset"};

// border[-side]: any order of a width, a style word and a colour. Parts not
// given take their initial values (no width, the element's colour); the style
// words draw as solid, and "none" / "hidden" remove the border.
bool expandBorder(std::span<const PropertyId> parts, const std::vector<std::string_view>& values,
                  Expansion& out) {
    // At most one width, one style and one colour, so a fourth value is always an error.
    if (values.empty() || values.size() > 3) return false;
    std::optional<PropertyValue> width, colour;
    bool styled = false, none = false;
    for (auto v : values) {
        if (EqualsIgnoreCase(v, "none") || EqualsIgnoreCase(v, "hidden")) {
            // none, hidden and the style words compete for one place: "solid none" is refused in
            // either order.
            if (styled || none) return false;
            none = true;
            continue;
        }
        bool is_style = false;
        for (auto s : kBorderStyles) is_style = is_style || EqualsIgnoreCase(v, s);
        if (is_style) {
            if (styled || none) return false;
            styled = true;
            continue;
        }
        // Each value is tried as a width until one is found, then as a colour. In "1px 2px" the
        // second value is no colour either, so the whole border is refused.
        if (!width) {
            if (auto w = parseLonghand(PropertyId::BorderTopWidth, v)) {
                width = w;
                continue;
            }
        }
        if (!colour) {
            if (auto c = parseColourValue(v)) {
                colour = c;
                continue;
            }
        }
        return false;
    }
    // A style without a width gets 3 pixels, so "solid red" shows a border, while "red" alone gets
    // 0. A width without a style is kept, so "1px red" is 1 pixel wide.
    PropertyValue w = width ? *width : PropertyValue::MakeLength(styled ? 3.0f : 0.0f, Unit::Px);
    // Comes after the line above so that it overrides a given width: "none 4px red" ends with
    // width 0, though the colour is still stored.
    if (none) w = PropertyValue::MakeLength(0, Unit::Px);
    PropertyValue c;
    if (colour) {
        c = *colour;
    } else {
        c.kind = PropertyValue::Kind::CurrentColour;
    }
    // The first half of the parts are widths and the second half colours: 8 parts make 4 sides,
    // and 2 parts make 1.
    size_t sides = parts.size() / 2;
    for (size_t i = 0; i < sides; ++i) out.emplace_back(parts[i], w);
    for (size_t i = 0; i < sides; ++i) out.emplace_back(parts[sides + i], c);
    return true;
}

// flex: none | auto | initial | <grow> [<shrink>] [<basis>] | <basis>
bool expandFlex(std::span<const PropertyId>, const std::vector<std::string_view>& values, Expansion& out) {
    // Writes all three longhands each time, so a flex declaration also resets the parts it does
    // not mention. It returns true so that callers can return its result directly.
    auto set = [&](float grow, float shrink, PropertyValue basis) {
        out.emplace_back(PropertyId::FlexGrow, PropertyValue::MakeLength(grow, Unit::Number));
        out.emplace_back(PropertyId::FlexShrink, PropertyValue::MakeLength(shrink, Unit::Number));
        out.emplace_back(PropertyId::FlexBasis, basis);
        return true;
    };
    const PropertyValue kAutoBasis = PropertyValue::MakeKeyword(kKeywordAuto);
    // The words stand for a full set only when alone. none gives 0 0 auto and auto gives 1 1 auto;
    // initial never gets here, as ParseDeclaration handles global keywords first.
    if (values.size() == 1) {
        if (EqualsIgnoreCase(values[0], "none")) return set(0, 0, kAutoBasis);
        if (EqualsIgnoreCase(values[0], "auto")) return set(1, 1, kAutoBasis);
    }
    if (values.empty() || values.size() > 3) return false;
    // Only a bare number is a factor, which is how "2" and "2px" are told apart. Negative ones are
    // returned too, so that they reach the final check.
    auto factor = [&](std::string_view v) -> std::optional<float> {
        auto number = parseNumber(v);
        if (!number || !number->unit.empty()) return std::nullopt;
        return number->value;
    };
    std::optional<float> grow, shrink;
    std::optional<PropertyValue> basis;
    size_t i = 0;
    // The basis comes before or after the factors, never between them.
    if (!factor(values[0])) {
        basis = parseLonghand(PropertyId::FlexBasis, values[0]);
        if (!basis) return false;
        ++i;
    }
    // The condition tests whether a number was present, not its value, so a factor of 0 still
    // counts and is consumed.
    if (i < values.size() && (grow = factor(values[i]))) ++i;
    // A shrink factor is looked for only after a grow factor, so a first lone number is always
    // grow.
    if (grow && i < values.size() && (shrink = factor(values[i]))) ++i;
    // Whatever follows the factors must be the basis. In "1 2 0" both factors are taken, so the
    // last 0 is read as a length of 0 pixels.
    if (!basis && i < values.size()) {
        basis = parseLonghand(PropertyId::FlexBasis, values[i]);
        if (!basis) return false;
        ++i;
    }
    // Values left over mean a wrong order or a second basis, as in "10px 1 20px".
    if (i != values.size() || (grow && *grow < 0) || (shrink && *shrink < 0)) return false;
    // Missing factors become 1 and a missing basis becomes 0%, which differ from the initial
    // values of the longhands: "2" gives 2 1 0%, and "100px" gives 1 1 100px.
    return set(grow.value_or(1), shrink.value_or(1),
               basis.value_or(PropertyValue::MakeLength(0, Unit::Percent)));
}

bool expandFlexFlow(std::span<const PropertyId>, const std::vector<std::string_view>& values,
                    Expansion& out) {
    if (values.empty() || values.size() > 2) return false;
    std::optional<PropertyValue> direction, wrap;
    for (auto v : values) {
        // The two keyword sets share no word, so either order works. In "row column" the second
        // word is a direction already given, falls through to the wrap test, fails there and
        // refuses the declaration.
        if (auto d = parseLonghand(PropertyId::FlexDirection, v); d && !direction) {
            direction = d;
        } else if (auto w = parseLonghand(PropertyId::FlexWrap, v); w && !wrap) {
            wrap = w;
        } else {
            return false;
        }
    }
    // A part not given is written as keyword value 0 rather than left out, so it replaces an
    // earlier setting. This ties the default to whichever enumerator has the value 0.
    out.emplace_back(PropertyId::FlexDirection, direction.value_or(PropertyValue::MakeKeyword(0)));
    out.emplace_back(PropertyId::FlexWrap, wrap.value_or(PropertyValue::MakeKeyword(0)));
    return true;
}

struct Shorthand {
    std::string_view name;
    // Needed even by expanders that ignore it, because global keywords such as inherit are spread
    // over this list without calling the expander.
    std::span<const PropertyId> parts;
    // Returns false for invalid values and leaves the warning to ParseDeclaration.
    bool (*expand)(std::span<const PropertyId> parts, const std::vector<std::string_view>& values,
                   Expansion& out);
};

constexpr Shorthand kShorthands[] = {
    {"margin", kMargin, expandBox},
    {"padding", kPadding, expandBox},
    {"border-width", kBorderWidth, expandBox},
    {"border-color", kBorderColor, expandBox},
    {"border-radius", kBorderRadius, expandBox},
    {"border", kBorderAll, expandBorder},
    {"border-top", kBorderTop, expandBorder},
    {"border-right", kBorderRight, expandBorder},
    {"border-bottom", kBorderBottom, expandBorder},
    {"border-left", kBorderLeft, expandBorder},
    {"overflow", kOverflowParts, expandPair},
    {"gap", kGapParts, expandPair},
    {"flex", kFlexParts, expandFlex},
    {"flex-flow", kFlexFlowParts, expandFlexFlow},
};

// Quotes the value as it stands at the call, so once an importance mark has been stripped the
// message no longer shows it.
void warnInvalid(std::string_view name, std::string_view value, const std::string& source, int line) {
    ReportAt(DiagnosticLevel::Warning, source, line,
             "invalid value '" + std::string(value) + "' for property '" + std::string(name) + "'");
}

}  // namespace

std::string_view PropertyName(PropertyId id) {
    return info(id).name;
}

bool IsInherited(PropertyId id) {
    return info(id).inherited;
}

std::optional<PropertyId> FindProperty(std::string_view name) {
    // Relies on the table being in id order, as the index found becomes the id. Shorthand names
    // are not in this table and give no result.
    for (int i = 0; i < kPropertyCount; ++i)
        if (EqualsIgnoreCase(kProperties[i].name, name)) return static_cast<PropertyId>(i);
    return std::nullopt;
}

// The first or last character picks the form, so the named colours are searched only for plain
// words. currentcolor gives no result here and is handled by parseColourValue.
std::optional<Colour> ParseColour(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return std::nullopt;
    if (text.front() == '#') return parseHexColour(text.substr(1));
    // Any text that ends in ')' is settled here; functions other than rgb and rgba are refused
    // without a look at the names.
    if (text.back() == ')') return parseRgbFunction(text);
    if (EqualsIgnoreCase(text, "transparent")) return Colour(0, 0, 0, 0);
    for (const auto& named : kNamedColours) {
        if (EqualsIgnoreCase(named.name, text))
            return Colour(static_cast<std::uint8_t>(named.rgb >> 16),
                          static_cast<std::uint8_t>(named.rgb >> 8), static_cast<std::uint8_t>(named.rgb));
    }
    return std::nullopt;
}

bool ParseDeclaration(std::string_view name, std::string_view value, const std::string& source, int line,
                      DeclarationBlock& out) {
    name = Trim(name);
    value = Trim(value);
    bool important = false;
    // Looks for the last '!' and trims what follows, so "red ! important" is accepted too. Any
    // other word after the mark refuses the declaration instead of being ignored.
    if (size_t bang = value.rfind('!'); bang != std::string_view::npos) {
        if (!EqualsIgnoreCase(Trim(value.substr(bang + 1)), "important")) {
            warnInvalid(name, value, source, line);
            return false;
        }
        important = true;
        value = Trim(value.substr(0, bang));
    }
    // Tested after the mark is removed, so a value of "!important" alone counts as empty.
    if (value.empty()) {
        ReportAt(DiagnosticLevel::Warning, source, line,
                 "empty value for property '" + std::string(name) + "'");
        return false;
    }

    // Filled first and copied to the block at the end, so that a failure halfway leaves the
    // caller's block untouched.
    Expansion expansion;
    const Shorthand* shorthand = nullptr;
    for (const auto& s : kShorthands)
        if (EqualsIgnoreCase(s.name, name)) shorthand = &s;
    auto id = FindProperty(name);
    if (!shorthand && !id) {
        ReportAt(DiagnosticLevel::Warning, source, line, "unknown property '" + std::string(name) + "'");
        return false;
    }

    // Comes before both grammars, which do not know these words. Without it a font-family of
    // inherit would be taken as the name of a font.
    if (isGlobalKeyword(value)) {
        // A longhand is treated as a list of one; the span points into the local id, which
        // outlives the loop. The keyword is worked out for each part, as unset depends on that
        // part's inheritance.
        std::span<const PropertyId> parts =
            shorthand ? shorthand->parts : std::span<const PropertyId>(&*id, 1);
        for (PropertyId part : parts) expansion.emplace_back(part, globalKeywordValue(value, part));
    } else if (shorthand) {
        auto components = splitComponents(value);
        for (auto c : components)
            if (c == ",") components.clear();
        if (components.empty() || !shorthand->expand(shorthand->parts, components, expansion)) {
            warnInvalid(name, value, source, line);
            return false;
        }
    } else {
        // Font families are a comma-separated list; every other longhand is
        // one component.
        std::optional<PropertyValue> parsed;
        if (info(*id).grammar == Grammar::FontFamily) {
            parsed = parseFontFamily(value);
        } else if (splitComponents(value).size() == 1) {
            // The count keeps "10px 20px" out of a property that takes one value, while a function
            // such as rgb(1, 2, 3) is still one component.
            parsed = parseLonghand(*id, value);
        }
        if (!parsed) {
            warnInvalid(name, value, source, line);
            return false;
        }
        expansion.emplace_back(*id, std::move(*parsed));
    }
    // Every longhand gets the same importance and line. Entries are appended and earlier ones for
    // the same property stay, so "margin: 4px" adds four and their order in the block follows the
    // text.
    for (auto& [part, v] : expansion)
        out.declarations.push_back(Declaration{part, std::move(v), important, line});
    return true;
}

DeclarationBlock ParseDeclarationList(std::string_view text, const std::string& source, int first_line) {
    DeclarationBlock block;
    int line = first_line;
    size_t i = 0;
    while (i < text.size()) {
        // Skip blanks and empty declarations, counting lines.
        while (i < text.size() && (IsSpace(text[i]) || text[i] == ';')) {
            // Newlines between declarations are counted here and those inside one after it is cut
            // out, so each is counted once.
            if (text[i] == '\n') ++line;
            ++i;
        }
        if (i >= text.size()) break;
        // Warnings name the line where the declaration starts, even when its value runs over
        // several lines.
        int decl_line = line;
        size_t start = i;
        // A semicolon inside parentheses or quotes belongs to the value and does not end it. The
        // last declaration needs none, as the search then stops at the end of the text.
        i = FindOutside(text, i, ";", "(", ")");
        line += static_cast<int>(std::count(text.begin() + start, text.begin() + i, '\n'));
        std::string_view declaration = Trim(text.substr(start, i - start));
        // Only the first colon separates name from value; later ones stay in the value.
        size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) {
            ReportAt(DiagnosticLevel::Warning, source, decl_line,
                     "expected ':' in declaration '" + std::string(declaration) + "'");
            // The search already stands on the semicolon or the end, so a bad declaration is
            // skipped and the next one is still read.
            continue;
        }
        // The result can be ignored, because a failure has already been reported and has added
        // nothing to the block.
        ParseDeclaration(declaration.substr(0, colon), declaration.substr(colon + 1), source, decl_line,
                         block);
    }
    return block;
}

}  // namespace docui::style
