// SGF property types and the value forms each one takes.
#pragma once

#include <string_view>

namespace sgf {

// The FF[4] properties in the order of the FF[4] property index (move, setup, node
// annotation, move annotation, markup, root, game info, timing, miscellaneous, then
// the Go-specific ones); the numbers are stable and callers may store them.
// Every other identifier reads as Unknown and keeps its name.
enum class PropertyType : int {
    B = 0,
    KO,
    MN,
    W,  // moves
    AB,
    AE,
    AW,
    PL,  // setup
    C,
    DM,
    GB,
    GW,
    HO,
    N,
    UC,
    V,  // node annotation
    BM,
    DO,
    IT,
    TE,  // move annotation
    AR,
    CR,
    DD,
    LB,
    LN,
    MA,
    SL,
    SQ,
    TR,  // markup
    AP,
    CA,
    FF,
    GM,
    ST,
    SZ,  // root
    AN,
    BR,
    BT,
    CP,
    DT,
    EV,
    GN,
    GC,
    ON,
    OT,
    PB,
    PC,
    PW,
    RE,
    RO,
    RU,
    SO,
    TM,
    US,
    WR,
    WT,  // game info
    BL,
    OB,
    OW,
    WL,  // timing
    FG,
    PM,
    VW,  // miscellaneous
    HA,
    KM,
    TB,
    TW,  // Go
    Unknown
};

inline constexpr int kPropertyTypeCount = static_cast<int>(PropertyType::Unknown);

// The identifier of a known type ("B", "KM"); empty for Unknown.
std::string_view propertyName(PropertyType type);
// The type of an upper-case identifier; Unknown for anything else.
PropertyType propertyTypeFromName(std::string_view name);

// How the values of a property are read (and which of them may be composed).
enum class ValueForm {
    Move,              // B, W: a Go move; an empty value or "tt" (boards up to 19) is a pass
    StoneList,         // AB, AW: stones, or compressed "aa:cc" rectangles
    PointList,         // AE, CR, MA, SQ, TR, SL: points or rectangles
    PointListOrEmpty,  // DD, VW, TB, TW: as PointList, and "[]" for an empty list
    PointPairs,        // AR, LN: "point:point"
    Label,             // LB: "point:simple text"
    None,              // KO, DO, IT: the empty value
    Number,            // MN, FF, GM, ST, OB, OW, PM, HA
    Real,              // V, TM, BL, WL, KM
    Double,            // DM, GB, GW, HO, UC, BM, TE: 1 or 2
    Color,             // PL: B or W
    SimpleText,        // N, CA and the game information
    Text,              // C, GC: line breaks kept
    Application,       // AP: "name:version"
    BoardSize,         // SZ: a number or "columns:rows"
    Figure,            // FG: empty or "number:simple text"
    Unknown            // unknown properties: the raw text only
};

ValueForm valueFormOf(PropertyType type);
// Whether a value of this form can be composed, so that a ':' of a single value
// has to be escaped when it is written.
bool formMayCompose(ValueForm form);

}  // namespace sgf
