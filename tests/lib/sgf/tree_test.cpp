// The game tree: moving children, property lists, identity and very deep trees.
#include <gtest/gtest.h>

#include "SgfTestUtil.h"

namespace {

using sgf::Node;
using sgf::Property;
using sgf::PropertyType;
using sgf::Value;

// The move is Black's whatever its place in the tree, since childPoints looks up B on each child.
// A list of one property cannot hold a duplicate, so the result of setProperties is not checked.
sgf::NodePtr moveNode(const char* point) {
    auto n = sgf::makeNode();
    n->setProperties({Property(PropertyType::B, Value::move(point, {}, sgf::Color::Black))});
    return n;
}

// Each child must have a B property with a value, as moveNode gives it, because nothing is checked
// for null here. A space follows every point, the last one too, so the expected strings end in
// one.
std::string childPoints(const Node& n) {
    std::string s;
    for (const auto& c : n.children()) s += c->property(PropertyType::B)->value()->raw() + " ";
    return s;
}

TEST(SgfTree, NewGameHasAnEmptyRoot) {
    sgf::Game game;
    ASSERT_NE(game.root(), nullptr);
    EXPECT_TRUE(game.root()->properties().empty());
    EXPECT_FALSE(game.root()->hasChildren());
    EXPECT_EQ(game.root()->parent(), nullptr);
    // A missing first child is null, not an error, so a walk down the main line can stop on it.
    EXPECT_EQ(game.root()->firstChild(), nullptr);
}

TEST(SgfTree, InsertMovesAChildOfTheSameParent) {
    auto root = sgf::makeNode();
    auto a = moveNode("aa"), b = moveNode("bb"), c = moveNode("cc");
    ASSERT_TRUE(root->appendChild(a));
    ASSERT_TRUE(root->appendChild(b));
    ASSERT_TRUE(root->insertChild(c, nullptr));  // null reference appends
    EXPECT_EQ(childPoints(*root), "aa bb cc ");
    EXPECT_EQ(c->parent(), root);

    // Promotion to the main line: the third child goes first, the rest keep their order.
    ASSERT_TRUE(root->insertChild(c, root->firstChild()));
    EXPECT_EQ(childPoints(*root), "cc aa bb ");
    // The moved node leaves its old place and lands right before the reference: "cc aa bb" becomes
    // "cc bb aa", with no second copy of bb.
    ASSERT_TRUE(root->insertChild(b, a));
    EXPECT_EQ(childPoints(*root), "cc bb aa ");
    ASSERT_TRUE(root->insertChild(a, a));  // before itself: stays
    EXPECT_EQ(childPoints(*root), "cc bb aa ");
    ASSERT_TRUE(root->appendChild(c));  // appending a child moves it last
    EXPECT_EQ(childPoints(*root), "bb aa cc ");
    EXPECT_EQ(root->firstChild(), b);
}

TEST(SgfTree, InsertTakesANodeFromAnotherParent) {
    auto left = sgf::makeNode(), right = sgf::makeNode();
    auto a = moveNode("aa"), b = moveNode("bb");
    left->appendChild(a);
    right->appendChild(b);
    // No removeChild comes first: a node has one parent at a time, so the insert itself has to
    // take it out of `left`.
    ASSERT_TRUE(right->insertChild(a, b));
    EXPECT_FALSE(left->hasChildren());
    EXPECT_EQ(childPoints(*right), "aa bb ");
    EXPECT_EQ(a->parent(), right);
}

TEST(SgfTree, RefusedTreeChanges) {
    auto root = sgf::makeNode();
    auto a = moveNode("aa"), b = moveNode("bb"), stranger = moveNode("cc");
    root->appendChild(a);
    a->appendChild(b);
    EXPECT_FALSE(root->appendChild(nullptr));
    EXPECT_FALSE(root->appendChild(root));         // itself
    EXPECT_FALSE(b->appendChild(root));            // an ancestor: would make a cycle
    EXPECT_FALSE(b->insertChild(a, nullptr));      // the parent of its parent
    EXPECT_FALSE(root->insertChild(stranger, b));  // reference is not a child of root
    EXPECT_FALSE(root->removeChild(b));            // not a child of root
    // A refused call must change nothing. Both child lists are as they were, and the stranger has
    // not been given a parent by the insert that failed.
    EXPECT_EQ(childPoints(*root), "aa ");
    EXPECT_EQ(childPoints(*a), "bb ");
    EXPECT_EQ(stranger->parent(), nullptr);

    // The same child that root could not remove goes when its real parent is asked, and its parent
    // link is cleared with it.
    EXPECT_TRUE(a->removeChild(b));
    EXPECT_FALSE(a->hasChildren());
    EXPECT_EQ(b->parent(), nullptr);
}

TEST(SgfTree, PropertyListRefusesTwoOfOneType) {
    Node node;
    ASSERT_TRUE(
        node.setProperties({Property(PropertyType::KM, Value::real(6.5)), Property("XY"), Property("XZ")}));
    const auto before = node.propertyList();

    EXPECT_FALSE(node.setProperties(
        {Property(PropertyType::KM, Value::real(6.5)), Property(PropertyType::KM, Value::real(7))}));
    // XY and XZ share the type Unknown, yet the list above was accepted with both, so unknown
    // properties are told apart by name. Two XY are refused.
    EXPECT_FALSE(node.setProperties({Property("XY"), Property("XY")}));
    // Lower-case letters do not count in an identifier: "SiZe" is SZ, and so clashes with the
    // typed SZ.
    EXPECT_FALSE(node.setProperties({Property(PropertyType::SZ), Property("SiZe")}));
    EXPECT_EQ(node.propertyList(), before);

    // The safe way: a replaced property goes to the end of the list.
    node.putProperty(Property(PropertyType::KM, Value::real(7)));
    // The list went from KM, XY, XZ to XY, XZ, KM. Putting XY next gives XZ, KM, XY, so the count
    // stays at three both times.
    ASSERT_EQ(node.properties().size(), 3u);
    EXPECT_EQ(node.properties().back().name(), "KM");
    EXPECT_EQ(*node.property(PropertyType::KM)->value()->real(), 7.0);
    node.putProperty(Property("XY", {Value::untyped("1")}));
    EXPECT_EQ(node.properties().back().name(), "XY");
    EXPECT_EQ(node.properties().size(), 3u);

    EXPECT_TRUE(node.removeProperty(PropertyType::KM));
    EXPECT_FALSE(node.removeProperty(PropertyType::KM));
    EXPECT_EQ(node.property(PropertyType::KM), nullptr);
    EXPECT_EQ(node.property("XZ")->type(), PropertyType::Unknown);
}

TEST(SgfTree, DocumentKeepsGameIdentity) {
    auto game = std::make_shared<sgf::Game>();
    sgf::Document doc(game);
    auto second = std::make_shared<sgf::Game>();
    doc.appendGame(second);
    // A null game is passed over, which is why the count below is two and not three.
    doc.appendGame(nullptr);
    ASSERT_EQ(doc.games().size(), 2u);
    // These compare shared pointers, so the document must hold the very game objects it was given,
    // not equal copies.
    EXPECT_EQ(doc.games()[0], game);
    EXPECT_EQ(doc.games()[1], second);
    EXPECT_TRUE(sgf::Document().games().empty());
}

TEST(SgfTree, HeldNodeOutlivesItsTree) {
    sgf::NodePtr kept;
    {
        auto result = sgf::readDocument("(;GM[1];B[aa];W[bb];B[cc])");
        kept = result.document->games()[0]->root()->firstChild()->firstChild();
    }
    // A node keeps what is below it alive, but not its parent. Once the result is gone the parent
    // link must read as null rather than point at a freed node.
    EXPECT_EQ(kept->parent(), nullptr);
    ASSERT_TRUE(kept->hasChildren());
    EXPECT_EQ(kept->firstChild()->parent(), kept);
    EXPECT_EQ(kept->property(PropertyType::W)->value()->raw(), "bb");
}

// A file of `moves` moves, either as one sequence or with every move in its own "(".
std::string longGame(int moves, bool nested) {
    std::string s = "(;GM[1]SZ[19]";
    for (int i = 0; i < moves; ++i) {
        if (nested) s += '(';
        s += i % 2 ? ";W[" : ";B[";
        // The points run through the 361 pairs of 19 letters and then repeat: move 20 gives "bb",
        // move 361 is "aa" again.
        s += static_cast<char>('a' + i % 19);
        s += static_cast<char>('a' + (i / 19) % 19);
        s += ']';
    }
    // The nested form has one "(" for the game and one for each move, so it needs moves + 1
    // closing ones.
    s += nested ? std::string(static_cast<std::size_t>(moves) + 1, ')') : ")";
    return s;
}

TEST(SgfTree, VeryDeepGamesReadWriteAndDestroy) {
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested" : "sequence");
        auto result = sgf::readDocument(longGame(100000, nested));
        ASSERT_TRUE(result.valid);
        int depth = 0;
        // The loop counts steps from the root, one per move, so both forms must give 100,000: a
        // parenthesis around a lone continuation adds no node.
        for (auto n = result.document->games()[0]->root(); n->hasChildren(); n = n->firstChild()) ++depth;
        EXPECT_EQ(depth, 100000);
        std::string written = sgf::writeDocument(*result.document);
        // The search starts at 1 to skip the "(" that opens the game.
        EXPECT_EQ(written.find('(', 1), std::string::npos);  // one sequence, no variations
        EXPECT_TRUE(sgf::equalDocuments(*result.document, *sgf::readDocument(written).document));
    }
}

TEST(SgfTree, DeepVariationNestingWritesAndDestroys) {
    // Every node has two children, the second of which continues: variations nested
    // 50 000 levels deep.
    auto game = std::make_shared<sgf::Game>();
    auto node = game->root();
    for (int i = 0; i < 50000; ++i) {
        // The order of the two appends matters: the leaf comes first, so the line goes on in the
        // second child and never along the main line. Code that loops over first children but
        // recurses into the others would go 50,000 calls deep here.
        auto leaf = moveNode("aa"), next = moveNode("bb");
        node->appendChild(leaf);
        node->appendChild(next);
        node = next;
    }
    sgf::Document doc(game);
    std::string written = sgf::writeDocument(doc);
    auto again = sgf::readDocument(written);
    ASSERT_TRUE(again.valid);
    // The trees are destroyed when the test returns, so a destructor that recursed from level to
    // level could run out of stack after this last check has passed.
    EXPECT_TRUE(sgf::equalDocuments(doc, *again.document));
}

}  // namespace
