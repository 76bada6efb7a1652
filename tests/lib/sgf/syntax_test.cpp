// Reading SGF syntax, clean and dirty, judged by what the writer makes of it.
#include <gtest/gtest.h>

#include "SgfTestUtil.h"

namespace {

// `name` becomes part of the test's name, so it must be unique in the table and made of letters
// and digits. `written` is the writer's exact output, with the newline that ends each game.
struct SyntaxCase {
    const char* name;
    std::string input;
    std::string written;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// SyntaxCase. Failures then show the case's name rather than a dump of the struct.
void PrintTo(const SyntaxCase& c, std::ostream* os) {
    *os << c.name;
}

class SyntaxTest : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxTest, ReadsAndWritesBack) {
    const SyntaxCase& c = GetParam();
    auto result = sgf::readDocument(c.input);
    // Repaired input still counts as valid: what makes a read invalid in these tests is finding no
    // game tree, not finding mistakes.
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(sgf::writeDocument(*result.document), c.written);
    // Reading what was written gives the same document again.
    auto again = sgf::readDocument(c.written);
    // The trees are compared here, not the texts, so `written` must also read back into what the
    // dirty input was taken to mean.
    EXPECT_TRUE(sgf::equalDocuments(*result.document, *again.document));
}

// In "Escapes" the value a\]b\\c\:d\e is written as a\]b\\c:de: the bracket and the backslash need
// their escapes, the colon and the e do not. In "MoveCutOffAtEnd" the unfinished W[d is dropped
// together with its property, but its node stays, which leaves the bare ";" in "(;B[dd];)". In the
// bracket cases a "]" followed by text that cannot be SGF is taken as part of the value when a
// later "]" can close it; "LoneBracketAtEndClosesValue" has no later one, so its value ends at
// "a".
const SyntaxCase kSyntaxCases[] = {
    {"Escapes", "(;C[a\\]b\\\\c\\:d\\e])", "(;C[a\\]b\\\\c:de])\n"},
    {"SoftLineBreakLf", "(;C[ab\\\ncd])", "(;C[abcd])\n"},
    {"SoftLineBreakCrLf", "(;C[ab\\\r\ncd])", "(;C[abcd])\n"},
    {"HardLineBreakKept", "(;C[ab\ncd])", "(;C[ab\ncd])\n"},
    {"EmptyValuesArePasses", "(;B[];W[])", "(;B[];W[])\n"},
    {"ValueList", "(;AB[aa][bb]\n  [cc])", "(;AB[aa][bb][cc])\n"},
    {"CompressedList", "(;AB[aa:cc]AE[dd:ee])", "(;AB[aa:cc]AE[dd:ee])\n"},
    {"MixedCaseIdentifiers", "(;SiZe[9]CoPyright[x])", "(;SZ[9]CP[x])\n"},
    {"TextBeforeCollection", "Game (from a mail) [see below]\n(;GM[1])", "(;GM[1])\n"},
    {"WhiteSpaceBetweenTokens", "( ; B [aa] ; W\n[bb] )", "(;B[aa];W[bb])\n"},
    {"MissingSemicolonInVariation", "(;GM[1](B[aa])(;W[bb]))", "(;GM[1]\n(;B[aa])\n(;W[bb]))\n"},
    {"UnescapedBracketInComment", "(;C[see [1] here]B[aa])", "(;C[see [1\\] here]B[aa])\n"},
    {"UnescapedBracketBeforeNode", "(;C[x]]\n;B[aa])", "(;C[x\\]];B[aa])\n"},
    {"BracketInNameTakenAsText", "(;PB[Lee [9p]]PW[Cho])", "(;PB[Lee [9p\\]]PW[Cho])\n"},
    {"LoneBracketAtEndClosesValue", "(;B[aa]C[a]b c", "(;B[aa]C[a])\n"},
    {"MissingCloseParen", "(;B[aa];W[bb]", "(;B[aa];W[bb])\n"},
    {"UnclosedValueAtEnd", "(;B[aa]C[abc\\", "(;B[aa])\n"},
    {"MoveCutOffAtEnd", "(;B[dd];W[d", "(;B[dd];)\n"},
    {"StrayCharacters", "(;B[aa] 123 ;W[bb] %%)", "(;B[aa];W[bb])\n"},
    {"StrayValue", "(;[zz]B[aa])", "(;B[aa])\n"},
    {"PropertyWithoutValueDropped", "(;B W[aa])", "(;W[aa])\n"},
    {"LowerCaseOnlyIdentifierDropped", "(;abc[x]B[aa])", "(;B[aa])\n"},
    {"RepeatedPropertyMerged", "(;AB[aa]AW[bb]AB[cc])", "(;AB[aa][cc]AW[bb])\n"},
    {"RepeatedUnknownMergedByName", "(;XY[1]XZ[2]XY[3])", "(;XY[1][3]XZ[2])\n"},
    {"UnknownPropertyKept", "(;MULTIGOGM[1]XY[a:b])", "(;MULTIGOGM[1]XY[a:b])\n"},
    {"TwoGames", "(;GM[1])(;GM[1]SZ[9])", "(;GM[1])\n(;GM[1]SZ[9])\n"},
    {"JunkBetweenGames", "(;GM[1]) and then ) ( [x] (;SZ[9])", "(;GM[1])\n(;SZ[9])\n"},
    {"EveryMoveNested", "(;B[aa](;W[bb](;B[cc](;W[dd]))))", "(;B[aa];W[bb];B[cc];W[dd])\n"},
    {"Variations", "(;GM[1];B[aa](;W[bb];B[cc])(;W[cc])(;W[dd]))",
     "(;GM[1];B[aa]\n(;W[bb];B[cc])\n(;W[cc])\n(;W[dd]))\n"},
    {"ColonOfComposedFirstPartEscaped", "(;AP[My\\:App:1.0]LB[aa:x:y])", "(;AP[My\\:App:1.0]LB[aa:x:y])\n"},
    {"ColonOfSingleComposableValueEscaped", "(;LB[a\\:b])", "(;LB[a\\:b])\n"},
    {"EmptyNodes", "(;;;B[aa])", "(;;;B[aa])\n"},
};

// The lambda replaces the default numbering, so a failing case can be picked by name in a test
// filter.
INSTANTIATE_TEST_SUITE_P(Sgf, SyntaxTest, ::testing::ValuesIn(kSyntaxCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SgfSyntax, InputWithoutGameTreeIsInvalid) {
    // Single pieces of syntax do not make a game: "((" and ";B[aa]" fail as plain text does. The
    // document must still be there, only empty, so that a caller can write it without checking for
    // null first.
    for (const char* input : {"", "no sgf here", "(B[aa])", "((", ";B[aa]", "[x] (x;)"}) {
        SCOPED_TRACE(input);
        auto result = sgf::readDocument(input);
        EXPECT_FALSE(result.valid);
        ASSERT_NE(result.document, nullptr);
        EXPECT_TRUE(result.document->games().empty());
        EXPECT_EQ(sgf::writeDocument(*result.document), "");
    }
}

TEST(SgfSyntax, MessagesCarryLineAndColumn) {
    auto result = sgf::readDocument("(;GM[1]\n;B[aa] %\n;W[bb]C[a]C[b])");
    ASSERT_TRUE(result.valid);
    // The flags prove that both messages came up; without them the loop would pass on an empty
    // list.
    bool stray = false, merged = false;
    for (const auto& m : result.messages) {
        if (m.text.find("stray") != std::string::npos) {
            stray = true;
            // Lines and columns count from 1. In ";B[aa] %" the semicolon is column 1 and the
            // stray "%" column 8.
            EXPECT_EQ(m.line, 2);
            EXPECT_EQ(m.column, 8);
        }
        if (m.text.find("merged") != std::string::npos) {
            merged = true;
            // The message points at the repeated property, not at the one it is merged into: in
            // ";W[bb]C[a]C[b]" the second C stands at column 11.
            EXPECT_EQ(m.line, 3);
            EXPECT_EQ(m.column, 11);
        }
    }
    EXPECT_TRUE(stray);
    EXPECT_TRUE(merged);
}

TEST(SgfSyntax, MessagesAreCapped) {
    std::string junk = "(;";
    for (int i = 0; i < 1000; ++i) junk += " % ";
    junk += ")";
    auto result = sgf::readDocument(junk);
    EXPECT_TRUE(result.valid);
    // A thousand stray characters may leave at most 100 messages plus the closing note, hence 101.
    EXPECT_LE(result.messages.size(), 101u);
    EXPECT_EQ(result.messages.back().text, "further messages left out");
}

TEST(SgfSyntax, ManyUnclosedBracketsStayLinear) {
    // Every "]" followed by text would send a comment scanning to the end of the
    // file; the reader must not do that for each of them.
    std::string input = "(;";
    // This makes about 1.2 million characters. A scan to the end for each of the 200,000 brackets
    // would cost some 120 billion steps, so a slip back to that shows as a test that hardly ends,
    // not as a failed check.
    for (int i = 0; i < 200000; ++i) input += "C[a]x ";
    auto result = sgf::readDocument(input);
    EXPECT_TRUE(result.valid);
}

TEST(SgfSyntax, PropertyOrderIsKept) {
    // The order is deliberately not alphabetical, so a writer that sorts would fail. The text ends
    // in a newline because the writer ends each game with one.
    const std::string text = "(;US[x]GN[Game #1]DT[2024-01-01 10:00:00]HA[0]PB[a]PW[b]SZ[19]KM[6.5])\n";
    EXPECT_EQ(sgftest::rewrite(text), text);
}

}  // namespace
