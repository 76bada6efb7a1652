#include "sgf/Property.h"

#include <array>

namespace sgf {

namespace {

// The identifiers of the known types as strings, so that a property of a known
// type holds no name of its own.
const std::string& knownName(PropertyType type) {
    static const auto names = [] {
        std::array<std::string, kPropertyTypeCount> out;
        for (int i = 0; i < kPropertyTypeCount; ++i)
            out[static_cast<std::size_t>(i)] = std::string(propertyName(static_cast<PropertyType>(i)));
        return out;
    }();
    return names[static_cast<std::size_t>(type)];
}

}  // namespace

std::string normalizedName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') out += c;
    }
    return out;
}

void Property::setName(PropertyType type, std::string name) {
    values_.setTag(static_cast<std::uint32_t>(type));
    if (type == PropertyType::Unknown) values_.insert(0, Value::untyped(std::move(name)));
}

Property::Property(PropertyType type, std::vector<Value> values) : values_(std::move(values)) {
    if (static_cast<int>(type) < 0 || static_cast<int>(type) > kPropertyTypeCount)
        type = PropertyType::Unknown;
    setName(type, {});
}

Property::Property(PropertyType type, Value value) : Property(type) {
    values_.push_back(std::move(value));
}

Property::Property(std::string_view name, std::vector<Value> values) : values_(std::move(values)) {
    std::string normalized = normalizedName(name);
    PropertyType type = propertyTypeFromName(normalized);
    setName(type, std::move(normalized));
}

Property::Property(const Property& other) : values_(other.values_) {
    values_.setTag(static_cast<std::uint32_t>(other.type()));
}

Property::Property(Property&& other) noexcept : values_(std::move(other.values_)) {
    values_.setTag(static_cast<std::uint32_t>(other.type()));
    // The moved-from property is left an empty B.
    other.values_.setTag(static_cast<std::uint32_t>(PropertyType::B));
}

Property& Property::operator=(const Property& other) {
    if (this != &other) {
        Property copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Property& Property::operator=(Property&& other) noexcept {
    if (this != &other) {
        PropertyType type = other.type();
        values_ = std::move(other.values_);
        values_.setTag(static_cast<std::uint32_t>(type));
        other.values_.setTag(static_cast<std::uint32_t>(PropertyType::B));
    }
    return *this;
}

Property::~Property() = default;

const std::string& Property::name() const {
    return type() == PropertyType::Unknown ? values_[0].raw() : knownName(type());
}

void Property::setValues(std::vector<Value> values) {
    if (type() == PropertyType::Unknown) values.insert(values.begin(), values_[0]);
    values_.assign(std::move(values));
}

Property Property::boardSize(BoardSize size) {
    if (size.columns == size.rows) return Property(PropertyType::SZ, Value::number(size.columns));
    return Property(PropertyType::SZ, Value::composed(Value::number(size.columns), Value::number(size.rows)));
}

void Property::setValue(Value value) {
    while (values_.size() > first()) values_.erase(values_.size() - 1);
    values_.push_back(std::move(value));
}

}  // namespace sgf
