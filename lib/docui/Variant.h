// Variant: the typed value of event parameters (and of attributes when code
// asks for them as numbers). Reading converts between numbers, booleans and
// text; a failed conversion gives the caller's default.
#pragma once

#include "docui/Types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>

namespace docui {

class Variant {
public:
    enum Type { NONE, BOOL, INT, INT64, FLOAT, DOUBLE, STRING, VECTOR2I, VECTOR2F, VOIDPTR };

    Variant() = default;
    Variant(bool value) : value_(value) {}
    Variant(const char* value) : value_(std::string(value ? value : "")) {}
    Variant(std::string value) : value_(std::move(value)) {}
    Variant(std::string_view value) : value_(std::string(value)) {}
    Variant(Vector2i value) : value_(value) {}
    Variant(Vector2f value) : value_(value) {}
    Variant(void* value) : value_(value) {}
    Variant(float value) : value_(value) {}
    Variant(double value) : value_(value) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    Variant(T value) : value_(Integral(value)) {}

    Type GetType() const { return static_cast<Type>(value_.index()); }
    bool IsEmpty() const { return GetType() == NONE; }

    // The value converted to T; `default_value` when it cannot be converted.
    template <typename T>
    T Get(T default_value = T()) const {
        T out = default_value;
        if (!GetInto(out)) return default_value;
        return out;
    }

    bool GetInto(bool& out) const;
    bool GetInto(int& out) const;
    bool GetInto(unsigned int& out) const;
    bool GetInto(long& out) const;
    bool GetInto(long long& out) const;
    bool GetInto(unsigned long& out) const;
    bool GetInto(unsigned long long& out) const;
    bool GetInto(float& out) const;
    bool GetInto(double& out) const;
    bool GetInto(std::string& out) const;
    bool GetInto(Vector2i& out) const;
    bool GetInto(Vector2f& out) const;
    bool GetInto(void*& out) const;

    friend bool operator==(const Variant&, const Variant&) = default;

private:
    using Storage = std::variant<std::monostate, bool, int, std::int64_t, float, double, std::string,
                                 Vector2i, Vector2f, void*>;

    // Small integers are kept as int, the rest as 64 bits.
    template <typename T>
    static Storage Integral(T value) {
        if constexpr (sizeof(T) < sizeof(int) || (std::is_signed_v<T> && sizeof(T) == sizeof(int)))
            return Storage(std::in_place_type<int>, static_cast<int>(value));
        else
            return Storage(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(value));
    }

    bool GetNumber(double& out) const;

    Storage value_;
};

using Dictionary = std::unordered_map<String, Variant>;

}  // namespace docui
