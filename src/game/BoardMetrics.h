// BoardMetrics: the scene dimensions derived from the board size, and the
// table of stones lying in the two containers beside the board. The game model
// computes them for every new game; the board view hands them to its scene
// shader. The field order, the values and the uniform names are a contract
// with the shader files: keep all three as they are.
#pragma once

#include <array>
#include <cstddef>

namespace kivra {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// One stone lying in a container, relative to the container's centre: x and z
// across the opening, height up from the bottom of the hollow, and its
// rotation about the vertical axis in radians.
struct PileStone {
    float x = 0.0f;
    float height = 0.0f;
    float z = 0.0f;
    float angle = 0.0f;
};

inline constexpr int kPileStones = 91;                     // stones laid per container
inline constexpr int kBowlTableEntries = 2 * kPileStones;  // both containers, first one first

struct BoardMetrics {
    // The 26 scene values, in shader order. With n lines, c = 2 / (n - 1 + 1.7),
    // w = 1.05 c, t = 0.4 w, f = 0.75 t, R = (w * w / t + t) / 4,
    // L = sqrt(1.08 / n), A = sqrt(0.15) + L - sqrt(0.12); all in 32-bit floats.
    float boardLines = 0.0f;           //  0 n                                   "fNDIM"
    float stoneDiameter = 0.0f;        //  1 w                                   "w"
    float stoneHeight = 0.0f;          //  2 t                                   "h"
    float faceOffset = 0.0f;           //  3 R - t/2                             "d"
    float edgeHeight = 0.0f;           //  4 R - t/2 + f/2                       "y"
    float edgeThickness = 0.0f;        //  5 f                                   "b"
    float edgeRadius = 0.0f;           //  6 e6 = sqrt(R*R - edgeHeight^2)       "px"
    float bowlOuterRadius = 0.0f;      //  7 A                                   "bowlRadius2"
    float bowlInset = 0.0f;            //  8 A - sqrt(0.15)                      (none)
    float faceRadius = 0.0f;           //  9 R                                   "stoneRadius"
    float restRadius = 0.0f;           // 10 sqrt((2f - t + 2R) f + 4 e6^2) / 2  "r1"
    float bowlRadius = 0.0f;           // 11 L                                   "bowlRadius"
    std::array<Vec3, 4> containers{};  // 12-23 bowl and lid centres        "cc" (vec3[4])
    float spacing = 0.0f;              // 24 c                                   "wwx"
    float rowSpacing = 0.0f;           // 25 c * 13 / 12                         "wwy"

    // Stones lying in the containers: 0..90 the first, 91..181 the second,
    // each in laying order (see Bowls.h). Uploaded as the uniform array "ddc".
    std::array<PileStone, kBowlTableEntries> bowlTable{};

    static constexpr int kSceneValues = 26;

    // A shader uniform filled from the scene values: `count` floats from `first`.
    // ("dn" is not one of them: the shader's "dn" is the vector (0, d, 0).)
    struct Uniform {
        const char* name;
        int first;
        int count;
    };
    static constexpr std::array<Uniform, 14> kUniforms{{
        {"fNDIM", 0, 1},
        {"w", 1, 1},
        {"h", 2, 1},
        {"d", 3, 1},
        {"y", 4, 1},
        {"b", 5, 1},
        {"px", 6, 1},
        {"bowlRadius2", 7, 1},
        {"stoneRadius", 9, 1},
        {"r1", 10, 1},
        {"bowlRadius", 11, 1},
        {"cc", 12, 12},
        {"wwx", 24, 1},
        {"wwy", 25, 1},
    }};
    static constexpr const char* kBowlTableUniform = "ddc";

    // The metrics of a 19-line board (or of n lines, 19 when n is refused),
    // with an empty bowl table.
    BoardMetrics() { compute(19); }
    explicit BoardMetrics(int n) {
        if (!compute(n)) compute(19);
    }

    // Fills the 26 scene values for n lines; the bowl table is left alone.
    // A size outside 2..19 is refused with a warning, leaving every value as it was.
    bool compute(int n);

    // The i-th scene value (0..25), 0 outside that range.
    float value(int i) const;
    std::array<float, kSceneValues> values() const;
};

// The scene values lie as 26 consecutive floats, followed by the bowl table.
static_assert(offsetof(BoardMetrics, containers) == 12 * sizeof(float));
static_assert(offsetof(BoardMetrics, spacing) == 24 * sizeof(float));
static_assert(offsetof(BoardMetrics, bowlTable) == 26 * sizeof(float));
static_assert(sizeof(BoardMetrics) == (26 + 4 * kBowlTableEntries) * sizeof(float));

}  // namespace kivra
