// A vector that keeps a single element in place and only goes to the heap for
// two or more. Most nodes of a game have one property with one value and one
// child, so this spares the allocations that dominate reading and destroying
// large collections.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace sgf::detail {

template <typename T>
class InlineVector {
public:
    InlineVector() = default;
    explicit InlineVector(std::vector<T> values) { assign(std::move(values)); }
    InlineVector(const InlineVector& other)
        : one_(other.one_), many_(other.many_ ? std::make_unique<std::vector<T>>(*other.many_) : nullptr) {}
    // A moved-from vector is empty (a moved-from optional would still hold a value).
    InlineVector(InlineVector&& other) noexcept : one_(std::move(other.one_)), many_(std::move(other.many_)) {
        other.one_.reset();
    }
    InlineVector& operator=(const InlineVector& other) {
        if (this != &other) *this = InlineVector(other);
        return *this;
    }
    InlineVector& operator=(InlineVector&& other) noexcept {
        if (this != &other) {
            one_ = std::move(other.one_);
            many_ = std::move(other.many_);
            other.one_.reset();
        }
        return *this;
    }
    ~InlineVector() = default;

    std::size_t size() const { return many_ ? many_->size() : (one_ ? 1 : 0); }
    bool empty() const { return size() == 0; }
    T* data() { return many_ ? many_->data() : (one_ ? &*one_ : nullptr); }
    const T* data() const { return many_ ? many_->data() : (one_ ? &*one_ : nullptr); }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    std::span<const T> span() const { return {data(), size()}; }

    void push_back(T value) {
        if (!many_ && !one_) {
            one_.emplace(std::move(value));
            return;
        }
        spill();
        many_->push_back(std::move(value));
    }

    void insert(std::size_t index, T value) {
        if (!many_ && !one_) {
            one_.emplace(std::move(value));
            return;
        }
        spill();
        many_->insert(many_->begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
    }

    void erase(std::size_t index) {
        if (!many_) {
            one_.reset();
        } else {
            many_->erase(many_->begin() + static_cast<std::ptrdiff_t>(index));
        }
    }

    template <typename Predicate>
    std::size_t eraseIf(Predicate predicate) {
        if (!many_) {
            if (one_ && predicate(*one_)) {
                one_.reset();
                return 1;
            }
            return 0;
        }
        return std::erase_if(*many_, predicate);
    }

    void clear() {
        one_.reset();
        many_.reset();
    }

    void assign(std::vector<T> values) {
        clear();
        if (values.size() == 1) {
            one_.emplace(std::move(values.front()));
        } else if (!values.empty()) {
            many_ = std::make_unique<std::vector<T>>(std::move(values));
        }
    }

    // Moves every element out, leaving this empty.
    std::vector<T> release() {
        std::vector<T> out;
        if (many_) {
            out = std::move(*many_);
        } else if (one_) {
            out.push_back(std::move(*one_));
        }
        clear();
        return out;
    }

    friend bool operator==(const InlineVector& a, const InlineVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // From one element in place to the heap vector.
    void spill() {
        if (many_) return;
        many_ = std::make_unique<std::vector<T>>();
        many_->reserve(2);
        if (one_) many_->push_back(std::move(*one_));
        one_.reset();
    }

    std::optional<T> one_;                  // engaged only while many_ is null
    std::unique_ptr<std::vector<T>> many_;  // two or more (or emptied after that)
};

}  // namespace sgf::detail
