// The view's camera: the starting pose, picking every board point, hover and
// the stone in hand, the drags and the wheel, the presets in the user
// settings, and framing the stones.
#include <gtest/gtest.h>

#include <cmath>

#include "KivraViewProbe.h"
#include "LogCapture.h"
#include "ViewTestSupport.h"

namespace kivra::test {
namespace {

using nlohmann::json;

// Builds the quaternion from the cosine and sine of half the angle, scalar first. The axis must
// have unit length, as it isn't normalised here; a half turn about x, for example, gives (0, 1, 0,
// 0).
Quaternion axisAngle(double angle, double x, double y, double z) {
    const double s = std::sin(angle / 2);
    return {std::cos(angle / 2), x * s, y * s, z * s};
}

// q and -q stand for the same rotation, so the absolute dot product is compared with 1 instead of
// the components. A tolerance of 1e-6 on it lets through a difference of roughly 0.003 radians.
// Both arguments must be normalised.
void expectSameRotation(const Quaternion& a, const Quaternion& b) {
    const double dot = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    EXPECT_NEAR(std::abs(dot), 1.0, 1e-6);
}

// ---------------------------------------------------------------------------
// Starting pose and presets
// ---------------------------------------------------------------------------

TEST_F(ViewTest, TheStartingPoseIsTheFirstTheSettingsOffer) {
    // Each pose has its own distance, 2, 4 and 5 against the built-in 3.5, so the distance alone
    // tells which one was chosen.
    CameraPose current{{0.9f, 0.1f, 0.0f, 0.0f}, 0.1f, 0.2f, 2.0f};
    CameraPose preset{{0.5f, 0.5f, 0.5f, 0.5f}, 0.3f, 0.4f, 4.0f};
    CameraPose config{{1.0f, 0.0f, 0.0f, 0.0f}, -0.1f, -0.2f, 5.0f};
    UserSettings& s = UserSettings::instance();

    // The pose is chosen while the view is built, so each step adds a source of higher rank and
    // makes a new view: built-in, then the configuration's camera, then the preset, then the
    // stored current camera.
    makeView();
    expectSameRotation(view->arcball().rotation, KivraView::builtInPose().rotation);
    EXPECT_EQ(view->currentPose().distance, 3.5f);

    s.setConfigCamera(config);
    makeView();
    EXPECT_EQ(view->currentPose().distance, 5.0f);
    EXPECT_EQ(view->currentPose().pan, (std::array<float, 2>{-0.1f, -0.2f}));
    expectSameRotation(view->arcball().rotation, Quaternion::identity());

    s.setCamera(preset);
    makeView();
    EXPECT_EQ(view->currentPose().distance, 4.0f);
    // The start values of the drag must match the pose from the beginning, or the first drag would
    // jump away from a stale distance or pan.
    EXPECT_EQ(view->cameraDrag().startDistance, 4.0f);
    EXPECT_EQ(view->cameraDrag().startPan, (std::array<float, 2>{0.3f, 0.4f}));

    s.setCameraCurrent(current);
    makeView();
    EXPECT_EQ(view->currentPose().distance, 2.0f);
    // The stored rotation has squared length 0.81 + 0.01 = 0.82, so w must become 0.9 /
    // sqrt(0.82), about 0.994.
    EXPECT_NEAR(view->arcball().rotation.norm2(), 1.0, 1e-9) << "rotations are normalised";
    EXPECT_NEAR(view->arcball().rotation.w, 0.9 / std::sqrt(0.82), 1e-6) << "the pose holds the scalar first";
}

TEST_F(ViewTest, AConfigurationCameraWithoutRotationKeepsTheBuiltInRotation) {
    // Leaves out both the rotation and pan.y, so the pose has to be completed from defaults.
    useConfig(json::parse(R"({"camera": {"distance": 2.5, "pan": {"x": 0.1}}})"));
    UserSettings::instance().setConfigCamera(*configCameraPose(globalConfig->root));
    KivraView& v = makeView();
    EXPECT_EQ(v.currentPose().distance, 2.5f);
    expectSameRotation(v.arcball().rotation, KivraView::builtInPose().rotation);
    // Not the half turn the pose's default rotation would give.
    EXPECT_NEAR(v.arcball().matrix()[2][1], -1.0, 1e-6) << "still looking down";

    // Turned away first, so that the reset has a rotation to go back to. resetCamera() starts an
    // animation instead of jumping, which is why its target is checked and not the current
    // rotation.
    KivraViewProbe::rotation(v) = axisAngle(0.7, 0, 1, 0);
    v.resetCamera();
    expectSameRotation(v.cameraMove().toRotation, KivraView::builtInPose().rotation);
}

TEST_F(ViewTest, SavingTheCameraWritesThePoseWithTheScalarFirstAndReadsItBack) {
    KivraView& v = makeView();
    const Quaternion turned = axisAngle(0.4, 0, 1, 0) * KivraView::builtInPose().rotation;
    // The probe writes the view's state directly, so the saved numbers are known exactly and don't
    // depend on how drags are scaled.
    KivraViewProbe::rotation(v) = turned;
    KivraViewProbe::pan(v) = {0.25f, -0.5f};
    KivraViewProbe::distance(v) = 2.75f;
    scene->eofValue = 0.03f;
    scene->gammaValue = 1.2f;
    v.saveCamera();

    const json saved = json::parse(dir.read("user.json"));
    // The file's keys are shifted against the quaternion: "x" holds the scalar w and "y" holds x.
    // Reading and writing must agree on this, or saved cameras would come back turned.
    EXPECT_NEAR(saved["camera"]["rotation"]["x"].get<double>(), turned.w, 1e-6) << saved.dump();
    EXPECT_NEAR(saved["camera"]["rotation"]["y"].get<double>(), turned.x, 1e-6);
    EXPECT_NEAR(saved["camera"]["distance"].get<double>(), 2.75, 1e-6);
    EXPECT_NEAR(saved["shader"]["eof"].get<double>(), 0.03, 1e-6);
    EXPECT_NEAR(saved["shader"]["gamma"].get<double>(), 1.2, 1e-6);

    // Drops the settings held in memory, so what the next view gets can only come from the file.
    // The path has to be set again before load().
    UserSettings::instance().resetForTests();
    UserSettings::instance().setFilePath(dir.file("user.json"));
    UserSettings::instance().load();
    KivraView& w = makeView();
    expectSameRotation(w.arcball().rotation, turned);
    EXPECT_EQ(w.currentPose().pan, (std::array<float, 2>{0.25f, -0.5f}));
    EXPECT_FLOAT_EQ(scene->eofValue, 0.03f);
}

TEST_F(ViewTest, ResetDeleteAndStoreCurrentAnimateAndKeepTheSettingsStraight) {
    KivraView& v = makeView();
    KivraViewProbe::pan(v) = {0.5f, 0.5f};
    KivraViewProbe::distance(v) = 2.0f;
    // Empties the pending flags, so the check below sees just what resetCamera() asked for.
    v.takeRepaint();
    v.resetCamera();  // neither a preset nor a configuration camera
    EXPECT_TRUE(v.cameraMove().running);
    EXPECT_EQ(v.cameraMove().toPan, (std::array<float, 2>{0.5f, 0.5f})) << "an animation to the same pose";
    EXPECT_EQ(v.cameraMove().toDistance, 2.0f);
    EXPECT_EQ(v.pendingRepaint(), RepaintFlags::Metrics | RepaintFlags::Redraw);

    // Puts the pose into the settings in memory; the file is written by saveCamera() further down.
    v.storeCurrentCamera();
    EXPECT_TRUE(UserSettings::instance().hasCameraCurrent());
    EXPECT_EQ(UserSettings::instance().cameraCurrent().distance, 2.0f);
    EXPECT_FALSE(dir.read("user.json").find("camera_current") != std::string::npos)
        << "storing does not save";

    v.saveCamera();
    ASSERT_TRUE(UserSettings::instance().hasCamera());
    // Moved off its default, so the reset to 1 by deleteCamera() can be seen.
    scene->gammaValue = 2.0f;
    v.deleteCamera();
    EXPECT_FALSE(UserSettings::instance().hasCamera());
    EXPECT_FLOAT_EQ(scene->gammaValue, 1.0f);
    EXPECT_FLOAT_EQ(scene->eofValue, 0.0725f);
    // Deleting goes to the built-in pose at 3.5, whereas the earlier reset without any preset kept
    // the current pan and distance as its target.
    EXPECT_EQ(v.cameraMove().toDistance, 3.5f);
    expectSameRotation(v.cameraMove().toRotation, KivraView::builtInPose().rotation);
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
    // The four poses cover a straight view, a tilt, a turn in a portrait window, and a close view
    // off centre, where many points lie outside the window.
    for (const Pose& p : {Pose{"top", top, {0, 0}, 3.5f, {1024, 768}},
                          Pose{"tilted", top * axisAngle(0.6, 1, 0, 0), {0.1f, -0.2f}, 3.0f, {1024, 768}},
                          Pose{"turned", axisAngle(2.0, 0, 1, 0) * top, {0, 0}, 2.0f, {600, 900}},
                          Pose{"close", top * axisAngle(0.3, 0, 0, 1), {0.4f, 0.4f}, 0.8f, {1920, 1080}}}) {
        SCOPED_TRACE(p.name);
        KivraViewProbe::rotation(v) = p.rotation;
        KivraViewProbe::pan(v) = p.pan;
        KivraViewProbe::distance(v) = p.distance;
        KivraViewProbe::resolution(v) = p.resolution;
        for (int col = 0; col < 19; ++col) {
            for (int row = 0; row < 19; ++row) {
                const auto w = v.boardPointToWindow(static_cast<float>(col), static_cast<float>(row));
                // At some poses a point may have no place in the window; there is nothing to pick
                // back then, so it is skipped.
                if (!w) continue;
                const Vertex hit = v.windowToBoardPoint(static_cast<float>(w->x), static_cast<float>(w->y));
                ASSERT_EQ(hit, (Vertex{col, row})) << col << "," << row;
                // The offsets are board coordinates with the point at the middle of its cell, so
                // column 3 reads 3.5. The tolerance is 0.002 of a cell.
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
    KivraViewProbe::rotation(v) = tilted;
    KivraViewProbe::resolution(v) = {700, 380};
    KivraViewProbe::viewWidth(v) = 700;
    KivraViewProbe::viewHeight(v) = 380;
    struct Probe {
        float x, y;
    };
    const std::vector<Probe> probes = {{350, 190}, {120, 300}, {600, 40}};
    std::vector<Vertex> unshifted;
    // The picks with the drawn part at the window's corner are the reference for those below the
    // bar.
    for (const Probe& p : probes) unshifted.push_back(v.windowToBoardPoint(p.x, p.y));
    const auto centre = v.boardPointToWindow(9, 9);
    ASSERT_TRUE(centre);
    // A rotation dragged from the middle straight down.
    v.beginRotate(350, 190);
    v.drag(350, 260);
    v.endRotate();
    // Keeps the outcome of the drag and then restores the tilt, so the second drag starts from the
    // same pose and the two can be compared.
    const Quaternion turned = v.arcball().rotation;
    KivraViewProbe::rotation(v) = tilted;

    KivraViewProbe::areaLeft(v) = 0;
    // The bar takes 84 pixels at the top while the drawn part keeps its 700 x 380. Everything in
    // it just moves down, so a pointer 84 pixels lower must pick the same point with the same
    // offsets.
    KivraViewProbe::areaTop(v) = 84;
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
    // The same drag, moved down by the bar. If the arcball measured from the window's corner
    // instead, its centre would be off and the turn would differ.
    v.beginRotate(350, 190 + 84);
    v.drag(350, 260 + 84);
    v.endRotate();
    expectSameRotation(v.arcball().rotation, turned);
}

TEST_F(ViewTest, ThePixelOverPointThreeFifteenPicksItsCentre) {
    KivraView& v = makeView();
    const float c = model.metrics().spacing;
    const float r = model.metrics().rowSpacing;
    // From straight above the ray through the window centre hits the target.
    KivraViewProbe::pan(v) = {(3 - 9) * c, (15 - 9) * r};
    // (512, 384) is the middle of the 1024 x 768 window, and the pan has put the target 6 columns
    // left of and 6 rows beyond the board's centre.
    const Vertex hit = v.windowToBoardPoint(512, 384);
    EXPECT_EQ(hit, (Vertex{3, 15}));
    EXPECT_NEAR(hit.offsetX, 3.5f, 1e-4);
    EXPECT_NEAR(hit.offsetY, 15.5f, 1e-4);
    // Rows grow up the screen, columns to the right.
    KivraViewProbe::pan(v) = {0, 0};
    // With the pan at zero the window's centre shows point (9, 9), so moving right may change just
    // the column and moving up must raise the row.
    EXPECT_EQ(v.windowToBoardPoint(900, 384).y, 9);
    EXPECT_GT(v.windowToBoardPoint(900, 384).x, 9);
    EXPECT_GT(v.windowToBoardPoint(512, 100).y, 9);
}

TEST_F(ViewTest, APointerWhoseRayMissesTheBoardPlanePicksNoPoint) {
    KivraView& v = makeView();
    // Level with the board: the top half of the window looks at the sky.
    KivraViewProbe::rotation(v) = Quaternion::identity();
    // Rays above the horizon move away from the board plane, and the middle ray runs parallel to
    // it, where the distance to the plane has no finite value. Both must give no hit.
    EXPECT_FALSE(v.pick(512, 100));
    EXPECT_FALSE(v.pick(512, 384)) << "parallel to the plane";
    EXPECT_EQ(v.windowToBoardPoint(512, 100), Vertex::none());
    // Hovering there must also clear what the model and the view remember, or an earlier point
    // would stay marked.
    v.hover(512, 100);
    EXPECT_EQ(model.pointerVertex(), Vertex::none());
    EXPECT_FALSE(KivraViewProbe::pointerOverBoard(v));
}

TEST_F(ViewTest, HoverWithAStoneInHandRedrawsItAndTestsItsLegalityUnderTheLock) {
    KivraView& v = makeView();
    v.showTurn(Color::Black);
    const auto w = v.boardPointToWindow(4, 4);
    ASSERT_TRUE(w);
    v.takeRepaint();
    v.hover(static_cast<float>(w->x), static_cast<float>(w->y));
    EXPECT_EQ(model.pointerVertex(), (Vertex{4, 4}));
    EXPECT_FALSE(v.heldStoneIsLegal()) << "no stone in hand";
    EXPECT_EQ(v.pendingRepaint(), RepaintFlags::Redraw) << "the pointer came onto the board";

    // From here on the pointer carries a stone, so a hover at the same spot has to redraw stones
    // and overlays too, not just the picture.
    model.stateForUpdate().holdsStone = true;
    v.takeRepaint();
    v.hover(static_cast<float>(w->x), static_cast<float>(w->y));
    EXPECT_EQ(v.pendingRepaint(), RepaintFlags::StonesAndOverlays);
    EXPECT_TRUE(v.heldStoneIsLegal());
    // The board changes while the pointer rests. The answer must follow without another hover, so
    // legality is worked out from the model's present board.
    model.boardForUpdate().play(Move{MoveType::NORMAL, Vertex{4, 4}, Color::White});
    EXPECT_FALSE(v.heldStoneIsLegal()) << "an occupied point";
    EXPECT_EQ(wakes.load(), 1) << "only construction woke the loop: hover runs inside the frame update";
}

// ---------------------------------------------------------------------------
// Drags and the wheel
// ---------------------------------------------------------------------------

TEST_F(ViewTest, ZoomDragsScaleByEToTheSixPerWindowHeightAndNeverBeforeTheFirstFrame) {
    KivraView& v = makeView();
    // The zoom divides the pointer's travel by the window height, which isn't known before a frame
    // has been drawn. Until then a drag must leave the distance alone.
    v.beginZoom(100, 400);
    v.drag(100, 300);
    EXPECT_EQ(v.currentPose().distance, 3.5f) << "no frame yet: no height to scale by";
    v.endZoom();

    KivraViewProbe::pixelHeight(v) = 600;
    v.beginZoom(100, 600);
    v.drag(100, 0);  // up by one window height
    // From y = 600 to 0 is one full height of 600, so the factor is exp(6), about 403, and the
    // distance becomes about 1412.
    EXPECT_NEAR(v.currentPose().distance, 3.5 * std::exp(6.0), 1e-2);
    v.drag(100, 1200);  // down by one height from the start
    // The travel counts from where the drag began and not from the last position: 1200 is one
    // height below 600, which gives exp(-6) whatever came between.
    EXPECT_NEAR(v.currentPose().distance, 3.5 * std::exp(-6.0), 1e-5);
    v.beginZoom(0, 0);  // a second begin of the same kind is ignored
    EXPECT_EQ(v.cameraDrag().startY, 600.0f);
    v.endZoom();
    // Ending the drag makes the reached distance the start of the next one.
    EXPECT_EQ(v.cameraDrag().startDistance, v.currentPose().distance);
}

TEST_F(ViewTest, TheWheelKeepsTheDistancePositive) {
    KivraView& v = makeView();
    struct Case {
        float delta;
        float expected;
    };
    // A wheel step changes the distance by a fifth: 3.5 * 1.2 = 4.2 and 3.5 * 0.8 = 2.8. At -4.9
    // the factor is 0.02, which leaves 0.07. At -5 it reaches 0 and at -9 it would be negative, so
    // both stop at kMinDistance.
    for (const Case c : {Case{1, 4.2f}, Case{-1, 2.8f}, Case{-4.9f, 0.07f}, Case{-5, KivraView::kMinDistance},
                         Case{-9, KivraView::kMinDistance}}) {
        SCOPED_TRACE(c.delta);
        KivraViewProbe::distance(v) = 3.5f;
        v.zoomBy(c.delta);
        EXPECT_NEAR(v.currentPose().distance, c.expected, 1e-5);
        // The wheel has to move the drag's start value as well, or the next zoom drag would fall
        // back to the old distance.
        EXPECT_EQ(v.cameraDrag().startDistance, v.currentPose().distance);
    }
}

TEST_F(ViewTest, PanMovesTheTargetAlongTheScreenAxesAndRotateCommitsOnEnd) {
    KivraView& v = makeView();
    KivraViewProbe::pixelHeight(v) = 768;
    KivraViewProbe::viewWidth(v) = 1024;
    KivraViewProbe::viewHeight(v) = 768;
    v.beginPan(500, 400);
    v.drag(600, 400);  // right by 100 pixels: the board slides right, the target left
    // At distance 3.5 the window's height spans 2 * 3.5 / 3, about 2.33 units, so 100 of 768
    // pixels come to about 0.304, negative because the target moves against the pointer.
    EXPECT_NEAR(v.currentPose().pan[0], -100 * (2 * 3.5 / 3) / 768, 1e-5);
    EXPECT_NEAR(v.currentPose().pan[1], 0, 1e-6);
    v.endPan();
    EXPECT_EQ(v.cameraDrag().startPan, v.currentPose().pan);

    v.beginRotate(1000, 384);  // beside the centre: a spin
    v.drag(1000 - 512, 384);
    // During the drag matrix() already includes the turn while the stored rotation stays as it
    // was; endRotate() merges the two.
    EXPECT_EQ(v.arcball().rotation, KivraView::builtInPose().rotation) << "not committed during the drag";
    const glm::dmat4 during = v.arcball().matrix();
    v.endRotate();
    EXPECT_NE(v.arcball().rotation, KivraView::builtInPose().rotation);
    // The matrix must be the same before and after the commit, otherwise the board would jump when
    // the button is released.
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(v.arcball().matrix()[c][r], during[c][r], 1e-6);
    }
    EXPECT_FALSE(v.cameraDrag().rotating);
}

// ---------------------------------------------------------------------------
// Framing the stones
// ---------------------------------------------------------------------------

TEST_F(ViewTest, ZoomStonesFramesTheStonesWithoutTurningTheCamera) {
    KivraView& v = makeView();
    v.zoomToStones();
    EXPECT_FALSE(v.cameraMove().running) << "no stones: nothing happens";

    // Framing reads the view's own copy of the board, so the stone is placed there. Column 15 and
    // row 3 lie six columns right of and six rows nearer than the centre, which gives the pan of
    // +6 and -6 cells below.
    KivraViewProbe::boardCopy(v).updateStone(Vertex{15, 3}, Color::Black);
    v.zoomToStones();
    ASSERT_TRUE(v.cameraMove().running);
    EXPECT_NEAR(v.cameraMove().toPan[0], 6 * model.metrics().spacing, 1e-3);
    EXPECT_NEAR(v.cameraMove().toPan[1], -6 * model.metrics().rowSpacing, 1e-3);
    EXPECT_EQ(v.cameraMove().toRotation, v.arcball().rotation);
    EXPECT_GE(v.cameraMove().toDistance, 0.01f);
    EXPECT_LE(v.cameraMove().toDistance, 10.0f);

    // Stones in opposite corners: the whole board, further away.
    const float single = v.cameraMove().toDistance;
    // Stones now stand at (15, 3) and (0, 18), so more of the board has to fit and the camera must
    // move back. The tilt added next makes the far stone and the near one appear at different
    // scales.
    KivraViewProbe::boardCopy(v).updateStone(Vertex{0, 18}, Color::White);
    KivraViewProbe::rotation(v) = KivraView::builtInPose().rotation * axisAngle(0.4, 1, 0, 0);
    v.zoomToStones();
    EXPECT_GT(v.cameraMove().toDistance, single);
    // The framed stones are all inside the window at the target pose.
    KivraViewProbe::pan(v) = v.cameraMove().toPan;
    // Jumps straight to the animation's target instead of running it, so the projection below is
    // that of the final pose.
    KivraViewProbe::distance(v) = v.cameraMove().toDistance;
    for (const auto& [col, row] : {std::pair{15, 3}, std::pair{0, 18}}) {
        const auto w = v.boardPointToWindow(static_cast<float>(col), static_cast<float>(row));
        ASSERT_TRUE(w);
        EXPECT_GT(w->x, 0);
        EXPECT_LT(w->x, 1024);
        EXPECT_GT(w->y, 0);
        EXPECT_LT(w->y, 768);
    }

    // Looking level with the board there is no target on the plane.
    KivraViewProbe::cameraAnimation(v).running = false;
    KivraViewProbe::rotation(v) = Quaternion::identity();
    v.zoomToStones();
    // The flag was cleared by hand above, so finding it still false shows that no new animation
    // was started.
    EXPECT_FALSE(v.cameraMove().running);
}

}  // namespace
}  // namespace kivra::test
