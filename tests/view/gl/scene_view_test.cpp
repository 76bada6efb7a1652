// The scene shader behind the board view: a frame drawn by KivraView (its
// starting top view) shows each stone where the view's own projection puts
// the point, and the view's pick of that pixel gives the stone's point back.
#include "SceneRig.h"
#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "view/KivraView.h"
#include "view/SceneShaderProgram.h"

#include <gtest/gtest.h>

namespace kivra::test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Each test runs with its own global configuration and user settings. The view is built on demand
// by makeView(), which must come before frame(), since frame() uses the view unchecked.
class SceneThroughView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.ok());
        // Kept so that TearDown can put back what other tests in the same process see.
        savedConfig_ = globalConfig;
        auto config = std::make_shared<Configuration>();
        config->root = sceneConfig();
        config->loaded = true;
        globalConfig = config;
        UserSettings::instance().resetForTests();
        UserSettings::instance().setFilePath(dir.file("user.json"));
    }
    void TearDown() override {
        // The view goes first, while the configuration it was built under is still in place.
        view.reset();
        globalConfig = savedConfig_;
        UserSettings::instance().resetForTests();
    }

    void makeView() {
        ViewParts parts;
        // The view reads time from the fixture, so a test moves it by hand; the lambda holds this,
        // so the view must not outlive the fixture.
        parts.now = [this] { return clock; };
        parts.makeScene = [](KivraView& v) { return makeSceneShaderProgram(v, sceneConfig()); };
        view = std::make_unique<KivraView>(scene.model, std::move(parts));
    }

    // Two frames: the first starts the intro, the second comes after it.
    std::vector<uint8_t> frame() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view->render(kWidth, kHeight);
        // Moves the view's time from 50 to 51 between the two renders, without any real waiting.
        clock += 1.0;
        view->requestRepaint(0x3f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        view->render(kWidth, kHeight);
        glFinish();
        return window.readPixels();
    }

    // Members are destroyed in reverse order, so the window and the scene outlast the view that
    // uses them.
    GlWindow window{kWidth, kHeight};
    TempDir dir;
    SceneModel scene;
    std::unique_ptr<KivraView> view;
    double clock = 50.0;
    std::shared_ptr<const Configuration> savedConfig_;
};

TEST_F(SceneThroughView, StonesShowWhereTheViewPicksThem) {
    makeView();
    const auto pixels = frame();
    window.writePpm(pixels, dir.file("view.ppm"));
    int black = 0;
    int white = 0;
    for (int y = 0; y < 19; ++y) {
        for (int x = 0; x < 19; ++x) {
            const Color c = scene.model.board().colorAt(x, y);
            if (c == Color::Empty) continue;
            const auto at = view->boardPointToWindow(static_cast<float>(x), static_cast<float>(y));
            // Stops the test here, because the value is dereferenced below.
            ASSERT_TRUE(at.has_value());
            SCOPED_TRACE(::testing::Message()
                         << "point " << x << "," << y << " pixel " << at->x << "," << at->y);
            const Vertex picked =
                view->windowToBoardPoint(static_cast<float>(at->x), static_cast<float>(at->y));
            EXPECT_EQ(picked.x, x);
            EXPECT_EQ(picked.y, y);
            const Rgb p = window.at(pixels, static_cast<int>(at->x), static_cast<int>(at->y));
            if (c == Color::Black) {
                // Black needs a channel sum under 180, white its darkest channel above 170. A
                // wood-like 200, 150, 90 fails both: the sum is 440 and the minimum 90.
                EXPECT_LT(p.r + p.g + p.b, 3 * 60) << p.r << " " << p.g << " " << p.b;
                ++black;
            } else {
                EXPECT_GT(std::min({p.r, p.g, p.b}), 170) << p.r << " " << p.g << " " << p.b;
                ++white;
            }
        }
    }
    // Empty points are skipped above, so without these counts a bare board would pass.
    EXPECT_GT(black, 20);
    EXPECT_GT(white, 20);
}

}  // namespace
}  // namespace kivra::test
