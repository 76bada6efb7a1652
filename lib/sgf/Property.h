// One SGF property: its type, its identifier and its values in order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sgf/InlineVector.h"
#include "sgf/PropertyType.h"
#include "sgf/Value.h"

namespace sgf {

namespace detail {
class PropertyList;
}

class Property {
public:
    explicit Property(PropertyType type, std::vector<Value> values = {});
    Property(PropertyType type, Value value);
    // By identifier: a known name gets its type, any other is kept as an Unknown
    // property. Only the upper-case letters of the name count ("SiZe" is SZ).
    explicit Property(std::string_view name, std::vector<Value> values = {});
    Property(const Property& other);
    Property(Property&& other) noexcept;
    Property& operator=(const Property& other);
    Property& operator=(Property&& other) noexcept;
    ~Property();

    // SZ from a board size: one number for a square board, "columns:rows" otherwise.
    static Property boardSize(BoardSize size);

    PropertyType type() const { return static_cast<PropertyType>(std::as_const(values_).tag() & kTypeBits); }
    const std::string& name() const;
    // The first value; null when the property has none.
    const Value* value() const { return values_.size() > first() ? &values_[first()] : nullptr; }
    std::span<const Value> values() const { return values_.span().subspan(first()); }

    void setValues(std::vector<Value> values);
    void setValue(Value value);
    void addValue(Value value) { values_.push_back(std::move(value)); }

    // Two properties of one type are one property: a known type, or an unknown one of
    // the same name.
    bool sameKind(const Property& other) const { return isKind(other.type(), other.name()); }
    bool isKind(PropertyType type, std::string_view name) const {
        return this->type() == type && (type != PropertyType::Unknown || this->name() == name);
    }

    // The values of an unknown property hold its name first: equal lists mean equal names.
    friend bool operator==(const Property& a, const Property& b) {
        return a.type() == b.type() && a.values_ == b.values_;
    }

private:
    friend class detail::PropertyList;
    // The low byte of the vector's spare word is the type; the rest is free for
    // the node whose array starts with this property (it keeps the count there).
    static constexpr std::uint32_t kTypeBits = 0xFF;

    // Where the values start: an unknown property keeps its name as a first value,
    // so that a property is no larger than its list.
    std::size_t first() const { return type() == PropertyType::Unknown ? 1 : 0; }
    void setName(PropertyType type, std::string name);

    // The type is kept in the vector's spare word.
    detail::InlineVector<Value> values_;
};

// The upper-case letters of an identifier ("SiZe" gives "SZ").
std::string normalizedName(std::string_view name);

}  // namespace sgf
