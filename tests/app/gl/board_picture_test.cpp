// The board as a person meets it: the real program, with the shipped
// configuration and camera, its documents and the board element, draws a
// position from an SGF, and a scenario screenshot after a settle must show
// lit wood, a dark black stone and bright white stones where the shipped
// camera puts them. A frame taken during the intro (the scene fading in from
// black) or a camera that sees nothing of the board fails here.
#include "TempDir.h"
#include "gl_test_support.h"
#include "view/Camera.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <optional>

namespace kivra {
namespace {

// The mean luma of a small square of the picture around (x, y).
double lumaAround(const test::Ppm& picture, double x, double y, int half = 3) {
    double sum = 0.0;
    int count = 0;
    for (int dy = -half; dy <= half; ++dy) {
        for (int dx = -half; dx <= half; ++dx) {
            const int px = static_cast<int>(x) + dx;
            const int py = static_cast<int>(y) + dy;
            if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
            const test::Ppm::Pixel p = picture.at(px, py);
            sum += 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

// The shipped camera, read the way the view reads a configured pose: the
// pose's x, y, z, w are the quaternion's w, x, y, z, and the camera matrix is
// the rotation matrix of its conjugate.
CameraUniforms shippedCamera(int width, int height) {
    std::ifstream in(test::sourceDir() / "config" / "base.json");
    const nlohmann::json camera = nlohmann::json::parse(in, nullptr, true, true).at("camera");
    const nlohmann::json& r = camera.at("rotation");
    const Quaternion q =
        Quaternion{r.value("x", 0.0), r.value("y", 0.0), r.value("z", 0.0), r.value("w", 0.0)}.normalized();
    CameraUniforms u;
    const glm::dmat4 m = rotationMatrix(q.conjugate());
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row)
            u.modelView[static_cast<size_t>(4 * c + row)] = static_cast<float>(m[c][row]);
    }
    u.pan = {camera.at("pan").value("x", 0.0f), camera.at("pan").value("y", 0.0f)};
    u.distance = camera.value("distance", 3.5f);
    u.resolution = {static_cast<float>(width), static_cast<float>(height)};
    return u;
}

TEST(BoardPicture, ShippedViewShowsLitWoodAndStonesOfBothColours) {
    test::TempDir dir;
    std::filesystem::create_directory_symlink(test::sourceDir() / "config", dir.path() / "config");
    // The position comes in the way a person's last game does at start-up.
    dir.write("u.json", R"({"sound_enabled": false, "start_fresh": false, "last_sgf_path": "game.sgf"})");
    dir.write("config.json", R"({"$include": ")" + (test::sourceDir() / "config" / "en.json").string() +
                                 R"(", "bots": [{"name": "GNU-Go", "command": "/usr/games/gnugo",
                                 "parameters": "--mode gtp --level 1 --seed 1", "main": 1, "kibitz": 1}]})");
    // A black stone at the centre and white ones on the four lines through
    // it: every turn and mirror of the board keeps them where they are.
    dir.write("game.sgf", "(;GM[1]FF[4]SZ[19]AB[jj]AW[jd][jp][dj][pj])");
    const std::string shot = test::screenshotPath("board-shipped-view.ppm");
    std::filesystem::remove(shot);
    dir.write("s.scn",
              "wait_until syncing_ui == false\nsettle 10000\nexpect black_stones 1\n"
              "expect white_stones 4\nscreenshot " +
                  shot + "\nquit_when_done\n");
    ASSERT_EQ(test::runKivraProcess(dir, "--script s.scn --user-settings u.json --config config.json"), 0)
        << dir.read("output.txt");

    const test::Ppm picture = test::readPpm(shot);
    ASSERT_GT(picture.width, 0) << "no screenshot";
    // The board is drawn between the bars: the rows whose left edge is not
    // the bars' colour (their background and border over the window's).
    const auto isBar = [&](int y) {
        const test::Ppm::Pixel p = picture.at(1, y);
        return test::near(p, 29, 22, 15, 2) || test::near(p, 8, 6, 4, 2);
    };
    int top = 0;
    while (top < picture.height && isBar(top)) ++top;
    int bottom = picture.height;
    while (bottom > top && isBar(bottom - 1)) --bottom;
    ASSERT_GT(top, 10) << "no top bar";
    ASSERT_LT(bottom, picture.height - 10) << "no status bar";
    const CameraProjection area(shippedCamera(picture.width, bottom - top));
    const struct {
        const CameraProjection& inArea;
        int top;
        std::optional<glm::dvec2> project(const glm::dvec3& world) const {
            auto p = inArea.project(world);
            if (p) p->y += top;
            return p;
        }
    } camera{area, top};
    // Grid spacing of 19 lines; rows are 13/12 of a column apart.
    const double wwx = 2.0 / (19.0 - 1.0 + 1.7);
    const double wwy = wwx * 13.0 / 12.0;
    const double stoneTop = 0.4 * 1.05 * wwx;
    auto at = [&](double column, double row, double height) {
        const auto p = camera.project({(column - 9.0) * wwx, height, (row - 9.0) * wwy});
        EXPECT_TRUE(p.has_value());
        return p.value_or(glm::dvec2(-1.0, -1.0));
    };

    // Empty wood in the middle of cells around the centre: lit, not faded.
    for (const auto& [c, r] : {std::pair{6.5, 6.5}, {11.5, 6.5}, {6.5, 11.5}, {11.5, 11.5}}) {
        const glm::dvec2 p = at(c, r, 0.0);
        SCOPED_TRACE(testing::Message() << "wood at " << c << "," << r << " pixel " << p.x << "," << p.y);
        EXPECT_GT(lumaAround(picture, p.x, p.y), 135.0);
    }
    const glm::dvec2 black = at(9, 9, stoneTop);
    EXPECT_LT(lumaAround(picture, black.x, black.y, 2), 70.0)
        << "black stone at " << black.x << "," << black.y;
    for (const auto& [c, r] : {std::pair{9.0, 3.0}, {9.0, 15.0}, {3.0, 9.0}, {15.0, 9.0}}) {
        const glm::dvec2 p = at(c, r, stoneTop);
        SCOPED_TRACE(testing::Message()
                     << "white stone at " << c << "," << r << " pixel " << p.x << "," << p.y);
        EXPECT_GT(lumaAround(picture, p.x, p.y, 2), 160.0);
    }
}

// Pixels that differ between two pictures of the same size in rows
// [top, bottom).
int differingPixels(const test::Ppm& a, const test::Ppm& b, int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const test::Ppm::Pixel p = a.at(x, y);
            const test::Ppm::Pixel q = b.at(x, y);
            if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 12) ++count;
        }
    }
    return count;
}

TEST(BoardPicture, AScreenshotRightAfterACommandShowsWhatTheCommandDid) {
    test::TempDir dir;
    std::filesystem::create_directory_symlink(test::sourceDir() / "config", dir.path() / "config");
    dir.write("u.json", R"({"sound_enabled": false})");
    dir.write("config.json", R"({"$include": ")" + (test::sourceDir() / "config" / "en.json").string() + R"("})");
    // Each command changes what the window shows at once: a toolbar button
    // and the labels on the board's margins; the message line (a report
    // without recording has nothing to write).
    std::vector<std::string> shots;
    for (const char* name : {"before", "after-coordinates", "later-coordinates", "after-report", "later-report"}) {
        shots.push_back(test::screenshotPath(std::string("command-") + name + ".ppm"));
        std::filesystem::remove(shots.back());
    }
    // GNU Go is asked once whether it can evaluate; its answer greys three
    // buttons, which must not happen between two of the pictures.
    dir.write("s.scn", "wait_until syncing_ui == false\nwait_until can_evaluation == false\nsettle 10000\nscreenshot " + shots[0] +
                           "\ntoggle_coordinates on\nscreenshot " + shots[1] + "\nwait 300\nscreenshot " +
                           shots[2] + "\nreport_bug\nscreenshot " + shots[3] + "\nwait 300\nscreenshot " +
                           shots[4] + "\nquit_when_done\n");
    ASSERT_EQ(test::runKivraProcess(dir, "--script s.scn --user-settings u.json --config config.json"), 0)
        << dir.read("output.txt");

    std::vector<test::Ppm> pictures;
    for (const std::string& shot : shots) {
        pictures.push_back(test::readPpm(shot));
        ASSERT_GT(pictures.back().width, 0) << "no screenshot " << shot;
        ASSERT_EQ(pictures.back().width, pictures[0].width);
        ASSERT_EQ(pictures.back().height, pictures[0].height);
    }
    // The bottom row holds the frame counter, which changes on its own.
    const int height = pictures[0].height - 30;
    EXPECT_GT(differingPixels(pictures[0], pictures[1], 0, height), 100) << "the coordinates changed nothing";
    EXPECT_EQ(differingPixels(pictures[1], pictures[2], 0, height), 0)
        << "the picture right after the command is not the one a moment later";
    EXPECT_GT(differingPixels(pictures[2], pictures[3], 0, height), 100) << "the report showed no message";
    EXPECT_EQ(differingPixels(pictures[3], pictures[4], 0, height), 0)
        << "the picture right after the command is not the one a moment later";
}

}  // namespace
}  // namespace kivra
