/*
 * Sorts an element's geometry into parts by atlas page or image and compiles them on demand, and
 * supplies the fonts, line metrics and image textures that go into it. The element's state caches
 * its font pointer and its index into the shared image table, so neither is looked up again while
 * the style or the source stands. Textures load on first need: ImageFor loads them for a new
 * source, and ImageTexture loads them again once ReleaseTextures has dropped the handles.
 */
#include "docui/look/Services.h"

#include "docui/Context.h"
#include "docui/Core.h"
#include "docui/Log.h"
#include "docui/SystemInterface.h"

#include <algorithm>

namespace docui::look {

// ---------------------------------------------------------------------------
// Mesh and states

GeometryPart& Mesh::Add(int atlas_page, int image) {
    parts_.emplace_back();
    parts_.back().atlas_page = atlas_page;
    parts_.back().image = image;
    return parts_.back();
}

// Untextured geometry stays in front of the textured parts, so fills lie beneath glyphs and images
// when the parts are drawn in order.
GeometryPart& Mesh::Plain() {
    if (parts_.empty() || parts_.front().atlas_page >= 0 || parts_.front().image >= 0)
        parts_.insert(parts_.begin(), GeometryPart());
    return parts_.front();
}

GeometryPart& Mesh::ForPage(int atlas_page) {
    for (auto& part : parts_)
        if (part.atlas_page == atlas_page) return part;
    return Add(atlas_page);
}

int Mesh::Compile(RenderInterface* render) {
    if (!render) return 0;
    int compiled = 0;
    for (auto& part : parts_) {
        // Parts that already have a handle are passed over, so a second call compiles and counts
        // just what is still without one.
        if (part.handle || part.indices.empty()) continue;
        part.handle = render->CompileGeometry(part.vertices, part.indices);
        // Clear releases the handles through this same interface.
        compiled_with_ = render;
        ++compiled;
    }
    return compiled;
}

void Mesh::Clear() {
    if (compiled_with_) {
        for (auto& part : parts_)
            if (part.handle) compiled_with_->ReleaseGeometry(part.handle);
    }
    parts_.clear();
    compiled_with_ = nullptr;
}

ElementState::ElementState() = default;

ElementState::~ElementState() {
    // A drag may outlast the element; without this the global would point at a destroyed state.
    if (g_dragged_state == this) g_dragged_state = nullptr;
}

// ---------------------------------------------------------------------------
// Services

Services::Services() = default;

font::Font* Services::FontFor(ElementState& state) {
    if (state.font_valid) return state.font;
    const auto& s = state.style;
    state.font = fonts.GetFont(s.font_family, s.font_style, s.font_weight, s.font_size);
    // Set for a null result too, so a missing font is not searched for again until the styler
    // clears the flag.
    state.font_valid = true;
    if (!state.font && !warned_no_font_) {
        warned_no_font_ = true;
        Log::Message(Log::LT_WARNING, "No font face is loaded: text is not drawn (call LoadFontFace)");
    }
    return state.font;
}

float Services::LineHeight(const ElementState& state, const font::Font* font) {
    const auto& s = state.style;
    return s.line_height.Resolve(s.font_size, font ? font->GetLineHeight() : s.font_size * 1.2f);
}

float Services::Ascent(const ElementState& state, const font::Font* font) {
    return font ? font->GetAscent() : state.style.font_size * 0.8f;
}

float Services::Descent(const ElementState& state, const font::Font* font) {
    return font ? font->GetDescent() : state.style.font_size * 0.2f;
}

float Services::TextBaseline(ElementState& state) {
    font::Font* font = FontFor(state);
    const float line = LineHeight(state, font);
    const float ascent = Ascent(state, font);
    const float descent = Descent(state, font);
    // Half the space left over in the line goes above the glyphs. With a line of 24, ascent 16 and
    // descent 4, the leading is 4, so the baseline lies 2 + 16 = 18 below the content top.
    return ContentOrigin(state).y + (line - ascent - descent) / 2 + ascent;
}

int Services::ImageFor(Element& element, ElementState& state) {
    String source = element.GetAttribute<String>("src", String());
    if (source.empty()) {
        state.image = -1;
        return -1;
    }
    String resolved;
    ElementDocument* document = element.GetOwnerDocument();
    GetSystemInterface()->JoinPath(resolved, document ? document->GetSourceURL() : String(), source);
    // The same resolved path keeps the index without a map lookup. Images are not removed from the
    // table, so a stored index stays valid.
    if (state.image >= 0 && images_[static_cast<size_t>(state.image)].source == resolved) return state.image;
    auto it = image_index_.find(resolved);
    if (it == image_index_.end()) {
        images_.push_back(Image{resolved, 0, {}, false});
        it = image_index_.emplace(resolved, static_cast<int>(images_.size() - 1)).first;
    }
    state.image = it->second;
    LoadImage(images_[static_cast<size_t>(state.image)]);
    return state.image;
}

void Services::LoadImage(Image& image) {
    if (image.loaded) return;
    // Marked before the attempt, so a file that fails is logged once and not tried on every call;
    // ReleaseTextures clears the mark.
    image.loaded = true;
    RenderInterface* render = GetRenderInterface();
    if (!render) return;
    Vector2i size;
    image.texture = render->LoadTexture(size, image.source);
    if (image.texture)
        image.size = size;
    else
        Log::Message(Log::LT_WARNING, "Could not load image %s", image.source.c_str());
}

TextureHandle Services::ImageTexture(int index) {
    if (index < 0 || index >= static_cast<int>(images_.size())) return 0;
    Image& image = images_[static_cast<size_t>(index)];
    LoadImage(image);
    return image.texture;
}

void Services::ReleaseTextures() {
    RenderInterface* render = GetRenderInterface();
    auto& atlas = fonts.GetAtlas();
    for (size_t i = 0; i < atlas.GetPageCount(); ++i) {
        TextureHandle texture = atlas.GetPage(i).texture;
        if (texture && render) render->ReleaseTexture(texture);
    }
    // The atlas forgets its handles after the loop has read them all. The images below keep their
    // size, so it stays known while the texture is gone.
    atlas.ForgetTextures();
    for (auto& image : images_) {
        if (image.texture && render) render->ReleaseTexture(image.texture);
        image.texture = 0;
        image.loaded = false;
    }
}

}  // namespace docui::look
