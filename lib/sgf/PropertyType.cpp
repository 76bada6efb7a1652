#include "sgf/PropertyType.h"

#include <array>
#include <cstdint>

namespace sgf {

namespace {

constexpr std::array<std::string_view, kPropertyTypeCount> kNames = {
    "B",  "KO", "MN", "W",                                                   //
    "AB", "AE", "AW", "PL",                                                  //
    "C",  "DM", "GB", "GW", "HO", "N",  "UC", "V",                           //
    "BM", "DO", "IT", "TE",                                                  //
    "AR", "CR", "DD", "LB", "LN", "MA", "SL", "SQ", "TR",                    //
    "AP", "CA", "FF", "GM", "ST", "SZ",                                      //
    "AN", "BR", "BT", "CP", "DT", "EV", "GN", "GC", "ON", "OT", "PB", "PC",  //
    "PW", "RE", "RO", "RU", "SO", "TM", "US", "WR", "WT",                    //
    "BL", "OB", "OW", "WL",                                                  //
    "FG", "PM", "VW",                                                        //
    "HA", "KM", "TB", "TW"};

// Identifiers of one or two upper-case letters index a 27 x 27 table
// (0 stands for "no second letter"), so looking a name up costs no hashing.
constexpr int slotOf(std::string_view name) {
    int first = name[0] - 'A' + 1;
    int second = name.size() > 1 ? name[1] - 'A' + 1 : 0;
    return first * 27 + second;
}

struct NameTable {
    std::array<std::int8_t, 27 * 27> slots{};
    constexpr NameTable() {
        for (auto& s : slots) s = -1;
        for (std::size_t i = 0; i < kNames.size(); ++i)
            slots[slotOf(kNames[i])] = static_cast<std::int8_t>(i);
    }
};

constexpr NameTable kTable;

}  // namespace

std::string_view propertyName(PropertyType type) {
    int i = static_cast<int>(type);
    if (i < 0 || i >= kPropertyTypeCount) return {};
    return kNames[static_cast<std::size_t>(i)];
}

PropertyType propertyTypeFromName(std::string_view name) {
    if (name.empty() || name.size() > 2) return PropertyType::Unknown;
    for (char c : name) {
        if (c < 'A' || c > 'Z') return PropertyType::Unknown;
    }
    int slot = kTable.slots[static_cast<std::size_t>(slotOf(name))];
    return slot < 0 ? PropertyType::Unknown : static_cast<PropertyType>(slot);
}

ValueForm valueFormOf(PropertyType type) {
    using T = PropertyType;
    switch (type) {
        case T::B:
        case T::W:
            return ValueForm::Move;
        case T::AB:
        case T::AW:
            return ValueForm::StoneList;
        case T::AE:
        case T::CR:
        case T::MA:
        case T::SQ:
        case T::TR:
        case T::SL:
            return ValueForm::PointList;
        case T::DD:
        case T::VW:
        case T::TB:
        case T::TW:
            return ValueForm::PointListOrEmpty;
        case T::AR:
        case T::LN:
            return ValueForm::PointPairs;
        case T::LB:
            return ValueForm::Label;
        case T::KO:
        case T::DO:
        case T::IT:
            return ValueForm::None;
        case T::MN:
        case T::FF:
        case T::GM:
        case T::ST:
        case T::OB:
        case T::OW:
        case T::PM:
        case T::HA:
            return ValueForm::Number;
        case T::V:
        case T::TM:
        case T::BL:
        case T::WL:
        case T::KM:
            return ValueForm::Real;
        case T::DM:
        case T::GB:
        case T::GW:
        case T::HO:
        case T::UC:
        case T::BM:
        case T::TE:
            return ValueForm::Double;
        case T::PL:
            return ValueForm::Color;
        case T::C:
        case T::GC:
            return ValueForm::Text;
        case T::AP:
            return ValueForm::Application;
        case T::SZ:
            return ValueForm::BoardSize;
        case T::FG:
            return ValueForm::Figure;
        case T::N:
        case T::CA:
        case T::AN:
        case T::BR:
        case T::BT:
        case T::CP:
        case T::DT:
        case T::EV:
        case T::GN:
        case T::ON:
        case T::OT:
        case T::PB:
        case T::PC:
        case T::PW:
        case T::RE:
        case T::RO:
        case T::RU:
        case T::SO:
        case T::US:
        case T::WR:
        case T::WT:
            return ValueForm::SimpleText;
        case T::Unknown:
            break;
    }
    return ValueForm::Unknown;
}

bool formMayCompose(ValueForm form) {
    switch (form) {
        case ValueForm::StoneList:
        case ValueForm::PointList:
        case ValueForm::PointListOrEmpty:
        case ValueForm::PointPairs:
        case ValueForm::Label:
        case ValueForm::Application:
        case ValueForm::BoardSize:
        case ValueForm::Figure:
            return true;
        default:
            return false;
    }
}

}  // namespace sgf
