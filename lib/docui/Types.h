// Small value types shared by the whole toolkit: vectors, rectangles, the
// 20-byte vertex the render interface draws, handles and list aliases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace docui {

using String = std::string;
using StringList = std::vector<String>;
using byte = unsigned char;

template <typename T>
struct Vector2 {
    T x{};
    T y{};

    constexpr Vector2() = default;
    constexpr Vector2(T x_value, T y_value) : x(x_value), y(y_value) {}

    constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(T s) const { return {x * s, y * s}; }
    constexpr Vector2& operator+=(const Vector2& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    friend constexpr bool operator==(const Vector2&, const Vector2&) = default;
};

using Vector2i = Vector2<int>;
using Vector2f = Vector2<float>;

// An axis-aligned rectangle from its top-left corner p0 to its bottom-right
// corner p1 (exclusive), y downwards.
template <typename T>
struct Rectangle {
    Vector2<T> p0;
    Vector2<T> p1;

    static constexpr Rectangle FromPositionSize(Vector2<T> position, Vector2<T> size) {
        return {position, position + size};
    }
    static constexpr Rectangle FromCorners(Vector2<T> top_left, Vector2<T> bottom_right) {
        return {top_left, bottom_right};
    }
    constexpr T Left() const { return p0.x; }
    constexpr T Top() const { return p0.y; }
    constexpr T Right() const { return p1.x; }
    constexpr T Bottom() const { return p1.y; }
    constexpr T Width() const { return p1.x - p0.x; }
    constexpr T Height() const { return p1.y - p0.y; }
    constexpr Vector2<T> Position() const { return p0; }
    constexpr Vector2<T> Size() const { return p1 - p0; }
    constexpr bool Contains(Vector2<T> point) const {
        return point.x >= p0.x && point.x < p1.x && point.y >= p0.y && point.y < p1.y;
    }
    friend constexpr bool operator==(const Rectangle&, const Rectangle&) = default;
};

using Rectanglei = Rectangle<int>;
using Rectanglef = Rectangle<float>;

// A 4x4 matrix stored column by column, as the render interface receives it.
struct Matrix4f {
    float values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static constexpr Matrix4f Identity() { return Matrix4f{}; }
    const float* data() const { return values; }
    float* data() { return values; }
    // Element at `row`, `column`.
    float& at(int row, int column) { return values[column * 4 + row]; }
    float at(int row, int column) const { return values[column * 4 + row]; }
};

// RGBA, 8 bits per channel, with the colour channels already multiplied by
// alpha: every colour handed to the render interface has this form.
struct ColourbPremultiplied {
    byte red = 0;
    byte green = 0;
    byte blue = 0;
    byte alpha = 0;
    friend constexpr bool operator==(const ColourbPremultiplied&, const ColourbPremultiplied&) = default;
};

// One vertex as the render interface receives it: 20 bytes, position at
// offset 0, premultiplied colour at 8, texture coordinate at 12.
struct Vertex {
    Vector2f position;
    ColourbPremultiplied colour;
    Vector2f tex_coord;
};
static_assert(sizeof(Vertex) == 20, "the render interface reads 20-byte vertices");
static_assert(offsetof(Vertex, position) == 0);
static_assert(offsetof(Vertex, colour) == 8);
static_assert(offsetof(Vertex, tex_coord) == 12);

using CompiledGeometryHandle = std::uintptr_t;
using TextureHandle = std::uintptr_t;
using FileHandle = std::uintptr_t;

enum class EventPhase { None = 0, Capture = 1, Target = 2, Bubble = 4 };

enum class ClipMaskOperation { Set = 0, SetInverse = 1, Intersect = 2 };

class Element;
class ElementDocument;
class Context;
using ElementList = std::vector<Element*>;

}  // namespace docui
