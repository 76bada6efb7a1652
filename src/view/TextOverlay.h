// TextOverlay: the board's text -- move numbers, markup letters, next-move
// and evaluation labels, edge coordinates and the evaluation readout -- drawn
// as distance-field glyphs lying in the 3D scene with the scene's camera, so
// that labels sit exactly on the points and on the stones.
//
// Three text layers: 0 on the grid, 1 on black stones, 2 on white stones.
// Point labels come from the view's board copy; margin labels (BoardLabel)
// from the list the view fills. layoutLabels turns both into the layers'
// glyph buffers; draw puts one layer (grid) or two (stones) on the screen for
// one eye, after the scene. Main thread only: everything here uses OpenGL.
//
//   1. BoardLabel, OverlayLayer, TextCamera
//   2. Per-eye transform and colour masks (pure, for tests)
//   3. TextOverlay
#pragma once

#include "config/Color.h"
#include "view/GlyphBuffer.h"
#include "view/GlyphFont.h"
#include "view/GlyphState.h"

#include <glm/mat4x4.hpp>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

class Board;
class KivraModel;

// ---------------------------------------------------------------------------
// 1. Labels, layers and the camera of a text pass
// ---------------------------------------------------------------------------

// A margin label: edge coordinates, the evaluation readout, the wait clock.
struct BoardLabel {
    float x = 0.0f;     // board grid column; may lie outside 0..n-1
    float y = 0.0f;     // board grid row (the near edge below row 0 is negative)
    std::string text;   // UTF-8
    float size = 0.0f;  // em height in world units
    Rgba color;
    int layer = 0;             // text layer 0..2
    int align = kAlignCenter;  // kAlignCenter, kAlignLeft, kAlignRight (EvaluationAlign's values)
};

inline constexpr int kTextLayers = 3;

struct OverlayLayer {
    float elevation = 0.0f;                              // in stone heights
    std::array<float, 4> color{0.0f, 0.0f, 0.0f, 1.0f};  // for labels without their own colour
    float depth = 0.6f;                                  // fixed depth of the layer's text
    bool empty = true;
    int labelCount = 0;
};

// What a text pass needs of the view and its camera, filled by the view.
struct TextCamera {
    // The camera's rotation matrix, column-major; its columns are the camera's
    // right, up and forward axes in world coordinates.
    std::array<float, 16> rotation{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float panX = 0.0f;  // camera target on the board plane (world x, z)
    float panZ = 0.0f;
    float distance = 3.5f;      // from the target
    bool stereo = false;        // the scene shader draws two eyes
    float eyeOffset = 0.0f;     // the view's eye offset (stereo only)
    float frustumShift = 0.0f;  // the scene shader's dof (stereo only)
    int anaglyphMode = 0;       // gray 0, half-color 1, color 2, dubois 3
    int glasses = 0;            // red-cyan 0, red-blue 1
    float shaderHeight = 0.0f;  // the scene shader entry's "height" (stone thicknesses)
};

// ---------------------------------------------------------------------------
// 2. Per-eye transform and colour masks
// ---------------------------------------------------------------------------

// The transform from a text-plane point (x, y) -- the world point (x, A, -y)
// with A = `planeHeight`, the lift above the board -- to clip coordinates, for a viewport of width x
// height pixels and one eye (0 or 1). The projection is the scene's: a
// vertical half-angle whose tangent is 1/3, near 0.01 H, far 11 H; in stereo
// the eye is moved sideways by the eye offset and the frustum window shifted.
glm::mat4 overlayTransform(const TextCamera& camera, float planeHeight, int width, int height, int eye);

// Channels (r, g, b, a) an eye writes under a stereo shader; alpha never.
std::array<bool, 4> eyeColorMask(int anaglyphMode, int glasses, int eye);

// ---------------------------------------------------------------------------
// 3. TextOverlay
// ---------------------------------------------------------------------------

class TextOverlay {
public:
    // With `withGl` false nothing touches OpenGL: the font, atlas and buffers
    // only lay text out (tests without a window), and draw does nothing.
    explicit TextOverlay(bool withGl = true);
    ~TextOverlay();
    TextOverlay(const TextOverlay&) = delete;
    TextOverlay& operator=(const TextOverlay&) = delete;

    // Text program, FreeType, the font ("fonts"."overlay"), the glyph set
    // prepared into the atlas, the layer buffers. False when the overlay
    // cannot work (no FreeType, no font): it then stays inactive.
    bool initialise();
    // Set by the view at the end of its construction.
    void markReady() { ready_ = true; }
    bool ready() const { return ready_; }
    bool active() const { return face_ != nullptr && buffers_[0] != nullptr; }

    // The characters prepared at start: the base set, then those of `extra`
    // (UTF-8) not yet in it. With a face, each one the face lacks is warned about.
    static std::u32string buildGlyphSet(FT_Face face, std::string_view extra);
    // One string per UTF-8 character (a malformed byte is a character of its own).
    static std::vector<std::string> splitUtf8(std::string_view text);

    // Refills the three layer buffers from the board copy's point labels and
    // the margin labels, with the model's board size and metrics. Under a
    // stereo shader every label is grey. Nothing when inactive.
    void layoutLabels(const Board& board, KivraModel& model, bool stereo);

    // Draws the grid layer (first 0) or the two stone layers (first 1) for one
    // eye and returns the number of glyphs drawn. Draws nothing and returns 0,
    // without touching GL state, when not ready, inactive or every layer empty.
    int draw(KivraModel& model, const TextCamera& camera, int first, int eye);

    // The margin labels, replaced as a whole by the view's edge labels.
    std::vector<BoardLabel> marginLabels;

    const OverlayLayer& layer(int i) const { return layers_.at(static_cast<size_t>(i)); }
    const GlyphBuffer& layerBuffer(int i) const { return *buffers_.at(static_cast<size_t>(i)); }
    double pointLabelSize() const { return pointLabelSize_; }
    GlyphFont* font() const { return font_.get(); }
    GlyphState* state() const { return state_.get(); }

private:
    bool withGl_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    std::shared_ptr<GlyphFont> font_;
    bool ready_ = false;
    double pointLabelSize_ = 0.8 / 19.0;
    std::shared_ptr<GlyphState> state_;
    std::shared_ptr<GlyphAtlas> atlas_;
    std::array<OverlayLayer, kTextLayers> layers_;
    std::array<std::unique_ptr<GlyphBuffer>, kTextLayers> buffers_;
};

}  // namespace kivra
