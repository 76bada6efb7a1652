// The view's camera: the starting pose, picking every board point, hover and
// the stone in hand, the drags and the wheel, the presets in the user
// settings, and framing the stones.
#include <gtest/gtest.h>

#include <cmath>

#include "LogCapture.h"
#include "ViewTestSupport.h"

namespace kivra::test {
namespace {

using nlohmann::json;

Quaternion axisAngle(double angle, double x, double y, double z) {
    const double s = std::sin(angle / 2);
    return {std::cos(angle / 2), x * s, y * s, z * s};
}

void expectSameRotation(const Quaternion& a, const Quaternion& b) {
    const double dot = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    EXPECT_NEAR(std::abs(dot), 1.0, 1e-6);
}

// ---------------------------------------------------------------------------
// Starting pose and presets
// ---------------------------------------------------------------------------

TEST_F(ViewTest, TheStartingPoseIsTheFirstTheSettingsOffer) {
    CameraPose current{{0.9f, 0.1f, 0.0f, 0.0f}, 0.1f, 0.2f, 2.0f};
    CameraPose preset{{0.5f, 0.5f, 0.5f, 0.5f}, 0.3f, 0.4f, 4.0f};
    CameraPose config{{1.0f, 0.0f, 0.0f, 0.0f}, -0.1f, -0.2f, 5.0f};
    UserSettings& s = UserSettings::instance();

    makeView();
    expectSameRotation(view->camera.rotation, KivraView::builtInPose().rotation);
    EXPECT_EQ(view->distance, 3.5f);

    s.setConfigCamera(config);
    makeView();
    EXPECT_EQ(view->distance, 5.0f);
    EXPECT_EQ(view->pan, (std::array<float, 2>{-0.1f, -0.2f}));
    expectSameRotation(view->camera.rotation, Quaternion::identity());

    s.setCamera(preset);
    makeView();
    EXPECT_EQ(view->distance, 4.0f);
    EXPECT_EQ(view->distanceStart, 4.0f);
    EXPECT_EQ(view->panStart, (std::array<float, 2>{0.3f, 0.4f}));

    s.setCameraCurrent(current);
    makeView();
    EXPECT_EQ(view->distance, 2.0f);
    EXPECT_NEAR(view->camera.rotation.norm2(), 1.0, 1e-9) << "rotations are normalised";
    EXPECT_NEAR(view->camera.rotation.w, 0.9 / std::sqrt(0.82), 1e-6) << "the pose holds the scalar first";
}

TEST_F(ViewTest, AConfigurationCameraWithoutRotationKeepsTheBuiltInRotation) {
    useConfig(json::parse(R"({"camera": {"distance": 2.5, "pan": {"x": 0.1}}})"));
    UserSettings::instance().setConfigCamera(*configCameraPose(globalConfig->root));
    KivraView& v = makeView();
    EXPECT_EQ(v.distance, 2.5f);
    expectSameRotation(v.camera.rotation, KivraView::builtInPose().rotation);
    // Not the half turn the pose's default rotation would give.
    EXPECT_NEAR(v.camera.matrix()[2][1], -1.0, 1e-6) << "still looking down";

    v.camera.rotation = axisAngle(0.7, 0, 1, 0);
    v.resetCamera();
    expectSameRotation(v.cameraAnimation.toRotation, KivraView::builtInPose().rotation);
}

TEST_F(ViewTest, SavingTheCameraWritesThePoseWithTheScalarFirstAndReadsItBack) {
    KivraView& v = makeView();
    const Quaternion turned = axisAngle(0.4, 0, 1, 0) * KivraView::builtInPose().rotation;
    v.camera.rotation = turned;
    v.pan = {0.25f, -0.5f};
    v.distance = 2.75f;
    scene->eofValue = 0.03f;
    scene->gammaValue = 1.2f;
    v.saveCamera();

    const json saved = json::parse(dir.read("user.json"));
    EXPECT_NEAR(saved["camera"]["rotation"]["x"].get<double>(), turned.w, 1e-6) << saved.dump();
    EXPECT_NEAR(saved["camera"]["rotation"]["y"].get<double>(), turned.x, 1e-6);
    EXPECT_NEAR(saved["camera"]["distance"].get<double>(), 2.75, 1e-6);
    EXPECT_NEAR(saved["shader"]["eof"].get<double>(), 0.03, 1e-6);
    EXPECT_NEAR(saved["shader"]["gamma"].get<double>(), 1.2, 1e-6);

    UserSettings::instance().resetForTests();
    UserSettings::instance().setFilePath(dir.file("user.json"));
    UserSettings::instance().load();
    KivraView& w = makeView();
    expectSameRotation(w.camera.rotation, turned);
    EXPECT_EQ(w.pan, (std::array<float, 2>{0.25f, -0.5f}));
    EXPECT_FLOAT_EQ(scene->eofValue, 0.03f);
}

TEST_F(ViewTest, ResetDeleteAndStoreCurrentAnimateAndKeepTheSettingsStraight) {
    KivraView& v = makeView();
    v.pan = {0.5f, 0.5f};
    v.distance = 2.0f;
    v.repaintFlags = 0;
    v.resetCamera();  // neither a preset nor a configuration camera
    EXPECT_TRUE(v.cameraAnimation.running);
    EXPECT_EQ(v.cameraAnimation.toPan, (std::array<float, 2>{0.5f, 0.5f})) << "an animation to the same pose";
    EXPECT_EQ(v.cameraAnimation.toDistance, 2.0f);
    EXPECT_EQ(v.repaintFlags.load(), RepaintFlags::Metrics | RepaintFlags::Redraw);

    v.storeCurrentCamera();
    EXPECT_TRUE(UserSettings::instance().hasCameraCurrent());
    EXPECT_EQ(UserSettings::instance().cameraCurrent().distance, 2.0f);
    EXPECT_FALSE(dir.read("user.json").find("camera_current") != std::string::npos)
        << "storing does not save";

    v.saveCamera();
    ASSERT_TRUE(UserSettings::instance().hasCamera());
    scene->gammaValue = 2.0f;
    v.deleteCamera();
    EXPECT_FALSE(UserSettings::instance().hasCamera());
    EXPECT_FLOAT_EQ(scene->gammaValue, 1.0f);
    EXPECT_FLOAT_EQ(scene->eofValue, 0.0725f);
    EXPECT_EQ(v.cameraAnimation.toDistance, 3.5f);
    expectSameRotation(v.cameraAnimation.toRotation, KivraView::builtInPose().rotation);
    EXPECT_EQ(json::parse(dir.read("user.json")).count("camera"), 0u) << "the preset is gone from the file";
}

// ---------------------------------------------------------------------------
// Picking
// ---------------------------------------------------------------------------

TEST_F(ViewTest, EveryBoardPointRoundTripsThroughTheProjectionAtEveryPose) {
    KivraView& v = makeView();
    struct Pose {
        const char* name;
        Quaternion rotation;
        std::array<float, 2> pan;
        float distance;
        std::array<float, 2> resolution;
    };
    const Quaternion top = KivraView::builtInPose().rotation;
    for (const Pose& p : {Pose{"top", top, {0, 0}, 3.5f, {1024, 768}},
                          Pose{"tilted", top * axisAngle(0.6, 1, 0, 0), {0.1f, -0.2f}, 3.0f, {1024, 768}},
                          Pose{"turned", axisAngle(2.0, 0, 1, 0) * top, {0, 0}, 2.0f, {600, 900}},
                          Pose{"close", top * axisAngle(0.3, 0, 0, 1), {0.4f, 0.4f}, 0.8f, {1920, 1080}}}) {
        SCOPED_TRACE(p.name);
        v.camera.rotation = p.rotation;
        v.pan = p.pan;
        v.distance = p.distance;
        v.resolution = p.resolution;
        for (int col = 0; col < 19; ++col) {
            for (int row = 0; row < 19; ++row) {
                const auto w = v.boardPointToWindow(static_cast<float>(col), static_cast<float>(row));
                if (!w) continue;
                const Vertex hit = v.windowToBoardPoint(static_cast<float>(w->x), static_cast<float>(w->y));
                ASSERT_EQ(hit, (Vertex{col, row})) << col << "," << row;
                EXPECT_NEAR(hit.offsetX, col + 0.5, 2e-3);
                EXPECT_NEAR(hit.offsetY, row + 0.5, 2e-3);
            }
        }
    }
}

// Below a bar the board is drawn in part of the window; the pointer still
// comes in window pixels, and picking, the projection back and the arcball
// all measure from the drawn part's corner.
TEST_F(ViewTest, BelowABarThePointerIsReadFromTheDrawnPartsCorner) {
    KivraView& v = makeView();
    const Quaternion tilted = KivraView::builtInPose().rotation * axisAngle(0.5, 1, 0, 0);
    v.camera.rotation = tilted;
    v.resolution = {700, 380};
    v.viewWidth = 700;
    v.viewHeight = 380;
    struct Probe {
        float x, y;
    };
    const std::vector<Probe> probes = {{350, 190}, {120, 300}, {600, 40}};
    std::vector<Vertex> unshifted;
    for (const Probe& p : probes) unshifted.push_back(v.windowToBoardPoint(p.x, p.y));
    const auto centre = v.boardPointToWindow(9, 9);
    ASSERT_TRUE(centre);
    // A rotation dragged from the middle straight down.
    v.beginRotate(350, 190);
    v.drag(350, 260);
    v.endRotate();
    const Quaternion turned = v.camera.rotation;
    v.camera.rotation = tilted;

    v.areaLeft = 0;
    v.areaTop = 84;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        SCOPED_TRACE(i);
        const Vertex hit = v.windowToBoardPoint(probes[i].x, probes[i].y + 84);
        EXPECT_EQ(hit, unshifted[i]);
        EXPECT_FLOAT_EQ(hit.offsetX, unshifted[i].offsetX);
        EXPECT_FLOAT_EQ(hit.offsetY, unshifted[i].offsetY);
    }
    const auto shifted = v.boardPointToWindow(9, 9);
    ASSERT_TRUE(shifted);
    EXPECT_DOUBLE_EQ(shifted->x, centre->x);
    EXPECT_DOUBLE_EQ(shifted->y, centre->y + 84);
    v.beginRotate(350, 190 + 84);
    v.drag(350, 260 + 84);
    v.endRotate();
    expectSameRotation(v.camera.rotation, turned);
}

TEST_F(ViewTest, ThePixelOverPointThreeFifteenPicksItsCentre) {
    KivraView& v = makeView();
    const float c = model.metrics.spacing;
    const float r = model.metrics.rowSpacing;
    // From straight above the ray through the window centre hits the target.
    v.pan = {(3 - 9) * c, (15 - 9) * r};
    const Vertex hit = v.windowToBoardPoint(512, 384);
    EXPECT_EQ(hit, (Vertex{3, 15}));
    EXPECT_NEAR(hit.offsetX, 3.5f, 1e-4);
    EXPECT_NEAR(hit.offsetY, 15.5f, 1e-4);
    // Rows grow up the screen, columns to the right.
    v.pan = {0, 0};
    EXPECT_EQ(v.windowToBoardPoint(900, 384).y, 9);
    EXPECT_GT(v.windowToBoardPoint(900, 384).x, 9);
    EXPECT_GT(v.windowToBoardPoint(512, 100).y, 9);
}

TEST_F(ViewTest, APointerWhoseRayMissesTheBoardPlanePicksNoPoint) {
    KivraView& v = makeView();
    // Level with the board: the top half of the window looks at the sky.
    v.camera.rotation = Quaternion::identity();
    EXPECT_FALSE(v.pick(512, 100));
    EXPECT_FALSE(v.pick(512, 384)) << "parallel to the plane";
    EXPECT_EQ(v.windowToBoardPoint(512, 100), Vertex::none());
    v.hover(512, 100);
    EXPECT_EQ(model.cursor, Vertex::none());
    EXPECT_FALSE(v.pointerOverBoard);
}

TEST_F(ViewTest, HoverWithAStoneInHandRedrawsItAndTestsItsLegalityUnderTheLock) {
    KivraView& v = makeView();
    v.displayState.turn = Color::Black;
    const auto w = v.boardPointToWindow(4, 4);
    ASSERT_TRUE(w);
    v.repaintFlags = 0;
    v.hover(static_cast<float>(w->x), static_cast<float>(w->y));
    EXPECT_EQ(model.cursor, (Vertex{4, 4}));
    EXPECT_FALSE(v.heldStoneIsLegal()) << "no stone in hand";
    EXPECT_EQ(v.repaintFlags.load(), RepaintFlags::Redraw) << "the pointer came onto the board";

    model.state.holdsStone = true;
    v.repaintFlags = 0;
    v.hover(static_cast<float>(w->x), static_cast<float>(w->y));
    EXPECT_EQ(v.repaintFlags.load(), RepaintFlags::StonesAndOverlays);
    EXPECT_TRUE(v.heldStoneIsLegal());
    model.board.play(Move{MoveType::NORMAL, Vertex{4, 4}, Color::White});
    EXPECT_FALSE(v.heldStoneIsLegal()) << "an occupied point";
    EXPECT_EQ(wakes.load(), 1) << "only construction woke the loop: hover runs inside the frame update";
}

// ---------------------------------------------------------------------------
// Drags and the wheel
// ---------------------------------------------------------------------------

TEST_F(ViewTest, ZoomDragsScaleByEToTheSixPerWindowHeightAndNeverBeforeTheFirstFrame) {
    KivraView& v = makeView();
    v.beginZoom(100, 400);
    v.drag(100, 300);
    EXPECT_EQ(v.distance, 3.5f) << "no frame yet: no height to scale by";
    v.endZoom();

    v.pixelHeight = 600;
    v.beginZoom(100, 600);
    v.drag(100, 0);  // up by one window height
    EXPECT_NEAR(v.distance, 3.5 * std::exp(6.0), 1e-2);
    v.drag(100, 1200);  // down by one height from the start
    EXPECT_NEAR(v.distance, 3.5 * std::exp(-6.0), 1e-5);
    v.beginZoom(0, 0);  // a second begin of the same kind is ignored
    EXPECT_EQ(v.dragStartY, 600.0f);
    v.endZoom();
    EXPECT_EQ(v.distanceStart, v.distance);
}

TEST_F(ViewTest, TheWheelKeepsTheDistancePositive) {
    KivraView& v = makeView();
    struct Case {
        float delta;
        float expected;
    };
    for (const Case c : {Case{1, 4.2f}, Case{-1, 2.8f}, Case{-4.9f, 0.07f}, Case{-5, KivraView::kMinDistance},
                         Case{-9, KivraView::kMinDistance}}) {
        SCOPED_TRACE(c.delta);
        v.distance = 3.5f;
        v.zoomBy(c.delta);
        EXPECT_NEAR(v.distance, c.expected, 1e-5);
        EXPECT_EQ(v.distanceStart, v.distance);
    }
}

TEST_F(ViewTest, PanMovesTheTargetAlongTheScreenAxesAndRotateCommitsOnEnd) {
    KivraView& v = makeView();
    v.pixelHeight = 768;
    v.viewWidth = 1024;
    v.viewHeight = 768;
    v.beginPan(500, 400);
    v.drag(600, 400);  // right by 100 pixels: the board slides right, the target left
    EXPECT_NEAR(v.pan[0], -100 * (2 * 3.5 / 3) / 768, 1e-5);
    EXPECT_NEAR(v.pan[1], 0, 1e-6);
    v.endPan();
    EXPECT_EQ(v.panStart, v.pan);

    v.beginRotate(1000, 384);  // beside the centre: a spin
    v.drag(1000 - 512, 384);
    EXPECT_EQ(v.camera.rotation, KivraView::builtInPose().rotation) << "not committed during the drag";
    const glm::dmat4 during = v.camera.matrix();
    v.endRotate();
    EXPECT_NE(v.camera.rotation, KivraView::builtInPose().rotation);
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(v.camera.matrix()[c][r], during[c][r], 1e-6);
    }
    EXPECT_FALSE(v.rotating);
}

// ---------------------------------------------------------------------------
// Framing the stones
// ---------------------------------------------------------------------------

TEST_F(ViewTest, ZoomStonesFramesTheStonesWithoutTurningTheCamera) {
    KivraView& v = makeView();
    v.zoomToStones();
    EXPECT_FALSE(v.cameraAnimation.running) << "no stones: nothing happens";

    v.board.updateStone(Vertex{15, 3}, Color::Black);
    v.zoomToStones();
    ASSERT_TRUE(v.cameraAnimation.running);
    EXPECT_NEAR(v.cameraAnimation.toPan[0], 6 * model.metrics.spacing, 1e-3);
    EXPECT_NEAR(v.cameraAnimation.toPan[1], -6 * model.metrics.rowSpacing, 1e-3);
    EXPECT_EQ(v.cameraAnimation.toRotation, v.camera.rotation);
    EXPECT_GE(v.cameraAnimation.toDistance, 0.01f);
    EXPECT_LE(v.cameraAnimation.toDistance, 10.0f);

    // Stones in opposite corners: the whole board, further away.
    const float single = v.cameraAnimation.toDistance;
    v.board.updateStone(Vertex{0, 18}, Color::White);
    v.camera.rotation = KivraView::builtInPose().rotation * axisAngle(0.4, 1, 0, 0);
    v.zoomToStones();
    EXPECT_GT(v.cameraAnimation.toDistance, single);
    // The framed stones are all inside the window at the target pose.
    v.pan = v.cameraAnimation.toPan;
    v.distance = v.cameraAnimation.toDistance;
    for (const auto& [col, row] : {std::pair{15, 3}, std::pair{0, 18}}) {
        const auto w = v.boardPointToWindow(static_cast<float>(col), static_cast<float>(row));
        ASSERT_TRUE(w);
        EXPECT_GT(w->x, 0);
        EXPECT_LT(w->x, 1024);
        EXPECT_GT(w->y, 0);
        EXPECT_LT(w->y, 768);
    }

    // Looking level with the board there is no target on the plane.
    v.cameraAnimation.running = false;
    v.camera.rotation = Quaternion::identity();
    v.zoomToStones();
    EXPECT_FALSE(v.cameraAnimation.running);
}

}  // namespace
}  // namespace kivra::test
