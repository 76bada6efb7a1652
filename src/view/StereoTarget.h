// StereoTarget: the half-float framebuffer two-eye frames are composed in
// when the anaglyph needs values outside 0..1 (Dubois, crosstalk
// cancellation), copied to the window at the end of the frame. Made on the
// first frame that needs it, remade on a size change, given up for the rest
// of the run after one failure.
#pragma once

#include <cstdint>

namespace kivra {

class StereoTarget {
public:
    StereoTarget() = default;
    ~StereoTarget();
    StereoTarget(const StereoTarget&) = delete;
    StereoTarget& operator=(const StereoTarget&) = delete;

    // Makes the target current, cleared to opaque black; false (drawing goes
    // to the framebuffer bound before) for a zero size or a target that
    // cannot be completed.
    bool bind(int width, int height);
    // Deletes the GL objects; a failure is remembered.
    void release();
    // Copies the picture to the framebuffer bound before `bind`, its
    // bottom-left corner at (x, y) there, and makes that one current again.
    void resolve(int x = 0, int y = 0);

    uint32_t framebuffer = 0;
    uint32_t colorBuffer = 0;
    uint32_t depthBuffer = 0;
    int32_t previousFramebuffer = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool failed = false;
};

}  // namespace kivra
