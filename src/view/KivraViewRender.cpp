// KivraView's frame: the repaint word taken in one exchange, the camera
// animation, the stone sounds, the board copy with the stone in hand, the
// overlays, one scene pass per eye (two for a stereo shader, the second added
// to the first) with the text after each, and the float composite target for
// anaglyphs that need values outside 0..1. Main thread, with a GL context.
#include "game/KivraModel.h"
#include "view/KivraView.h"

#include <glad/gl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivra {

void KivraView::drawNewStoneAngle(Board& b) {
    b.lastAngle = drawStoneAngle(b.rng, b.angleDistribution);
}

void KivraView::render(int width, int height) {
    render(Area{0, 0, width, height, width, height});
}

void KivraView::render(const Area& area) {
    if (!shader->ready()) return;
    const float t = now();

    areaLeft = area.left;
    areaTop = area.top;
    // OpenGL counts rows from the bottom. Set on every frame: the interface's
    // renderer sets its own viewport for the documents.
    const int viewportBottom = area.windowHeight - area.top - area.height;
    glViewport(area.left, viewportBottom, area.width, area.height);
    if (area.width != pixelWidth || area.height != pixelHeight) {
        pixelWidth = area.width;
        pixelHeight = area.height;
        viewWidth = static_cast<float>(area.width);
        viewHeight = static_cast<float>(area.height);
        resolution = {viewWidth, viewHeight};
        shader->setResolution(viewWidth, viewHeight);
        repaintFlags.fetch_or(RepaintFlags::AllDrawing);
    }
    if (area.windowWidth != windowPixelWidth || area.windowHeight != windowPixelHeight) {
        windowPixelWidth = area.windowWidth;
        windowPixelHeight = area.windowHeight;
        introStart = t;
        introOffset = 0.0f;
        introRunning = true;
        repaintFlags.fetch_or(RepaintFlags::AllDrawing);
    }

    glDisable(GL_BLEND);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);

    // Bits other threads set from here on wait for the next frame.
    uint32_t flags = repaintFlags.exchange(0);

    advanceCameraAnimation(t);

    if (flags & RepaintFlags::StoneSound) {
        drawNewStoneAngle(board);
        spdlog::debug("Playing stone sound in repaint");
        sounds->play("move", 1.0);
    }

    if (flags & RepaintFlags::Overlays) {
        // The builders read stone colours from the board copy, so it has to
        // show the model's position first (this also lifts the stone in hand
        // off it; the stones step below puts it back).
        if (model->copyBoardInto(board) != 0) flags |= RepaintFlags::Stones;
        rebuildOverlays();
        if (board.labelsDirty) {
            board.labelsDirty = false;
            flags |= RepaintFlags::Stones;  // upload the changed markers
        }
    }

    if (flags & RepaintFlags::Stones) {
        model->copyBoardInto(board);
        const Vertex cursor = model->pointerVertex();
        bool holds = false;
        {
            auto guard = model->lock();
            holds = model->state().holdsStone;
        }
        if (holds != displayState.holdsStone) {
            drawNewStoneAngle(board);
            displayState.holdsStone = holds;
        }
        if (heldStoneIsLegal()) {
            board.placeStoneAt(cursor.x, cursor.y, cursor.offsetX, cursor.offsetY, displayState.turn);
        }
        if (board.maxDisplacement > 0.0) {
            if (sounds->playingCount() < 5) sounds->play("clash", board.maxDisplacement);
            board.maxDisplacement = 0.0;
            flags |= RepaintFlags::Overlays;
        }
    }

    const bool stereo = shader->stereo();
    if (flags & RepaintFlags::Overlays) overlay->layoutLabels(board, *model, stereo);

    const int eyes = stereo ? 2 : 1;
    const bool needsRange =
        anaglyph_.mode == AnaglyphMode::dubois ||
        std::any_of(anaglyph_.leak.begin(), anaglyph_.leak.end(), [](float leak) { return leak > 0.0f; });
    const bool useTarget =
        stereo && needsRange && stereoTarget.bind(static_cast<int>(viewWidth), static_cast<int>(viewHeight));
    if (useTarget) glViewport(0, 0, area.width, area.height);  // the target holds only the drawn part

    int count = 0;
    const bool textTime = t - introStart >= kIntroLength;
    SceneFrame frame = sceneFrame(t);
    // A camera that moved since the last frame (a drag, the wheel, an
    // animation) gets a reduced picture; a screenshot always the full one.
    const CameraUniforms cameraNow = cameraUniforms();
    frame.moving = drewFrame_ && screenshotPath.empty() &&
                   (cameraNow.modelView != drawnCamera_.modelView || cameraNow.pan != drawnCamera_.pan ||
                    cameraNow.distance != drawnCamera_.distance);
    drawnCamera_ = cameraNow;
    drewFrame_ = true;
    const TextCamera text = textCamera();
    for (int eye = 0; eye < eyes; ++eye) {
        if (stereo) {
            if (eye == 0) {
                glDisable(GL_BLEND);
            } else {
                glClear(GL_DEPTH_BUFFER_BIT);
                glEnable(GL_BLEND);
                glBlendFunc(GL_ONE, GL_ONE);  // the second eye adds to the first
            }
        }
        scenePass(eye, flags, frame);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_DEPTH_TEST);
        if (textTime) {
            count += overlay->draw(*model, text, 0, eye);
            introRunning = false;
        }
        glUseProgram(0);
        if (textTime) {
            count += overlay->draw(*model, text, 1, eye);
            introRunning = false;
        }
    }
    if (useTarget) {
        stereoTarget.resolve(area.left, viewportBottom);
        glViewport(area.left, viewportBottom, area.width, area.height);
    }
    if (stereo) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // During the intro no text is drawn: keep the last count.
    if (textTime) glyphCount.store(count);
    glEnable(GL_BLEND);
    // The reduced picture stays only until the camera rests: the next pass of
    // the main loop draws again, and a camera still by then gets the full
    // picture. A drag asks for its frames itself and its end for the last.
    if (frame.moving && !(panning || zooming || rotating)) markRepaint(RepaintFlags::Redraw);
}

SceneFrame KivraView::sceneFrame(float t) const {
    const CameraUniforms u = cameraUniforms();
    SceneFrame f;
    f.board = &board;
    f.time = t;
    f.introRunning = introRunning.load();
    f.introStart = introStart;
    f.introOffset = introOffset;
    f.capturedBlack = capturedBlack;
    f.capturedWhite = capturedWhite;
    f.blackBowl = displayState.blackBowl;
    f.whiteBowl = displayState.whiteBowl;
    const Vertex cursor = model->pointerVertex();
    f.cursorColumn = cursor.x;
    f.cursorRow = cursor.y;
    f.cursorX = cursor.offsetX;
    f.cursorY = cursor.offsetY;
    f.pointerOverBoard = pointerOverBoard;
    f.pointerMode = static_cast<int>(pointerMode);
    f.pointerMark = pointerMark;
    f.heldStoneLegal = heldStoneIsLegal();
    f.pan = u.pan;
    f.distance = u.distance;
    return f;
}

TextCamera KivraView::textCamera() const {
    const CameraUniforms u = cameraUniforms();
    TextCamera c;
    c.rotation = u.modelView;
    c.panX = u.pan[0];
    c.panZ = u.pan[1];
    c.distance = u.distance;
    c.stereo = shader->stereo();
    c.eyeOffset = eyeOffset();
    c.frustumShift = shader->dof();
    c.anaglyphMode = static_cast<int>(anaglyph_.mode);
    c.glasses = static_cast<int>(anaglyph_.glasses);
    c.shaderHeight = shader->height();
    return c;
}

void KivraView::scenePass(int eye, uint32_t flags, const SceneFrame& frame) {
    shader->useProgram();
    shader->setEye(eye);
    shader->setAnaglyph(static_cast<int>(anaglyph_.mode));
    shader->setAnaglyphStrength(anaglyph_.strength);
    shader->setAnaglyphLeak(anaglyph_.leak);
    shader->setAnaglyphBalance(anaglyph_.balance);
    shader->setGlasses(static_cast<int>(anaglyph_.glasses));
    shader->setAnaglyphGreen(anaglyph_.green);
    shader->setTime(introOffset);
    const CameraUniforms u = cameraUniforms();
    shader->setCameraMatrix(u.modelView);
    shader->setCameraPan(u.pan);
    shader->setCameraDistance(u.distance);
    shader->setEyeOffset(eyeOffset());
    if (flags & RepaintFlags::Metrics) {
        spdlog::debug("setMetrics");
        // A copy taken under the model's lock: the scene program is called
        // without it, so that it may take the lock itself.
        BoardMetrics metrics;
        {
            auto guard = model->lock();
            metrics = model->metrics();
        }
        shader->setMetrics(metrics);
    }
    shader->draw(*model, flags, frame);
    shader->releaseProgram();
}

// ---------------------------------------------------------------------------
// Stereo values
// ---------------------------------------------------------------------------

namespace {

double aspectOf(const std::array<float, 2>& resolution) {
    return resolution[1] > 0.0f ? static_cast<double>(resolution[0]) / resolution[1] : 1.0;
}

}  // namespace

float KivraView::convergenceDistance() const {
    const CameraProjection p(cameraUniforms());
    const glm::dvec3& f = p.forward;
    const glm::dvec3& r = p.right;
    const glm::dvec3& e = p.eye();
    double q = 1.0;
    {
        auto guard = model->lock();
        if (model->metrics().spacing > 0.0f) {
            q = static_cast<double>(model->metrics().rowSpacing) / model->metrics().spacing;
        }
    }
    double nearest = std::numeric_limits<float>::max();
    for (double x : {1.0, -1.0}) {
        for (double y : {-0.25, 0.25}) {
            for (double z : {-q, q}) {
                const double depth = glm::dot(glm::dvec3(x, y, z) - e, f);
                if (depth > 0.0 && depth < nearest) nearest = depth;
            }
        }
    }
    const double aspect = aspectOf(resolution);
    const glm::dvec3 down = glm::cross(f, r);
    for (double s : {-aspect, 0.0, aspect}) {
        const glm::dvec3 d = glm::normalize(3.0 * f + s * r - down);
        if (d.y < -1e-6) {
            const double k = (-0.2 - e.y) / d.y;
            if (k > 0.0 && k * glm::dot(d, f) < nearest) nearest = k * glm::dot(d, f);
        }
    }
    return static_cast<float>(std::max(nearest, 0.05));
}

float KivraView::eyeOffset() const {
    const float c = convergenceDistance();
    if (c <= 0.0f) return 0.0f;
    const float aspect = static_cast<float>(aspectOf(resolution));
    return std::min(shader->eof(), 1.0f / 30.0f) * aspect * c / 3.0f;
}

float KivraView::stereoParallax() const {
    const float c = convergenceDistance();
    const float aspect = static_cast<float>(aspectOf(resolution));
    if (c <= 0.0f || aspect <= 0.0f) return 0.0f;
    return (1.0f / c) * (3.0f * eyeOffset()) / aspect;
}

}  // namespace kivra
