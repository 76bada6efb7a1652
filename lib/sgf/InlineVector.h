// A vector that keeps a single element in place and only goes to the heap for
// two or more. Most nodes of a game have one child and most properties one value,
// so this spares the allocations that dominate reading and destroying large
// collections. It is as small as it can be: the element (or the heap pointer), a
// 32-bit size and a spare 32-bit word its owner may use (`tag`).
//
// Invariant: size <= 1 is held in place, size >= 2 on the heap with room for at
// least std::bit_ceil(size) elements, so the capacity needs no field of its own.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace sgf::detail {

template <typename T>
class InlineVector {
public:
    InlineVector() noexcept {}
    explicit InlineVector(std::vector<T> values) { assign(std::move(values)); }
    InlineVector(const InlineVector& other) : tag_(other.tag_) {
        if (other.size_ == 1) {
            new (&one_) T(other.one_);
        } else if (other.size_ >= 2) {
            T* heap = allocate(std::bit_ceil(other.size_));
            std::uint32_t built = 0;
            try {
                for (; built < other.size_; ++built) new (heap + built) T(other.heap_[built]);
            } catch (...) {
                for (std::uint32_t i = 0; i < built; ++i) heap[i].~T();
                ::operator delete(heap);
                throw;
            }
            heap_ = heap;
        }
        size_ = other.size_;
    }
    InlineVector(InlineVector&& other) noexcept : tag_(other.tag_) { steal(other); }
    InlineVector& operator=(const InlineVector& other) {
        if (this != &other) {
            InlineVector copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    InlineVector& operator=(InlineVector&& other) noexcept {
        if (this != &other) {
            clear();
            tag_ = other.tag_;
            steal(other);
        }
        return *this;
    }
    ~InlineVector() { clear(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return size_ >= 2 ? heap_ : (size_ == 1 ? &one_ : nullptr); }
    const T* data() const { return size_ >= 2 ? heap_ : (size_ == 1 ? &one_ : nullptr); }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    std::span<const T> span() const { return {data(), size_}; }

    std::uint32_t tag() const { return tag_; }
    std::uint32_t& tag() { return tag_; }
    void setTag(std::uint32_t tag) { tag_ = tag; }

    void push_back(T value) { insert(size_, std::move(value)); }

    void insert(std::size_t index, T value) {
        if (size_ == 0) {
            new (&one_) T(std::move(value));
            size_ = 1;
            return;
        }
        if (size_ == 1 || size_ == std::bit_ceil(size_)) {
            // Full (or in place): move to a heap block twice the size.
            std::uint32_t capacity = size_ == 1 ? 2 : size_ * 2;
            T* heap = allocate(capacity);
            T* old = data();
            for (std::uint32_t i = 0; i < size_; ++i) {
                new (heap + i) T(std::move(old[i]));
                old[i].~T();
            }
            if (size_ >= 2) ::operator delete(heap_);
            heap_ = heap;
        }
        T* d = heap_;
        auto at = static_cast<std::uint32_t>(std::min<std::size_t>(index, size_));
        if (at == size_) {
            new (d + size_) T(std::move(value));
        } else {
            new (d + size_) T(std::move(d[size_ - 1]));
            for (std::uint32_t i = size_ - 1; i > at; --i) d[i] = std::move(d[i - 1]);
            d[at] = std::move(value);
        }
        ++size_;
    }

    void erase(std::size_t index) {
        if (index >= size_) return;
        if (size_ == 1) {
            one_.~T();
            size_ = 0;
            return;
        }
        T* d = heap_;
        for (std::size_t i = index; i + 1 < size_; ++i) d[i] = std::move(d[i + 1]);
        d[size_ - 1].~T();
        --size_;
        if (size_ == 1) {
            T last(std::move(d[0]));
            d[0].~T();
            ::operator delete(d);
            new (&one_) T(std::move(last));
        }
    }

    template <typename Predicate>
    std::size_t eraseIf(Predicate predicate) {
        std::size_t removed = 0;
        for (std::size_t i = size_; i-- > 0;) {
            if (predicate(data()[i])) {
                erase(i);
                ++removed;
            }
        }
        return removed;
    }

    void clear() noexcept {
        if (size_ == 1) {
            one_.~T();
        } else if (size_ >= 2) {
            for (std::uint32_t i = 0; i < size_; ++i) heap_[i].~T();
            ::operator delete(heap_);
        }
        size_ = 0;
    }

    void assign(std::vector<T> values) {
        clear();
        if (values.size() == 1) {
            new (&one_) T(std::move(values.front()));
        } else if (values.size() >= 2) {
            auto n = static_cast<std::uint32_t>(values.size());
            T* heap = allocate(std::bit_ceil(n));
            for (std::uint32_t i = 0; i < n; ++i) new (heap + i) T(std::move(values[i]));
            heap_ = heap;
        }
        size_ = static_cast<std::uint32_t>(values.size());
    }

    // Moves every element out, leaving this empty.
    std::vector<T> release() {
        std::vector<T> out;
        out.reserve(size_);
        for (T& value : *this) out.push_back(std::move(value));
        clear();
        return out;
    }

    friend bool operator==(const InlineVector& a, const InlineVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    static T* allocate(std::uint32_t capacity) {
        return static_cast<T*>(::operator new(sizeof(T) * capacity));
    }

    // Takes the elements of `other` (this is empty), leaving it empty.
    void steal(InlineVector& other) noexcept {
        if (other.size_ == 1) {
            new (&one_) T(std::move(other.one_));
            other.one_.~T();
        } else if (other.size_ >= 2) {
            heap_ = other.heap_;
        }
        size_ = other.size_;
        other.size_ = 0;
    }

    union {
        T one_;    // size 1
        T* heap_;  // size 2 or more
    };
    std::uint32_t size_ = 0;
    std::uint32_t tag_ = 0;
};

}  // namespace sgf::detail
