// What a frame does with the repaint word, with stand-in scene, text and
// sound parts (a GL context is still needed for the frame's own state calls):
// the stone sound, the held stone, the clash, one pass per eye with the text
// after each, the intro, and the camera animation's end.
#include <gtest/gtest.h>

#include "../ViewTestSupport.h"
#include "KivraViewProbe.h"
#include "SceneRig.h"

namespace kivra::test {
namespace {

class ViewFrame : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        ASSERT_TRUE(window.ok());
    }
    // A frame after the intro of the first one.
    void frameAfterIntro() {
        clock += 1.0;
        view->render(640, 480);
    }

    GlWindow window{640, 480};
};

TEST_F(ViewFrame, AStoneSoundClicksAndAClashPlaysOnlyWhenFewSoundsAreBusy) {
    KivraView& v = makeView();
    v.render(640, 480);
    sounds->played.clear();
    v.requestRepaint(RepaintFlags::StonePlaced);
    frameAfterIntro();
    ASSERT_EQ(sounds->played.size(), 1u);
    EXPECT_EQ(sounds->played[0].name, "move");
    EXPECT_EQ(sounds->played[0].volume, 1.0);

    for (int busy : {4, 5}) {
        SCOPED_TRACE(busy);
        sounds->played.clear();
        sounds->playing = busy;
        KivraViewProbe::boardCopy(v).maxDisplacement = 0.3;
        v.requestRepaint(RepaintFlags::Stones);
        frameAfterIntro();
        if (busy < 5) {
            ASSERT_EQ(sounds->played.size(), 1u);
            EXPECT_EQ(sounds->played[0].name, "clash");
            EXPECT_DOUBLE_EQ(sounds->played[0].volume, 0.3);
        } else {
            EXPECT_TRUE(sounds->played.empty());
        }
        EXPECT_EQ(v.boardCopy().maxDisplacement, 0.0) << "the clash volume is reset either way";
    }
}

TEST_F(ViewFrame, TheStoneInHandIsDrawnAtThePointerWhenItMayBePlaced) {
    KivraView& v = makeView();
    v.render(640, 480);
    v.showTurn(Color::White);
    model.stateForUpdate().holdsStone = true;
    model.setPointerVertex(Vertex{5, 6, 5.5f, 6.5f});
    const double angleBefore = v.boardCopy().lastAngle;
    v.requestRepaint(RepaintFlags::Stones);
    frameAfterIntro();
    EXPECT_EQ(v.boardCopy().colorAt(5, 6), Color::White);
    EXPECT_TRUE(v.drawn().holdsStone);
    EXPECT_NE(v.boardCopy().lastAngle, angleBefore) << "taking a stone draws it a new angle";
    EXPECT_EQ(model.board().colorAt(5, 6), Color::Empty) << "only the view's copy holds it";

    // Over an occupied point the stone in hand is not drawn; the copy follows the model again.
    model.boardForUpdate().play(Move{MoveType::NORMAL, Vertex{5, 6}, Color::Black});
    model.boardForUpdate().raiseGeneration();
    v.requestRepaint(RepaintFlags::Stones);
    frameAfterIntro();
    EXPECT_EQ(v.boardCopy().colorAt(5, 6), Color::Black);
    model.setPointerVertex(Vertex{7, 7, 7.5f, 7.5f});
    model.stateForUpdate().holdsStone = false;
    v.requestRepaint(RepaintFlags::Stones);
    frameAfterIntro();
    EXPECT_EQ(v.boardCopy().colorAt(7, 7), Color::Empty);
    EXPECT_FALSE(v.drawn().holdsStone);
}

TEST_F(ViewFrame, StereoDrawsTwoPassesWithTheTextAfterEachAndTheIntroHidesText) {
    stereoScene = true;
    KivraView& v = makeView();
    v.render(640, 480);  // the intro starts: no text
    EXPECT_TRUE(text->draws.empty());
    EXPECT_EQ(scene->calls.front(), "resolution 640x480");
    EXPECT_EQ(v.status().glyphCount, 0);
    EXPECT_EQ(scene->drawnBits.back(), RepaintFlags::AllDrawing);

    scene->calls.clear();
    scene->drawnBits.clear();
    frameAfterIntro();
    EXPECT_EQ(scene->calls, (std::vector<std::string>{"use", "eye 0", "draw", "release", "use", "eye 1",
                                                      "draw", "release"}));
    ASSERT_EQ(text->draws.size(), 4u);
    EXPECT_EQ(text->draws[0].first, 0);
    EXPECT_EQ(text->draws[1].first, 1);
    EXPECT_EQ(text->draws[2].eye, 1);
    EXPECT_EQ(v.status().glyphCount, 4 * text->perDraw);
    EXPECT_FALSE(v.introPlaying());

    // The text and the scene see the same camera as picking.
    const CameraUniforms u = v.cameraUniforms();
    EXPECT_EQ(scene->matrix, u.modelView);
    EXPECT_EQ(text->lastCamera.rotation, u.modelView);
    EXPECT_EQ(scene->pan, u.pan);
    EXPECT_EQ(text->lastCamera.distance, u.distance);

    // During a replayed intro the count of the last text frame stays.
    text->perDraw = 7;
    v.replayIntro();
    v.render(640, 480);
    EXPECT_EQ(v.status().glyphCount, 4 * 3);
}

// Below the interface's bars the frame goes into part of the window: the
// viewport sits there (GL rows count from the bottom), and a bar that wraps
// into another row gives the scene a new size without fading it in again;
// only a new window size does that.
TEST_F(ViewFrame, APartOfTheWindowGetsTheViewportAndOnlyANewWindowRestartsTheIntro) {
    KivraView& v = makeView();
    v.render(640, 480);
    frameAfterIntro();
    ASSERT_FALSE(v.introPlaying());
    scene->calls.clear();

    clock += 1.0;
    v.render(KivraView::Area{0, 60, 640, 380, 640, 480});
    EXPECT_FALSE(v.introPlaying());
    ASSERT_FALSE(scene->calls.empty());
    EXPECT_EQ(scene->calls.front(), "resolution 640x380");
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 40, 640, 380}));
    EXPECT_EQ(v.drawnArea().top, 60);

    clock += 1.0;
    v.render(KivraView::Area{0, 84, 640, 356, 640, 480});
    EXPECT_FALSE(v.introPlaying()) << "a bar wrapped: same window";
    v.render(KivraView::Area{0, 60, 700, 420, 700, 500});
    EXPECT_TRUE(v.introPlaying()) << "the window itself changed";
}

TEST_F(ViewFrame, AFinishedCameraAnimationAlsoSetsTheDragStartPose) {
    KivraView& v = makeView();
    v.render(640, 480);
    CameraPoseValue target = v.currentPose();
    target.pan = {0.2f, -0.1f};
    target.distance = 2.0f;
    v.animateTo(target);
    clock += 0.3;
    v.render(640, 480);
    EXPECT_TRUE(v.cameraMove().running);
    EXPECT_NEAR(v.currentPose().distance, 2.75f, 1e-3) << "halfway, eased";
    EXPECT_EQ(v.cameraDrag().startDistance, 3.5f) << "the start pose stays during the move";
    clock += 0.31;
    v.render(640, 480);
    EXPECT_FALSE(v.cameraMove().running);
    EXPECT_EQ(v.currentPose().pan, target.pan);
    EXPECT_EQ(v.cameraDrag().startPan, target.pan);
    EXPECT_EQ(v.cameraDrag().startDistance, 2.0f);
}

TEST_F(ViewFrame, NothingIsDrawnBeforeTheShaderIsReadyAndTheBitsWait) {
    KivraView& v = makeView();
    scene->isReady = false;
    v.render(640, 480);
    EXPECT_TRUE(scene->calls.empty());
    EXPECT_EQ(v.pendingRepaint(), RepaintFlags::AllDrawing);
    EXPECT_EQ(v.drawnArea().width, 0);
}

}  // namespace
}  // namespace kivra::test
