// Camera maths: quaternions, the constrained arcball, the eased move between
// poses, and the projection that drawing and picking share.
#include <gtest/gtest.h>

#include <cmath>

#include "view/Camera.h"

namespace kivra::test {
namespace {

constexpr double kEps = 1e-6;

// Compares component by component, so q and -q count as different here although they stand for the
// same rotation.
void expectNear(const Quaternion& a, const Quaternion& b, double eps = kEps) {
    EXPECT_NEAR(a.w, b.w, eps);
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

void expectNear(const glm::dvec3& a, const glm::dvec3& b, double eps = 1e-6) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A rotation of `angle` radians about unit axis (x, y, z).
Quaternion axisAngle(double angle, double x, double y, double z) {
    // A quaternion carries half the angle: a turn of 1.0 about y is w = cos 0.5 and y = sin 0.5.
    // The axis has to be of unit length for the result to be so too.
    const double s = std::sin(angle / 2);
    return {std::cos(angle / 2), x * s, y * s, z * s};
}

// The matrix applied to a vector.
glm::dvec3 apply(const glm::dmat4& m, const glm::dvec3& v) {
    // The fourth component is 0, so a translation in the matrix would not move the vector.
    return glm::dvec3(m * glm::dvec4(v, 0.0));
}

TEST(Quaternion, ProductConjugateNormAndIndex) {
    const Quaternion i{0, 1, 0, 0}, j{0, 0, 1, 0}, k{0, 0, 0, 1};
    struct Case {
        Quaternion a, b, product;
    };
    // The order of the factors matters: i * j is k, but j * i is -k. A real factor of 2 only
    // scales the other quaternion.
    for (const Case& c : {Case{i, j, k}, Case{j, k, i}, Case{k, i, j}, Case{j, i, {0, 0, 0, -1}},
                          Case{i, i, {-1, 0, 0, 0}}, Case{{2, 0, 0, 0}, {1, 2, 3, 4}, {2, 4, 6, 8}}}) {
        expectNear(c.a * c.b, c.product);
    }
    const Quaternion q{1, 2, 3, 4};
    EXPECT_EQ(q.conjugate(), (Quaternion{1, -2, -3, -4}));
    // The squared length, 1 + 4 + 9 + 16, with no square root taken.
    EXPECT_EQ(q.norm2(), 30.0);
    expectNear(q * q.conjugate(), Quaternion{30, 0, 0, 0});
    EXPECT_NEAR(q.normalized().norm2(), 1.0, kEps);
    EXPECT_EQ(q[0], 1.0);
    EXPECT_EQ(q[3], 4.0);
    // An index past the last component reads as 0.
    EXPECT_EQ(q[4], 0.0);
    // A zero quaternion has no direction, so it comes back unchanged and not as a division by
    // zero.
    EXPECT_EQ((Quaternion{0, 0, 0, 0}.normalized()), (Quaternion{0, 0, 0, 0}));
}

TEST(Quaternion, RotationMatrixTurnsVectorsAsTheQuaternionDoes) {
    struct Case {
        Quaternion q;
        glm::dvec3 in, out;
    };
    // A quarter turn. The cases fix the right-handed sense: about z it takes x to y, about x it
    // takes y to z, about y it takes z to x.
    const double h = M_PI / 2;
    for (const Case& c : {Case{Quaternion::identity(), {1, 2, 3}, {1, 2, 3}},
                          Case{axisAngle(h, 0, 0, 1), {1, 0, 0}, {0, 1, 0}},
                          Case{axisAngle(h, 1, 0, 0), {0, 1, 0}, {0, 0, 1}},
                          Case{axisAngle(h, 0, 1, 0), {0, 0, 1}, {1, 0, 0}},
                          Case{axisAngle(M_PI, 0, 1, 0), {1, 0, 0}, {-1, 0, 0}}}) {
        expectNear(apply(rotationMatrix(c.q), c.in), c.out, 1e-6);
    }
    // The built-in pose: the camera looks straight down, its up axis along
    // +z (rows grow up the screen) and its right axis along +x.
    const glm::dmat4 m = rotationMatrix(Quaternion{-1, 1, 0, 0}.normalized().conjugate());
    // glm indexes a matrix by column, so m[2], m[1] and m[0] are the view, up and right axes as
    // whole vectors.
    expectNear(glm::dvec3(m[2]), {0, -1, 0});
    expectNear(glm::dvec3(m[1]), {0, 0, 1});
    expectNear(glm::dvec3(m[0]), {1, 0, 0});
}

TEST(Quaternion, BlendEndsExactlyTakesTheShortWayAndKeepsLength) {
    const Quaternion a = axisAngle(0.2, 0, 1, 0);
    const Quaternion b = axisAngle(1.0, 0, 1, 0);
    expectNear(Quaternion::blend(a, b, 0.0), a);
    expectNear(Quaternion::blend(a, b, 1.0), b);
    const Quaternion mid = Quaternion::blend(a, b, 0.5);
    // Both ends turn about y, so twice atan2(y, w) gives the angle back: halfway between 0.2 and
    // 1.0 is 0.6.
    EXPECT_NEAR(2 * std::atan2(mid.y, mid.w), 0.6, 1e-9) << "a symmetric blend halves the angle";
    // -b is the same rotation; the blend must not go the long way round.
    const Quaternion negB{-b.w, -b.x, -b.y, -b.z};
    expectNear(Quaternion::blend(a, negB, 0.5), mid);
    // Lengths blend linearly.
    const Quaternion twice{2 * b.w, 2 * b.x, 2 * b.y, 2 * b.z};
    // The ends have lengths 1 and 2, so halfway the length is 1.5. The blend does not force its
    // result to unit length.
    EXPECT_NEAR(std::sqrt(Quaternion::blend(a, twice, 0.5).norm2()), 1.5, 1e-9);
}

TEST(Arcball, StartPointChoosesSpinTiltOrFree) {
    // With the constraint on, the start's offset from the centre decides. A start at (420, 50) is
    // 20 across and 250 along the height, so it tilts. With the constraint off, any start is free.
    struct Case {
        bool constrained;
        double x, y;
        ArcballMode mode;
    };
    // A 800 x 600 window; the centre is (400, 300).
    for (const Case& c :
         {Case{true, 700, 300, ArcballMode::spin}, Case{true, 100, 350, ArcballMode::spin},
          Case{true, 700, 500, ArcballMode::spin},  // slope 0.67: within 45 degrees
          Case{true, 420, 50, ArcballMode::tilt}, Case{true, 400, 590, ArcballMode::tilt},
          Case{true, 400, 300, ArcballMode::tilt},  // exactly at the centre
          Case{false, 700, 300, ArcballMode::free}, Case{false, 400, 50, ArcballMode::free}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        ArcballCamera cam;
        cam.setConstrained(c.constrained);
        cam.begin(c.x, c.y, 800, 600);
        EXPECT_EQ(cam.mode, c.mode);
        // At the exact centre the offset has no length, which must not turn into NaN.
        EXPECT_TRUE(std::isfinite(cam.dragStart.norm2()));
    }
}

TEST(Arcball, SpinAcrossTheWindowTurnsTheBoardThreeRadiansAboutTheVertical) {
    ArcballCamera cam(Quaternion{-1, 1, 0, 0}.normalized());
    const glm::dmat4 before = cam.matrix();
    cam.begin(0, 300, 800, 600);
    ASSERT_EQ(cam.mode, ArcballMode::spin);
    cam.drag(800, 300, 800, 600);
    // Taken before the commit and compared with the matrix after it, because folding the drag into
    // the rotation must not make the picture jump.
    const glm::dmat4 during = cam.matrix();
    cam.commit();
    const glm::dmat4 after = cam.matrix();
    for (int c = 0; c < 3; ++c) expectNear(glm::dvec3(during[c]), glm::dvec3(after[c]), 1e-6);
    // The right axis turned about world y by 3 radians; the view axis
    // (straight down) did not move.
    const glm::dvec3 r0(before[0]), r1(after[0]);
    // Rounding can push the dot product slightly past 1, where acos gives NaN, hence the clamp.
    // Three radians is just under pi, so acos returns the angle itself.
    EXPECT_NEAR(std::acos(glm::clamp(glm::dot(r0, r1), -1.0, 1.0)), 3.0, 1e-5);
    EXPECT_NEAR(r1.y, 0.0, 1e-6);
    expectNear(glm::dvec3(after[2]), glm::dvec3(before[2]), 1e-6);
    // The finished drag is now part of the rotation; a leftover here would belong to no drag.
    EXPECT_EQ(cam.dragStart, Quaternion::identity());
    EXPECT_EQ(cam.mode, ArcballMode::spin) << "commit keeps the mode";
}

TEST(Arcball, TiltCountsOnlyVerticalMotionAndKeepsTheRightAxis) {
    ArcballCamera cam(Quaternion{-1, 1, 0, 0}.normalized());
    const glm::dvec3 right0(cam.matrix()[0]);
    cam.begin(400, 100, 800, 600);
    ASSERT_EQ(cam.mode, ArcballMode::tilt);
    cam.drag(650, 250, 800, 600);
    const glm::dmat4 a = cam.matrix();
    // The same height as the drag before, but 550 pixels further left, so equal matrices mean the
    // sideways part is ignored.
    cam.drag(100, 250, 800, 600);
    const glm::dmat4 b = cam.matrix();
    for (int c = 0; c < 3; ++c) expectNear(glm::dvec3(a[c]), glm::dvec3(b[c]), 1e-12);
    expectNear(glm::dvec3(b[0]), right0, 1e-6);
    // The view axis started straight down with z = 0, so a z component can only come from the
    // tilt.
    EXPECT_GT(std::abs(glm::dvec3(b[2]).z), 0.1) << "the view axis tilted";
}

TEST(Arcball, AZeroSizedWindowNeverPutsNaNIntoTheRotation) {
    ArcballCamera cam;
    cam.setConstrained(false);
    cam.begin(10, 10, 0, 0);
    cam.drag(20, 30, 0, 0);
    // Commit makes the drag part of the lasting rotation, so a NaN made on the way would stay in
    // the camera for good.
    cam.commit();
    EXPECT_TRUE(std::isfinite(cam.rotation.norm2()));
}

TEST(CameraAnimation, EasesAndEndsExactlyOnTheTarget) {
    CameraAnimation anim;
    anim.fromRotation = Quaternion::identity();
    anim.toRotation = axisAngle(1.0, 0, 1, 0);
    anim.fromPan = {0, 0};
    anim.toPan = {1, -2};
    anim.fromDistance = 2;
    anim.toDistance = 4;
    anim.startTime = 10;
    anim.duration = 0.6f;
    // At 10.15 a quarter of the 0.6 seconds has passed, and the ease 3s² - 2s³ gives 0.1875 -
    // 0.03125 = 0.15625. The distance from 2 to 4 is then 2.3125.
    struct Case {
        float t;
        float eased;
        bool finished;
    };
    for (const Case c : {Case{10.0f, 0.0f, false}, Case{10.15f, 0.15625f, false}, Case{10.3f, 0.5f, false},
                         Case{10.6f, 1.0f, true}, Case{12.0f, 1.0f, true}}) {
        SCOPED_TRACE(c.t);
        bool finished = false;
        const CameraPoseValue p = anim.at(c.t, finished);
        EXPECT_EQ(finished, c.finished);
        EXPECT_NEAR(p.distance, 2 + 2 * c.eased, 1e-4);
        EXPECT_NEAR(p.pan[0], c.eased, 1e-4);
        EXPECT_NEAR(p.pan[1], -2 * c.eased, 1e-4);
        // A normalised linear blend: exact at both ends and halfway.
        if (c.eased == 0.0f || c.eased == 0.5f || c.eased == 1.0f) {
            EXPECT_NEAR(2 * std::atan2(p.rotation.y, p.rotation.w), c.eased, 1e-6);
        }
    }
    bool finished = false;
    EXPECT_EQ(anim.at(11.0f, finished).rotation, anim.toRotation) << "the end is the target, not a blend";
    // With no duration the move is over at its own start time, where elapsed time over duration
    // would be 0 / 0.
    anim.duration = 0;
    EXPECT_EQ(anim.at(10.0f, finished).distance, 4.0f);
    EXPECT_TRUE(finished);
}

CameraUniforms uniformsOf(const Quaternion& rotation, std::array<float, 2> pan, float distance,
                          std::array<float, 2> resolution) {
    CameraUniforms u;
    ArcballCamera cam(rotation);
    const glm::dmat4 m = cam.matrix();
    for (int c = 0; c < 4; ++c) {
        // Stored column after column, so column 2, row 1 lands at index 9. Swapping c and r would
        // store the transpose, which for a rotation is its inverse.
        for (int r = 0; r < 4; ++r) u.modelView[static_cast<size_t>(4 * c + r)] = static_cast<float>(m[c][r]);
    }
    u.pan = pan;
    u.distance = distance;
    u.resolution = resolution;
    return u;
}

TEST(CameraProjection, ProjectAndPickAreInverseOverTheBoardPlane) {
    const Quaternion top = Quaternion{-1, 1, 0, 0}.normalized();
    const Quaternion tilted = axisAngle(0.5, 0, 1, 0) * axisAngle(-1.1, 1, 0, 0);
    for (const auto& u :
         {uniformsOf(top, {0, 0}, 3.5f, {1024, 768}), uniformsOf(top, {0.3f, -0.2f}, 1.5f, {640, 900}),
          uniformsOf(tilted, {0.1f, 0.1f}, 3.0f, {1024, 768})}) {
        const CameraProjection p(u);
        for (double x = -1.2; x <= 1.2; x += 0.3) {
            for (double z = -1.2; z <= 1.2; z += 0.3) {
                const auto w = p.project({x, 0, z});
                // Points of this grid are in front of the eye in the three poses, so an empty
                // result is a failure and must stop the test before it is read.
                ASSERT_TRUE(w);
                const auto back = p.pickPlane(w->x, w->y);
                ASSERT_TRUE(back);
                EXPECT_NEAR(back->x, x, 1e-9);
                // The picked point has two components, and its y holds the board plane's z.
                EXPECT_NEAR(back->y, z, 1e-9);
            }
        }
        // The window centre looks at the target.
        const auto centre = p.pickPlane(u.resolution[0] / 2, u.resolution[1] / 2);
        ASSERT_TRUE(centre);
        EXPECT_NEAR(centre->x, u.pan[0], 1e-6);
        EXPECT_NEAR(centre->y, u.pan[1], 1e-6);
    }
}

TEST(CameraProjection, RaysThatMissThePlaneGiveNoPoint) {
    // Looking level with the board: the upper half of the window sees sky,
    // the middle row runs parallel to the plane.
    const Quaternion level = axisAngle(-0.0, 1, 0, 0);
    // An angle of zero leaves the camera unrotated, with its view axis along z and so level with
    // the board.
    CameraUniforms u = uniformsOf(level, {0, 0}, 3.0f, {800, 600});
    const CameraProjection p(u);
    EXPECT_FALSE(p.pickPlane(400, 100));
    EXPECT_FALSE(p.pickPlane(400, 300));
    // The eye stands 3 away from the target at the origin, so a point 10 away on the same side
    // lies behind it.
    EXPECT_FALSE(p.project({0, 0, -10})) << "behind the eye";
    // A window without a size picks nothing.
    u.resolution = {0, 0};
    // Built anew from the changed uniforms, since p was made for the 800 x 600 window.
    EXPECT_FALSE(CameraProjection(u).pickPlane(0, 0));
}

}  // namespace
}  // namespace kivra::test
