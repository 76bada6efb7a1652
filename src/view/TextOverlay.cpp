/*
 * Lays the board's labels out as glyphs in three layer buffers and draws them with a transform
 * that matches the scene's camera. initialise opens the font and fills the atlas, layoutLabels
 * rebuilds the buffers whenever labels change, and draw only replays them, so a frame costs no
 * layout. Positions are computed on a flat text plane centred on the board; the height above the
 * board and the eye enter later, through overlayTransform. The model is locked just long enough to
 * copy its sizes.
 */
#include "view/TextOverlay.h"

#include "config/Configuration.h"
#include "docui/font/Utf8.h"
#include "game/Board.h"
#include "game/KivraModel.h"

#include <glad/gl.h>
#include <spdlog/spdlog.h>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <mutex>

namespace kivra {

namespace {

// Elevation in stone heights, default colour and depth of each layer.
constexpr std::array<OverlayLayer, kTextLayers> kLayers{{
    {0.0f, {0.0f, 0.0f, 0.0f, 1.0f}, 0.6f, true, 0},  // on the grid: black
    {1.0f, {0.9f, 0.9f, 0.9f, 1.0f}, 0.4f, true, 0},  // on black stones: light grey
    {1.0f, {0.1f, 0.1f, 0.1f, 1.0f}, 0.4f, true, 0},  // on white stones: dark grey
}};

// Characters prepared whatever the configuration says; "annotations"."atlas_extra" can add more.
constexpr std::string_view kBaseGlyphSet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#^O+-.%";

// Without a global configuration this yields a null JSON value, whose is_object() is false, so
// callers fall back to their defaults.
const nlohmann::json& configRoot() {
    static const nlohmann::json kNone;
    return globalConfig ? globalConfig->root : kNone;
}

// The plain mean of the channels: (0.9, 0.3, 0.0) becomes 0.4 in all three. Alpha is kept.
std::array<float, 4> labelColor(const std::array<float, 4>& color, bool stereo) {
    if (!stereo) return color;
    // Anaglyph glasses show each eye one channel: coloured text would come
    // out in one eye only.
    const float grey = (color[0] + color[1] + color[2]) / 3.0f;
    return {grey, grey, grey, color[3]};
}

std::array<float, 4> toArray(const Rgba& c) {
    return {c.r, c.g, c.b, c.a};
}

}  // namespace

// ---------------------------------------------------------------------------
// Per-eye transform and colour masks
// ---------------------------------------------------------------------------

glm::mat4 overlayTransform(const TextCamera& camera, float planeHeight, int width, int height, int eye) {
    const float W = static_cast<float>(width);
    // At least 1, because H divides the width below.
    const float H = static_cast<float>(std::max(height, 1));
    const float k = std::min(10000.0f, H * 0.5f);  // pixels per world unit
    // The eyes mirror each other: eye 0 uses +1 and eye 1 uses -1. Without stereo both offsets are
    // zero, so the sign has no effect.
    const float s = (camera.stereo && eye == 1) ? -1.0f : 1.0f;
    const float E = camera.stereo ? camera.eyeOffset : 0.0f;
    const float g = camera.stereo ? camera.frustumShift : 0.0f;

    // Text plane to world: (x, y) lies at (x, A, -y). The board faces +y and
    // the plane's y grows downwards (towards the viewer seated at the near
    // edge), so text reads upright and unmirrored from above.
    glm::mat4 plane(1.0f);
    plane[1] = glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
    plane[2] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    plane[3] = glm::vec4(0.0f, planeHeight, 0.0f, 1.0f);

    glm::mat4 toTarget(1.0f);
    toTarget[3] = glm::vec4(-camera.panX, 0.0f, -camera.panZ, 1.0f);

    const glm::mat4 rotation = glm::make_mat4(camera.rotation.data());
    // The transpose of a rotation is its inverse, which turns world axes into camera axes.
    // Reducing to mat3 first drops any translation in the matrix.
    const glm::mat4 toCamera(glm::transpose(glm::mat3(rotation)));

    // Eye position in camera space; the scale by k and the shift of 1.5 H keep
    // the numbers in pixels, as the scene's frustum is set up in pixels.
    glm::mat4 eyeShift(1.0f);
    // The -3 here and the 1.5 H below cancel while k is H / 2. With H = 1000 and distance 3.5, the
    // target gets depth 500 * 0.5 + 1500 = 1750, which is 500 * 3.5. Change one only together with
    // the other.
    eyeShift[3] = glm::vec4(s * E, 0.0f, camera.distance - 3.0f, 1.0f);
    glm::mat4 scale(k);
    scale[3][3] = 1.0f;
    glm::mat4 depthShift(1.0f);
    depthShift[3] = glm::vec4(0.0f, 0.0f, 1.5f * H, 1.0f);

    const float n = 0.01f * H;
    const float f = 11.0f * H;
    const float t = n / 3.0f;
    const float right = t * (s * g + W / H);
    const float left = t * (s * g - W / H);
    glm::mat4 projection(0.0f);  // looking along +z: clip w = V.z
    // The window is 2 t W / H wide, so this equals 3 H / W: 1.5 for 1600 x 800. Together with the
    // 3.0 for y, it keeps glyph proportions at any window shape.
    projection[0][0] = 2.0f * n / (right - left);
    // Reduces to -s g H / W. For 1600 x 800 and g = 0.1, eye 0 is shifted by -0.05 and eye 1 by
    // +0.05 in normalised device coordinates, independent of depth.
    projection[2][0] = -(right + left) / (right - left);
    projection[1][1] = 3.0f;
    // This and the next entry map depth n to -1 and depth f to +1 after the division by w.
    projection[2][2] = (f + n) / (f - n);
    projection[3][2] = -2.0f * f * n / (f - n);
    projection[2][3] = 1.0f;

    // Read from right to left: text plane to world, pan target to the origin, world to camera
    // axes, eye position, pixels, clip space.
    return projection * depthShift * scale * eyeShift * toCamera * toTarget * plane;
}

std::array<bool, 4> eyeColorMask(int anaglyphMode, int glasses, int eye) {
    constexpr int kGray = 0;
    constexpr int kRedBlue = 1;
    // Tested before the glasses, so gray mode uses red and blue with either kind; neither eye
    // writes green.
    if (anaglyphMode == kGray) {
        return eye == 0 ? std::array<bool, 4>{true, false, false, false}
                        : std::array<bool, 4>{false, false, true, false};
    }
    // Green goes to eye 0 here and to eye 1 in the red-cyan case below. In both, the two masks
    // never share a channel, so the second eye's text cannot overwrite the first's.
    if (glasses == kRedBlue) {
        return eye == 0 ? std::array<bool, 4>{true, true, false, false}
                        : std::array<bool, 4>{false, false, true, false};
    }
    return eye == 0 ? std::array<bool, 4>{true, false, false, false}
                    : std::array<bool, 4>{false, true, true, false};
}

// ---------------------------------------------------------------------------
// TextOverlay
// ---------------------------------------------------------------------------

TextOverlay::TextOverlay(bool withGl) : withGl_(withGl), layers_(kLayers) {}

TextOverlay::~TextOverlay() {
    // Buffers and font go before the face they were made from.
    for (auto& buffer : buffers_) buffer.reset();
    font_.reset();
    // The face belongs to the library, so it has to be released first. Both pointers are null if
    // initialise stopped early.
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
    marginLabels.clear();
    state_.reset();
}

// DecodeUtf8 is called only to advance pos; the pieces are cut from the original bytes, so joining
// them gives the input back. Empty text gives an empty list.
std::vector<std::string> TextOverlay::splitUtf8(std::string_view text) {
    std::vector<std::string> characters;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        docui::font::DecodeUtf8(text, pos);
        characters.emplace_back(text.substr(start, pos - start));
    }
    return characters;
}

std::u32string TextOverlay::buildGlyphSet(FT_Face face, std::string_view extra) {
    std::u32string set = docui::font::DecodeUtf8(kBaseGlyphSet);
    for (char32_t c : docui::font::DecodeUtf8(extra)) {
        // Also drops repeats within `extra`: "A**" adds one "*", as "A" is already in the base
        // set.
        if (set.find(c) == std::u32string::npos) set.push_back(c);
    }
    if (face != nullptr) {
        for (char32_t c : set) {
            // Index 0 is FreeType's answer for a character the font lacks. Such a character is
            // reported but stays in the set.
            if (FT_Get_Char_Index(face, static_cast<FT_ULong>(c)) != 0) continue;
            std::string text;
            docui::font::AppendUtf8(text, c);
            spdlog::warn(
                "Overlay font has no glyph for U+{:04X} ('{}'); it will not be drawn. The shipped overlay "
                "font is "
                "ASCII only — point fonts.overlay at a font that has it.",
                static_cast<unsigned>(c), text);
        }
    }
    return set;
}

bool TextOverlay::initialise() {
    if (withGl_) {
        state_ = std::make_shared<GlyphState>();
        // This shared pointer keeps the atlas alive for the font even if state_ is dropped just
        // below.
        atlas_ = state_->atlas();
        // Without its program the text is laid out but never drawn.
        if (state_->program() == 0) state_.reset();
    } else {
        atlas_ = std::make_shared<GlyphAtlas>(GlyphState::kAtlasWidth, GlyphState::kAtlasHeight,
                                              GlyphState::kItemWidth, GlyphState::kItemHeightQuantum, false);
    }
    if (FT_Init_FreeType(&library_) != 0) {
        // Null tells the destructor that there is no library to close; face_ is still null too, so
        // active() stays false.
        library_ = nullptr;
        spdlog::warn("Failed to load freetype library.");
        return false;
    }

    const nlohmann::json& root = configRoot();
    std::string fontPath = "./config/fonts/default-font.ttf";
    if (root.is_object()) {
        const nlohmann::json fonts = root.value("fonts", nlohmann::json::object());
        if (fonts.is_object()) {
            auto overlay = fonts.find("overlay");
            // A missing or non-string entry leaves the default path, which is relative to the
            // working directory.
            if (overlay != fonts.end() && overlay->is_string()) fontPath = overlay->get<std::string>();
        }
    }
    if (FT_New_Face(library_, fontPath.c_str(), 0, &face_) != 0) {
        face_ = nullptr;
        spdlog::error("Failed to open font file");
        return false;
    }
    spdlog::info("Loading font file [{}]", fontPath);

    if (state_) state_->setup();
    font_ = std::make_shared<GlyphFont>(face_, atlas_);

    std::string extra;
    if (root.is_object()) {
        auto annotations = root.find("annotations");
        if (annotations != root.end() && annotations->is_object()) {
            auto found = annotations->find("atlas_extra");
            if (found != annotations->end() && found->is_string()) extra = found->get<std::string>();
        }
    }
    const std::u32string glyphSet = buildGlyphSet(face_, extra);

    // Every character of the set goes into the atlas now, so that the first
    // frames prepare no glyphs.
    for (int i = 0; i < kTextLayers; ++i) {
        spdlog::debug("Creating overlay buffer[{0}]", i);
        buffers_[static_cast<size_t>(i)] = std::make_unique<GlyphBuffer>(withGl_);
    }
    // Called for its side effect of preparing the glyph; the returned information is not needed
    // here.
    for (char32_t c : glyphSet) font_->glyphInfo(font_->glyphIndex(c));

    font_->printStats();
    if (withGl_) glUseProgram(0);
    return true;
}

void TextOverlay::layoutLabels(const Board& board, KivraModel& model, bool stereo) {
    if (!active()) return;
    int modelSize = 19;
    float c = 0.0f;
    float cz = 0.0f;
    {
        // Held for these copies only; the layout below works from the board copy and the local
        // values.
        std::unique_lock lock = model.lock();
        modelSize = model.boardSize();
        c = model.metrics().spacing;
        cz = model.metrics().rowSpacing;
    }
    // Labels shrink as the grid gets finer: about 0.042 for 19 lines and 0.089 for 9.
    pointLabelSize_ = 0.8 / modelSize;
    const int n = board.size();
    // Index of the board's centre: 9 for 19 lines, so column 3 lies at -6 spacings. An even size
    // gives a half, such as 3.5 for 8.
    const float h = static_cast<float>(n) * 0.5f - 0.5f;

    for (int i = 0; i < kTextLayers; ++i) {
        GlyphBuffer& buffer = *buffers_[static_cast<size_t>(i)];
        OverlayLayer& layer = layers_[static_cast<size_t>(i)];
        buffer.clear();
        int count = 0;

        for (int x = 0; x < n; ++x) {
            for (int y = 0; y < n; ++y) {
                const BoardPoint& point = board.pointAt(x, y);
                // A label's kind is compared with the layer index, so each point label lands in at
                // most one buffer.
                if (point.label.empty() || point.labelKind != i) continue;
                float px = (static_cast<float>(x) - h) * c;
                // Negated because the plane's y grows towards the viewer: row 0 of 19 comes out at
                // +9 row spacings, at the near edge.
                float py = -(static_cast<float>(y) - h) * cz;
                if (i != kTextLabel) {
                    // A label on a stone follows the stone's displacement.
                    const StoneRender& stone = board.renderAt(x, y);
                    // A stone counted dead carries its owner's mark on the
                    // very spot the text would take: the mark is what counts.
                    if (stone.kind == render_kind::kDeadBlackStone || stone.kind == render_kind::kDeadWhiteStone)
                        continue;
                    // The stone's coordinates are already relative to the centre, so h is not
                    // subtracted.
                    px = stone.x * c;
                    py = -stone.y * cz;
                }
                buffer.moveTo(px, py);
                // A label's own colour wins over the layer's; the grey conversion then applies to
                // either.
                const std::array<float, 4> color =
                    labelColor(point.labelColor ? toArray(*point.labelColor) : layer.color, stereo);
                buffer.addText(point.label, *font_, pointLabelSize_, color, kAlignCenter);
                ++count;
            }
        }
        for (const BoardLabel& label : marginLabels) {
            if (label.layer != i) continue;
            // Positions outside the grid work the same way: column -1 on 19 lines lies at -10
            // spacings.
            buffer.moveTo((label.x - h) * c, -(label.y - h) * cz);
            buffer.addText(label.text, *font_, label.size, labelColor(toArray(label.color), stereo),
                           label.align);
            ++count;
        }
        layer.labelCount = count;
        // Lets draw skip the layer, or return before touching GL when all three are empty.
        layer.empty = count == 0;
    }
}

int TextOverlay::draw(KivraModel& model, const TextCamera& camera, int first, int eye) {
    if (!ready_ || !active() || !state_) return 0;
    if (std::all_of(layers_.begin(), layers_.end(), [](const OverlayLayer& l) { return l.empty; })) return 0;
    // A `first` of 0 draws the grid layer alone; 1 draws layers 1 and 2.
    const int last = first == 0 ? 0 : kTextLayers - 1;

    float stoneHeight = 0.0f;
    {
        std::unique_lock lock = model.lock();
        stoneHeight = model.metrics().stoneHeight;
    }

    // Saves the colour and depth write masks changed below, so the matching pop must be reached on
    // every path from here.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Text leaves the depth buffer as the scene wrote it.
    glDepthMask(GL_FALSE);

    int glyphs = 0;
    for (int i = std::max(first, 0); i <= last; ++i) {
        const OverlayLayer& layer = layers_[static_cast<size_t>(i)];
        if (layer.empty) continue;
        state_->setColor({1.0f, 1.0f, 1.0f, 1.0f});
        state_->setDepth(layer.depth);
        state_->bind();
        // Zero for the grid layer, one scaled stone height for the two stone layers, which puts
        // their text at the top of the stones.
        const float planeHeight = layer.elevation * stoneHeight * camera.shaderHeight;
        const glm::mat4 transform = overlayTransform(camera, planeHeight, viewport[2], viewport[3], eye);
        if (camera.stereo) {
            const std::array<bool, 4> mask = eyeColorMask(camera.anaglyphMode, camera.glasses, eye);
            glColorMask(mask[0], mask[1], mask[2], GL_FALSE);
        }
        state_->setMatrix(glm::value_ptr(transform));
        glyphs += buffers_[static_cast<size_t>(i)]->draw();
    }

    // The program and the array buffer binding are not part of the attributes that glPopAttrib
    // restores, so they are reset to 0 by hand.
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopAttrib();
    return glyphs;
}

}  // namespace kivra
