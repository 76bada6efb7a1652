// Board text drawn over the real scene: labels land on the stones and points
// the scene shows, stones hide grid text, each stereo eye keeps to its
// channels, glyph edges stay one pixel wide from far away to close up, and a
// text program that does not build leaves the board drawn without its text. Screenshots go to
// build/tests/view/gl/screens for a person to look at.
#include "SceneRig.h"

#include "LogCapture.h"
#include "TempDir.h"

#include "config/Configuration.h"
#include "view/TextOverlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace kivra::test {
namespace {

// The search radii, tolerances and ink counts in the tests below are in pixels of a window this
// size, so a new size means checking them again.
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// Beside the test program in the build tree.
std::string screenPath(const std::string& name) {
    // /proc/self/exe links to the running binary, so the folder does not depend on the working
    // directory. This is Linux only, and read_symlink throws when the link cannot be read.
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "screens";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

std::string overlayFile(const std::string& name) {
    return (sourceDir() / "config" / "shaders" / "overlay" / name).string();
}

nlohmann::json overlayConfig() {
    // Adds the overlay's font and shader paths to the scene's configuration. The overlay takes no
    // arguments, so these reach it through globalConfig; BrokenTextProgram swaps the fragment path
    // in the same object.
    nlohmann::json config = sceneConfig();
    config["fonts"] = {{"overlay", (sourceDir() / "config" / "fonts" / "default-font.ttf").string()}};
    config["overlay_shaders"] = {{"vertex", overlayFile("overlay-vertex.glsl")},
                                 {"fragment", overlayFile("overlay-fragment.glsl")},
                                 {"atlas", overlayFile("overlay-atlas.glsl")}};
    return config;
}

// Column letters as the board shows them: "I" is skipped.
std::string columnLetter(int i) {
    // Index 7 gives H; index 8 adds one and gives J, and index 18 gives 'A' + 19, which is T.
    return std::string(1, static_cast<char>('A' + i + (i >= 8 ? 1 : 0)));
}

// Holds a GL window, a sample board, the scene shader and the text overlay. Tests either draw
// whole frames through drawFrameWithText, or call layoutLabels and draw themselves to look at the
// text without the scene, then measure the pixels read back.
class TextOnBoard : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // copes because resetting an empty pointer does nothing.
        ASSERT_TRUE(window.ok());
        auto config = std::make_shared<Configuration>();
        config->root = configuration();
        // Must come before the overlay is created and initialised, as globalConfig is its one way
        // to the font and shader paths. The shader is handed the configuration directly.
        globalConfig = config;
        shader = std::make_unique<SceneShader>(config->root);
        shader->ready = true;
        overlay = std::make_unique<TextOverlay>();
        ASSERT_TRUE(overlay->initialise());
        overlay->markReady();
    }
    void TearDown() override {
        overlay.reset();
        shader.reset();
        globalConfig.reset();
    }
    // SetUp calls this rather than a constructor, so a derived fixture's override takes effect.
    virtual nlohmann::json configuration() const { return overlayConfig(); }

    // Builds the text's camera from the same pose, pass settings and shader values that the scene
    // is drawn with; if one of them differed, labels would drift off their stones. The eye number
    // is not part of it and goes to draw separately.
    TextCamera cameraFor(const Pose& pose, const PassSettings& pass = {}) const {
        TextCamera camera;
        camera.rotation = rotationMatrix(pose);
        camera.panX = pose.panX;
        camera.panZ = pose.panZ;
        camera.distance = pose.distance;
        camera.stereo = shader->stereo();
        camera.eyeOffset = pass.eyeOffset;
        camera.frustumShift = shader->dof();
        camera.anaglyphMode = pass.anaglyph;
        camera.glasses = pass.glasses;
        camera.shaderHeight = shader->height();
        return camera;
    }

    // One frame the way the board view draws it: per eye the scene, then the
    // grid layer, then the stone layers. Returns the glyphs drawn.
    int drawFrameWithText(const Pose& pose, const PassSettings& settings = {}) {
        shader->setResolution(kWidth, kHeight);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        // One layout per frame serves both eyes, so labels must be in place before
        // drawFrameWithText is called.
        overlay->layoutLabels(scene.copy, scene.model, shader->stereo());
        const int eyes = shader->stereo() ? 2 : 1;
        int glyphs = 0;
        for (int eye = 0; eye < eyes; ++eye) {
            // The previous frame leaves blending on, so it is switched off for the first stereo
            // eye, whose scene should replace the cleared background.
            if (shader->stereo() && eye == 0) glDisable(GL_BLEND);
            if (eye == 1) {
                // The second eye sees the board from another position, so the first eye's depths
                // would wrongly hide parts of it. The colours stay and this eye's scene is added
                // to them.
                glClear(GL_DEPTH_BUFFER_BIT);
                glEnable(GL_BLEND);
                glBlendFunc(GL_ONE, GL_ONE);
            }
            PassSettings pass = settings;
            pass.eye = eye;
            drawPass(*shader, scene, pose, 0x3f, pass);
            // Text needs alpha blending so that glyph edges mix with the scene beneath; for the
            // second eye this also replaces the additive blending set above.
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glEnable(GL_DEPTH_TEST);
            const TextCamera camera = cameraFor(pose, pass);
            glyphs += overlay->draw(scene.model, camera, 0, eye);
            // With no program bound between the two calls, the stone text cannot lean on what the
            // grid text left behind.
            glUseProgram(0);
            glyphs += overlay->draw(scene.model, camera, 1, eye);
        }
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        return glyphs;
    }

    // Move numbers on every stone, as the last-move and navigation overlays
    // would put them.
    void numberStones() {
        // Numbers run down each column in turn. The first nine stones get the single digits that
        // the position test looks for, and the remainder keeps labels to three characters: the
        // 200th stone would show "0" and the next "1".
        int number = 1;
        for (int x = 0; x < 19; ++x) {
            for (int y = 0; y < 19; ++y) {
                const Color c = scene.copy.colorAt(x, y);
                if (c != Color::Empty)
                    scene.copy.setStoneLabel(Vertex{x, y}, std::to_string(number++ % 200), c);
            }
        }
    }

    // Coordinates at the edges and the evaluation readout, as the edge
    // labels would build them.
    void edgeLabels(float offset = 0.9f) {
        // The size is 0.8 divided by the 19 lines, about 0.042. Positions are in grid units, so
        // with the default offset the letters sit at y = 18.9, just past the last line, and the
        // numbers at x = -0.9.
        const float size = 0.8f / 19.0f;
        const Rgba coordinate{0.15f, 0.1f, 0.05f, 1.0f};
        for (int i = 0; i < 19; ++i) {
            // Labels are appended, so a second call on the same overlay would add the whole set
            // again.
            overlay->marginLabels.push_back(BoardLabel{static_cast<float>(i), 18.0f + offset, columnLetter(i),
                                                       size, coordinate, 0, kAlignCenter});
            overlay->marginLabels.push_back(BoardLabel{-offset, static_cast<float>(i), std::to_string(i + 1),
                                                       size, coordinate, 0, kAlignCenter});
        }
        overlay->marginLabels.push_back(
            BoardLabel{9.0f, -0.425f, "B 55% B+3.5", size, Rgba{0.1f, 0.35f, 0.9f, 1.0f}, 0, kAlignCenter});
        overlay->marginLabels.push_back(
            BoardLabel{18.0f, -0.425f, "12s", size, Rgba{0.6f, 0.1f, 0.1f, 1.0f}, 0, kAlignRight});
    }

    V3 stoneTop(int x, int y) const {
        const BoardMetrics& m = scene.model.metrics();
        const StoneRender& r = scene.copy.renderAt(x, y);
        // Uses the position the stone is drawn at, which need not be exactly its grid point. That
        // position is already measured from the board's centre, so unlike in gridPoint no 9 is
        // subtracted.
        return {r.x * m.spacing, m.stoneHeight, r.y * m.rowSpacing};
    }
    V3 gridPoint(double x, double y) const {
        const BoardMetrics& m = scene.model.metrics();
        // Point (9, 9) is the centre and maps to the origin; x = 18 lies nine spacings to the
        // right. The height is 0, the board's surface.
        return {(x - 9.0) * m.spacing, 0.0, (y - 9.0) * m.rowSpacing};
    }

    // Centre of the pixels within `radius` of (cx, cy) that pass `ink`, and their count.
    template <typename Ink>
    std::pair<std::pair<double, double>, int> inkAround(const std::vector<uint8_t>& pixels, double cx,
                                                        double cy, int radius, Ink ink) const {
        double sx = 0, sy = 0;
        int count = 0;
        // The search area is a square: a radius of 6 covers 13 by 13 pixels. Pixels outside the
        // window are skipped, so a point near the border is measured from fewer of them.
        for (int y = static_cast<int>(cy) - radius; y <= static_cast<int>(cy) + radius; ++y) {
            for (int x = static_cast<int>(cx) - radius; x <= static_cast<int>(cx) + radius; ++x) {
                if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
                if (!ink(window.at(pixels, x, y))) continue;
                sx += x;
                sy += y;
                ++count;
            }
        }
        // Without ink the requested point itself comes back, which avoids dividing by zero but
        // would satisfy any distance check. Callers therefore have to test the count as well.
        if (count == 0) return {{cx, cy}, 0};
        return {{sx / count, sy / count}, count};
    }

    // Declared first so that it is destroyed last: the GL context then outlives the shader and
    // overlay, even if TearDown did not release them.
    GlWindow window{kWidth, kHeight};
    SceneModel scene;
    std::unique_ptr<SceneShader> shader;
    std::unique_ptr<TextOverlay> overlay;
};

TEST_F(TextOnBoard, WithoutLabelsNothingIsDrawnAndNoStateChanges) {
    GLuint program = shader->program();
    glUseProgram(program);
    glEnable(GL_BLEND);
    // An unusual blend function, unlike the alpha blending used for text, so that a draw call
    // which set its own would be noticed below.
    glBlendFunc(GL_ONE, GL_ZERO);
    glDepthMask(GL_TRUE);
    overlay->layoutLabels(scene.copy, scene.model, false);
    EXPECT_EQ(overlay->draw(scene.model, cameraFor(kSeated), 0, 0), 0);
    EXPECT_EQ(overlay->draw(scene.model, cameraFor(kSeated), 1, 0), 0);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), program);
    GLint source = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    EXPECT_EQ(source, GL_ONE);
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    EXPECT_EQ(depthMask, GL_TRUE);
    // GL keeps an error until it is read, so this also catches one raised earlier in the test.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glUseProgram(0);
}

TEST_F(TextOnBoard, MoveNumbersLandOnTheStonesTheSceneShows) {
    numberStones();
    // A grid label on an empty point, too.
    Vertex empty{-1, -1};
    // Looks at points 3 to 15 in both directions, away from the edges. The break leaves just the
    // inner loop; the outer one ends because empty.x is no longer negative.
    for (int x = 0; x < 19 && empty.x < 0; ++x) {
        for (int y = 3; y < 16; ++y) {
            if (scene.copy.colorAt(x, y) == Color::Empty && x > 2 && x < 16) {
                empty = Vertex{x, y};
                break;
            }
        }
    }
    ASSERT_GE(empty.x, 0);
    scene.copy.setLabel(empty, "A");

    for (const Pose& pose : {kTopDown, kSeated}) {
        const int glyphs = drawFrameWithText(pose);
        // Starts at 1 for the single "A" on the grid, then adds the glyphs of the layers above
        // layer 0. The sum matches when layer 0 holds exactly that one glyph and both draw calls
        // together cover each layer once.
        int expected = 1;
        for (int i = 0; i < kTextLayers; ++i) expected += i == 0 ? 0 : overlay->layerBuffer(i).glyphCount();
        EXPECT_EQ(glyphs, expected);
        const auto pixels = window.readPixels();
        int checked = 0;
        for (int x = 0; x < 19; ++x) {
            for (int y = 0; y < 19; ++y) {
                const Color c = scene.copy.colorAt(x, y);
                // One-digit labels have a single glyph to find, and its ink fits the small search
                // square.
                if (c == Color::Empty || scene.copy.pointAt(x, y).label.size() != 1) continue;
                // One-digit numbers: the ink's centre is the stone's centre.
                const auto [px, py] = project(pose, stoneTop(x, y), kWidth, kHeight);
                // Far stones carry small text whose thin strokes never reach full ink.
                auto ink = c == Color::Black ? [](const Rgb& p) { return p.r > 130 && p.g > 130; }
                                             : [](const Rgb& p) { return p.r < 100 && p.g < 100; };
                // Neither ink test captures anything, so both convert to the same function pointer
                // type and one variable can hold either. Adding a capture to one would stop this
                // compiling.
                const auto [centre, count] = inkAround(pixels, px, py, 6, ink);
                SCOPED_TRACE(::testing::Message() << "stone " << x << "," << y << " at " << px << "," << py);
                EXPECT_GT(count, 3);
                // The ink of a digit such as "5" or "7" is not centred on its box.
                EXPECT_NEAR(centre.first, px, 2.5);
                EXPECT_NEAR(centre.second, py, 2.5);
                ++checked;
            }
        }
        // Guards against the loop passing because no stone qualified.
        EXPECT_GT(checked, 3);
        const auto [gx, gy] = project(pose, gridPoint(empty.x, empty.y), kWidth, kHeight);
        const auto [centre, count] =
            inkAround(pixels, gx, gy, 7, [](const Rgb& p) { return p.r + p.g + p.b < 150; });
        // The count matters here because inkAround hands back the expected point when it finds
        // nothing, and the two distance checks would then pass.
        EXPECT_GT(count, 6);
        EXPECT_NEAR(centre.first, gx, 2.0);
        EXPECT_NEAR(centre.second, gy, 2.5);
        window.writePpm(pixels, screenPath(pose.distance == kTopDown.distance && pose.panZ == 0.0f
                                               ? "text-numbers-top.ppm"
                                               : "text-numbers-seated.ppm"));
    }
}

TEST_F(TextOnBoard, StonesHideGridTextAndTextOnStonesShows) {
    // A grid label under a black stone and the same text on a black stone elsewhere.
    Vertex under{-1, -1};
    Vertex on{-1, -1};
    for (int x = 4; x < 15; ++x) {
        for (int y = 4; y < 15; ++y) {
            if (scene.copy.colorAt(x, y) != Color::Black) continue;
            if (under.x < 0) {
                // The first black stone found covers the grid label. The other must be at least
                // three columns further on, so that the text on it stays out of the first search
                // square.
                under = Vertex{x, y};
            } else if (on.x < 0 && std::abs(x - under.x) > 2) {
                on = Vertex{x, y};
            }
        }
    }
    ASSERT_GE(on.x, 0);
    // White text on the grid point below a black stone: if depth testing let it through, it would
    // show as light pixels on a dark top.
    overlay->marginLabels.push_back(BoardLabel{static_cast<float>(under.x), static_cast<float>(under.y), "8",
                                               0.8f / 19, Rgba{1, 1, 1, 1}, 0, 0});
    scene.copy.setStoneLabel(on, "8", Color::Black);
    drawFrameWithText(kSeated);
    const auto pixels = window.readPixels();
    auto light = [](const Rgb& p) { return p.r > 150 && p.g > 150 && p.b > 150; };
    const auto [upx, upy] = project(kSeated, stoneTop(under.x, under.y), kWidth, kHeight);
    const auto [opx, opy] = project(kSeated, stoneTop(on.x, on.y), kWidth, kHeight);
    // Both checks look at the top of a stone. The zero also requires that the black stone's own
    // shading stays below the light threshold within five pixels of its centre.
    EXPECT_EQ(inkAround(pixels, upx, upy, 5, light).second, 0);
    EXPECT_GT(inkAround(pixels, opx, opy, 5, light).second, 5);
}

TEST_F(TextOnBoard, EdgesStayOnePixelWideFromFarAndClose) {
    // Black "11" on white paper, so that every pixel is paper, ink or edge.
    // Scanlines through the middle of the digits cross the two vertical
    // stems: each crossing goes from paper to ink within two pixels.
    struct Zoom {
        float distance;
        int minStem;  // ink pixels across one stem at least
        const char* name;
    };
    overlay->marginLabels.push_back(
        BoardLabel{9.0f, 9.0f, "11", 0.8f / 19, Rgba{0, 0, 0, 1}, 0, kAlignCenter});
    // Laid out once for the three distances, so sharp edges have to come from the drawing and not
    // from a new layout per zoom.
    overlay->layoutLabels(scene.copy, scene.model, false);
    for (const Zoom& zoom : {Zoom{1.5f, 1, "text-zoom-far.ppm"}, Zoom{0.4f, 6, "text-zoom-mid.ppm"},
                             Zoom{0.12f, 20, "text-zoom-close.ppm"}}) {
        SCOPED_TRACE(zoom.name);
        Pose pose = kTopDown;
        pose.distance = zoom.distance;
        glViewport(0, 0, kWidth, kHeight);
        // The scene is not drawn in this test; the white clear colour is the paper.
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        ASSERT_EQ(overlay->draw(scene.model, cameraFor(pose), 0, 0), 2);
        const auto pixels = window.readPixels();
        window.writePpm(pixels, screenPath(zoom.name));

        // The starting values are the wrong way round on purpose: if no dark pixel is found,
        // bottom stays -1 and the assertion below fails.
        int top = kHeight;
        int bottom = -1;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (window.at(pixels, x, y).r < 128) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GT(bottom, top);
        const int height = bottom - top;
        int rows = 0;
        // Takes the middle fifth of the digits, clear of their tops and feet. With top 200 and
        // height 100 these are rows 240 to 260.
        for (int y = top + height * 2 / 5; y <= top + height * 3 / 5; ++y) {
            std::vector<int> stems;  // ink run lengths
            int grey = 0;
            int ink = 0;
            bool wide = false;
            for (int x = 0; x < kWidth; ++x) {
                const int v = window.at(pixels, x, y).r;
                // Below 50 counts as ink, above 205 as paper, and the rest as edge. Red values
                // 255, 120, 0, 0, 0, 90, 255 give a one-pixel edge, a stem of 3 and another
                // one-pixel edge. A grey run is judged when it ends, and three or more pixels make
                // the row too wide.
                if (v < 50) {
                    ++ink;
                    if (grey > 2) wide = true;
                    grey = 0;
                } else if (v > 205) {
                    if (ink > 0) stems.push_back(ink);
                    if (grey > 2) wide = true;
                    ink = 0;
                    grey = 0;
                } else {
                    if (ink > 0) stems.push_back(ink);
                    ink = 0;
                    ++grey;
                }
            }
            EXPECT_FALSE(wide) << "row " << y;
            // Has to be an assertion that stops the test, because the next line dereferences
            // min_element, which is invalid for an empty list.
            ASSERT_EQ(stems.size(), 2u) << "row " << y;
            EXPECT_GE(*std::min_element(stems.begin(), stems.end()), zoom.minStem) << "row " << y;
            ++rows;
        }
        EXPECT_GT(rows, 0);
    }
}

TEST_F(TextOnBoard, EachStereoEyeWritesOnlyItsChannels) {
    ASSERT_EQ(shader->loadShader(1), 1);
    shader->ready = true;
    ASSERT_TRUE(shader->stereo());
    // The colour has some of each channel, so a channel that stays black was masked and not merely
    // absent from the colour. Pure red could not show that green or blue gets written.
    overlay->marginLabels.push_back(
        BoardLabel{9.0f, 9.0f, "88", 0.3f, Rgba{1, 0.2f, 0.2f, 1}, 0, kAlignCenter});
    overlay->layoutLabels(scene.copy, scene.model, true);
    struct Case {
        int anaglyph, glasses, eye;
        // Which of red, green and blue this eye should write; the others must stay exactly zero.
        std::array<bool, 3> lit;
    };
    for (const Case& c : {Case{0, 0, 0, {true, false, false}}, Case{0, 0, 1, {false, false, true}},
                          Case{1, 0, 1, {false, true, true}}, Case{2, 1, 0, {true, true, false}}}) {
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        PassSettings pass;
        pass.anaglyph = c.anaglyph;
        pass.glasses = c.glasses;
        pass.eyeOffset = 0.04f;
        EXPECT_EQ(overlay->draw(scene.model, cameraFor(kTopDown, pass), 0, c.eye), 2);
        // glClear obeys the colour mask, so a mask left by one eye would keep the next case's
        // clear from wiping the other channels.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const auto pixels = window.readPixels();
        std::array<long, 3> sums{};
        // The pixels are three bytes each, so the index modulo 3 is the channel. With no scene
        // drawn on the black background, anything above zero comes from the text.
        for (size_t i = 0; i < pixels.size(); ++i) sums[i % 3] += pixels[i];
        for (int ch = 0; ch < 3; ++ch) {
            SCOPED_TRACE(::testing::Message() << "mode " << c.anaglyph << " glasses " << c.glasses << " eye "
                                              << c.eye << " channel " << ch);
            if (c.lit[ch]) {
                // The limit is 51000, as much as 200 fully lit pixels. A channel at 0.2 gives
                // about 51 per covered pixel and so needs about a thousand.
                EXPECT_GT(sums[ch], 255L * 200);
            } else {
                EXPECT_EQ(sums[ch], 0L);
            }
        }
    }
}

TEST_F(TextOnBoard, ScreenshotsOfNumbersCoordinatesAndReadoutPlainAndStereo) {
    numberStones();
    // Called once, outside the loop, because the margin labels stay with the overlay from shot to
    // shot.
    edgeLabels();
    struct Shot {
        int shader;
        Pose pose;
        const char* name;
    };
    Pose close = kSeated;
    close.distance = 1.2f;
    close.panX = -0.55f;
    close.panZ = 0.55f;
    const Shot shots[] = {
        {0, kSeated, "text-plain-seated.ppm"}, {0, kTopDown, "text-plain-top.ppm"},
        {0, close, "text-plain-close.ppm"},    {1, kSeated, "text-stereo-seated.ppm"},
        {1, kTopDown, "text-stereo-top.ppm"},
    };
    for (const Shot& s : shots) {
        // loadShader returns the index it loaded, so a mismatch stops the test before a picture is
        // saved under the wrong name.
        ASSERT_EQ(shader->loadShader(s.shader), s.shader);
        shader->ready = true;
        PassSettings settings;
        settings.anaglyph = 2;
        settings.eyeOffset = 0.04f;
        const int glyphs = drawFrameWithText(s.pose, settings);
        // A loose lower limit that shows text was drawn at all; in the stereo shots the glyphs of
        // both eyes are added up.
        EXPECT_GT(glyphs, 100) << s.name;
        window.writePpm(window.readPixels(), screenPath(s.name));
    }
}

TEST(TextProgram, AStageThatDoesNotBuildIsAnErrorNamingItsFile) {
    TempDir dir;
    // The name "nothing" is not declared, so the GLSL compiler rejects the file although it exists
    // and can be read.
    const std::string broken = dir.write("overlay-fragment.glsl", "void main() { gl_FragColor = nothing; }\n");
    struct Case {
        const char* name;
        std::string vertex;
        std::string fragment;
        std::string named;  // the file the error names
    };
    const Case cases[] = {
        {"missing vertex file", "/nonexistent/overlay-vertex.glsl", overlayFile("overlay-fragment.glsl"),
         "/nonexistent/overlay-vertex.glsl"},
        {"fragment file that does not compile", overlayFile("overlay-vertex.glsl"), broken, broken},
    };
    GlWindow window(64, 64);
    ASSERT_TRUE(window.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayShaderPaths paths;
        paths.vertex = c.vertex;
        paths.fragment = c.fragment;
        paths.atlas = overlayFile("overlay-atlas.glsl");
        // Created before the GlyphState so that errors logged by its constructor are caught, and
        // anew for each case so that an earlier message cannot satisfy a later check.
        LogCapture log;
        GlyphState state(paths);
        EXPECT_EQ(state.program(), 0u);
        EXPECT_TRUE(log.contains(spdlog::level::err, c.named)) << log.dump();
        EXPECT_TRUE(log.contains(spdlog::level::err, "without its text")) << log.dump();
    }
}

// The whole board with a text program that does not compile: the scene is
// drawn, the labels are not, and the error names the file.
class BrokenTextProgram : public TextOnBoard {
protected:
    void SetUp() override {
        // The order matters: the base SetUp calls configuration(), which needs the broken file's
        // path, and it builds the overlay, whose errors the log must already be catching.
        broken_ = dir_.write("overlay-fragment.glsl", "void main() { gl_FragColor = nothing; }\n");
        log_ = std::make_unique<LogCapture>();
        // The base asserts that initialise() returns true, so a text program that does not build
        // must not make the overlay's start fail.
        TextOnBoard::SetUp();
    }
    void TearDown() override {
        // The overlay goes first, while its messages are still being captured.
        TextOnBoard::TearDown();
        log_.reset();
    }
    nlohmann::json configuration() const override {
        nlohmann::json config = overlayConfig();
        config["overlay_shaders"]["fragment"] = broken_;
        return config;
    }
    TempDir dir_;
    std::string broken_;
    std::unique_ptr<LogCapture> log_;
};

TEST_F(BrokenTextProgram, TheBoardIsDrawnWithoutItsText) {
    EXPECT_TRUE(log_->contains(spdlog::level::err, broken_)) << log_->dump();
    numberStones();
    edgeLabels();
    // Stones and margins both have labels at this point, so zero comes from the missing program
    // and not from a lack of text.
    EXPECT_EQ(drawFrameWithText(kSeated), 0);
    const auto pixels = window.readPixels();
    window.writePpm(pixels, screenPath("text-broken-program.ppm"));
    // The wooden board fills the middle of the picture.
    int lit = 0;
    for (int y = kHeight / 3; y < 2 * kHeight / 3; ++y)
        for (int x = kWidth / 3; x < 2 * kWidth / 3; ++x) {
            const auto p = window.at(pixels, x, y);
            // The frame is cleared to black, so a colour sum above 120, or 40 per channel on
            // average, means that something was drawn there.
            if (p.r + p.g + p.b > 120) ++lit;
        }
    // The middle third in each direction is a ninth of the picture, about 53333 pixels; more than
    // half of them, 26666, must be lit.
    EXPECT_GT(lit, kWidth * kHeight / 9 / 2);
}

TEST(TextProgram, TheShippedProgramBuildsWithPerGlyphColour) {
    GlWindow window(64, 64);
    ASSERT_TRUE(window.ok());
    auto config = std::make_shared<Configuration>();
    config->root = overlayConfig();
    globalConfig = config;
    GlyphState state;
    // The constructor has run by now and the checks below need just the built program, so the
    // configuration is dropped before a failing check can leave it set for later tests.
    globalConfig.reset();
    EXPECT_NE(state.program(), 0u);
    // GL returns -1 for an attribute that is missing or that the linked program does not use, so
    // this also shows that the colour takes part in the shader.
    EXPECT_GE(glGetAttribLocation(state.program(), "a_glyph_color"), 0);
    EXPECT_EQ(glGetAttribLocation(state.program(), "a_glyph_vertex"), 0);
}

}  // namespace
}  // namespace kivra::test
