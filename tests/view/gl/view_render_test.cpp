// The board view's frame under a real GL context: the scene and the text
// drawn through KivraView, stones where picking finds them, the stereo
// composite target, and the GL state a frame leaves for the interface.
#include "KivraViewProbe.h"
#include "SceneRig.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "view/KivraView.h"

namespace kivra::test {
namespace {

constexpr int kW = 800;
constexpr int kH = 600;

std::string screenPath(const std::string& name) {
    return test::screenPath("view/gl", name);
}

class ViewRender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.ok());
        savedConfig_ = globalConfig;
        auto config = std::make_shared<Configuration>();
        config->root = sceneAndTextConfig();
        config->loaded = true;
        globalConfig = config;
        UserSettings::instance().resetForTests();
        UserSettings::instance().setFilePath(dir.file("user.json"));
        ViewParts parts = makeProgramParts();
        parts.now = [this] { return clock; };
        view = std::make_unique<KivraView>(scene.model, std::move(parts));
        view->refreshDisplayState();
    }
    void TearDown() override {
        view.reset();
        globalConfig = savedConfig_;
        UserSettings::instance().resetForTests();
    }

    // Frames until the intro is over; returns the picture.
    std::vector<uint8_t> settle() {
        for (int i = 0; i < 3; ++i) {
            clock += 0.6;
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            view->requestRepaint(RepaintFlags::Redraw);
            view->render(kW, kH);
        }
        return window.readPixels();
    }

    GlWindow window{kW, kH};
    TempDir dir;
    SceneModel scene;
    std::unique_ptr<KivraView> view;
    double clock = 50.0;

private:
    std::shared_ptr<const Configuration> savedConfig_;
};

int luma(const Rgb& c) {
    return (c.r * 3 + c.g * 6 + c.b) / 10;
}

// Through the whole view: each stone shows where the view's own projection
// puts it, and picking that pixel gives the stone's point back.
TEST_F(ViewRender, StonesShowWherePickingFindsThem) {
    view->render(kW, kH);
    const auto pixels = settle();
    window.writePpm(pixels, screenPath("view-plain-top.ppm"));
    int checked = 0;
    for (int x = 0; x < 19; x += 3) {
        for (int y = 0; y < 19; y += 3) {
            const Color c = view->boardCopy().colorAt(x, y);
            if (c == Color::Empty) continue;
            const StoneRender& r = view->boardCopy().renderAt(x, y);
            const auto w = view->boardPointToWindow(r.x + 9.0f, r.y + 9.0f);
            ASSERT_TRUE(w);
            const int px = static_cast<int>(w->x);
            const int py = static_cast<int>(w->y);
            const int l = luma(window.at(pixels, px, py));
            SCOPED_TRACE(testing::Message() << "stone " << x << "," << y << " at " << px << "," << py);
            if (c == Color::Black) {
                EXPECT_LT(l, 90);
            } else {
                EXPECT_GT(l, 150);
            }
            EXPECT_EQ(view->windowToBoardPoint(static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f),
                      (Vertex{x, y}));
            ++checked;
        }
    }
    EXPECT_GT(checked, 5);
}

TEST_F(ViewRender, StereoFramesUseTheFloatTargetOnlyWhenTheAnaglyphNeedsIt) {
    view->selectShader(1);  // stereo
    view->setAnaglyphMode(AnaglyphMode::halfColor);
    view->render(kW, kH);
    settle();
    EXPECT_EQ(view->stereoComposite().framebuffer, 0u)
        << "half-colour without leak draws straight into the window";
    view->setAnaglyphMode(AnaglyphMode::dubois);
    auto pixels = settle();
    EXPECT_NE(view->stereoComposite().framebuffer, 0u);
    EXPECT_FALSE(view->stereoComposite().failed);
    EXPECT_EQ(view->stereoComposite().width, kW);
    window.writePpm(pixels, screenPath("view-dubois-top.ppm"));
    // The composed picture reached the window: not black.
    int lit = 0;
    for (int y = 50; y < kH; y += 50) {
        for (int x = 50; x < kW; x += 50) lit += luma(window.at(pixels, x, y)) > 20 ? 1 : 0;
    }
    EXPECT_GT(lit, 100);
    // A leak alone needs the target too.
    view->setAnaglyphMode(AnaglyphMode::color);
    KivraViewProbe::stereoTarget(*view).release();
    view->setAnaglyphLeak(0.1f, 0.0f, 0.0f);
    settle();
    EXPECT_NE(view->stereoComposite().framebuffer, 0u);
}

TEST_F(ViewRender, AResizeRestartsTheIntroAndNoTextIsDrawnDuringIt) {
    view->render(kW, kH);
    EXPECT_TRUE(view->introPlaying());
    settle();
    EXPECT_FALSE(view->introPlaying());
    view->takeRepaint();
    view->render(kW - 100, kH);  // the window shrank
    EXPECT_TRUE(view->introPlaying());
    EXPECT_EQ(view->sceneResolution(), (std::array<float, 2>{kW - 100.0f, static_cast<float>(kH)}));
    EXPECT_EQ(view->pendingRepaint(), 0u) << "the resize asked for everything and this frame took it";
}

// While the camera moves the scene is drawn smaller and stretched; the frame
// after the camera comes to rest is the full picture, exactly as a frame
// drawn without any movement.
TEST_F(ViewRender, TheFrameAfterTheCameraRestsIsTheFullPicture) {
    view->render(kW, kH);
    const auto fresh = settle();
    auto frame = [this] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        view->render(kW, kH);
        return window.readPixels();
    };
    auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
        return n;
    };

    // A pan dragged away and back to where it started.
    view->beginPan(400, 300);
    view->drag(460, 330);
    frame();
    EXPECT_EQ(view->pendingRepaint(), 0u) << "a drag asks for its own frames";
    view->drag(400, 300);
    const auto moving = frame();
    EXPECT_GT(differing(moving, fresh), moving.size() / 20) << "the moving frame is drawn smaller";
    window.writePpm(moving, screenPath("view-camera-moving.ppm"));
    view->endPan();
    EXPECT_NE(view->pendingRepaint(), 0u) << "the end of the drag asks for the full picture";
    const auto rested = frame();
    EXPECT_EQ(differing(rested, fresh), 0u);
    window.writePpm(rested, screenPath("view-camera-rested.ppm"));

    // The wheel: one step, one smaller frame, and the next pass draws in full
    // without being asked by anyone else.
    view->zoomBy(1.0f);
    const auto zooming = frame();
    EXPECT_NE(view->pendingRepaint(), 0u);
    view->zoomBy(-1.0f);
    frame();
    const auto zoomed = frame();
    EXPECT_GT(differing(zooming, zoomed), 0u);
    EXPECT_EQ(view->pendingRepaint(), 0u) << "a still frame asks for nothing more";
    view->requestScreenshot(dir.file("shot.ppm"));
    view->zoomBy(0.5f);
    frame();
    EXPECT_EQ(view->pendingRepaint(), 0u) << "a screenshot's frame is drawn in full at once";
    view->takeScreenshotPath();
}

TEST_F(ViewRender, AFrameLeavesProgramBuffersAndFramebufferUnbound) {
    view->setAnaglyphMode(AnaglyphMode::dubois);
    view->selectShader(1);  // stereo
    view->render(kW, kH);
    settle();
    EXPECT_NE(view->stereoComposite().framebuffer, 0u) << "Dubois composes in the float target";
    GLint program = -1, arrayBuffer = -1, elementBuffer = -1, framebuffer = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(arrayBuffer, 0);
    EXPECT_EQ(elementBuffer, 0);
    EXPECT_EQ(framebuffer, 0);
}

}  // namespace
}  // namespace kivra::test
