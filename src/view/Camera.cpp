/*
 * Turns pointer drags into a camera rotation, eases between poses, and converts between window
 * pixels and board points. During a drag the pending turn lives in `dragStart` and `dragCurrent`;
 * `matrix` shows it on top of `rotation`, and `commit` folds it in. The projection rebuilds its
 * axes and eye from the uniforms alone, and on the board plane `project` undoes `pickPlane`.
 */
#include "view/Camera.h"

#include <cmath>

namespace kivra {

// ---------------------------------------------------------------------------
// 1. Quaternion
// ---------------------------------------------------------------------------

double Quaternion::operator[](int i) const {
    switch (i) {
        case 0:
            return w;
        case 1:
            return x;
        case 2:
            return y;
        case 3:
            return z;
        default:
            return 0.0;
    }
}

Quaternion Quaternion::normalized() const {
    const double n = std::sqrt(norm2());
    // Written as a negation so that a NaN norm is also returned unchanged instead of being divided
    // by.
    if (!(n > 0.0)) return *this;
    return {w / n, x / n, y / n, z / n};
}

// The order matters: as rotations, a * b applies b first and then a, which `commit` and `matrix`
// rely on.
Quaternion operator*(const Quaternion& a, const Quaternion& b) {
    const glm::dvec3 av = a.vec();
    const glm::dvec3 bv = b.vec();
    const glm::dvec3 v = a.w * bv + b.w * av + glm::cross(av, bv);
    return {a.w * b.w - glm::dot(av, bv), v.x, v.y, v.z};
}

Quaternion Quaternion::blend(const Quaternion& a, const Quaternion& b, double t) {
    const double la = std::sqrt(a.norm2());
    const double lb = std::sqrt(b.norm2());
    const Quaternion na = a.normalized();
    Quaternion nb = b.normalized();
    // q and -q are the same rotation, so a negative dot product means the blend would take the
    // long way round; negating one end avoids that.
    if (na.w * nb.w + na.x * nb.x + na.y * nb.y + na.z * nb.z < 0.0) nb = {-nb.w, -nb.x, -nb.y, -nb.z};
    const double u = 1.0 - t;
    const Quaternion r =
        Quaternion{na.w * u + nb.w * t, na.x * u + nb.x * t, na.y * u + nb.y * t, na.z * u + nb.z * t}
            .normalized();
    // Direction and length are blended apart. From a zero quaternion to a unit one at t = 0.5, the
    // direction is already the target's and the length is 0.5.
    const double len = u * la + t * lb;
    return {r.w * len, r.x * len, r.y * len, r.z * len};
}

glm::dmat4 rotationMatrix(const Quaternion& q) {
    const float w = static_cast<float>(q.w);
    const float x = static_cast<float>(q.x);
    const float y = static_cast<float>(q.y);
    const float z = static_cast<float>(q.z);
    // glm takes the values column by column, so each group of four is a column, not a row. The
    // formula expects a unit quaternion.
    const glm::mat4 m(
        1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y + 2.0f * w * z, 2.0f * x * z - 2.0f * w * y,
        0.0f,  //
        2.0f * x * y - 2.0f * w * z, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z + 2.0f * w * x,
        0.0f,  //
        2.0f * x * z + 2.0f * w * y, 2.0f * y * z - 2.0f * w * x, 1.0f - 2.0f * x * x - 2.0f * y * y,
        0.0f,  //
        0.0f, 0.0f, 0.0f, 1.0f);
    return glm::dmat4(m);
}

// ---------------------------------------------------------------------------
// 2. ArcballCamera
// ---------------------------------------------------------------------------

Quaternion ArcballCamera::spherePoint(double x, double y, double width, double height) {
    // A window without a size yet (before the first frame) is taken as one
    // pixel, so that a drag can never put NaN into the rotation.
    width = width > 0.0 ? width : 1.0;
    height = height > 0.0 ? height : 1.0;
    // Both axes run from -1 to 1 across the window, with x mirrored: the left edge gives +1 and
    // the top edge gives -1.
    const double vx = 1.0 - 2.0 * x / width;
    const double vy = 2.0 * y / height - 1.0;
    const double d2 = vx * vx + vy * vy;
    // Outside the unit circle the point is pulled back to the rim. The corner (0, 0) gives (1,
    // -1), which becomes about (0.707, -0.707) with no depth.
    if (d2 > 1.0) return Quaternion{0.0, vx, vy, 0.0}.normalized();
    return {0.0, vx, vy, std::sqrt(1.0 - d2)};
}

// Both drag quaternions are overwritten here, so a turn that was not committed is dropped.
void ArcballCamera::begin(double x, double y, double width, double height) {
    if (constrained) {
        const float slope = static_cast<float>((y - height / 2.0) / (x - width / 2.0));
        const double limit = std::tan(0.785375);
        // The limit is just under 45 degrees. In a 1000 x 800 window a start at (900, 500) has
        // slope 0.25 and spins; one at (600, 700) has slope 3 and tilts.
        if (-limit < slope && slope < limit) {
            mode = ArcballMode::spin;
            dragStart = dragCurrent = Quaternion::identity();
            spinStartX = x;
            return;
        }
        // Above or below the centre -- and exactly at it, where the slope
        // has no value -- the drag tilts.
        mode = ArcballMode::tilt;
        // Start and current point both sit on the centre column, so the turn between them has no
        // sideways part.
        x = width / 2.0;
    } else {
        mode = ArcballMode::free;
    }
    dragStart = dragCurrent = spherePoint(x, y, width, height);
}

void ArcballCamera::drag(double x, double y, double width, double height) {
    switch (mode) {
        case ArcballMode::tilt:
            dragCurrent = spherePoint(width / 2.0, y, width, height);
            break;
        case ArcballMode::spin: {
            // Half the turn angle, as a quaternion needs. The full window width is 3 radians: 200
            // pixels of 1000 turn 0.6, so h is 0.3.
            const double h = width > 0.0 ? ((x - spinStartX) * 3.0 / width) * 0.5 : 0.0;
            const Quaternion q{std::cos(h), 0.0, std::sin(h), 0.0};
            // Wrapped in `rotation` so that, once `matrix` multiplies and conjugates, what remains
            // is q applied after the committed camera matrix: a turn about the world's vertical
            // axis, however the board is tilted.
            dragCurrent = (rotation * q * rotation.conjugate()).conjugate();
            break;
        }
        case ArcballMode::free:
            dragCurrent = spherePoint(x, y, width, height);
            break;
    }
}

void ArcballCamera::commit() {
    // Same product as in `matrix`, so the view does not jump; resetting both points makes a second
    // commit change nothing.
    rotation = dragCurrent * dragStart.conjugate() * rotation;
    dragStart = dragCurrent = Quaternion::identity();
}

glm::dmat4 ArcballCamera::matrix() const {
    return rotationMatrix((dragCurrent * dragStart.conjugate() * rotation).conjugate());
}

// ---------------------------------------------------------------------------
// 3. CameraAnimation
// ---------------------------------------------------------------------------

CameraPoseValue CameraAnimation::at(float now, bool& finished) const {
    // A duration of zero or less counts as already finished, which also avoids the division.
    const float s = duration > 0.0f ? (now - startTime) / duration : 1.0f;
    CameraPoseValue pose;
    finished = !(s < 1.0f);
    if (finished) {
        pose.rotation = toRotation;
        pose.pan = toPan;
        pose.distance = toDistance;
        return pose;
    }
    // Smoothstep: 0.15 s into a 0.6 s move s is 0.25 and e about 0.156, so a distance going from 3
    // to 5 stands near 3.31.
    const float e = s * s * (3.0f - 2.0f * s);
    pose.rotation = Quaternion::blend(fromRotation, toRotation, e);
    for (int i = 0; i < 2; ++i) pose.pan[i] = toPan[i] * e + fromPan[i] * (1.0f - e);
    pose.distance = fromDistance * (1.0f - e) + toDistance * e;
    return pose;
}

// ---------------------------------------------------------------------------
// 4. CameraProjection
// ---------------------------------------------------------------------------

CameraProjection::CameraProjection(const CameraUniforms& u) {
    const auto column = [&](int c) {
        return glm::dvec3(u.modelView[4 * c], u.modelView[4 * c + 1], u.modelView[4 * c + 2]);
    };
    forward = glm::normalize(column(2));
    right = glm::normalize(glm::cross(glm::normalize(column(1)), forward));
    // Recomputed from the other two axes, so the three stay perpendicular even if the matrix's
    // second column is slightly off.
    up = glm::cross(forward, right);
    width = u.resolution[0];
    height = u.resolution[1];
    aspect = height > 0.0 ? width / height : 1.0;
    const double d = u.distance;
    eye_ = glm::dvec3(u.pan[0], 0.0, u.pan[1]) - forward * d;
}

// Divides by the window size without a check; `pickPlane` tests it first.
glm::dvec3 CameraProjection::direction(double x, double y) const {
    const double ndcY = 1.0 - 2.0 * y / height;
    const double ndcX = 2.0 * x / width - 1.0;
    return kFocalLength * forward + ndcY * up + ndcX * aspect * right;
}

std::optional<glm::dvec2> CameraProjection::pickPlane(double x, double y) const {
    if (!(width > 0.0) || !(height > 0.0)) return std::nullopt;
    const glm::dvec3 d = direction(x, y);
    // Solves eye.y + s * d.y = 0: an eye at height 4 and d.y = -2 give s = 2.
    const double s = -eye_.y / d.y;
    // Parallel to the board (d.y = 0) or pointing away from it (s <= 0): the
    // pointer is over no point of the plane.
    if (!(s > 0.0) || !std::isfinite(s)) return std::nullopt;
    const glm::dvec2 hit(eye_.x + s * d.x, eye_.z + s * d.z);
    if (!std::isfinite(hit.x) || !std::isfinite(hit.y)) return std::nullopt;
    return hit;
}

std::optional<glm::dvec2> CameraProjection::project(const glm::dvec3& world) const {
    const glm::dvec3 p = world - eye_;
    const double depth = glm::dot(p, forward);
    if (!(depth > 0.0) || !(width > 0.0) || !(height > 0.0)) return std::nullopt;
    // Scale of the view at this depth relative to the focal plane; dividing by it undoes
    // `direction`. Points beyond the window's edges still get coordinates, outside its pixel
    // range.
    const double k = depth / kFocalLength;
    const double ndcY = glm::dot(p, up) / k;
    const double ndcX = glm::dot(p, right) / (k * aspect);
    return glm::dvec2((ndcX + 1.0) * width / 2.0, (1.0 - ndcY) * height / 2.0);
}

}  // namespace kivra
