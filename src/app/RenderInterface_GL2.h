// docui's renderer on OpenGL's fixed-function pipeline (1.1 entry points):
// geometry straight from docui's own arrays through client-side vertex
// arrays, premultiplied alpha blending, scissor boxes, clip masks in the
// stencil buffer (rounded clipping boxes), transforms as the model-view
// matrix, and TGA images read through docui's file interface.
//
// Needs a current context with loaded entry points; the main loop calls
// beginFrame before each render of the context. It leaves the GL state it
// sets for the rest of the frame (the board view sets its own).
#pragma once

#include "docui/RenderInterface.h"

namespace kivra {

// The OpenGL scissor box (origin bottom left) of a docui rectangle (origin
// top left, y down) in a viewport `viewportHeight` pixels high.
struct ScissorBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ScissorBox&, const ScissorBox&) = default;
};
ScissorBox scissorBox(docui::Rectanglei region, int viewportHeight);

class RenderInterface_GL2 : public docui::RenderInterface {
public:
    // Texture handle that enables texturing without binding a texture.
    static constexpr docui::TextureHandle kTextureWithoutBinding = ~docui::TextureHandle{0};

    void setViewport(int width, int height);
    int viewportWidth() const { return viewportWidth_; }
    int viewportHeight() const { return viewportHeight_; }
    // Sets the GL state for one render of the context: viewport, client
    // arrays, blending, stencil, and a projection of window pixels.
    void beginFrame();

    docui::CompiledGeometryHandle CompileGeometry(std::span<const docui::Vertex> vertices,
                                                  std::span<const int> indices) override;
    void RenderGeometry(docui::CompiledGeometryHandle geometry, docui::Vector2f translation,
                        docui::TextureHandle texture) override;
    void ReleaseGeometry(docui::CompiledGeometryHandle geometry) override;

    docui::TextureHandle LoadTexture(docui::Vector2i& textureDimensions,
                                     const docui::String& source) override;
    docui::TextureHandle GenerateTexture(std::span<const docui::byte> source,
                                         docui::Vector2i sourceDimensions) override;
    void ReleaseTexture(docui::TextureHandle texture) override;

    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(docui::Rectanglei region) override;

    void EnableClipMask(bool enable) override;
    void RenderToClipMask(docui::ClipMaskOperation operation, docui::CompiledGeometryHandle geometry,
                          docui::Vector2f translation) override;
    void SetTransform(const docui::Matrix4f* transform) override;

    bool transformEnabled() const { return transformEnabled_; }

private:
    int viewportWidth_ = 0;
    int viewportHeight_ = 0;
    bool transformEnabled_ = false;
};

}  // namespace kivra
