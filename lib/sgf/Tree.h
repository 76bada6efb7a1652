// The SGF game tree: nodes with their properties, games and collections.
//
// Nodes are held by shared pointers, so a node's identity lasts while anyone holds
// it; a node knows its parent (without owning it) and owns its children in order.
// Building, changing and destroying a tree never recurses per node, so trees of any
// depth are safe. The nodes a read makes come from large blocks of memory that the
// read takes in order (see NodeArena.h); they are still ordinary shared pointers, so
// a node held after its document is gone, or moved to another tree, stays valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sgf/Property.h"

namespace sgf {

class Node;

namespace detail {
struct TreeAccess;

// What a node keeps of its properties and children is packed into few words,
// since a large collection holds hundreds of thousands of nodes: the address of
// its properties with three flags in the low bits the address leaves free.
//   kShared: one entry of a table shared by every tree (for the many nodes that
//            hold nothing but a move), copied the first time the node is changed;
//   kInArena: an array in a read's node memory, of exactly its size;
//   neither: an array on the heap with room for bit_ceil(count) properties;
//   kManyChildren: the children are a heap array, not the one slot.
// An own array keeps its count in its first property's spare bits.
inline constexpr std::uintptr_t kShared = 1;
inline constexpr std::uintptr_t kInArena = 2;
inline constexpr std::uintptr_t kManyChildren = 4;
inline constexpr std::uintptr_t kFlags = 7;

// A view of the node's properties word.
class PropertyList {
public:
    explicit PropertyList(std::uintptr_t& word) : word_(word) {}

    static std::size_t count(std::uintptr_t word) {
        auto* data = reinterpret_cast<const Property*>(word & ~kFlags);
        if (data == nullptr) return 0;
        if (word & kShared) return 1;
        return std::as_const(data->values_).tag() >> kCountShift;
    }
    std::size_t size() const { return count(word_); }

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
    static constexpr int kCountShift = 8;
    static constexpr std::size_t kLargest = (std::size_t{1} << (32 - kCountShift)) - 1;

    Property* data() const { return reinterpret_cast<Property*>(word_ & ~kFlags); }
    // After any change of the array; the first property holds the count.
    void setCount(std::size_t count) noexcept {
        auto& tag = data()->values_.tag();
        tag = (tag & Property::kTypeBits) | static_cast<std::uint32_t>(count << kCountShift);
    }
    // Gives the array's memory back (its properties are gone) and leaves the list empty.
    void freeMemory() noexcept;
    // Makes the list the node's own, on the heap.
    void ownOnHeap(std::size_t room);

    std::uintptr_t& word_;
};

inline std::size_t propertyCount(std::uintptr_t word) {
    return PropertyList::count(word);
}

template <typename Predicate>
std::size_t PropertyList::eraseIf(Predicate predicate) {
    std::size_t n = size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!predicate(data()[i])) ++kept;
    }
    if (kept == n) return 0;
    if (word_ & kShared) ownOnHeap(n);
    Property* d = data();
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (predicate(d[i])) continue;
        if (out != i) d[out] = std::move(d[i]);
        ++out;
    }
    for (std::size_t i = out; i < n; ++i) d[i].~Property();
    if (out == 0) {
        freeMemory();
    } else {
        setCount(out);
    }
    return n - out;
}

// The node's children: one in place (null when there is none), or, with
// kManyChildren set in the properties word, a heap array with room for
// bit_ceil(size).
union ChildSlot {
    ChildSlot() : one() {}
    ~ChildSlot() {}
    std::shared_ptr<Node> one;
    struct {
        std::shared_ptr<Node>* data;
        std::size_t size;
    } many;
};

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
        return {reinterpret_cast<const Property*>(word_ & ~detail::kFlags), detail::propertyCount(word_)};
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
    std::shared_ptr<Node> firstChild() const {
        auto c = children();
        return c.empty() ? nullptr : c[0];
    }
    // The children in order (the first continues the main line). The view is
    // invalidated by any change of this node's children: copy it
    // (std::vector(c.begin(), c.end())) to change them while iterating.
    std::span<const std::shared_ptr<Node>> children() const {
        if (word_ & detail::kManyChildren) return {children_.many.data, children_.many.size};
        if (children_.one) return {&children_.one, 1};
        return {};
    }
    bool hasChildren() const { return (word_ & detail::kManyChildren) || children_.one; }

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

    detail::PropertyList listOfProperties() { return detail::PropertyList(word_); }
    void insertAt(std::size_t index, std::shared_ptr<Node> child);
    void eraseAt(std::size_t index);
    // Moves every child out, leaving none.
    std::vector<std::shared_ptr<Node>> releaseChildren();

    Node* parent_ = nullptr;
    // The properties' address and the flags (see detail::PropertyList).
    std::uintptr_t word_ = 0;
    detail::ChildSlot children_;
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
