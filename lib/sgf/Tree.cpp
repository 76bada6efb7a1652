#include "sgf/Tree.h"

#include <algorithm>
#include <bit>
#include <new>
#include <utility>

#include "sgf/NodeArena.h"

namespace sgf {

namespace detail {

namespace {

void freeArray(Property* data, std::uint32_t word) noexcept {
    if (word & PropertyList::kShared) return;
    for (std::uint32_t i = 0; i < (word & PropertyList::kCount); ++i) data[i].~Property();
    if (word & PropertyList::kInArena) {
        NodeArena::release(data);
    } else {
        ::operator delete(data);
    }
}

}  // namespace

void PropertyList::clear() noexcept {
    if (data_ != nullptr) freeArray(data_, word_);
    data_ = nullptr;
    word_ &= ~(kShared | kInArena | kCount);
}

void PropertyList::share(const Property& shared) {
    clear();
    data_ = const_cast<Property*>(&shared);  // never written through: ownOnHeap copies first
    word_ |= kShared | 1u;
}

void PropertyList::assign(std::vector<Property>&& properties) {
    clear();
    if (properties.empty()) return;
    if (properties.size() > kCount) throw std::bad_alloc();
    auto n = static_cast<std::uint32_t>(properties.size());
    // A read's lists are kept at their size; one changed later moves to the heap.
    std::uint32_t home = kInArena;
    void* memory = NodeArena::tryAllocate(sizeof(Property) * n);
    if (memory == nullptr) {
        home = 0;
        memory = ::operator new(sizeof(Property) * std::bit_ceil(n));
    }
    auto* data = static_cast<Property*>(memory);
    for (std::uint32_t i = 0; i < n; ++i) new (data + i) Property(std::move(properties[i]));
    data_ = data;
    word_ |= home | n;
}

Property* PropertyList::startArray(std::size_t count) {
    clear();
    if (count > kCount) throw std::bad_alloc();
    auto n = static_cast<std::uint32_t>(count);
    // A read's lists are kept at their size; one changed later moves to the heap.
    std::uint32_t home = kInArena;
    void* memory = NodeArena::tryAllocate(sizeof(Property) * n);
    if (memory == nullptr) {
        home = 0;
        memory = ::operator new(sizeof(Property) * std::bit_ceil(n));
    }
    data_ = static_cast<Property*>(memory);
    word_ |= home;
    return data_;
}

void PropertyList::finishArray(Property* data, std::size_t built) noexcept {
    data_ = data;
    word_ = (word_ & ~kCount) | static_cast<std::uint32_t>(built);
    if (built == 0) clear();
}

void PropertyList::ownOnHeap(std::size_t room) {
    std::uint32_t n = word_ & kCount;
    auto capacity = static_cast<std::uint32_t>(std::bit_ceil(std::max<std::size_t>(room, 1)));
    auto* data = static_cast<Property*>(::operator new(sizeof(Property) * capacity));
    std::uint32_t built = 0;
    try {
        // The shared table's entry is copied, never moved from: every other node
        // holding it still reads it.
        if (word_ & kShared) {
            for (; built < n; ++built) new (data + built) Property(std::as_const(data_[built]));
        } else {
            for (; built < n; ++built) new (data + built) Property(std::move_if_noexcept(data_[built]));
        }
    } catch (...) {
        for (std::uint32_t i = 0; i < built; ++i) data[i].~Property();
        ::operator delete(data);
        throw;
    }
    if (data_ != nullptr) freeArray(data_, word_);
    data_ = data;
    word_ = (word_ & ~(kShared | kInArena | kCount)) | n;
}

void PropertyList::push_back(Property property) {
    std::uint32_t n = word_ & kCount;
    if (n == kCount) throw std::bad_alloc();
    // On the heap there is room unless the count is a power of two (or zero).
    bool room = (word_ & (kShared | kInArena)) == 0 && n > 0 && n != std::bit_ceil(n);
    if (!room) ownOnHeap(n + 1);
    new (data_ + n) Property(std::move(property));
    word_ += 1;
}

}  // namespace detail

Node::~Node() {
    listOfProperties().clear();
    // Children whose last owner is this node would each destroy their own children
    // in turn, one stack frame per generation; take the grandchildren out first so
    // that every destructor call finds an empty child list.
    if (children_.empty()) return;
    std::vector<std::shared_ptr<Node>> pending = children_.release();
    while (!pending.empty()) {
        std::shared_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        node->parent_ = nullptr;
        if (node.use_count() == 1 && !node->children_.empty()) {
            for (auto& child : node->children_) pending.push_back(std::move(child));
            node->children_.clear();
        }
    }
}

bool Node::setProperties(std::vector<Property> properties) {
    for (std::size_t i = 0; i < properties.size(); ++i) {
        for (std::size_t j = i + 1; j < properties.size(); ++j) {
            if (properties[i].sameKind(properties[j])) return false;
        }
    }
    listOfProperties().assign(std::move(properties));
    return true;
}

void Node::putProperty(Property property) {
    auto list = listOfProperties();
    list.eraseIf([&](const Property& p) { return p.sameKind(property); });
    list.push_back(std::move(property));
}

bool Node::removeProperty(PropertyType type) {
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

std::shared_ptr<Node> Node::parent() const {
    return parent_ ? parent_->weak_from_this().lock() : nullptr;
}

bool Node::canAdopt(const Node* child) const {
    if (child == nullptr || child == this) return false;
    // Only a node with children can be an ancestor of this one; moving a node among
    // its siblings cannot make a cycle either.
    if (child->children_.empty() || child->parent_ == this) return true;
    for (const Node* n = parent_; n != nullptr; n = n->parent_) {
        if (n == child) return false;
    }
    return true;
}

namespace {

template <typename Children>
std::size_t indexOf(const Children& children, const Node* child) {
    std::size_t i = 0;
    while (i < children.size() && children[i].get() != child) ++i;
    return i;
}

}  // namespace

void Node::detach(Node* child) {
    std::size_t i = indexOf(children_, child);
    if (i < children_.size()) children_.erase(i);
    child->parent_ = nullptr;
}

bool Node::appendChild(std::shared_ptr<Node> child) {
    return insertChild(std::move(child), nullptr);
}

bool Node::insertChild(std::shared_ptr<Node> child, const std::shared_ptr<Node>& before) {
    if (!canAdopt(child.get())) return false;
    if (before && before->parent_ != this) return false;
    if (child == before) return true;
    if (child->parent_ != nullptr) child->parent_->detach(child.get());
    std::size_t at = before ? indexOf(children_, before.get()) : children_.size();
    child->parent_ = this;
    children_.insert(at, std::move(child));
    return true;
}

bool Node::removeChild(const std::shared_ptr<Node>& child) {
    if (!child || child->parent_ != this) return false;
    detach(child.get());
    return true;
}

Game::Game() : root_(std::make_shared<Node>()) {}

Game::Game(std::shared_ptr<Node> root) : root_(root ? std::move(root) : std::make_shared<Node>()) {}

BoardSize Game::boardSize() const {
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
    if (a.games().size() != b.games().size()) return false;
    for (std::size_t i = 0; i < a.games().size(); ++i) {
        if (!equalTrees(*a.games()[i]->root(), *b.games()[i]->root())) return false;
    }
    return true;
}

}  // namespace sgf
