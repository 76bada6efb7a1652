// readSummaries against readDocument on collections whose main line is not
// simply the first node after each ";": variations, stray parentheses, a root
// without its ";", moves in the root, properties in lower case. The summary
// must keep what the full read keeps of the root and its first child, count
// the main line's moves the same, and say the same about the text.
#include <gtest/gtest.h>

#include "fuzz/SgfFuzzCheck.h"

namespace {

struct SummaryCase {
    const char* name;
    const char* input;
    std::vector<int> moves;  // main-line moves of each game
};

TEST(SgfSummary, AgreesWithTheFullReadOnItsMainLines) {
    const SummaryCase cases[] = {
        {"Plain", "(;GM[1]PB[a]PW[b];B[aa];W[bb];B[cc])", {3}},
        {"VariationsFirst", "(;GM[1](;B[aa];W[bb])(;B[cc]))", {2}},
        {"VariationAfterMainLine", "(;SZ[9];B[aa](;W[bb];B[cc];W[dd])(;W[ee]))", {4}},
        {"SecondChildAfterParen", "(;SZ[9];B[aa](;W[bb]);B[cc];W[dd])", {2}},
        {"DoubleParens", "((;B[aa];W[bb]))(;W[cc])", {2, 1}},
        {"ParenBeforeRootClosesIntoRoot", "(;GM[1](;B[aa])((;W[bb];B[cc])))", {1}},
        {"RootWithoutSemicolon", "(GM[1]SZ[19];B[pd];W[dp])", {2}},
        {"MovesInRootAndSetup", "(;B[aa]AB[cc];AW[dd];C[no move];W[bb])", {2}},
        {"PassesAndEmptyValues", "(;SZ[9];B[tt];W[];B)", {2}},
        {"LowerCaseNames", "(;GaMe[1];Black[aa];White[bb])", {2}},
        {"UnclosedTree", "(;GM[1];B[aa];W[bb](;B[cc]", {3}},
        {"EscapesAndComments", "(;C[a \\] b];B[aa]C[x\\\\];W[bb])", {2}},
        {"ManyGames", "(;B[aa])(;W[bb];B[cc])junk(;C[only])", {1, 2, 0}},
        {"Latin1", "(;CA[ISO-8859-1]PB[Jos\xE9];B[aa])", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sgf::ReadResult full = sgf::readDocument(c.input);
        EXPECT_EQ(sgffuzz::summaryDisagreement(c.input, full), "");
        const sgf::SummaryResult summary = sgf::readSummaries(c.input);
        std::vector<int> moves;
        for (const auto& game : summary.games) moves.push_back(game.mainLineMoves);
        EXPECT_EQ(moves, c.moves);
    }
}

TEST(SgfSummary, KeepsOnlyTheRootAndItsFirstChild) {
    const sgf::SummaryResult summary = sgf::readSummaries("(;PB[Kuro]AB[aa];AW[bb](;B[cc];W[dd])(;B[ee]))");
    ASSERT_TRUE(summary.valid);
    ASSERT_EQ(summary.games.size(), 1u);
    const auto& root = summary.games[0].game->root();
    EXPECT_EQ(root->property(sgf::PropertyType::PB)->value()->raw(), "Kuro");
    ASSERT_EQ(root->children().size(), 1u);
    EXPECT_NE(root->firstChild()->property(sgf::PropertyType::AW), nullptr);
    EXPECT_FALSE(root->firstChild()->hasChildren());
    EXPECT_EQ(summary.games[0].mainLineMoves, 2);

    // A long main line that goes on in the first of two variations at every
    // tenth move; the second ones are a move each.
    std::string text = "(;GM[1]SZ[19]";
    int open = 0;
    for (int i = 0; i < 50000; ++i) {
        text += i % 2 == 0 ? ";B[aa]" : ";W[]";
        if (i % 10 == 0) {
            text += "(";
            ++open;
        }
    }
    for (; open > 0; --open) text += ")(;B[bb])";
    text += ")";
    const sgf::ReadResult full = sgf::readDocument(text);
    EXPECT_EQ(sgffuzz::summaryDisagreement(text, full), "");
    EXPECT_EQ(sgf::readSummaries(text).games[0].mainLineMoves, 50000);

    // Nothing to read is said as the full read says it.
    const sgf::SummaryResult none = sgf::readSummaries("no game here");
    EXPECT_FALSE(none.valid);
    EXPECT_TRUE(none.games.empty());
    ASSERT_FALSE(none.messages.empty());
    EXPECT_EQ(none.messages.back().text, "no game tree found");
}

}  // namespace
