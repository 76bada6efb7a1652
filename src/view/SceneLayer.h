// SceneLayer: the last picture of the scene, colour and depth, kept in two
// textures. Most frames leave the scene as it was -- a button lights up, a
// clock ticks, the engine's analysis text changes -- and on the software
// renderer a scene pass costs several times a plain full-screen pass, so such
// a frame copies the kept picture (depth included, for the text drawn after
// it) instead of casting a ray per pixel through the board again.
//
// The scene is drawn into the layer's framebuffer between `begin` and `end`;
// `compose` then draws the layer into the framebuffer that was bound before.
// Made on the first use, remade on a size change, given up for the rest of the
// run after one failure (the scene is then drawn straight to the window).
//
// A scaled layer holds a smaller picture, drawn while the camera moves: the
// scene pass costs about its pixel count, so a fifth of the size each way
// draws in a twenty-fifth of the time. `compose` stretches its colour over the whole
// viewport with a filtering blit and leaves the depth as it found it (a
// driver that cannot blit gets a stretching pass that writes depth too).
// Main thread, with a GL context.
#pragma once

#include <array>
#include <cstdint>

namespace kivra {

class SceneLayer {
public:
    SceneLayer() = default;
    // `scaled`: the picture may be smaller than the viewport it is composed into.
    explicit SceneLayer(bool scaled) : scaled_(scaled) {}
    ~SceneLayer();
    SceneLayer(const SceneLayer&) = delete;
    SceneLayer& operator=(const SceneLayer&) = delete;

    // True while the layer has not failed.
    bool usable() const { return !failed_; }
    // True when the layer holds a finished picture of this size.
    bool holds(int width, int height) const { return filled_ && width == width_ && height == height_; }
    // Forgets the picture; the next frame draws the scene again.
    void invalidate() { filled_ = false; }

    // Makes the layer's framebuffer current with its viewport, cleared, and
    // forgets the old picture; false (nothing changed) for a zero size or a
    // layer that cannot be made.
    bool begin(int width, int height);
    // Marks the picture drawn since `begin` as finished and makes the
    // framebuffer and the viewport set before `begin` current again.
    void end();
    // Draws the kept picture, colour and depth, over the current viewport
    // of the current framebuffer. Leaves program 0, no buffer or texture bound, texture unit
    // 0 active; depth test, depth function, depth and colour masks as found.
    void compose();

    // Deletes the GL objects.
    void release();

private:
    bool makeProgram();

    uint32_t framebuffer_ = 0;
    uint32_t colour_ = 0;
    uint32_t depth_ = 0;
    uint32_t program_ = 0;
    uint32_t quad_ = 0;
    int32_t previousFramebuffer_ = 0;
    std::array<int32_t, 4> previousViewport_{};
    int width_ = 0;
    int height_ = 0;
    bool filled_ = false;
    bool failed_ = false;
    bool scaled_ = false;
    bool blitFailed_ = false;
};

}  // namespace kivra
