// What the parts of the look share: the font engine, the image table, and
// small helpers every part needs (fonts of an element, line heights).
#pragma once

#include "docui/font/FontEngine.h"
#include "docui/look/LookState.h"

#include <unordered_map>
#include <vector>

namespace docui::look {

struct Image {
    String source;  // resolved path
    TextureHandle texture = 0;
    Vector2i size;
    bool loaded = false;  // LoadTexture was tried since the last ReleaseTextures
};

class Services {
public:
    Services();

    font::FontEngine fonts;
    // Bumped by every face loaded: cached fonts and measurements are stale.
    unsigned font_generation = 0;
    unsigned layout_pass = 0;
    int boxes_laid_out = 0;  // statistics

    // The font of an element's style (cached in its state); null while no
    // face is loaded.
    font::Font* FontFor(ElementState& state);
    // Line height of an element's style in pixels.
    static float LineHeight(const ElementState& state, const font::Font* font);
    // Ascent and descent of the font, or a guess from the size without one.
    static float Ascent(const ElementState& state, const font::Font* font);
    static float Descent(const ElementState& state, const font::Font* font);
    // The baseline of one line of the element's own font at the top of its
    // content box (the glyphs centred in the line height), from the border
    // box top: where controls draw their text.
    float TextBaseline(ElementState& state);

    // The image of an <img>'s source (resolved against its document); loads
    // its texture on first use. -1 without a source.
    int ImageFor(Element& element, ElementState& state);
    // The image's texture, loaded again after ReleaseTextures; 0 when it
    // cannot be loaded.
    TextureHandle ImageTexture(int index);
    const Image& GetImage(int index) const { return images_[static_cast<size_t>(index)]; }

    // Gives every texture back to the render interface.
    void ReleaseTextures();

private:
    void LoadImage(Image& image);

    std::vector<Image> images_;
    std::unordered_map<String, int> image_index_;
    bool warned_no_font_ = false;
};

}  // namespace docui::look
