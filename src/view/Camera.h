// The board camera without OpenGL: quaternions, the constrained arcball, the
// eased move between poses, and the projection that both the scene program
// and picking use.
//
// The board lies in the plane y = 0, centred on the origin, columns along x
// and rows along z. The camera orbits a target (pan x, 0, pan z) at a
// distance; its rotation matrix holds the right axis in the first column, the
// up axis in the second and the viewing direction F in the third.
//
// One projection for drawing and clicking. The scene program receives exactly
// the values of CameraUniforms ("glModelViewMatrix", "cameraPan",
// "cameraDistance", "iResolution") and builds each pixel's ray from them the
// way CameraProjection does:
//
//   F = normalize(M[2].xyz);  R = normalize(cross(normalize(M[1].xyz), F));
//   V = cross(F, R);          E = vec3(pan.x, 0, pan.y) - F * distance;
//   ndc = 2 * gl_FragCoord.xy / iResolution - 1;   (window y grows downwards,
//                                                   so ndc.y = 1 - 2 y / height)
//   D = 3 F + ndc.y V + ndc.x (width / height) R   (a pinhole of focal length 3)
//
// A click is turned into a board point with the same values and the same
// formula, so what is drawn under the pointer is what a click picks.
//
//   1. Quaternion
//   2. ArcballCamera
//   3. CameraAnimation
//   4. CameraUniforms and CameraProjection
#pragma once

#include <glm/glm.hpp>

#include <array>
#include <optional>

namespace kivra {

// ---------------------------------------------------------------------------
// 1. Quaternion
// ---------------------------------------------------------------------------

// w + xi + yj + zk, scalar first.
struct Quaternion {
    double w = 1.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    static constexpr Quaternion identity() { return {}; }

    glm::dvec3 vec() const { return {x, y, z}; }
    // Component by index: 0 is w, 1..3 are x, y, z; 0 for any other index.
    double operator[](int i) const;
    double norm2() const { return w * w + x * x + y * y + z * z; }
    Quaternion conjugate() const { return {w, -x, -y, -z}; }
    // Divided by its norm; the zero quaternion stays zero.
    Quaternion normalized() const;

    // Hamilton product.
    friend Quaternion operator*(const Quaternion& a, const Quaternion& b);
    friend bool operator==(const Quaternion&, const Quaternion&) = default;

    // Normalised linear blend from `a` (t = 0) to `b` (t = 1) along the
    // shorter way, with the length blended too.
    static Quaternion blend(const Quaternion& a, const Quaternion& b, double t);
};

// The rotation matrix of q (column-major; computed in float precision so that
// every user of the matrix sees the same values the scene program gets).
glm::dmat4 rotationMatrix(const Quaternion& q);

// ---------------------------------------------------------------------------
// 2. ArcballCamera
// ---------------------------------------------------------------------------

// free: the whole arcball; spin: about the world's vertical axis; tilt: about
// the horizontal screen axis.
enum class ArcballMode : int { free = 0, spin = 1, tilt = 2 };

class ArcballCamera {
public:
    explicit ArcballCamera(const Quaternion& start = Quaternion::identity()) : rotation(start) {}

    // A rotation drag starts at window point (x, y) of a window of that size.
    // Constrained, a start beside the centre (within 45 degrees of the
    // horizontal) spins and one above or below tilts; free otherwise.
    void begin(double x, double y, double width, double height);
    // The pointer moved to (x, y) during the drag.
    void drag(double x, double y, double width, double height);
    // Makes the drag's turn part of `rotation`.
    void commit();
    // The camera matrix: the committed rotation with the drag in progress.
    glm::dmat4 matrix() const;
    void setConstrained(bool on) { constrained = on; }

    Quaternion dragStart;
    Quaternion dragCurrent;
    double spinStartX = 0.0;
    Quaternion rotation;
    bool constrained = true;
    ArcballMode mode = ArcballMode::tilt;

private:
    static Quaternion spherePoint(double x, double y, double width, double height);
};

// ---------------------------------------------------------------------------
// 3. CameraAnimation
// ---------------------------------------------------------------------------

struct CameraPoseValue {
    Quaternion rotation;
    std::array<float, 2> pan{0.0f, 0.0f};
    float distance = 3.5f;
};

// An eased move from one pose to another over `duration` seconds.
struct CameraAnimation {
    Quaternion fromRotation{0, 0, 0, 0};
    Quaternion toRotation{0, 0, 0, 0};
    std::array<float, 2> fromPan{0.0f, 0.0f};
    std::array<float, 2> toPan{0.0f, 0.0f};
    float fromDistance = 0.0f;
    float toDistance = 0.0f;
    float startTime = 0.0f;
    float duration = 0.6f;
    bool running = false;

    // The pose at time `now` (smoothstep easing); `finished` is set once the
    // duration has passed, and the pose is then exactly the target.
    CameraPoseValue at(float now, bool& finished) const;
};

// ---------------------------------------------------------------------------
// 4. CameraUniforms and CameraProjection
// ---------------------------------------------------------------------------

// The camera exactly as the scene program receives it.
struct CameraUniforms {
    std::array<float, 16> modelView{};  // column-major, not transposed
    std::array<float, 2> pan{0.0f, 0.0f};
    float distance = 3.5f;
    std::array<float, 2> resolution{1024.0f, 768.0f};
};

// The pinhole the scene program draws with, built from CameraUniforms.
class CameraProjection {
public:
    static constexpr double kFocalLength = 3.0;

    explicit CameraProjection(const CameraUniforms& u);

    // The ray through window point (x, y) (pixels from the top-left corner):
    // direction not normalised.
    glm::dvec3 direction(double x, double y) const;
    const glm::dvec3& eye() const { return eye_; }

    // Where the ray through (x, y) meets the board plane, as (X, Z); nothing
    // when the ray runs parallel to the plane or away from it, or the window
    // has no size.
    std::optional<glm::dvec2> pickPlane(double x, double y) const;
    // The window point at which `world` is drawn; nothing when it lies
    // behind the eye.
    std::optional<glm::dvec2> project(const glm::dvec3& world) const;

    glm::dvec3 forward;  // F
    glm::dvec3 right;    // R
    glm::dvec3 up;       // V
    double aspect = 1.0;
    double width = 0.0;
    double height = 0.0;

private:
    glm::dvec3 eye_;
};

}  // namespace kivra
