#include "sgf/Tree.h"

#include <algorithm>
#include <utility>

#include "sgf/NodeArena.h"

namespace sgf {

namespace detail {

void PropertyList::freeStorage() noexcept {
    if (capacity_ & kInArena) {
        NodeArena::release(data_);
    } else {
        ::operator delete(data_);
    }
}

void PropertyList::clear() noexcept {
    if (capacity_ > 0) {
        for (std::uint32_t i = 0; i < size_; ++i) data_[i].~Property();
        freeStorage();
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void PropertyList::share(const Property& shared) {
    clear();
    data_ = const_cast<Property*>(&shared);  // never written through: own() copies first
    size_ = 1;
}

void PropertyList::assign(std::vector<Property>&& properties) {
    clear();
    if (properties.empty()) return;
    auto n = static_cast<std::uint32_t>(properties.size());
    std::uint32_t home = 0;
    void* memory = NodeArena::tryAllocate(sizeof(Property) * n);
    if (memory != nullptr) {
        home = kInArena;
    } else {
        memory = ::operator new(sizeof(Property) * n);
    }
    auto* data = static_cast<Property*>(memory);
    for (std::uint32_t i = 0; i < n; ++i) new (data + i) Property(std::move(properties[i]));
    data_ = data;
    size_ = n;
    capacity_ = n | home;
}

void PropertyList::own() {
    if (capacity_ > 0 || size_ == 0) return;
    // Two places: the next change is usually one more property.
    auto* data = static_cast<Property*>(::operator new(sizeof(Property) * 2));
    new (data) Property(*data_);
    data_ = data;
    capacity_ = 2;
}

void PropertyList::push_back(Property property) {
    own();
    std::uint32_t room = capacity_ & ~kInArena;
    if (size_ == room) {
        // A changed list goes to the heap.
        std::uint32_t capacity = room == 0 ? 1 : room * 2;
        auto* data = static_cast<Property*>(::operator new(sizeof(Property) * capacity));
        for (std::uint32_t i = 0; i < size_; ++i) {
            new (data + i) Property(std::move(data_[i]));
            data_[i].~Property();
        }
        if (capacity_ > 0) freeStorage();
        data_ = data;
        capacity_ = capacity;
    }
    new (data_ + size_) Property(std::move(property));
    ++size_;
}

}  // namespace detail

Node::~Node() {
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
    properties_.assign(std::move(properties));
    return true;
}

void Node::putProperty(Property property) {
    properties_.eraseIf([&](const Property& p) { return p.sameKind(property); });
    properties_.push_back(std::move(property));
}

bool Node::removeProperty(PropertyType type) {
    if (type == PropertyType::Unknown) return false;
    return properties_.eraseIf([&](const Property& p) { return p.type() == type; }) > 0;
}

const Property* Node::property(PropertyType type) const {
    if (type == PropertyType::Unknown) return nullptr;
    for (const auto& p : properties_) {
        if (p.type() == type) return &p;
    }
    return nullptr;
}

const Property* Node::property(std::string_view name) const {
    for (const auto& p : properties_) {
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
