// KivraViewProbe: the white-box tests' way into the board view's private
// state, for what no caller of the program reads or sets once the view is
// built: the values the configuration gives at start, the board copy and the
// marker lists the frame keeps, the stereo target, the pointer and wait-clock
// bookkeeping, a camera pose put in place without a move and the geometry a
// frame would leave.
#pragma once

#include "view/KivraView.h"

namespace kivra {

struct KivraViewProbe {
    static Board& boardCopy(KivraView& view) { return view.board; }
    static Vertex& lastMoveMarker(KivraView& view) { return view.lastMoveMarker; }
    static std::vector<Vertex>& nextMoveMarkers(KivraView& view) { return view.nextMoveMarkers; }
    static std::vector<Vertex>& evaluationLabels(KivraView& view) { return view.evaluationLabels; }
    static std::atomic<int32_t>& pendingBoardSize(KivraView& view) { return view.pendingBoardSize; }
    static std::atomic<bool>& introRunning(KivraView& view) { return view.introRunning; }
    static StereoTarget& stereoTarget(KivraView& view) { return view.stereoTarget; }
    static CameraAnimation& cameraAnimation(KivraView& view) { return view.cameraAnimation; }
    // The camera's pose, to put one in place without a move.
    static Quaternion& rotation(KivraView& view) { return view.camera.rotation; }
    static std::array<float, 2>& pan(KivraView& view) { return view.pan; }
    static float& distance(KivraView& view) { return view.distance; }
    // The frame's geometry, as a frame of that size would leave it.
    static std::array<float, 2>& resolution(KivraView& view) { return view.resolution; }
    static float& viewWidth(KivraView& view) { return view.viewWidth; }
    static float& viewHeight(KivraView& view) { return view.viewHeight; }
    static int32_t& areaLeft(KivraView& view) { return view.areaLeft; }
    static int32_t& areaTop(KivraView& view) { return view.areaTop; }
    static int32_t& pixelWidth(KivraView& view) { return view.pixelWidth; }
    static int32_t& pixelHeight(KivraView& view) { return view.pixelHeight; }
    // The pointer and the wait clock.
    static bool& pointerOverBoard(KivraView& view) { return view.pointerOverBoard; }
    static bool& ownPointerShown(KivraView& view) { return view.ownPointerShown; }
    static int32_t& shownWaitSecond(KivraView& view) { return view.shownWaitSecond; }
    // Values the configuration gives.
    static float& pointerMark(KivraView& view) { return view.pointerMark; }
    static Rgba& waitColor(KivraView& view) { return view.waitColor; }
    static float& waitGrace(KivraView& view) { return view.waitGrace; }
    static Rgba& staleColor(KivraView& view) { return view.staleColor; }
    static bool& staleColorConfigured(KivraView& view) { return view.staleColorConfigured; }
};

}  // namespace kivra
