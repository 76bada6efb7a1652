// The kept picture of the scene: a frame that copies it looks exactly like
// the scene drawn afresh (colour and depth, which the text after it is tested
// against), and anything the scene is drawn from -- a stone, the pointer, the
// camera, the display values, the size, the program -- draws the scene again.
#include "SceneRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kivra::test {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

class SceneLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window.ok());
        shader = std::make_unique<SceneShader>(sceneConfig());
        shader->ready = true;
        ASSERT_NE(shader->program(), 0u);
    }

    std::vector<float> readDepths() const {
        std::vector<float> depths(static_cast<size_t>(kWidth) * kHeight);
        glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        return depths;
    }

    // Draws a frame and says how many times the scene program ran for it.
    uint64_t frame(const Pose& pose = kSeated, const SceneFrame& extra = {}, int width = kWidth,
                   int height = kHeight) {
        return frameOf(scene, pose, extra, width, height);
    }
    uint64_t frameOf(SceneModel& on, const Pose& pose, const SceneFrame& extra = {}, int width = kWidth,
                     int height = kHeight) {
        const uint64_t before = shader->scenePasses();
        drawFrame(*shader, on, pose, width, height, {}, extra);
        return shader->scenePasses() - before;
    }

    static void placeAnywhere(SceneModel& on) {
        for (int x = 0; x < on.copy.size(); ++x) {
            for (int y = 0; y < on.copy.size(); ++y) {
                if (on.model.board().isLegal({x, y}, Color::Black)) {
                    on.model.boardForUpdate().play(Move::normal({x, y}, Color::Black));
                    on.model.copyBoardInto(on.copy);
                    return;
                }
            }
        }
        FAIL() << "no legal point left";
    }

    GlWindow window{kWidth, kHeight};
    SceneModel scene;
    std::unique_ptr<SceneShader> shader;
};

TEST_F(SceneLayerTest, ACopiedFrameIsTheSceneDrawnAfresh) {
    shader->keepPicture = false;
    EXPECT_EQ(frame(), 1u);
    const auto fresh = window.readPixels();
    const auto freshDepths = readDepths();

    shader->keepPicture = true;
    EXPECT_EQ(frame(), 1u) << "the first kept frame draws the scene";
    const auto drawnIntoLayer = window.readPixels();
    EXPECT_EQ(frame(), 0u) << "an unchanged frame copies it";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const auto copied = window.readPixels();
    EXPECT_TRUE(copied == drawnIntoLayer) << "the copy is exact";
    const auto copiedDepths = readDepths();

    // The software renderer builds the scene program once per target format,
    // and the two builds round a little differently: colours may differ by a
    // level or two, and a few silhouette pixels may fall to the other side.
    ASSERT_EQ(copied.size(), fresh.size());
    const size_t pixels = freshDepths.size();
    size_t differing = 0;
    for (size_t i = 0; i < pixels; ++i) {
        int most = 0;
        for (size_t c = 3 * i; c < 3 * i + 3; ++c) most = std::max(most, std::abs(fresh[c] - copied[c]));
        differing += most > 2 ? 1 : 0;
    }
    EXPECT_LT(differing, pixels / 500);
    size_t otherDepth = 0;
    float deepest = 0.0f;
    for (size_t i = 0; i < pixels; ++i) {
        otherDepth += std::abs(copiedDepths[i] - freshDepths[i]) > 1e-6f ? 1 : 0;
        deepest = std::max(deepest, freshDepths[i]);
    }
    EXPECT_LT(otherDepth, pixels / 500);
    // The scene wrote real depths (text is tested against them), not the clear value.
    EXPECT_LT(deepest, 1.0f);
    EXPECT_GT(deepest, 0.6f);
}

TEST_F(SceneLayerTest, WhatTheSceneIsDrawnFromDrawsItAgain) {
    struct Case {
        const char* what;
        std::function<void(SceneFrame&, Pose&)> change;
        bool drawsAgain;
    };
    const std::vector<Case> cases = {
        {"nothing (every value uploaded again, equal)", [](SceneFrame&, Pose&) {}, false},
        {"a stone placed", [this](SceneFrame&, Pose&) { placeAnywhere(scene); }, true},
        {"the pointer moved", [](SceneFrame& f, Pose&) { f.cursorColumn += 1; }, true},
        {"the camera turned", [](SceneFrame&, Pose& p) { p.y += 0.05; }, true},
        {"the camera moved closer", [](SceneFrame&, Pose& p) { p.distance -= 0.2f; }, true},
        {"gamma changed", [this](SceneFrame&, Pose&) { shader->setGamma(1.3f); }, true},
        {"a value uploaded outside a pass",
         [this](SceneFrame&, Pose&) {
             shader->releaseProgram();
             shader->setTime(0.1f);
         },
         true},
        {"the program built again",
         [this](SceneFrame&, Pose&) {
             shader->loadShader(0);
             shader->ready = true;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneFrame extra;
        extra.cursorColumn = 3;
        Pose pose = kSeated;
        frame(pose, extra);
        EXPECT_EQ(frame(pose, extra), 0u);
        c.change(extra, pose);
        EXPECT_EQ(frame(pose, extra), c.drawsAgain ? 1u : 0u);
        EXPECT_EQ(frame(pose, extra), 0u) << "and is kept again after";
    }
}

TEST_F(SceneLayerTest, ANewSizeDrawsTheSceneAtThatSize) {
    frame();
    EXPECT_EQ(frame(kSeated, {}, kWidth / 2, kHeight / 2), 1u);
    EXPECT_EQ(frame(kSeated, {}, kWidth / 2, kHeight / 2), 0u);
    // The copy covers only the new viewport, like the scene pass it stands for.
    const auto pixels = window.readPixels();
    const Rgb inside = window.at(pixels, kWidth / 4, kHeight - kHeight / 4);
    EXPECT_GT(inside.r + inside.g + inside.b, 0);
}

TEST_F(SceneLayerTest, StonesPlacedShowAtOnceInTheCopiedPicture) {
    // Top-down, the point in the middle of the window is the board's centre.
    SceneModel bare(0);
    frameOf(bare, kTopDown);
    const Rgb empty = window.at(window.readPixels(), kWidth / 2, kHeight / 2);
    bare.model.boardForUpdate().play(Move::normal({9, 9}, Color::Black));
    bare.model.copyBoardInto(bare.copy);
    EXPECT_EQ(frameOf(bare, kTopDown), 1u);
    EXPECT_EQ(frameOf(bare, kTopDown), 0u);
    const Rgb stone = window.at(window.readPixels(), kWidth / 2, kHeight / 2);
    EXPECT_GT(empty.r, 120) << "wood";
    EXPECT_LT(stone.r, 60) << "a black stone";
}

// Each channel's largest difference, and the share of channels that differ.
std::pair<int, double> difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int most = 0;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(a[i] - b[i]);
        most = std::max(most, d);
        differing += d > 0 ? 1 : 0;
    }
    return {most, static_cast<double>(differing) / static_cast<double>(std::max<size_t>(a.size(), 1))};
}

TEST_F(SceneLayerTest, AMovingFrameIsReducedAndTheFirstStillFrameIsTheFullPicture) {
    // A third each way leaves this small window enough pixels that a point
    // of the reduced picture can be compared with the full one.
    shader->motionScale = 3;
    Pose turned = kSeated;
    turned.y += 0.05;
    EXPECT_EQ(frame(turned), 1u);
    const auto fresh = window.readPixels();

    frame(kSeated);
    SceneFrame moving;
    moving.moving = true;
    const uint64_t reducedBefore = shader->reducedPasses();
    EXPECT_EQ(frame(turned, moving), 1u);
    EXPECT_EQ(shader->reducedPasses(), reducedBefore + 1);
    const auto reduced = window.readPixels();
    const auto [reducedMost, reducedShare] = difference(reduced, fresh);
    EXPECT_GT(reducedShare, 0.05) << "a picture of fewer pixels, stretched";
    // The same scene all the same: the board where it was (top centre is wood).
    const Rgb wood = window.at(reduced, kWidth / 2, kHeight / 3);
    const Rgb freshWood = window.at(fresh, kWidth / 2, kHeight / 3);
    EXPECT_NEAR(wood.r, freshWood.r, 40);
    EXPECT_NEAR(wood.g, freshWood.g, 40);

    EXPECT_EQ(frame(turned), 1u) << "the camera rests: the scene is drawn in full again";
    EXPECT_EQ(shader->reducedPasses(), reducedBefore + 1);
    const auto still = window.readPixels();
    EXPECT_EQ(difference(still, fresh).first, 0) << "exactly the picture drawn without movement";
    EXPECT_EQ(frame(turned), 0u) << "and kept";
    EXPECT_TRUE(window.readPixels() == fresh);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A stereo shader keeps its two full passes while moving.
    ASSERT_EQ(shader->loadShader(1), 1);
    shader->ready = true;
    EXPECT_EQ(frame(kSeated, moving), 2u);
    EXPECT_EQ(shader->reducedPasses(), reducedBefore + 1);
}

// The largest difference between the mean colours of two pictures over
// blocks of 16 x 15 pixels: what a softer picture keeps, and a missing bowl
// or board does not.
int blockDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    constexpr int kBlockWidth = 16;
    constexpr int kBlockHeight = 15;
    int most = 0;
    for (int by = 0; by < kHeight; by += kBlockHeight) {
        for (int bx = 0; bx < kWidth; bx += kBlockWidth) {
            for (int channel = 0; channel < 3; ++channel) {
                int sum = 0;
                for (int y = by; y < by + kBlockHeight; ++y) {
                    for (int x = bx; x < bx + kBlockWidth; ++x) {
                        const size_t i = (static_cast<size_t>(y) * kWidth + x) * 3 + channel;
                        sum += a[i] - b[i];
                    }
                }
                most = std::max(most, std::abs(sum) / (kBlockWidth * kBlockHeight));
            }
        }
    }
    return most;
}

// A moving frame is drawn in parts, the parts where no bowl or lid, or no
// board either, can show by programs that leave them out: from any seat it
// shows what the scene program draws alone, up to the odd pixel on an edge.
TEST_F(SceneLayerTest, AMovingFrameDrawnInPartsShowsTheWholeScene) {
    struct View {
        const char* name;
        Pose pose;
    };
    Pose sideways = kSeated;
    sideways.y = 0.35;
    Pose leftBowl = kSeated;
    leftBowl.panX = -1.3f;
    leftBowl.distance = 2.2f;
    Pose rightLid = kTopDown;
    rightLid.panX = 1.4f;
    rightLid.panZ = 0.6f;
    rightLid.distance = 2.0f;
    Pose low{-0.75, 0.66, 0.0, 0.0, 0.0f, 0.0f, 3.0f};
    const View views[] = {{"seated", kSeated}, {"top", kTopDown},        {"sideways", sideways},
                          {"left bowl", leftBowl}, {"right lid", rightLid}, {"low", low}};
    SceneFrame moving;
    moving.moving = true;
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        shader->motionInParts = false;
        frame(v.pose, moving);
        const auto whole = window.readPixels();
        shader->motionInParts = true;
        frame(v.pose, moving);
        const auto parts = window.readPixels();
        EXPECT_LE(blockDifference(parts, whole), 2);
        EXPECT_LT(difference(parts, whole).second, 0.02);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SceneLayerTest, AStereoShaderDrawsBothEyesEveryFrame) {
    ASSERT_EQ(shader->loadShader(1), 1);
    shader->ready = true;
    ASSERT_TRUE(shader->stereo());
    EXPECT_EQ(frame(), 2u);
    EXPECT_EQ(frame(), 2u);
}

}  // namespace
}  // namespace kivra::test
