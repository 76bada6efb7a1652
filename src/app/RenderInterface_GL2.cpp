/*
 * Turns docui's geometry, texture and clipping calls into OpenGL state changes and draws.
 * setViewport has to store a size first, since beginFrame builds the projection from it and resets
 * blending, stencil and matrices for the frame. SetTransform then replaces the model-view matrix,
 * and RenderGeometry adds its translation for one draw. RenderToClipMask goes through
 * RenderGeometry too, but draws into the stencil buffer that later draws are tested against.
 * Geometry handles are addresses of heap records; texture handles are OpenGL names, with 0 for no
 * texture.
 */
#include "app/RenderInterface_GL2.h"

#include "app/Tga.h"

#include "docui/Core.h"
#include "docui/FileInterface.h"
#include "docui/Log.h"

#include <glad/gl.h>

#include <cstdio>
#include <vector>

namespace kivra {

namespace {

// Geometry as docui keeps it: the arrays stay alive and unchanged until the
// geometry is released, so nothing is copied.
struct CompiledGeometry {
    std::span<const docui::Vertex> vertices;
    std::span<const int> indices;
};

}  // namespace

ScissorBox scissorBox(docui::Rectanglei region, int viewportHeight) {
    // OpenGL measures from the bottom, so the region's lower edge gives y. A region from (20, 10)
    // to (220, 110) in a viewport 600 high becomes x 20, y 600 - 110 = 490, width 200, height 100.
    return {region.Left(), viewportHeight - region.Bottom(), region.Width(), region.Height()};
}

void RenderInterface_GL2::setViewport(int width, int height) {
    viewportWidth_ = width;
    viewportHeight_ = height;
}

void RenderInterface_GL2::beginFrame() {
    glViewport(0, 0, viewportWidth_, viewportHeight_);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // docui's colours are premultiplied
    glEnable(GL_STENCIL_TEST);
    // The test passes everywhere, so stencil values left from the last frame clip nothing until
    // RenderToClipMask sets a real test.
    glStencilFunc(GL_ALWAYS, 1, GLuint(-1));
    glStencilMask(GLuint(-1));
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);

    // Window pixels, y down, to clip space; depth only scaled.
    const float width = viewportWidth_ > 0 ? float(viewportWidth_) : 1.0f;
    const float height = viewportHeight_ > 0 ? float(viewportHeight_) : 1.0f;
    // Stored column by column, so the last four numbers are the translation. At 800 x 600, x = 400
    // gives 2/800 * 400 - 1 = 0 and y = 600 gives -2/600 * 600 + 1 = -1, the bottom edge.
    const GLfloat projection[16] = {2.0f / width, 0, 0, 0, 0, -2.0f / height, 0, 0, 0, 0, 0.0001f, 0,
                                    -1,           1, 0, 1};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // Model-view comes last and stays current: SetTransform and RenderGeometry change whichever
    // matrix is current.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    transformEnabled_ = false;
}

docui::CompiledGeometryHandle RenderInterface_GL2::CompileGeometry(std::span<const docui::Vertex> vertices,
                                                                   std::span<const int> indices) {
    // The handle is the record's address and has to reach ReleaseGeometry once; only the record is
    // freed there, not docui's arrays.
    return reinterpret_cast<docui::CompiledGeometryHandle>(new CompiledGeometry{vertices, indices});
}

void RenderInterface_GL2::RenderGeometry(docui::CompiledGeometryHandle handle, docui::Vector2f translation,
                                         docui::TextureHandle texture) {
    const auto* geometry = reinterpret_cast<const CompiledGeometry*>(handle);
    if (!geometry || geometry->indices.empty()) return;
    // The translation is multiplied onto the current transform, so it moves the vertices before
    // that transform applies; the pop restores the matrix for the next draw.
    glPushMatrix();
    glTranslatef(translation.x, translation.y, 0.0f);

    const docui::Vertex* vertices = geometry->vertices.data();
    glVertexPointer(2, GL_FLOAT, sizeof(docui::Vertex), &vertices[0].position);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(docui::Vertex), &vertices[0].colour);
    if (texture == 0) {
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
        glEnable(GL_TEXTURE_2D);
        // The special handle keeps whichever texture is bound now.
        if (texture != kTextureWithoutBinding) glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(docui::Vertex), &vertices[0].tex_coord);
    }
    // The array pointers are followed only here, so docui's arrays must be alive at each draw, not
    // just at CompileGeometry.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(geometry->indices.size()), GL_UNSIGNED_INT,
                   geometry->indices.data());
    glPopMatrix();
}

void RenderInterface_GL2::ReleaseGeometry(docui::CompiledGeometryHandle handle) {
    delete reinterpret_cast<CompiledGeometry*>(handle);
}

docui::TextureHandle RenderInterface_GL2::LoadTexture(docui::Vector2i& textureDimensions,
                                                      const docui::String& source) {
    docui::FileInterface* files = docui::GetFileInterface();
    if (!files) return 0;
    docui::FileHandle file = files->Open(source);
    if (!file) return 0;
    files->Seek(file, 0, SEEK_END);
    const std::size_t size = files->Tell(file);
    files->Seek(file, 0, SEEK_SET);
    std::vector<unsigned char> bytes(size);
    const std::size_t read = size ? files->Read(bytes.data(), size, file) : 0;
    files->Close(file);
    // After a short read the decoder sees only bytes that came from the file.
    bytes.resize(read);

    TgaImage image;
    std::string error;
    if (!decodeTga(bytes, image, error)) {
        docui::Log::Text(docui::Log::LT_ERROR, error);
        return 0;
    }
    textureDimensions = {image.width, image.height};
    return GenerateTexture(image.rgba, textureDimensions);
}

docui::TextureHandle RenderInterface_GL2::GenerateTexture(std::span<const docui::byte> source,
                                                          docui::Vector2i sourceDimensions) {
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) {
        docui::Log::Text(docui::Log::LT_ERROR, "Failed to generate texture.");
        return 0;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sourceDimensions.x, sourceDimensions.y, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, source.data());
    // Only level 0 is uploaded, and OpenGL's default minifying filter expects mipmaps; without
    // this line the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return name;
}

void RenderInterface_GL2::ReleaseTexture(docui::TextureHandle texture) {
    const GLuint name = static_cast<GLuint>(texture);
    glDeleteTextures(1, &name);
}

void RenderInterface_GL2::EnableScissorRegion(bool enable) {
    if (enable)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
}

void RenderInterface_GL2::SetScissorRegion(docui::Rectanglei region) {
    const ScissorBox box = scissorBox(region, viewportHeight_);
    glScissor(box.x, box.y, box.width, box.height);
}

void RenderInterface_GL2::EnableClipMask(bool enable) {
    if (enable)
        glEnable(GL_STENCIL_TEST);
    else
        glDisable(GL_STENCIL_TEST);
}

void RenderInterface_GL2::RenderToClipMask(docui::ClipMaskOperation operation,
                                           docui::CompiledGeometryHandle geometry,
                                           docui::Vector2f translation) {
    using Op = docui::ClipMaskOperation;
    if (operation == Op::Set || operation == Op::SetInverse) glClear(GL_STENCIL_BUFFER_BIT);
    GLint testValue = 0;
    // Read before glStencilFunc below overwrites the reference with 1; Intersect counts on from
    // this value.
    glGetIntegerv(GL_STENCIL_REF, &testValue);

    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(GL_ALWAYS, 1, GLuint(-1));
    switch (operation) {
        case Op::Set:
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            testValue = 1;
            break;
        case Op::SetInverse:
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            // The shape writes 1 onto a cleared buffer, so testing for 0 keeps what lies outside
            // it.
            testValue = 0;
            break;
        case Op::Intersect:
            // Covered pixels go up by one. After a Set, pixels in both shapes hold 2 and pixels in
            // just one hold 1, so testing for 2 keeps the overlap.
            glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
            testValue += 1;
            break;
    }
    RenderGeometry(geometry, translation, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilFunc(GL_EQUAL, testValue, GLuint(-1));
}

void RenderInterface_GL2::SetTransform(const docui::Matrix4f* transform) {
    transformEnabled_ = transform != nullptr;
    if (transform)
        glLoadMatrixf(transform->data());
    else
        glLoadIdentity();
}

}  // namespace kivra
