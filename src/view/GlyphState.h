// GlyphState: the overlay's text program and glyph atlas, with the uniforms
// its shaders read.
//
// The program is built from three GLSL 1.10 files named by the configuration
// object "overlay_shaders": "vertex" (turns "a_glyph_vertex" with
// "u_matViewProjection" into a position and passes the atlas coordinates
// on), "atlas" (reads the distance from "u_atlas_tex") and "fragment" (turns
// the distance into coverage). A text program that does not build is logged
// at error with its files, and the board is drawn without its labels.
#pragma once

#include "view/GlyphAtlas.h"

#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <string>

namespace kivra {

struct OverlayShaderPaths {
    std::string vertex = "./config/shaders/overlay/overlay-vertex.glsl";
    std::string fragment = "./config/shaders/overlay/overlay-fragment.glsl";
    std::string atlas = "./config/shaders/overlay/overlay-atlas.glsl";

    friend bool operator==(const OverlayShaderPaths&, const OverlayShaderPaths&) = default;
};

// The paths from a configuration root: "overlay_shaders"' "vertex",
// "fragment" and "atlas" strings, each missing one the default. A value of
// "overlay_shaders" that is not an object, or an entry that is not a string,
// is warned about and the defaults stand in for it.
OverlayShaderPaths overlayShaderPaths(const nlohmann::json& root);

// Builds the text program from `paths` (vertex stage: "#version 110" and the
// vertex file; fragment stage: "#version 110", the atlas file and the fragment
// file). A stage that does not compile or a program that does not link is
// logged at error with the files and the info log, and gives 0.
unsigned buildOverlayProgram(const OverlayShaderPaths& paths);
// The same with the paths of the process's configuration.
unsigned buildOverlayProgram();

class GlyphState {
public:
    // Atlas size and item layout of the overlay.
    static constexpr int kAtlasWidth = 2048;
    static constexpr int kAtlasHeight = 1024;
    static constexpr int kItemWidth = 64;
    static constexpr int kItemHeightQuantum = 32;

    // buildOverlayProgram, then the atlas.
    GlyphState();
    explicit GlyphState(const OverlayShaderPaths& paths);
    ~GlyphState();
    GlyphState(const GlyphState&) = delete;
    GlyphState& operator=(const GlyphState&) = delete;

    // Binds the program and sets every uniform: the atlas's, the six shading
    // values, "u_sdf_info", "u_color" and "u_depth"; blending on.
    void setup();
    // Binds the program and the atlas, blending on, and renews "u_color" and
    // "u_depth".
    void bind();
    void setColor(const std::array<float, 4>& color) { color_ = color; }
    void setDepth(float depth) { depth_ = depth; }
    // "u_matViewProjection", column-major.
    void setMatrix(const float* matrix);

    // 0 when the text program did not build.
    unsigned program() const { return program_; }
    const std::shared_ptr<GlyphAtlas>& atlas() const { return atlas_; }

    // Shading values, uploaded by setup: "u_debug" (1 shows the raw field),
    // "u_contrast" (sharpness of the edge), "u_gamma_adjust" (applied to the
    // coverage), "u_outline" (1 draws outlines), "u_outline_thickness" and
    // "u_boldness" (ems).
    double debug = 0.0;
    double contrast = 1.0;
    double gammaAdjust = 1.0;
    double outline = 0.0;
    double outlineThickness = 0.0;
    double boldness = 0.0;

private:
    void uploadColorAndDepth();

    unsigned program_ = 0;
    std::shared_ptr<GlyphAtlas> atlas_;
    std::array<float, 4> color_{0.0f, 0.0f, 0.0f, 1.0f};
    float depth_ = 0.0f;
};

}  // namespace kivra
