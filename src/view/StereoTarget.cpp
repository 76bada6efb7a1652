/*
 * Keeps an offscreen framebuffer with a half-float colour buffer and a depth buffer, sized to the
 * frame. A frame calls bind, draws, then calls resolve, which copies the colours to the
 * framebuffer that bind found current. The buffers are reused while the size stays the same, and
 * resolve relies on the size and previous framebuffer recorded by the last successful bind.
 */
#include "view/StereoTarget.h"

#include <glad/gl.h>
#include <spdlog/spdlog.h>

namespace kivra {

StereoTarget::~StereoTarget() {
    // Without a context there is nothing to delete (and no loader to call).
    if (framebuffer != 0 || colorBuffer != 0 || depthBuffer != 0) release();
}

bool StereoTarget::bind(int w, int h) {
    if (w <= 0 || h <= 0) return false;
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    // Read anew on each bind, before any framebuffer change, because resolve returns to this one.
    previousFramebuffer = previous;
    if (failed) return false;
    if (framebuffer == 0 || w != width || h != height) {
        release();
        width = w;
        height = h;
        GLuint fb = 0;
        GLuint buffers[2] = {0, 0};
        glGenFramebuffers(1, &fb);
        glGenRenderbuffers(2, buffers);
        framebuffer = fb;
        colorBuffer = buffers[0];
        depthBuffer = buffers[1];
        glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer);
        // Half floats keep values below 0 and above 1, which a normalised format would clamp while
        // the eyes are being combined.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA16F, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        // Restored before the status test, so the failure path leaves drawing where it was.
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            spdlog::warn(
                "stereo: no float composite target (framebuffer status 0x{:x}); Dubois and crosstalk "
                "cancellation will be clamped",
                status);
            // Zeroes the names and the size but not the failed flag, which makes later calls stop
            // early.
            release();
            failed = true;
            return false;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
}

void StereoTarget::release() {
    if (colorBuffer != 0) {
        const GLuint name = colorBuffer;
        glDeleteRenderbuffers(1, &name);
    }
    if (depthBuffer != 0) {
        const GLuint name = depthBuffer;
        glDeleteRenderbuffers(1, &name);
    }
    if (framebuffer != 0) {
        const GLuint name = framebuffer;
        glDeleteFramebuffers(1, &name);
    }
    // Zero names make a second release harmless and force the next bind to rebuild.
    framebuffer = colorBuffer = depthBuffer = 0;
    width = height = 0;
}

void StereoTarget::resolve(int x, int y) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    // Source and destination have equal size, so pixels map one to one; depth is not copied.
    glBlitFramebuffer(0, 0, width, height, x, y, x + width, y + height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
}

}  // namespace kivra
