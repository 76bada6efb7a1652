#include "sgf/Property.h"

namespace sgf {

std::string normalizedName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') out += c;
    }
    return out;
}

Property::Property(PropertyType type, std::vector<Value> values)
    : type_(type), name_(propertyName(type)), values_(std::move(values)) {}

Property::Property(PropertyType type, Value value) : Property(type) {
    values_.push_back(std::move(value));
}

Property::Property(std::string_view name, std::vector<Value> values)
    : name_(normalizedName(name)), values_(std::move(values)) {
    type_ = propertyTypeFromName(name_);
}

Property Property::boardSize(BoardSize size) {
    if (size.columns == size.rows) return Property(PropertyType::SZ, Value::number(size.columns));
    return Property(PropertyType::SZ, Value::composed(Value::number(size.columns), Value::number(size.rows)));
}

void Property::setValue(Value value) {
    values_.clear();
    values_.push_back(std::move(value));
}

}  // namespace sgf
