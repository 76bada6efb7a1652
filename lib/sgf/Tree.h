// The SGF game tree: nodes with their properties, games and collections.
//
// Nodes are held by shared pointers, so a node's identity lasts while anyone holds
// it; a node knows its parent (without owning it) and owns its children in order.
// Building, changing and destroying a tree never recurses per node, so trees of any
// depth are safe. The nodes a read makes come from large blocks of memory that the
// read takes in order (see NodeArena.h); they are still ordinary shared pointers, so
// a node held after its document is gone, or moved to another tree, stays valid.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sgf/InlineVector.h"
#include "sgf/Property.h"

namespace sgf {

namespace detail {
struct TreeAccess;

// A node's properties: its own array, or (for the many nodes that hold nothing
// but a move) one entry of a table shared by every tree, copied the first time
// the node is changed. A view of the two words the node keeps for them: the
// array, and its count with where the array lives.
class PropertyList {
public:
    static constexpr std::uint32_t kShared = 0x80000000u;   // the table's entry
    static constexpr std::uint32_t kInArena = 0x40000000u;  // a read's node memory, exact size
    static constexpr std::uint32_t kCount = 0x3FFFFFFFu;    // else: the heap, room for bit_ceil(count)

    PropertyList(Property*& data, std::uint32_t& word) : data_(data), word_(word) {}

    std::size_t size() const { return word_ & kCount; }

    void share(const Property& shared);
    void assign(std::vector<Property>&& properties);
    // Memory for `count` properties the caller builds in place, then hands over
    // with finishArray and the number it built.
    Property* startArray(std::size_t count);
    void finishArray(Property* data, std::size_t built) noexcept;
    void push_back(Property property);
    template <typename Predicate>
    std::size_t eraseIf(Predicate predicate);
    void clear() noexcept;

private:
    // Makes the list the node's own, on the heap.
    void ownOnHeap(std::size_t room);

    Property*& data_;
    std::uint32_t& word_;
};

template <typename Predicate>
std::size_t PropertyList::eraseIf(Predicate predicate) {
    std::size_t n = size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!predicate(data_[i])) ++kept;
    }
    if (kept == n) return 0;
    if (word_ & kShared) ownOnHeap(n);
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (predicate(data_[i])) continue;
        if (out != i) data_[out] = std::move(data_[i]);
        ++out;
    }
    for (std::size_t i = out; i < n; ++i) data_[i].~Property();
    word_ = (word_ & ~kCount) | static_cast<std::uint32_t>(out);
    return n - out;
}

}  // namespace detail

class Node : public std::enable_shared_from_this<Node> {
public:
    Node() = default;
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // ---- properties, in stored order
    // The view is invalidated by any change of this node's properties.
    std::span<const Property> properties() const {
        return {properties_, std::as_const(children_).tag() & detail::PropertyList::kCount};
    }
    // A copy of the list, to edit and store back with setProperties.
    std::vector<Property> propertyList() const {
        auto list = properties();
        return {list.begin(), list.end()};
    }
    // Replaces the whole list. A list holding two properties of one type (or two
    // unknown properties of one name) is refused: false, and the node keeps its list.
    bool setProperties(std::vector<Property> properties);
    // Removes every property of that kind and appends this one at the end: the safe
    // way to replace one property.
    void putProperty(Property property);
    // Removes the property of that type (an Unknown type removes nothing); true when
    // one was there.
    bool removeProperty(PropertyType type);
    // The property of that type or identifier; null when there is none.
    const Property* property(PropertyType type) const;
    const Property* property(std::string_view name) const;

    // ---- tree
    // The parent; null at a root or for a node outside any tree.
    std::shared_ptr<Node> parent() const;
    std::shared_ptr<Node> firstChild() const { return children_.empty() ? nullptr : children_[0]; }
    // The children in order (the first continues the main line). The view is
    // invalidated by any change of this node's children: copy it
    // (std::vector(c.begin(), c.end())) to change them while iterating.
    std::span<const std::shared_ptr<Node>> children() const { return children_.span(); }
    bool hasChildren() const { return !children_.empty(); }

    // Makes `child` the last child. A node that has a parent is first taken from it
    // (also when that is this node). Refused (false, nothing changes) for a null child,
    // the node itself or one of its ancestors.
    bool appendChild(std::shared_ptr<Node> child);
    // Puts `child` just before `before`, one of this node's children (a null `before`
    // appends). A child of this node is moved to its new place; a child of another
    // node is taken from it. Refused (false) as appendChild, and when `before` is not
    // a child of this node.
    bool insertChild(std::shared_ptr<Node> child, const std::shared_ptr<Node>& before);
    // Takes `child` out of the children; false when it is not one of them.
    bool removeChild(const std::shared_ptr<Node>& child);

private:
    friend struct detail::TreeAccess;
    bool canAdopt(const Node* child) const;
    void detach(Node* child);

    detail::PropertyList listOfProperties() { return {properties_, children_.tag()}; }

    Node* parent_ = nullptr;
    Property* properties_ = nullptr;
    // Its spare word holds the count of properties_ (see PropertyList).
    detail::InlineVector<std::shared_ptr<Node>> children_;
};

class Game {
public:
    // A game whose root node is empty.
    Game();
    explicit Game(std::shared_ptr<Node> root);

    const std::shared_ptr<Node>& root() const { return root_; }
    // From the root's SZ; 19 x 19 without a usable SZ.
    BoardSize boardSize() const;

private:
    std::shared_ptr<Node> root_;
};

// A collection of games, in order.
class Document {
public:
    Document() = default;
    explicit Document(std::shared_ptr<Game> game);

    const std::vector<std::shared_ptr<Game>>& games() const { return games_; }
    // Null games are ignored.
    void appendGame(std::shared_ptr<Game> game);

private:
    std::vector<std::shared_ptr<Game>> games_;
};

// Deep comparison of properties, values and tree shape.
bool equalTrees(const Node& a, const Node& b);
bool equalDocuments(const Document& a, const Document& b);

}  // namespace sgf
