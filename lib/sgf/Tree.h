// The SGF game tree: nodes with their properties, games and collections.
//
// Nodes are held by NodePtr, a handle whose count of holders lives in the node
// itself, so a node's identity lasts while anyone holds it, on any thread; a node
// knows its parent (without holding it) and holds its children in order. The count
// in the node, not a shared pointer's, is what makes a node that holds only a move
// (most nodes of a large collection) cost 32 bytes instead of 64: no control block
// beside it, no pointer back to itself, one word for its child.
// Building, changing and destroying a tree never recurses per node, so trees of any
// depth are safe. The nodes a read makes come from large blocks of memory that the
// read takes in order (see NodeArena.h); each node remembers where its memory came
// from and gives it back there, so a node held after its document is gone, or moved
// to another tree, stays valid.
#pragma once

#include <atomic>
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

// Holds a node: while one handle to it is left the node stays, and the last one to
// go takes the node with it (and the children only it held). Copies count in the
// node, atomically, so handles to one tree may be let go of on several threads.
class NodePtr {
public:
    NodePtr() noexcept = default;
    NodePtr(std::nullptr_t) noexcept {}
    NodePtr(const NodePtr& other) noexcept : node_(other.node_) { retain(); }
    NodePtr(NodePtr&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    NodePtr& operator=(const NodePtr& other) noexcept {
        NodePtr(other).swap(*this);
        return *this;
    }
    NodePtr& operator=(NodePtr&& other) noexcept {
        NodePtr(std::move(other)).swap(*this);
        return *this;
    }
    ~NodePtr();

    Node* get() const noexcept { return node_; }
    Node& operator*() const noexcept { return *node_; }
    Node* operator->() const noexcept { return node_; }
    explicit operator bool() const noexcept { return node_ != nullptr; }
    void reset() noexcept { NodePtr().swap(*this); }
    void swap(NodePtr& other) noexcept { std::swap(node_, other.node_); }
    // How many handles hold the node (0 for none): a snapshot, as another thread may
    // change it at once.
    long use_count() const noexcept;

    friend bool operator==(const NodePtr& a, const NodePtr& b) noexcept { return a.node_ == b.node_; }
    friend bool operator==(const NodePtr& a, std::nullptr_t) noexcept { return a.node_ == nullptr; }

private:
    friend class Node;
    friend NodePtr makeNode();
    // A handle for a count the node already has for it.
    static NodePtr adopt(Node* node) noexcept {
        NodePtr p;
        p.node_ = node;
        return p;
    }
    // Lets go of the node without lowering its count: the caller now has that count.
    Node* take() noexcept { return std::exchange(node_, nullptr); }
    void retain() const noexcept;

    Node* node_ = nullptr;
};

// A new node without properties or children: in the memory of the read under way
// on this thread when there is one (see NodeArena.h), else on the heap.
NodePtr makeNode();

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

// Two or more children: a heap block of this header and then the handles,
// `capacity` of them, the first `size` in use.
struct ChildBlock {
    std::uint32_t size;
    std::uint32_t capacity;

    NodePtr* items() noexcept {
        return reinterpret_cast<NodePtr*>(reinterpret_cast<char*>(this) + sizeof(*this));
    }
};
static_assert(sizeof(ChildBlock) % alignof(NodePtr) == 0);

// The node's children: one in place (null when there is none), or, with
// kManyChildren set in the properties word, a ChildBlock.
union ChildSlot {
    ChildSlot() : one() {}
    ~ChildSlot() {}
    NodePtr one;
    ChildBlock* many;
};

}  // namespace detail

// A node made with makeNode is held by NodePtr handles. One made otherwise (a local
// variable, say) is nobody's to hold: its children see no parent.
class Node {
public:
    Node() noexcept = default;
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
    NodePtr parent() const;
    NodePtr firstChild() const {
        auto c = children();
        return c.empty() ? nullptr : c[0];
    }
    // The children in order (the first continues the main line). The view is
    // invalidated by any change of this node's children: copy it
    // (std::vector(c.begin(), c.end())) to change them while iterating.
    std::span<const NodePtr> children() const {
        if (word_ & detail::kManyChildren) return {children_.many->items(), children_.many->size};
        if (children_.one) return {&children_.one, 1};
        return {};
    }
    bool hasChildren() const { return (word_ & detail::kManyChildren) || children_.one; }

    // Makes `child` the last child. A node that has a parent is first taken from it
    // (also when that is this node). Refused (false, nothing changes) for a null child,
    // the node itself or one of its ancestors.
    bool appendChild(NodePtr child);
    // Puts `child` just before `before`, one of this node's children (a null `before`
    // appends). A child of this node is moved to its new place; a child of another
    // node is taken from it. Refused (false) as appendChild, and when `before` is not
    // a child of this node.
    bool insertChild(NodePtr child, const NodePtr& before);
    // Takes `child` out of the children; false when it is not one of them.
    bool removeChild(const NodePtr& child);

private:
    friend struct detail::TreeAccess;
    friend class NodePtr;
    friend NodePtr makeNode();

    // Where a node's memory came from, so that it goes back there.
    enum Home : std::uint32_t { kNobodys = 0, kOnHeap = 1, kInArena = 2 };
    bool canAdopt(const Node* child) const;
    void detach(Node* child);

    detail::PropertyList listOfProperties() { return detail::PropertyList(word_); }
    void insertAt(std::size_t index, NodePtr child);
    void eraseAt(std::size_t index);
    // The last handle to `node` is gone: it goes, with every child no one else holds,
    // and theirs, by a worklist rather than recursion.
    static void destroy(Node* node) noexcept;
    // Destroys the nodes of `dead`, a stack linked through parent_, and every child
    // of theirs no one else holds.
    static void destroyStack(Node* dead) noexcept;
    // Lets go of every child, leaving none, and pushes those that no one holds any
    // more on `dead`, a stack of nodes to destroy linked through parent_ (which a
    // node with no holder has no other use for). Returns the new top.
    Node* dropChildren(Node* dead) noexcept;

    // The handles held (makeNode's nodes only).
    std::atomic<std::uint32_t> count_{0};
    std::uint32_t home_ = kNobodys;
    Node* parent_ = nullptr;
    // The properties' address and the flags (see detail::PropertyList).
    std::uintptr_t word_ = 0;
    detail::ChildSlot children_;
};

class Game {
public:
    // A game whose root node is empty.
    Game();
    explicit Game(NodePtr root);

    const NodePtr& root() const { return root_; }
    // From the root's SZ; 19 x 19 without a usable SZ.
    BoardSize boardSize() const;

private:
    NodePtr root_;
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

inline void NodePtr::retain() const noexcept {
    // Only a holder adds one: nothing to order.
    if (node_ != nullptr) node_->count_.fetch_add(1, std::memory_order_relaxed);
}

inline NodePtr::~NodePtr() {
    // The last holder, on whatever thread, has to see every other holder's changes.
    if (node_ != nullptr && node_->count_.fetch_sub(1, std::memory_order_acq_rel) == 1) Node::destroy(node_);
}

inline long NodePtr::use_count() const noexcept {
    return node_ != nullptr ? static_cast<long>(node_->count_.load(std::memory_order_relaxed)) : 0;
}

// Deep comparison of properties, values and tree shape.
bool equalTrees(const Node& a, const Node& b);
bool equalDocuments(const Document& a, const Document& b);

}  // namespace sgf
