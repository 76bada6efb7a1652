// Writing: escaping exactly once, however often a value goes round.
#include <gtest/gtest.h>

#include <sstream>

#include "SgfTestUtil.h"

namespace {

using sgf::Property;
using sgf::PropertyType;
using sgf::Value;

TEST(SgfWriter, CommentGoesRoundWithoutGrowingEscapes) {
    // As a record does: read the file, add to the comment, save, again and again.
    std::string file = "(;GM[1];B[aa]C[start \\] \\\\ : ])";
    std::string expected = "start ] \\ : ";
    for (int i = 0; i < 50; ++i) {
        auto result = sgf::readDocument(file);
        ASSERT_TRUE(result.valid);
        auto node = result.document->games()[0]->root()->firstChild();
        std::string comment = node->property(PropertyType::C)->value()->raw();
        ASSERT_EQ(comment, expected) << "round " << i;
        node->putProperty(Property(PropertyType::C, Value::simpleText(comment + "x] ")));
        expected += "x] ";
        file = sgf::writeDocument(*result.document);
    }
    EXPECT_NE(file.find("C[start \\] \\\\ : x\\] x\\] "), std::string::npos);
}

TEST(SgfWriter, WritesNothingOfItsOwn) {
    sgf::Document doc(std::make_shared<sgf::Game>());
    EXPECT_EQ(sgf::writeDocument(doc), "(;)\n");
    auto root = doc.games()[0]->root();
    root->setProperties(
        {Property(PropertyType::AB), Property("SiZe", {Value::number(9)}), Property("lower")});
    // A property without values gets one empty value; one without a name is left out.
    EXPECT_EQ(sgf::writeDocument(doc), "(;AB[]SZ[9])\n");
}

TEST(SgfWriter, EscapesWhereAValueCouldBeMisread) {
    auto root = sgf::makeNode();
    root->setProperties({
        Property(PropertyType::LB, Value::composed(Value::point("aa"), Value::simpleText("1:2]"))),
        Property(PropertyType::AP, Value::composed(Value::simpleText("a:b"), Value::simpleText("c"))),
        Property(PropertyType::SZ, Value::untyped("9:x")),
        Property(PropertyType::C, Value::text("12:30 \\o/")),
    });
    sgf::Document doc(std::make_shared<sgf::Game>(root));
    std::string written = sgf::writeDocument(doc);
    EXPECT_EQ(written, "(;LB[aa:1:2\\]]AP[a\\:b:c]SZ[9\\:x]C[12:30 \\\\o/])\n");
    auto again = sgf::readDocument(written);
    auto r = again.document->games()[0]->root();
    EXPECT_EQ(r->property(PropertyType::LB)->value()->second()->raw(), "1:2]");
    EXPECT_EQ(r->property(PropertyType::AP)->value()->first()->raw(), "a:b");
    EXPECT_FALSE(r->property(PropertyType::SZ)->value()->isComposed());
    EXPECT_EQ(r->property(PropertyType::C)->value()->raw(), "12:30 \\o/");
}

TEST(SgfWriter, LongLinesAreBrokenBetweenNodes) {
    std::string game = "(;GM[1]";
    for (int i = 0; i < 200; ++i) game += i % 2 ? ";W[aa]" : ";B[bb]";
    game += ")";
    std::string written = sgftest::rewrite(game);
    std::size_t start = 0;
    for (std::size_t nl = written.find('\n'); nl != std::string::npos; nl = written.find('\n', start)) {
        EXPECT_LE(nl - start, 80u);
        start = nl + 1;
    }
}

TEST(SgfWriter, StreamGetsTheSameTextAsMemory) {
    // Many games, and values larger than the piece the stream is sent in, one with
    // escapes that double it: the pieces must join to the very same text.
    std::string file;
    for (int g = 0; g < 300; ++g) {
        file += "(;GM[1]PB[player " + std::to_string(g) + "]";
        for (int m = 0; m < 60; ++m) file += m % 2 ? ";W[ab]" : ";B[cd]";
        if (g % 100 == 7) {
            file += "C[";
            for (int i = 0; i < 20000 + g; ++i) file += "ab\\]";
            file += "]";
        }
        file += "(;B[aa])(;W[bb]C[a \\] b]))\n";
    }
    auto result = sgf::readDocument(file);
    ASSERT_TRUE(result.valid);
    ASSERT_EQ(result.document->games().size(), 300u);
    std::ostringstream out;
    EXPECT_TRUE(sgf::writeDocument(*result.document, out));
    EXPECT_EQ(out.str(), sgf::writeDocument(*result.document));

    // A stream that fails is reported.
    std::ostringstream failed;
    failed.setstate(std::ios::badbit);
    EXPECT_FALSE(sgf::writeDocument(*result.document, failed));
}

}  // namespace
