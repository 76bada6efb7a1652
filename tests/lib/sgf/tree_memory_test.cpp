// What the memory a read takes its nodes from must not change: nodes held after
// their document is gone, nodes moved between documents and changed there, and
// deep and wide trees let go of at once or bit by bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "SgfTestUtil.h"
#include "sgf/NodeArena.h"

namespace {

using sgf::Node;
using sgf::Property;
using sgf::PropertyType;
using sgf::Value;

// A game of `moves` moves with a comment on every tenth: large enough to fill
// many of the reader's chunks.
std::string bigGame(int moves, const char* comment) {
    std::string s = "(;GM[1]SZ[19]";
    for (int i = 0; i < moves; ++i) {
        s += i % 2 ? ";W[" : ";B[";
        s += static_cast<char>('a' + i % 19);
        s += static_cast<char>('a' + (i / 19) % 19);
        s += ']';
        if (i % 10 == 0) s += std::string("C[") + comment + " " + std::to_string(i) + "]";
    }
    return s + ")";
}

sgf::NodePtr nth(sgf::NodePtr node, int n) {
    for (int i = 0; i < n && node; ++i) node = node->firstChild();
    return node;
}

TEST(SgfTreeMemory, HeldNodesAndValuesOutliveTheirDocument) {
    sgf::NodePtr held;
    Value comment;
    Property move(PropertyType::B);
    {
        auto result = sgf::readDocument(bigGame(50000, "a comment long enough to need its own memory"));
        ASSERT_TRUE(result.valid);
        held = nth(result.document->games()[0]->root(), 30002);  // move 30001, a W
        comment = *nth(result.document->games()[0]->root(), 20001)->property(PropertyType::C)->value();
        move = *held->property(PropertyType::W);
    }
    // Another read takes memory again; what is held must not be part of it.
    auto other = sgf::readDocument(bigGame(50000, "other words"));
    ASSERT_TRUE(other.valid);

    EXPECT_EQ(held->parent(), nullptr);
    EXPECT_EQ(move.value()->raw(), held->property(PropertyType::W)->value()->raw());
    EXPECT_EQ(comment.raw(), "a comment long enough to need its own memory 20000");
    int depth = 0;
    for (auto n = held; n->hasChildren(); n = n->firstChild()) ++depth;
    EXPECT_EQ(depth, 50000 - 30002);
    EXPECT_EQ(nth(held, 9)->property(PropertyType::C)->value()->raw(),
              "a comment long enough to need its own memory 30010");
}

TEST(SgfTreeMemory, NodesMovedBetweenDocumentsStayTheirOwn) {
    auto from = sgf::readDocument("(;GM[1];B[aa];W[bb];B[aa])").document;
    auto to = sgf::readDocument("(;GM[1];B[cc])").document;
    auto first = from->games()[0]->root()->firstChild();  // B[aa] ...
    auto twin = nth(first, 2);                            // another B[aa]
    ASSERT_TRUE(to->games()[0]->root()->appendChild(first));
    from.reset();

    // Changing one move node leaves every other node with the same move alone.
    first->putProperty(Property(PropertyType::C, Value::text("mine")));
    EXPECT_TRUE(twin->removeProperty(PropertyType::B));
    ASSERT_TRUE(twin->setProperties({Property(PropertyType::W, Value::move("dd", {}, sgf::Color::White))}));
    EXPECT_EQ(sgf::writeDocument(*to), "(;GM[1]\n(;B[cc])\n(;B[aa]C[mine];W[bb];W[dd]))\n");
    auto again = sgf::readDocument("(;B[aa];B[aa])");
    EXPECT_EQ(sgf::writeDocument(*again.document), "(;B[aa];B[aa])\n");

    // A node made by hand takes a node that was read, and the other way round.
    auto made = sgf::makeNode();
    ASSERT_TRUE(made->appendChild(to->games()[0]->root()->children()[1]));
    to.reset();
    ASSERT_TRUE(made->firstChild()->appendChild(sgf::makeNode()));
    EXPECT_EQ(sgf::writeGame(sgf::Game(made)), "(;;B[aa]C[mine]\n(;W[bb];W[dd])\n(;))\n");
}

TEST(SgfTreeMemory, ChangingOneMoveNodeLeavesTheSameMoveElsewhereAlone) {
    // Nodes holding just one move share its property until one of them changes.
    auto a = sgf::readDocument("(;SZ[19];B[aa];B[aa];W[tt];W[tt])").document;
    auto b = sgf::readDocument("(;SZ[19];B[aa];W[tt])").document;
    auto first = nth(a->games()[0]->root(), 1);
    first->putProperty(Property(PropertyType::C, Value::text("changed")));
    auto pass = nth(a->games()[0]->root(), 3);
    ASSERT_TRUE(pass->setProperties({Property(PropertyType::W, Value::pass(sgf::Color::White))}));
    nth(a->games()[0]->root(), 4)
        ->putProperty(Property(PropertyType::W, Value::move("cc", {}, sgf::Color::White)));

    EXPECT_EQ(sgf::writeDocument(*a), "(;SZ[19];B[aa]C[changed];B[aa];W[];W[cc])\n");
    EXPECT_EQ(sgf::writeDocument(*b), "(;SZ[19];B[aa];W[tt])\n");
    ASSERT_TRUE(nth(b->games()[0]->root(), 2)->property(PropertyType::W)->value()->move());
    EXPECT_TRUE(nth(b->games()[0]->root(), 2)->property(PropertyType::W)->value()->move()->pass);
    EXPECT_EQ(sgf::writeDocument(*sgf::readDocument("(;B[aa];W[tt])").document), "(;B[aa];W[tt])\n");
}

TEST(SgfTreeMemory, ReadNodesChangeTheirPropertiesAndChildrenInPlace) {
    // A read node keeps its properties in the read's memory, at their size, and
    // its one child in place: every change moves them elsewhere or back.
    auto doc =
        sgf::readDocument("(;SZ[19];B[aa]C[a comment long enough to be its own]LB[bb:A][cc:B]XY[q];W[bb])")
            .document;
    auto node = nth(doc->games()[0]->root(), 1);
    Value label = node->property(PropertyType::LB)->values()[1];
    Property unknown = *node->property("XY");

    EXPECT_TRUE(node->removeProperty(PropertyType::B));  // the first of the list goes
    ASSERT_EQ(node->properties().size(), 3u);
    EXPECT_EQ(node->properties()[0].type(), PropertyType::C);
    node->putProperty(Property(PropertyType::W, Value::move("dd", {}, sgf::Color::White)));
    ASSERT_EQ(node->properties().size(), 4u);
    EXPECT_TRUE(node->removeProperty(PropertyType::C));
    EXPECT_TRUE(node->removeProperty(PropertyType::LB));
    ASSERT_TRUE(node->setProperties(node->propertyList()));
    EXPECT_EQ(sgf::writeGame(*doc->games()[0]), "(;SZ[19];XY[q]W[dd];W[bb])\n");
    ASSERT_TRUE(node->setProperties({}));
    EXPECT_TRUE(node->properties().empty());

    // One child, two, back to one: the last one is the same node throughout.
    auto child = node->firstChild();
    auto other = sgf::makeNode();
    ASSERT_TRUE(node->insertChild(other, child));
    EXPECT_EQ(node->children()[1], child);
    ASSERT_TRUE(node->removeChild(other));
    ASSERT_EQ(node->children().size(), 1u);
    EXPECT_EQ(node->firstChild(), child);
    EXPECT_EQ(child->parent(), node);
    ASSERT_TRUE(node->removeChild(child));
    EXPECT_FALSE(node->hasChildren());

    doc.reset();
    node.reset();
    // What was copied out of the read stays whole.
    ASSERT_TRUE(label.isComposed());
    EXPECT_EQ(label.raw(), "cc:B");
    EXPECT_EQ(label.first()->point(), "cc");
    EXPECT_EQ(label.second()->simpleText(), "B");
    Value copy = label;
    EXPECT_EQ(copy, label);
    EXPECT_EQ(unknown.name(), "XY");
    EXPECT_EQ(unknown.value()->raw(), "q");
    EXPECT_EQ(child->property(PropertyType::W)->value()->raw(), "bb");
}

TEST(SgfTreeMemory, WideAndDeepTreesGoWithoutRecursion) {
    // 200 000 variations of the root, then a 200 000-move line held from its middle.
    std::string wide = "(;GM[1]";
    for (int i = 0; i < 200000; ++i) wide += "(;B[aa])";
    wide += ")";
    auto result = sgf::readDocument(wide);
    ASSERT_TRUE(result.valid);
    EXPECT_EQ(result.document->games()[0]->root()->children().size(), 200000u);
    result.document.reset();

    sgf::NodePtr middle;
    {
        auto deep = sgf::readDocument(bigGame(200000, "c"));
        middle = nth(deep.document->games()[0]->root(), 100000);
    }
    ASSERT_NE(middle, nullptr);
    EXPECT_TRUE(middle->hasChildren());
    middle.reset();
}

TEST(SgfTreeMemory, NodesOfOneReadLetGoOnTwoThreads) {
    auto result = sgf::readDocument(bigGame(100000, "threads"));
    auto root = result.document->games()[0]->root();
    result.document.reset();
    // Cut the line in two and let each half go on its own thread.
    auto half = nth(root, 50000);
    ASSERT_TRUE(half->parent()->removeChild(half));
    std::thread a([node = std::move(root)]() mutable { node.reset(); });
    std::thread b([node = std::move(half)]() mutable { node.reset(); });
    a.join();
    b.join();
}

TEST(SgfTreeMemory, EveryChunkOfAReadGoesBackWithItsLastNode) {
    // Nodes count their own holders: one count that never comes down to zero keeps
    // its whole chunk, which no leak checker sees (chunks are mapped, not allocated).
    using sgf::detail::NodeArena;
    const std::size_t before = NodeArena::chunksInUse();
    {
        std::string wide = "(;GM[1]";
        for (int i = 0; i < 20000; ++i) wide += "(;B[aa];W[bb])";
        auto read = sgf::readDocument(wide + ")" + bigGame(100000, "counted"));
        ASSERT_TRUE(read.valid);
        const auto& games = read.document->games();
        sgf::NodePtr fromWide = games[0]->root()->children()[777]->firstChild();
        sgf::NodePtr fromDeep = nth(games[1]->root(), 60000);
        sgf::NodePtr parentHeld = fromDeep->parent();
        auto made = sgf::makeNode();
        ASSERT_TRUE(made->appendChild(nth(games[1]->root(), 90000)));
        ASSERT_TRUE(games[0]->root()->insertChild(nth(games[1]->root(), 10), games[0]->root()->firstChild()));
        read.document.reset();
        EXPECT_GT(NodeArena::chunksInUse(), before);

        fromWide.reset();
        parentHeld.reset();
        std::thread other([node = std::move(fromDeep)]() mutable { node.reset(); });
        made.reset();
        other.join();
    }
    EXPECT_EQ(NodeArena::chunksInUse(), before);
}

TEST(SgfTreeMemory, TextTheReaderIsDoneWithCanBeGivenBack) {
    // A caller may drop what the reader says it is done with: here those bytes
    // are overwritten, and the read must come out as if they had stayed.
    std::string file;
    for (int g = 0; file.size() < (std::size_t{3} << 20); ++g) {
        file += bigGame(300, "words");
        if (g % 7 == 0) file += "\n(;GM[1]C[a \\] b]AB[aa][bb](;W[cc:dd])(;B[ee]))";
    }
    std::string kept = file;
    std::vector<std::size_t> reports;
    auto result = sgf::readDocument(file, [&](std::size_t done) {
        ASSERT_LE(done, file.size());
        ASSERT_TRUE(reports.empty() || done > reports.back());
        std::fill(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(done), 'X');
        reports.push_back(done);
    });
    EXPECT_GE(reports.size(), 2u);
    auto expected = sgf::readDocument(kept);
    ASSERT_TRUE(result.valid);
    EXPECT_TRUE(result.messages.empty());
    EXPECT_TRUE(sgf::equalDocuments(*result.document, *expected.document));

    // Text converted to UTF-8 first is the reader's own copy: nothing to give back.
    std::string latin1 = "(;CA[ISO-8859-1]C[caf\xE9])" + kept;
    bool told = false;
    auto converted = sgf::readDocument(latin1, [&](std::size_t) { told = true; });
    EXPECT_FALSE(told);
    EXPECT_EQ(converted.document->games().size(), expected.document->games().size() + 1);
}

}  // namespace
