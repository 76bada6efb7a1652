// The shared text rules of the commands: exact numbers, display numbers,
// toggle words, the line splitter, escaping, enumeration names and the check
// of document formats.
#include "ui/TextHelpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kivra {
namespace {

// Pins the string helpers with inputs and expected results, sharing no state between tests. The
// two exact parsers return a bool and write through a reference, so their tables mark a refusal
// with an empty optional; display numbers and toggle words return an optional themselves. The
// format checks go from the yes or no of printfFormatFits to formatChecked, which uses its second
// format when the first does not fit the argument.
TEST(TextHelpers, WholeStringIntegers) {
    struct Case {
        std::string text;
        std::optional<int> value;
    };
    // A leading blank or plus is accepted, anything trailing is not, and one past either 32-bit
    // limit is refused instead of wrapped. The embedded NUL needs the explicit length 3, or the
    // string would end at "9" and parse; its literal is split because "\01" would be a single
    // octal escape.
    const Case cases[] = {
        {"9", 9},
        {" 9", 9},
        {"+9", 9},
        {"-3", -3},
        {"2147483647", 2147483647},
        {"9 ", {}},
        {"9x", {}},
        {"", {}},
        {"x", {}},
        {"2147483648", {}},
        {"-2147483649", {}},
        {"0x10", {}},
        {"1.0", {}},
        {std::string("9\0"
                     "1",
                     3),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        // A marker no case parses to: "9x" must return false and leave 12345 in place.
        int out = 12345;
        EXPECT_EQ(parseIntExact(c.text, out), c.value.has_value());
        EXPECT_EQ(out, c.value.value_or(12345));
    }
}

TEST(TextHelpers, WholeStringDecimalsRefuseNanAndInfinity) {
    struct Case {
        std::string text;
        std::optional<float> value;
    };
    // 1e39 lies above the largest float, about 3.4e38, so overflow counts as a refusal and does
    // not become infinity.
    const Case cases[] = {
        {"6.5", 6.5f}, {" -0.5", -0.5f}, {"7", 7.0f}, {"1e1", 10.0f}, {"6.5 ", {}},      {"6.5x", {}},
        {"", {}},      {"nan", {}},      {"NAN", {}}, {"inf", {}},    {"-infinity", {}}, {"1e39", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        float out = 99.0f;
        EXPECT_EQ(parseFloatExact(c.text, out), c.value.has_value());
        EXPECT_EQ(out, c.value.value_or(99.0f));
    }
}

TEST(TextHelpers, DisplayNumbersTakeTheLongestLeadingNumber) {
    EXPECT_EQ(parseDisplayNumber("0.5x"), 0.5f);
    // The exponent belongs to the number: stopping at the first digit would give 2, not 0.2.
    EXPECT_EQ(parseDisplayNumber(" 2e-1 and more"), 0.2f);
    EXPECT_EQ(parseDisplayNumber("x0.5"), std::nullopt);
    EXPECT_EQ(parseDisplayNumber("nan"), std::nullopt);
    EXPECT_EQ(parseDisplayNumber("infinity"), std::nullopt);
    EXPECT_EQ(parseDisplayNumber("1e40"), std::nullopt);
}

TEST(TextHelpers, ToggleWords) {
    for (const char* on : {"on", "ON", "True", "1"}) EXPECT_EQ(parseToggleWord(on), true) << on;
    for (const char* off : {"off", "Off", "FALSE", "0"}) EXPECT_EQ(parseToggleWord(off), false) << off;
    // The whole word must match, untrimmed and not read as a number. An empty optional keeps a bad
    // word distinct from "off".
    for (const char* bad : {"yes", "", "01", "on "}) EXPECT_EQ(parseToggleWord(bad), std::nullopt) << bad;
}

TEST(TextHelpers, SplitAndEscape) {
    EXPECT_EQ(splitCommandLine("  a\tbb\r\n c\v\fd  "), (std::vector<std::string>{"a", "bb", "c", "d"}));
    EXPECT_TRUE(splitCommandLine(" \t ").empty());
    using Words = std::vector<std::string>;
    // Quotes group words only when they open a word and are closed later; otherwise they are
    // ordinary characters, so b"c d" splits at the blank. An empty pair yields no word. The first
    // entry spells out its type because the list's element type is deduced from it.
    for (const auto& [line, words] : {
             std::pair<const char*, Words>{"switch_player white \"GNU Go\"",
                                           {"switch_player", "white", "GNU Go"}},
             {"a \"b  c\" d", {"a", "b  c", "d"}},
             {"a \"\" d", {"a", "d"}},
             {"a \"unclosed b", {"a", "\"unclosed", "b"}},
             {"a b\"c d\"", {"a", "b\"c", "d\""}},
         }) {
        EXPECT_EQ(splitCommandLine(line), words) << line;
    }
    EXPECT_EQ(escapeRml("a<b> & \"c\" 'd'"), "a&lt;b&gt; &amp; &quot;c&quot; 'd'");
    // Only ASCII letters are lowered; the bytes of Ä pass through.
    EXPECT_EQ(toLowerCopy("ToGGle_Ä"), "toggle_Ä");
}

TEST(TextHelpers, EnumerationNames) {
    EXPECT_STREQ(gameMessageName(GameMessage::none), "none");
    EXPECT_STREQ(gameMessageName(GameMessage::tsumego_wrong), "tsumego_wrong");
    EXPECT_STREQ(gameMessageName(GameMessage::draw), "draw");
    EXPECT_STREQ(gameMessageName(GameMessage::unplayable_move), "unplayable_move");
    EXPECT_STREQ(gameMessageName(GameMessage::white_won_on_time), "white_won_on_time");
    EXPECT_STREQ(gameMessageName(GameMessage::white_won_by_forfeit), "white_won_by_forfeit");
    EXPECT_STREQ(gameMessageName(GameMessage::held_move_not_played), "held_move_not_played");
    EXPECT_STREQ(gameMessageName(GameMessage::void_game), "void_game");
    EXPECT_STREQ(gameMessageName(GameMessage::handicap_not_placed), "handicap_not_placed");
    // Must stay a number without a named message, or this expectation fails.
    EXPECT_STREQ(gameMessageName(static_cast<GameMessage>(23)), "unknown");
    EXPECT_STREQ(gamePhaseName(GamePhase::finished), "finished");
    EXPECT_STREQ(gamePhaseName(static_cast<GamePhase>(7)), "unknown");
}

TEST(TextHelpers, DocumentFormatsMustFitTheArguments) {
    struct Case {
        const char* format;
        const char* kinds;
        bool fits;
    };
    // Each letter of kinds stands for one argument. Unused arguments are fine, but a conversion
    // without one is not, and "*" or a length modifier is refused. Width and precision may reach
    // 64; the twenty-digit ones would overflow a 64-bit integer.
    const Case cases[] = {
        {"%.1f fps", "f", true},
        {"Komi: %.1f", "f", true},
        {"Handicap: %d", "d", true},
        {"100%% sure: %5.2e", "f", true},
        {"no conversion", "f", true},
        {"%-8s|", "s", true},
        {"%s fps", "f", false},
        {"%d", "f", false},
        {"%f %f", "f", false},
        {"%n", "d", false},
        {"%*d", "d", false},
        {"%ld", "d", false},
        {"%", "d", false},
        {"%x", "d", false},
        {"Komi: %900000000.1f", "f", false},
        {"%.65f", "f", false},
        {"%65d", "d", false},
        {"%-064.64f", "f", true},
        {"%99999999999999999999s", "s", false},
        {"%1.99999999999999999999f", "f", false},
    };
    for (const Case& c : cases) EXPECT_EQ(printfFormatFits(c.format, c.kinds), c.fits) << c.format;
    // 12.25 is an exact tie in binary, which rounds to the even digit, 12.2.
    EXPECT_EQ(formatChecked("%.1f fps", "%.0f", "f", 12.25), "12.2 fps");
    EXPECT_EQ(formatChecked("%s%s%s%n", "%.0f fps", "f", 12.0), "12 fps");
    EXPECT_EQ(formatChecked("Kivra %s", "%s", "s", "0.2.0"), "Kivra 0.2.0");
}

}  // namespace
}  // namespace kivra
