// The drawing side the host supplies. The toolkit hands it triangles of
// 20-byte vertices (premultiplied colours) with 32-bit indices, textures as
// premultiplied RGBA bytes or as sources to load, a scissor rectangle, a clip
// mask and a transform. Coordinates are window pixels, origin top left, y
// down.
#pragma once

#include "docui/Types.h"

#include <span>

namespace docui {

class RenderInterface {
public:
    virtual ~RenderInterface();

    // The toolkit keeps both arrays alive and unchanged until it releases the
    // geometry, so an implementation may keep the pointers.
    virtual CompiledGeometryHandle CompileGeometry(std::span<const Vertex> vertices,
                                                   std::span<const int> indices) = 0;
    // Texture 0 draws untextured.
    virtual void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation,
                                TextureHandle texture) = 0;
    virtual void ReleaseGeometry(CompiledGeometryHandle geometry) = 0;

    // Loads an image file; 0 on failure.
    virtual TextureHandle LoadTexture(Vector2i& texture_dimensions, const String& source) = 0;
    // A texture from premultiplied RGBA bytes, rows from the top; 0 on failure.
    virtual TextureHandle GenerateTexture(std::span<const byte> source, Vector2i source_dimensions) = 0;
    virtual void ReleaseTexture(TextureHandle texture) = 0;

    virtual void EnableScissorRegion(bool enable) = 0;
    virtual void SetScissorRegion(Rectanglei region) = 0;

    // Clipping by arbitrary geometry (rounded or transformed boxes). Nested
    // masks intersect.
    virtual void EnableClipMask(bool enable);
    virtual void RenderToClipMask(ClipMaskOperation operation, CompiledGeometryHandle geometry,
                                  Vector2f translation);
    // Column-major matrix applied to what follows; null restores the identity.
    virtual void SetTransform(const Matrix4f* transform);
};

}  // namespace docui
