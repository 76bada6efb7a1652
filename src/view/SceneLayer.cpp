/*
 * Redirects drawing into a pair of textures and copies the result back to whichever framebuffer is
 * bound. A successful `begin` saves the caller's framebuffer and viewport, the caller draws, and
 * `end` restores both and marks the picture finished; `compose` can then replay it until the mark
 * is cleared. Program, textures and framebuffer are built inside `begin` when first needed, so
 * constructing a layer needs no GL context. If building fails, the GL objects are released and a
 * lasting flag makes later calls of `begin` return false at once.
 */
#include "view/SceneLayer.h"

#include <glad/gl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <string>

namespace kivra {

namespace {

// The copy pass reads texels one to one (texelFetch), so the picture and its
// depth reach the window unfiltered, exactly as the scene pass wrote them.
constexpr const char* kVertexSource = R"(#version 140
in vec2 corner;
void main() { gl_Position = vec4(corner, 0.0, 1.0); }
)";

constexpr const char* kFragmentSource = R"(#version 140
uniform sampler2D picture;
uniform sampler2D depths;
uniform ivec2 origin;  // the viewport's corner: the layer holds only that part of the window
out vec4 fragColor;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy) - origin;
    fragColor = texelFetch(picture, at, 0);
    gl_FragDepth = texelFetch(depths, at, 0).r;
}
)";

// The stretched copy: the colour filtered between texels, the depth of the
// nearest one (a blend of two depths would put text on a stone's edge in
// front of it or behind).
constexpr const char* kScaledFragmentSource = R"(#version 140
uniform sampler2D picture;
uniform sampler2D depths;
uniform vec2 toTexture;
uniform ivec2 origin;  // the viewport's corner, as in the copy above
out vec4 fragColor;
void main() {
    vec2 at = (gl_FragCoord.xy - vec2(origin)) * toTexture;
    fragColor = texture(picture, at);
    gl_FragDepth = texture(depths, at).r;
}
)";

// Returns 0 both when GL gives no shader object and when the source does not compile; the failed
// object is already deleted, so callers clean up non-zero handles alone. A log longer than the
// 1024-byte buffer is cut short.
GLuint compileStage(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    if (shader == 0) return 0;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        std::array<char, 1024> log{};
        glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
        spdlog::warn("scene layer: copy shader did not compile: {}", log.data());
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Allocates level 0 without contents. The minifying filter has to be set, because GL's default
// expects mipmaps and a texture without them would count as incomplete. The texture stays bound to
// the active unit, which the caller must undo.
void makeTexture(GLuint texture, GLint format, GLenum layout, GLenum type, int width, int height,
                 GLint filter = GL_NEAREST) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, layout, type, nullptr);
}

}  // namespace

SceneLayer::~SceneLayer() {
    // Without a context there is nothing to delete (and no loader to call).
    if (framebuffer_ != 0 || colour_ != 0 || depth_ != 0 || program_ != 0 || quad_ != 0) release();
}

bool SceneLayer::makeProgram() {
    const GLuint vertex = compileStage(GL_VERTEX_SHADER, kVertexSource);
    const GLuint fragment =
        compileStage(GL_FRAGMENT_SHADER, scaled_ ? kScaledFragmentSource : kFragmentSource);
    // Either stage may have failed alone, so the one that did compile is deleted here.
    if (vertex == 0 || fragment == 0) {
        if (vertex != 0) glDeleteShader(vertex);
        if (fragment != 0) glDeleteShader(fragment);
        return false;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vertex);
    glAttachShader(program_, fragment);
    // Attribute slots are fixed when the program is linked, so this must come before
    // glLinkProgram; `compose` feeds the corners through slot 0.
    glBindAttribLocation(program_, 0, "corner");
    glLinkProgram(program_);
    glDetachShader(program_, vertex);
    glDetachShader(program_, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        spdlog::warn("scene layer: copy program did not link");
        // program_ still holds the unlinked program at this point; `begin` calls `release` on a
        // false return, and that deletes it.
        return false;
    }
    // Made in the middle of a scene pass: the scene's program stays current.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    glUseProgram(program_);
    // A sampler uniform takes a texture unit's number, not a texture's name: unit 0 for the colour
    // and unit 1 for the depth, the units `compose` binds. The values stay with the program, so
    // setting them once is enough.
    glUniform1i(glGetUniformLocation(program_, "picture"), 0);
    glUniform1i(glGetUniformLocation(program_, "depths"), 1);
    glUseProgram(static_cast<GLuint>(current));

    // Lower left, lower right, upper left, upper right: as a triangle strip, these four corners
    // make two triangles that cover the viewport.
    constexpr std::array<float, 8> kCorners = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    quad_ = buffer;
    glBindBuffer(GL_ARRAY_BUFFER, quad_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kCorners), kCorners.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

bool SceneLayer::begin(int width, int height) {
    if (failed_ || width <= 0 || height <= 0) return false;
    GLint previous = 0;
    // Recorded before anything is built, since checking a new framebuffer means binding it and the
    // caller's must be put back afterwards.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    previousFramebuffer_ = previous;
    // From here until `end` the layer counts as empty, so a picture begun but not finished is not
    // composed.
    filled_ = false;
    if (program_ == 0 && !makeProgram()) {
        release();
        failed_ = true;
        return false;
    }
    // The textures are reused while the size stays the same; a change from 800 x 600 to 801 x 600
    // already remakes both and the framebuffer.
    if (framebuffer_ == 0 || width != width_ || height != height_) {
        if (framebuffer_ != 0) {
            const std::array<GLuint, 2> textures = {colour_, depth_};
            glDeleteTextures(2, textures.data());
            const GLuint fb = framebuffer_;
            glDeleteFramebuffers(1, &fb);
        }
        width_ = width;
        height_ = height;
        std::array<GLuint, 2> textures = {0, 0};
        glGenTextures(2, textures.data());
        colour_ = textures[0];
        depth_ = textures[1];
        makeTexture(colour_, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, width, height,
                    scaled_ ? GL_LINEAR : GL_NEAREST);
        makeTexture(depth_, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, width, height);
        glBindTexture(GL_TEXTURE_2D, 0);
        GLuint fb = 0;
        glGenFramebuffers(1, &fb);
        framebuffer_ = fb;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_, 0);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer_));
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            spdlog::warn("scene layer: framebuffer incomplete (status 0x{:x}); every frame draws the scene",
                         status);
            release();
            // `release` leaves this flag alone, so the layer stays given up although its handles
            // are back to zero.
            failed_ = true;
            return false;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // The window's viewport may sit anywhere in the window; the layer holds
    // only that part, from its own corner.
    glGetIntegerv(GL_VIEWPORT, previousViewport_.data());
    glViewport(0, 0, width_, height_);
    // The clear values are changed and not put back here; SceneShader::draw brackets its use of
    // the layer with glPushAttrib and glPopAttrib. glClear also obeys the scissor box and write
    // masks in force, so they must not be limiting when `begin` is called.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
}

// Call it after a `begin` that returned true: otherwise the saved viewport may be from an earlier
// frame and an empty layer would be marked as filled.
void SceneLayer::end() {
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer_));
    glViewport(previousViewport_[0], previousViewport_[1], previousViewport_[2], previousViewport_[3]);
    filled_ = true;
}

void SceneLayer::compose() {
    if (!filled_ || program_ == 0) return;
    if (scaled_ && !blitFailed_) {
        // A blit stretches the picture several times faster than a textured
        // pass on the software renderer, but only the colour: a stretched
        // depth costs as much as the rest of the frame. The depth stays as
        // found (cleared), so text over a moving scene is not hidden by the
        // stones in front of it until the camera stops.
        std::array<GLint, 4> viewport{};
        glGetIntegerv(GL_VIEWPORT, viewport.data());
        GLint drawn = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &drawn);
        // Empties GL's error queue, so that the check after the blit tells of the blit alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
        // The target is given by two corners, not a corner and a size: a viewport of 100, 50, 800,
        // 600 becomes 100, 50 to 900, 650. Linear filtering is allowed here because the mask names
        // colour alone; GL refuses it for depth.
        glBlitFramebuffer(0, 0, width_, height_, viewport[0], viewport[1], viewport[0] + viewport[2],
                          viewport[1] + viewport[3], GL_COLOR_BUFFER_BIT, GL_LINEAR);
        const bool blitted = glGetError() == GL_NO_ERROR;
        // Sets the read and the draw binding together; without it, reads would still go to the
        // layer.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawn));
        if (blitted) return;
        // A multisampled window, say: the pass below stretches it, depth included.
        spdlog::debug("scene layer: the picture cannot be blitted; moving frames are stretched by a pass");
        // Kept for the layer's lifetime, `release` included, so the blit is not tried again each
        // frame.
        blitFailed_ = true;
    }
    GLboolean depthTest = GL_FALSE;
    glGetBooleanv(GL_DEPTH_TEST, &depthTest);
    GLint depthFunc = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    GLboolean depthWrites = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    std::array<GLboolean, 4> mask{};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask.data());

    // Every pixel is replaced, depth too, as the scene pass itself would.
    glEnable(GL_DEPTH_TEST);
    // GL writes no depth while the depth test is off, so the test is switched on and made to pass
    // for each pixel instead.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(program_);
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    // gl_FragCoord counts from the window's corner. With the viewport at 100, 50 the first pixel
    // is at 100.5, 50.5, and taking off the origin leads it to texel 0, 0.
    glUniform2i(glGetUniformLocation(program_, "origin"), viewport[0], viewport[1]);
    if (scaled_) {
        // Turns pixels into texture coordinates from 0 to 1, whatever the picture's own size: in a
        // viewport 800 wide, the pixel at 400.5 reads at about 0.5006. The lower limit of 1 keeps
        // an empty viewport from dividing by zero.
        glUniform2f(glGetUniformLocation(program_, "toTexture"),
                    1.0f / static_cast<float>(std::max(viewport[2], 1)),
                    1.0f / static_cast<float>(std::max(viewport[3], 1)));
    }
    // Unit 1 is handled before unit 0, here and in the unbinding below, so that unit 0 is the
    // active one at the end.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, depth_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);

    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glDepthMask(depthWrites);
    glDepthFunc(static_cast<GLenum>(depthFunc));
    // The test was switched on above, so there is something to undo only if it was off before.
    if (depthTest != GL_TRUE) glDisable(GL_DEPTH_TEST);
}

// Zeroed handles make a second call harmless and let `begin` build everything anew. The two
// failure flags are kept on purpose by leaving them out here.
void SceneLayer::release() {
    if (colour_ != 0 || depth_ != 0) {
        const std::array<GLuint, 2> textures = {colour_, depth_};
        glDeleteTextures(2, textures.data());
    }
    if (framebuffer_ != 0) {
        const GLuint fb = framebuffer_;
        glDeleteFramebuffers(1, &fb);
    }
    if (program_ != 0) glDeleteProgram(program_);
    if (quad_ != 0) {
        const GLuint buffer = quad_;
        glDeleteBuffers(1, &buffer);
    }
    framebuffer_ = colour_ = depth_ = program_ = quad_ = 0;
    width_ = height_ = 0;
    filled_ = false;
}

}  // namespace kivra
