/*
 * Keeps SGF nodes in compact memory, and links, compares and destroys them with loops instead of
 * recursion. One word of a node packs the address of its properties with flags, one of which tells
 * whether the child slot holds a single handle or points to a block, so property code and child
 * code share that word. Additions go through insertChild, which checks, takes the child from its
 * old parent, then calls insertAt. When the last handle goes, destroy starts destroyStack, which
 * has dropChildren push orphaned children on a stack and returns each node's memory to where it
 * came from.
 */
#include "sgf/Tree.h"

#include <algorithm>
#include <bit>
#include <new>
#include <utility>

#include "sgf/NodeArena.h"

namespace sgf {

namespace detail {

namespace {

// PropertyList puts its flags in the low three bits of the array's address, which works only for
// addresses that are multiples of 8.
static_assert(alignof(Property) <= 8 && alignof(Node) >= 8);
static_assert(sizeof(Node) == 32, "a node is its count, its parent, its properties and one child");
static_assert(sizeof(NodePtr) == sizeof(Node*));

// An array with room for `room` properties: in a read's node memory when `arena`
// and a read is on (then `home` is kInArena), else on the heap with room for
// bit_ceil(room).
Property* newArray(std::size_t room, bool arena, std::uintptr_t& home) {
    void* block = arena ? NodeArena::tryAllocate(sizeof(Property) * room) : nullptr;
    home = block != nullptr ? kInArena : 0;
    // The capacity is stored nowhere: push_back works it out from the count, so a heap array must
    // have at least this rounded room (5 properties get room for 8).
    if (block == nullptr) block = ::operator new(sizeof(Property) * std::bit_ceil(room));
    return static_cast<Property*>(block);
}

}  // namespace

void PropertyList::freeMemory() noexcept {
    if (!(word_ & kShared) && data() != nullptr) {
        if (word_ & kInArena) {
            NodeArena::release(data());
        } else {
            ::operator delete(data());
        }
    }
    // The children's flag shares this word and has to survive: without it a block's address in the
    // child slot would be read as a node handle.
    word_ &= kManyChildren;
}

void PropertyList::clear() noexcept {
    if (!(word_ & kShared)) {
        // Read before the loop, because the count lives in the first property and is gone once
        // that one is destroyed.
        std::size_t n = size();
        for (std::size_t i = 0; i < n; ++i) data()[i].~Property();
    }
    freeMemory();
}

// The entry stays the caller's and has to outlive its use here. Its count is taken as 1 from the
// flag alone, so nothing is written into the entry.
void PropertyList::share(const Property& shared) {
    clear();
    // Never written through: ownOnHeap copies first.
    word_ |= reinterpret_cast<std::uintptr_t>(&shared) | kShared;
}

void PropertyList::assign(std::vector<Property>&& properties) {
    std::size_t n = properties.size();
    Property* data = startArray(n);
    for (std::size_t i = 0; i < n; ++i) new (data + i) Property(std::move(properties[i]));
    finishArray(data, n);
}

// Drops the old list first. Until finishArray has run, the word points at raw memory, so size()
// must not be called: it would read a count from a property not yet built.
Property* PropertyList::startArray(std::size_t count) {
    clear();
    if (count == 0) return nullptr;
    // The count has 24 bits above the 8 type bits of the tag, so the limit is 2^24 - 1 = 16777215.
    if (count > kLargest) throw std::bad_alloc();
    // A read's lists are kept at their size; one changed later moves to the heap.
    std::uintptr_t home = 0;
    Property* data = newArray(count, true, home);
    word_ |= reinterpret_cast<std::uintptr_t>(data) | home;
    return data;
}

void PropertyList::finishArray(Property* data, std::size_t built) noexcept {
    if (data == nullptr) return;
    // With no property built there is nowhere to keep a count, so the array is given back and the
    // list becomes empty.
    if (built == 0) {
        freeMemory();
    } else {
        setCount(built);
    }
}

// `room` must be at least the present count. The new array is filled completely before the old one
// is let go, so a copy that throws leaves the list as it was.
void PropertyList::ownOnHeap(std::size_t room) {
    std::size_t n = size();
    std::uintptr_t home = 0;
    Property* data = newArray(std::max<std::size_t>(room, 1), false, home);
    Property* from = this->data();
    std::size_t built = 0;
    try {
        // The shared table's entry is copied, never moved from: every other node
        // holding it still reads it.
        if (word_ & kShared) {
            for (; built < n; ++built) new (data + built) Property(std::as_const(from[built]));
        } else {
            for (; built < n; ++built) new (data + built) Property(std::move_if_noexcept(from[built]));
        }
    } catch (...) {
        for (std::size_t i = 0; i < built; ++i) data[i].~Property();
        ::operator delete(data);
        throw;
    }
    clear();
    word_ |= reinterpret_cast<std::uintptr_t>(data);
    // An empty list has no first property to hold a count; push_back sets it right after building
    // one.
    if (n > 0) setCount(n);
}

void PropertyList::push_back(Property property) {
    std::size_t n = size();
    if (n >= kLargest) throw std::bad_alloc();
    // On the heap there is room unless the count is a power of two (or zero).
    bool room = (word_ & (kShared | kInArena)) == 0 && n > 0 && n != std::bit_ceil(n);
    // With 3 properties on the heap there is room for 4 and the new one goes in place; with 4,
    // asking for 5 gives an array of 8. Shared and arena lists have no spare room and always move.
    if (!room) ownOnHeap(n + 1);
    new (data() + n) Property(std::move(property));
    setCount(n + 1);
}

}  // namespace detail

namespace {

// A block with room for `capacity` children, none there yet.
detail::ChildBlock* newChildBlock(std::size_t capacity) {
    // Size and capacity are 32-bit fields. The handle slots after the header are raw memory, to be
    // constructed by the caller.
    if (capacity > UINT32_MAX) throw std::bad_alloc();
    void* memory = ::operator new(sizeof(detail::ChildBlock) + capacity * sizeof(NodePtr));
    return new (memory) detail::ChildBlock{0, static_cast<std::uint32_t>(capacity)};
}

}  // namespace

NodePtr makeNode() {
    void* memory = detail::NodeArena::tryAllocate(sizeof(Node));
    Node::Home home = Node::kInArena;
    if (memory == nullptr) {
        memory = ::operator new(sizeof(Node));
        home = Node::kOnHeap;
    }
    Node* node = new (memory) Node();
    node->home_ = home;
    // The count starts at 1 for the handle returned below, which adopts it without adding another.
    // No other thread can know the node yet, so relaxed order is enough.
    node->count_.store(1, std::memory_order_relaxed);
    return NodePtr::adopt(node);
}

// Changes only the storage; the caller sets the child's parent_. The index does not matter for a
// first child, and one past the end appends.
void Node::insertAt(std::size_t index, NodePtr child) {
    if (!(word_ & detail::kManyChildren)) {
        if (!children_.one) {
            children_.one = std::move(child);
            return;
        }
        // A second child: both go to a heap block.
        detail::ChildBlock* block = newChildBlock(2);
        NodePtr* items = block->items();
        NodePtr first = std::move(children_.one);
        // The slot is a union: the handle's life has to end before the block pointer takes its
        // place.
        children_.one.~NodePtr();
        bool before = index == 0;
        new (items + (before ? 1 : 0)) NodePtr(std::move(first));
        new (items + (before ? 0 : 1)) NodePtr(std::move(child));
        block->size = 2;
        children_.many = block;
        word_ |= detail::kManyChildren;
        return;
    }
    detail::ChildBlock* block = children_.many;
    std::size_t n = block->size;
    if (n == block->capacity) {
        // Full: twice the room.
        detail::ChildBlock* bigger = newChildBlock(2 * n);
        NodePtr* from = block->items();
        NodePtr* to = bigger->items();
        for (std::size_t i = 0; i < n; ++i) {
            new (to + i) NodePtr(std::move(from[i]));
            from[i].~NodePtr();
        }
        bigger->size = block->size;
        ::operator delete(block);
        block = bigger;
        children_.many = block;
    }
    NodePtr* d = block->items();
    std::size_t at = std::min(index, n);
    // The slot past the end is raw, so it gets an empty handle before anything is assigned to it.
    // Inserting at 1 among 3 then moves item 2 to 3 and item 1 to 2, and puts the child in 1.
    new (d + n) NodePtr();
    for (std::size_t i = n; i > at; --i) d[i] = std::move(d[i - 1]);
    d[at] = std::move(child);
    block->size = static_cast<std::uint32_t>(n + 1);
}

void Node::eraseAt(std::size_t index) {
    if (!(word_ & detail::kManyChildren)) {
        if (index == 0) children_.one.reset();
        return;
    }
    detail::ChildBlock* block = children_.many;
    std::size_t n = block->size;
    NodePtr* d = block->items();
    if (index >= n) return;
    // Held until the function returns, so that the child, if this was its last handle, is
    // destroyed only after the remaining children are back in order.
    NodePtr gone = std::move(d[index]);
    for (std::size_t i = index; i + 1 < n; ++i) d[i] = std::move(d[i + 1]);
    d[n - 1].~NodePtr();
    block->size = static_cast<std::uint32_t>(--n);
    // A single child goes back into the node itself, which keeps the rule that kManyChildren means
    // two or more children.
    if (n == 1) {
        NodePtr last(std::move(d[0]));
        d[0].~NodePtr();
        ::operator delete(block);
        word_ &= ~detail::kManyChildren;
        new (&children_.one) NodePtr(std::move(last));
    }
}

Node* Node::dropChildren(Node* dead) noexcept {
    auto drop = [&dead](NodePtr& slot) {
        // Leaves the slot null, so that destroying the handle afterwards does not lower the count
        // a second time.
        Node* child = slot.take();
        // Cleared before the count goes down: once it has, another holder may
        // already be destroying the child on another thread.
        child->parent_ = nullptr;
        // A result of 1 means this was the last hold. If A and then B are held only here and the
        // stack was empty, A gets a null link, B links to A, and B is returned as the top.
        if (child->count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            child->parent_ = dead;
            dead = child;
        }
    };
    if (word_ & detail::kManyChildren) {
        detail::ChildBlock* block = children_.many;
        NodePtr* items = block->items();
        for (std::size_t i = 0; i < block->size; ++i) {
            drop(items[i]);
            items[i].~NodePtr();
        }
        ::operator delete(block);
        word_ &= ~detail::kManyChildren;
        new (&children_.one) NodePtr();
    } else if (children_.one) {
        drop(children_.one);
    }
    return dead;
}

void Node::destroy(Node* node) noexcept {
    // No holder left means no parent either: a parent holds its children.
    node->parent_ = nullptr;
    destroyStack(node);
}

void Node::destroyStack(Node* dead) noexcept {
    // Each node's children are taken out before it goes, so that its destructor
    // finds none: one loop, however deep the tree.
    while (dead != nullptr) {
        Node* n = dead;
        // The link is read before dropChildren pushes on the rest of the stack, and home_ before
        // the destructor ends the node.
        dead = n->parent_;
        n->parent_ = nullptr;
        dead = n->dropChildren(dead);
        const std::uint32_t home = n->home_;
        n->~Node();
        if (home == kInArena) {
            detail::NodeArena::release(n);
        } else {
            ::operator delete(n);
        }
    }
}

Node::~Node() {
    listOfProperties().clear();
    // Only a node nobody held (see Node) can still have children here.
    if (hasChildren()) destroyStack(dropChildren(nullptr));
    // The union's own destructor does nothing, so the handle is ended here. By now the slot holds
    // a null handle in either case, as dropChildren restores it after freeing a block.
    children_.one.~NodePtr();
}

bool Node::setProperties(std::vector<Property> properties) {
    // Compares every pair before touching the node, so a refusal changes nothing; the work grows
    // with the square of the list's length.
    for (std::size_t i = 0; i < properties.size(); ++i) {
        for (std::size_t j = i + 1; j < properties.size(); ++j) {
            if (properties[i].sameKind(properties[j])) return false;
        }
    }
    listOfProperties().assign(std::move(properties));
    return true;
}

// Taken by value, so a property copied from this node's own list survives the erasing.
void Node::putProperty(Property property) {
    auto list = listOfProperties();
    list.eraseIf([&](const Property& p) { return p.sameKind(property); });
    list.push_back(std::move(property));
}

bool Node::removeProperty(PropertyType type) {
    // Properties of different names can share the Unknown type, so the type alone does not single
    // one out.
    if (type == PropertyType::Unknown) return false;
    return listOfProperties().eraseIf([&](const Property& p) { return p.type() == type; }) > 0;
}

const Property* Node::property(PropertyType type) const {
    if (type == PropertyType::Unknown) return nullptr;
    for (const auto& p : properties()) {
        if (p.type() == type) return &p;
    }
    return nullptr;
}

const Property* Node::property(std::string_view name) const {
    for (const auto& p : properties()) {
        if (p.name() == name) return &p;
    }
    return nullptr;
}

NodePtr Node::parent() const {
    // The parent holds this node, so it is alive; a parent nobody holds is no one's
    // to hand out.
    if (parent_ == nullptr || parent_->home_ == kNobodys) return nullptr;
    parent_->count_.fetch_add(1, std::memory_order_relaxed);
    return NodePtr::adopt(parent_);
}

bool Node::canAdopt(const Node* child) const {
    // The shortcut for childless nodes keeps building cheap: adding a fresh node at depth 300
    // skips a walk over 300 ancestors.
    if (child == nullptr || child == this) return false;
    // Only a node with children can be an ancestor of this one; moving a node among
    // its siblings cannot make a cycle either.
    if (!child->hasChildren() || child->parent_ == this) return true;
    for (const Node* n = parent_; n != nullptr; n = n->parent_) {
        if (n == child) return false;
    }
    return true;
}

namespace {

template <typename Children>
std::size_t indexOf(const Children& children, const Node* child) {
    // Gives the size when the child is not there, which detach checks for.
    std::size_t i = 0;
    while (i < children.size() && children[i].get() != child) ++i;
    return i;
}

}  // namespace

void Node::detach(Node* child) {
    auto c = children();
    std::size_t i = indexOf(c, child);
    // Cleared before eraseAt, which may drop the last handle and destroy the child.
    child->parent_ = nullptr;
    if (i < c.size()) eraseAt(i);
}

bool Node::appendChild(NodePtr child) {
    return insertChild(std::move(child), nullptr);
}

bool Node::insertChild(NodePtr child, const NodePtr& before) {
    if (!canAdopt(child.get())) return false;
    if (before && before->parent_ != this) return false;
    if (child == before) return true;
    // The `child` parameter is itself a handle, so the node outlives its removal from the old
    // parent. All refusals come before this point.
    if (child->parent_ != nullptr) child->parent_->detach(child.get());
    // Looked up after the detach, which may shift the siblings: moving A before C in A B C leaves
    // B C, where C is at 1, giving B A C. The earlier index 2 would give B C A.
    std::size_t at = before ? indexOf(children(), before.get()) : children().size();
    child->parent_ = this;
    insertAt(at, std::move(child));
    return true;
}

bool Node::removeChild(const NodePtr& child) {
    if (!child || child->parent_ != this) return false;
    detach(child.get());
    return true;
}

Game::Game() : root_(makeNode()) {}

// A null root is replaced by an empty node, since boardSize and equalDocuments dereference the
// root unchecked.
Game::Game(NodePtr root) : root_(root ? std::move(root) : makeNode()) {}

BoardSize Game::boardSize() const {
    // A missing SZ, one without a value and one that cannot be read as a size all end in the
    // default.
    if (const Property* sz = root_->property(PropertyType::SZ); sz && sz->value()) {
        if (auto size = boardSizeFromValue(*sz->value())) return *size;
    }
    return BoardSize{};
}

Document::Document(std::shared_ptr<Game> game) {
    appendGame(std::move(game));
}

void Document::appendGame(std::shared_ptr<Game> game) {
    if (game) games_.push_back(std::move(game));
}

bool equalTrees(const Node& a, const Node& b) {
    std::vector<std::pair<const Node*, const Node*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        // Properties are compared in stored order, so the same ones in another order make the
        // trees unequal. Equal child counts are established here, before the loop below indexes
        // both lists with one index.
        if (!std::ranges::equal(x->properties(), y->properties()) ||
            x->children().size() != y->children().size()) {
            return false;
        }
        for (std::size_t i = 0; i < x->children().size(); ++i) {
            pending.emplace_back(x->children()[i].get(), y->children()[i].get());
        }
    }
    return true;
}

bool equalDocuments(const Document& a, const Document& b) {
    // Games are paired by position, so their order matters too. appendGame lets no null game in,
    // which makes the dereferences below valid.
    if (a.games().size() != b.games().size()) return false;
    for (std::size_t i = 0; i < a.games().size(); ++i) {
        if (!equalTrees(*a.games()[i]->root(), *b.games()[i]->root())) return false;
    }
    return true;
}

}  // namespace sgf
