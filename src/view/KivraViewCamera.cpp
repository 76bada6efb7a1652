// KivraView's camera: picking, hover and the stone in hand, the three drags
// and the wheel, the presets kept in the user settings, and framing the
// stones. Main thread only.
#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "game/KivraModel.h"
#include "view/KivraView.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace kivra {

namespace {

// Board coordinates beyond this many grid units are no board point (and
// could not be held in an int).
constexpr double kFarAway = 1.0e6;

// glm stores matrices by column, so m[c] is a whole column and the conversion drops its fourth
// component. The callers use columns 0, 1 and 2 as the camera's right, up and viewing directions
// in world space.
glm::dvec3 column(const glm::dmat4& m, int c) {
    return glm::dvec3(m[c]);
}

// False only for a camera object that lacks the "rotation" key. A missing configuration, or one
// without a camera object, answers true, so configPose then keeps the rotation it was given.
bool configCameraHasRotation() {
    const auto config = globalConfig;
    if (!config || !config->root.is_object()) return true;
    const auto cam = config->root.find("camera");
    if (cam == config->root.end() || !cam->is_object()) return true;
    return cam->contains("rotation");
}

// The configuration's camera as the view takes it (see the constructor).
CameraPoseValue configPose(const CameraPose& pose) {
    CameraPoseValue value = KivraView::fromSettingsPose(pose);
    if (!configCameraHasRotation()) value.rotation = KivraView::builtInPose().rotation;
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Poses
// ---------------------------------------------------------------------------

CameraPoseValue KivraView::builtInPose() {
    // Straight down onto the board, rows growing up the screen.
    CameraPoseValue pose;
    // Normalised this is about (-0.707, 0.707, 0, 0), a quarter turn about the x axis.
    pose.rotation = Quaternion{-1.0, 1.0, 0.0, 0.0}.normalized();
    pose.pan = {0.0f, 0.0f};
    pose.distance = 3.5f;
    return pose;
}

// The four numbers are taken in the order w, x, y, z that toSettingsPose writes; change both
// together or saved views come back turned. Stored values need not have unit length, hence the
// normalising.
CameraPoseValue KivraView::fromSettingsPose(const CameraPose& p) {
    CameraPoseValue pose;
    pose.rotation = Quaternion{p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]}.normalized();
    pose.pan = {p.panX, p.panY};
    pose.distance = p.distance;
    return pose;
}

CameraPose KivraView::toSettingsPose() const {
    CameraPose p;
    const Quaternion& q = camera.rotation;
    p.rotation = {static_cast<float>(q.w), static_cast<float>(q.x), static_cast<float>(q.y),
                  static_cast<float>(q.z)};
    p.panX = pan[0];
    p.panY = pan[1];
    p.distance = distance;
    return p;
}

// During an animation this is the pose in between, not the animation's goal.
CameraPoseValue KivraView::currentPose() const {
    return {camera.rotation, pan, distance};
}

// Starts from the pose shown now, so a call during a running animation redirects it without a
// jump. Nothing moves here: render passes its time to advanceCameraAnimation, and startTime has to
// come from the same now() clock.
void KivraView::animateTo(const CameraPoseValue& target) {
    cameraAnimation.fromRotation = camera.rotation;
    cameraAnimation.fromPan = pan;
    cameraAnimation.fromDistance = distance;
    cameraAnimation.toRotation = target.rotation;
    cameraAnimation.toPan = target.pan;
    cameraAnimation.toDistance = target.distance;
    cameraAnimation.startTime = now();
    cameraAnimation.duration = 0.6f;
    cameraAnimation.running = true;
    requestRepaint(RepaintFlags::Redraw);
}

void KivraView::advanceCameraAnimation(float t) {
    if (!cameraAnimation.running) return;
    bool finished = false;
    const CameraPoseValue pose = cameraAnimation.at(t, finished);
    camera.rotation = pose.rotation;
    pan = pose.pan;
    distance = pose.distance;
    if (finished) {
        // The drags compute from panStart and distanceStart, not from the live values. Without
        // this the next pan or zoom drag would jump back to where the camera stood before the
        // animation.
        panStart = pan;
        distanceStart = distance;
        cameraAnimation.running = false;
    }
}

// ---------------------------------------------------------------------------
// Picking
// ---------------------------------------------------------------------------

CameraUniforms KivraView::cameraUniforms() const {
    CameraUniforms u;
    const glm::dmat4 m = camera.matrix();
    // Written column by column, the layout OpenGL expects: column 3, row 1 goes to index 4 * 3 + 1
    // = 13.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) u.modelView[static_cast<size_t>(4 * c + r)] = static_cast<float>(m[c][r]);
    }
    u.pan = pan;
    u.distance = distance;
    u.resolution = resolution;
    return u;
}

// Window coordinates become coordinates of the drawn area by taking off its left and top edge,
// which render stores on every frame.
std::optional<glm::dvec2> KivraView::pick(float x, float y) const {
    return CameraProjection(cameraUniforms())
        .pickPlane(x - static_cast<float>(areaLeft), y - static_cast<float>(areaTop));
}

Vertex KivraView::windowToBoardPoint(float x, float y) const {
    const auto hit = pick(x, y);
    if (!hit) return Vertex::none();
    double n = 0.0;
    double colSpacing = 0.0;
    double rowSpacing = 0.0;
    {
        auto guard = model->lock();
        n = model->metrics().boardLines;
        colSpacing = model->metrics().spacing;
        rowSpacing = model->metrics().rowSpacing;
    }
    // Adding n / 2 rather than (n - 1) / 2 puts each point in the middle of a cell, so that floor
    // finds the nearest one. With 19 lines a hit at x = 0 gives 9.5 and thus column 9, the middle
    // of 0 to 18.
    const double fx = hit->x / colSpacing + n / 2.0;
    const double fy = hit->y / rowSpacing + n / 2.0;
    // The comparisons are negated so that NaN is refused as well as infinity, both of which a zero
    // spacing can produce.
    if (!(std::abs(fx) < kFarAway) || !(std::abs(fy) < kFarAway)) return Vertex::none();
    return Vertex{static_cast<int32_t>(std::floor(fx)), static_cast<int32_t>(std::floor(fy)),
                  static_cast<float>(fx), static_cast<float>(fy)};
}

std::optional<glm::dvec2> KivraView::boardPointToWindow(float col, float row) const {
    double n = 0.0;
    double colSpacing = 0.0;
    double rowSpacing = 0.0;
    {
        auto guard = model->lock();
        n = model->metrics().boardLines;
        colSpacing = model->metrics().spacing;
        rowSpacing = model->metrics().rowSpacing;
    }
    // Here a whole number is the point itself: with 19 lines column 9 lies at world 0. The
    // fractional values from windowToBoardPoint are half a unit larger, 9.5 for the same place.
    const double centre = (n - 1.0) / 2.0;
    const glm::dvec3 world((col - centre) * colSpacing, 0.0, (row - centre) * rowSpacing);
    const auto inArea = CameraProjection(cameraUniforms()).project(world);
    if (!inArea) return std::nullopt;
    return *inArea + glm::dvec2(areaLeft, areaTop);
}

void KivraView::hover(float x, float y) {
    // Set before anything else, because heldStoneIsLegal below reads the pointer's vertex back
    // from the model.
    model->setPointerVertex(windowToBoardPoint(x, y));
    bool holds = false;
    {
        auto guard = model->lock();
        holds = model->state().holdsStone;
    }
    // A stone in hand is part of the board copy, so moving it means rebuilding the stones.
    // Otherwise a plain redraw is enough, and only if the view draws the pointer itself.
    if (holds) {
        markRepaint(RepaintFlags::StonesAndOverlays);
    } else if (drawsOwnPointer() && !heldStoneIsLegal()) {
        markRepaint(RepaintFlags::Redraw);
    }
    updatePointer();
}

bool KivraView::heldStoneIsLegal() const {
    auto guard = model->lock();
    // The board test comes first, as the pointer's vertex may be none or off the board and isLegal
    // should see real points only.
    if (!model->state().holdsStone || !model->board().isOnBoard(model->pointerVertex())) return false;
    return model->board().isLegal(model->pointerVertex(), displayState.turn);
}

// ---------------------------------------------------------------------------
// Drags and the wheel
// ---------------------------------------------------------------------------

void KivraView::beginPan(float x, float y) {
    // A repeated begin must not move the start point of a drag under way: drag measures the whole
    // distance from it, and the picture would jump. The three drags share this one start point.
    if (panning) return;
    dragStartX = x;
    dragStartY = y;
    panning = true;
}

void KivraView::beginZoom(float x, float y) {
    if (zooming) return;
    dragStartX = x;
    dragStartY = y;
    zooming = true;
}

void KivraView::beginRotate(float x, float y) {
    if (rotating) return;
    dragStartX = x;
    dragStartY = y;
    rotating = true;
    // The rotation keeps its own start inside camera: begin here, drag for each move, commit in
    // endRotate. All of it is in coordinates of the drawn area.
    camera.begin(x - static_cast<float>(areaLeft), y - static_cast<float>(areaTop), viewWidth, viewHeight);
}

// If several drags are on at once, rotating goes before zooming and zooming before panning. Each
// move is worked out from the start of the drag, so rounding does not add up and returning to the
// start restores the view.
void KivraView::drag(float x, float y) {
    pointerX = x;
    pointerY = y;
    if (rotating) {
        camera.drag(x - static_cast<float>(areaLeft), y - static_cast<float>(areaTop), viewWidth, viewHeight);
        requestRepaint(RepaintFlags::Redraw);
    } else if (zooming) {
        // Before the first frame there is no window height to scale by.
        if (pixelHeight <= 0) return;
        // Exponential, so equal movements scale by equal factors at any distance. In an area 600
        // pixels high, 100 pixels up multiplies the distance by e, about 2.72, and 100 down
        // divides it by the same.
        const float d = distanceStart * std::exp((y - dragStartY) * -6.0f / static_cast<float>(pixelHeight));
        // A very long drag can overflow to infinity or underflow to zero; the last good distance
        // then stays.
        if (std::isfinite(d) && d > 0.0f) distance = d;
        requestRepaint(RepaintFlags::Redraw);
    } else if (panning) {
        if (pixelHeight <= 0) return;
        // The projection scales by 3 / depth and the picture runs from -1 to 1 in height, so at
        // the target's depth it shows 2 * distance / 3 world units. At distance 3 and 600 pixels,
        // a drag of 100 pixels is a third of a unit.
        const float k = 2.0f * distance / 3.0f;
        const float a = -(x - dragStartX) * k / static_cast<float>(pixelHeight);
        const float b = (y - dragStartY) * k / static_cast<float>(pixelHeight);
        const glm::dmat4 m = camera.matrix();
        // The pan is a point on the board plane, so only the x and z parts of the right and up
        // directions are used below.
        const glm::dvec3 rc = glm::normalize(column(m, 0));
        const glm::dvec3 uc = glm::normalize(column(m, 1));
        pan[0] = panStart[0] + static_cast<float>(rc.x * a + uc.x * b);
        pan[1] = panStart[1] + static_cast<float>(rc.z * a + uc.z * b);
        requestRepaint(RepaintFlags::Redraw);
    }
}

// The end of a drag draws the camera's rest at full size.
void KivraView::endPan() {
    // Makes the result the start of the next pan; without it that pan would begin from the old
    // place.
    panStart = pan;
    panning = false;
    requestRepaint(RepaintFlags::Redraw);
}

void KivraView::endZoom() {
    distanceStart = distance;
    zooming = false;
    requestRepaint(RepaintFlags::Redraw);
}

void KivraView::endRotate() {
    camera.commit();
    panStart = pan;
    distanceStart = distance;
    rotating = false;
    requestRepaint(RepaintFlags::Redraw);
}

void KivraView::zoomBy(float delta) {
    // A factor of zero or less would put the camera on or behind its
    // target: come as close as the camera may instead.
    const float d = distance * (1.0f + 0.2f * delta);
    distance = std::isfinite(d) && d > 0.0f ? d : std::min(distance, kMinDistance);
    distanceStart = distance;
    requestRepaint(RepaintFlags::Redraw);
}

// ---------------------------------------------------------------------------
// Presets
// ---------------------------------------------------------------------------

void KivraView::resetCamera() {
    UserSettings& settings = UserSettings::instance();
    // The user's saved camera wins over the configuration's. With neither, the target stays the
    // current pose and only the shader values may change.
    CameraPoseValue target = currentPose();
    if (settings.hasCamera()) {
        target = fromSettingsPose(settings.camera());
    } else if (settings.hasConfigCamera()) {
        target = configPose(settings.configCamera());
    }
    if (settings.hasShaderSettings()) {
        shader->setEof(settings.eof());
        shader->setDof(settings.dof());
        shader->setGamma(settings.gamma());
        shader->setContrast(settings.contrast());
    }
    requestRepaint(RepaintFlags::Metrics);
    animateTo(target);
}

void KivraView::saveCamera() {
    // Each setter takes the settings lock on its own: none may run while
    // this thread holds it.
    UserSettings& settings = UserSettings::instance();
    settings.setCamera(toSettingsPose());
    settings.setEof(shader->eof());
    settings.setDof(shader->dof());
    settings.setGamma(shader->gamma());
    settings.setContrast(shader->contrast());
    // Last, so that what is written includes all the values set above.
    settings.save();
}

void KivraView::storeCurrentCamera() {
    UserSettings::instance().setCameraCurrent(toSettingsPose());
}

void KivraView::deleteCamera() {
    shader->setGamma(1.0f);
    shader->setContrast(0.0f);
    shader->setEof(0.0725f);
    shader->setDof(0.0925f);
    UserSettings::instance().clearCamera();
    requestRepaint(RepaintFlags::Metrics);
    // Goes to the built-in pose even if the configuration has a camera, unlike resetCamera, which
    // would prefer that one.
    animateTo(builtInPose());
}

// ---------------------------------------------------------------------------
// Framing the stones
// ---------------------------------------------------------------------------

void KivraView::zoomToStones() {
    // Keeps the rotation and looks for the pan and distance at which all stones just fill the
    // picture: a first guess from their extent, then up to eight rounds of projecting, centring
    // and rescaling. The positions come from the view's board copy, only the measures from the
    // model.
    double colSpacing = 0.0;
    double rowSpacing = 0.0;
    double restRadius = 0.0;
    double thickness = 0.0;
    {
        auto guard = model->lock();
        colSpacing = model->metrics().spacing;
        rowSpacing = model->metrics().rowSpacing;
        restRadius = model->metrics().restRadius;
        thickness = model->metrics().stoneHeight;
    }
    std::vector<glm::dvec3> stones;
    for (int x = 0; x < board.size(); ++x) {
        for (int y = 0; y < board.size(); ++y) {
            if (board.colorAt(x, y) == Color::Empty) continue;
            const StoneRender& r = board.renderAt(x, y);
            stones.emplace_back(r.x * colSpacing, 0.0, r.y * rowSpacing);
        }
    }
    if (stones.empty()) return;

    const glm::dmat4 m = camera.matrix();
    const glm::dvec3 f = glm::normalize(column(m, 2));
    const glm::dvec3 uc = glm::normalize(column(m, 1));
    // Right and up are rebuilt by cross products so that the three axes are at right angles to one
    // another, which the dot products below rely on.
    const glm::dvec3 r = glm::normalize(glm::cross(uc, f));
    const glm::dvec3 v = glm::normalize(glm::cross(f, r));
    // Looking along the board there is no target on the plane to frame.
    if (!(std::abs(f.y) > 1e-9)) return;
    const double aspect = resolution[1] > 0.0f ? static_cast<double>(resolution[0]) / resolution[1] : 1.0;
    const double margin = std::max(rowSpacing, colSpacing) + restRadius;

    double upLo = 1e300, upHi = -1e300, rightLo = 1e300, rightHi = -1e300;
    for (const auto& p : stones) {
        upLo = std::min(upLo, glm::dot(p, v));
        upHi = std::max(upHi, glm::dot(p, v));
        rightLo = std::min(rightLo, glm::dot(p, r));
        rightHi = std::max(rightHi, glm::dot(p, r));
    }
    const double midUp = (upLo + upHi) / 2.0;
    const double midRight = (rightLo + rightHi) / 2.0;
    // The middle of the extents is a point in the camera's axes and usually off the board plane.
    // Moving it along the viewing direction by t0 brings its y to 0 without shifting it on the
    // screen axes.
    const double t0 = -(v.y * midUp + r.y * midRight) / f.y;
    glm::dvec2 target(f.x * t0 + r.x * midRight + v.x * midUp, f.z * t0 + v.z * midUp + r.z * midRight);

    // At distance L an offset h appears at 3 * h / L, so L = 3 * h brings it to the edge at 1. The
    // width is divided by the aspect, since the sides lie at plus and minus aspect.
    double length = std::max(
        0.5, 3.0 * std::max((upHi - upLo) / 2.0 + margin, ((rightHi - rightLo) / 2.0 + margin) / aspect));
    const double lift = static_cast<double>(shader->height()) * 0.5 * thickness;
    double newLength = length;
    for (int i = 0; i < 8; ++i) {
        double vMin = 1e9, vMax = -1e9, uMin = 1e9, uMax = -1e9;
        const glm::dvec3 t3(target.x, 0.0, target.y);
        for (const auto& p : stones) {
            const glm::dvec3 base = p - t3;
            const glm::dvec3 top = base + glm::dvec3(0.0, lift, 0.0);
            // The floor keeps a point at or behind the eye from dividing by zero or changing
            // sides.
            const double dTop = std::max(glm::dot(top, f) + length, 0.01);
            const double dBase = std::max(glm::dot(base, f) + length, 0.01);
            const double rr = 3.0 * margin / dTop;
            const double upTop = 3.0 * glm::dot(top, v) / dTop;
            const double upBase = 3.0 * glm::dot(base, v) / dBase;
            const double rightTop = 3.0 * glm::dot(top, r) / dTop;
            const double rightBase = 3.0 * glm::dot(base, r) / dBase;
            vMin = std::min({vMin, upBase, upTop - rr});
            vMax = std::max({vMax, upBase, upTop + rr});
            uMin = std::min({uMin, rightBase, rightTop - rr});
            uMax = std::max({uMax, rightBase, rightTop + rr});
        }
        const double midU = (uMax + uMin) / 2.0;
        const double midV = (vMax + vMin) / 2.0;
        // 1 means an exact fit. With length 4 and half 1.25 the stones stick out by a quarter, and
        // the next length is 5.
        const double half = std::max((vMax - vMin) / 2.0, (uMax - uMin) / 2.0 / aspect);
        newLength = std::max(half > 0.01 ? length * half : length, 0.01);
        spdlog::debug(
            "zoomToStones[{}]: pan=({:.3f},{:.3f}) dist={:.3f} qu=[{:.3f},{:.3f}]/{:.3f} "
            "qv=[{:.3f},{:.3f}]/1.0 "
            "mid=({:.4f},{:.4f})",
            i, target.x, target.y, newLength, uMin, uMax, aspect, vMin, vMax, midU, midV);
        if (std::abs(midU) < 1e-4 && std::abs(midV) < 1e-4 && std::abs(half - 1.0) < 1e-4) break;
        const double a = midU * length / 3.0;
        const double b = midV * length / 3.0;
        // As with t0: the shift in screen axes is slid along the view so that the target stays on
        // the board plane.
        const double t1 = -(a * r.y + b * v.y) / f.y;
        const double dx = f.x * t1 + r.x * a + v.x * b;
        const double dz = f.z * t1 + r.z * a + v.z * b;
        // Large moves are halved, since the perspective changes with the target and a full step
        // could overshoot.
        const double step = std::sqrt(dx * dx + dz * dz) > 1.0 ? 0.5 : 1.0;
        target += glm::dvec2(dx, dz) * step;
        if (i == 7) break;
        length = newLength;
    }
    CameraPoseValue goal;
    goal.rotation = camera.rotation;
    goal.pan = {static_cast<float>(target.x), static_cast<float>(target.y)};
    goal.distance = static_cast<float>(std::clamp(newLength, 0.01, 10.0));
    animateTo(goal);
}

}  // namespace kivra
