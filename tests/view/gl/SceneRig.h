// SceneRig: a hidden window with a GL context, a model holding a mid-game
// position with both piles laid, the view-side board copy, and a camera pose
// turned into the scene shader's uniforms and into picking the same way the
// board view does it. The scene tests and bench_frame draw through it.
#pragma once

#include "TempDir.h"
#include "game/Board.h"
#include "game/KivraModel.h"
#include "view/SceneShader.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <filesystem>
#include <vector>

namespace kivra::test {

// A camera pose: the rotation quaternion (scalar first), the target on the
// board plane and the distance.
struct Pose {
    double w = -1.0;
    double x = 1.0;
    double y = 0.0;
    double z = 0.0;
    float panX = 0.0f;
    float panZ = 0.0f;
    float distance = 3.5f;
};

// The built-in pose: straight down onto the board.
inline constexpr Pose kTopDown{-1.0, 1.0, 0.0, 0.0, 0.0f, 0.0f, 3.5f};
// A player's seat: tilted about 40 degrees, the near edge at the bottom.
inline constexpr Pose kSeated{-0.89, 0.45, 0.0, 0.0, 0.0f, -0.05f, 3.4f};

// The camera matrix of a pose: the rotation matrix of the conjugate of its
// quaternion (normalised, parts taken as floats), column-major; its columns
// are the camera's right, up and forward.
inline std::array<float, 16> rotationMatrix(const Pose& p) {
    const double n = std::sqrt(p.w * p.w + p.x * p.x + p.y * p.y + p.z * p.z);
    const float w = static_cast<float>(p.w / n);
    const float x = static_cast<float>(-p.x / n);
    const float y = static_cast<float>(-p.y / n);
    const float z = static_cast<float>(-p.z / n);
    return {1 - 2 * y * y - 2 * z * z,
            2 * x * y + 2 * w * z,
            2 * x * z - 2 * w * y,
            0,
            2 * x * y - 2 * w * z,
            1 - 2 * x * x - 2 * z * z,
            2 * y * z + 2 * w * x,
            0,
            2 * x * z + 2 * w * y,
            2 * y * z - 2 * w * x,
            1 - 2 * x * x - 2 * y * y,
            0,
            0,
            0,
            0,
            1};
}

struct V3 {
    double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline V3 normalise(V3 a) {
    return a * (1.0 / std::sqrt(dot(a, a)));
}

struct CameraAxes {
    V3 F, R, V, E;
};

inline CameraAxes axes(const Pose& p) {
    const auto m = rotationMatrix(p);
    CameraAxes a;
    a.F = normalise({m[8], m[9], m[10]});
    a.R = normalise(cross(normalise({m[4], m[5], m[6]}), a.F));
    a.V = cross(a.F, a.R);
    a.E = V3{p.panX - a.F.x * p.distance, -a.F.y * p.distance, p.panZ - a.F.z * p.distance};
    return a;
}

// The board-plane point (X, Z) under window pixel (x, y), y from the top.
inline std::pair<double, double> pick(const Pose& p, double x, double y, double width, double height) {
    const CameraAxes a = axes(p);
    const double ndcY = 1.0 - 2.0 * y / height;
    const double ndcX = 2.0 * x / width - 1.0;
    const V3 D = a.F * 3.0 + a.V * ndcY + a.R * (ndcX * width / height);
    const double s = -a.E.y / D.y;
    return {a.E.x + s * D.x, a.E.z + s * D.z};
}

// The window position (y from the top) where world point P shows.
inline std::pair<double, double> project(const Pose& p, V3 P, double width, double height) {
    const CameraAxes a = axes(p);
    const V3 rel = P - a.E;
    const double depth = dot(rel, a.F);
    const double ndcX = 3.0 * dot(rel, a.R) / depth / (width / height);
    const double ndcY = 3.0 * dot(rel, a.V) / depth;
    return {(ndcX + 1.0) * 0.5 * width, (1.0 - ndcY) * 0.5 * height};
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

inline std::string shaderFile(const std::string& name) {
    return (sourceDir() / "config" / "shaders" / name).string();
}

inline nlohmann::json sceneConfig() {
    return nlohmann::json{{"shaders",
                           {{{"name", "Wood"},
                             {"vertex", shaderFile("scene.vert")},
                             {"fragment", shaderFile("scene.frag")},
                             {"height", 1.0}},
                            {{"name", "Stereo"},
                             {"vertex", shaderFile("stereo.vert")},
                             {"fragment", shaderFile("stereo.frag")},
                             {"height", 1.0},
                             {"stereo", true}}}}};
}

// The scene configuration with the shipped overlay shaders and font: what
// the program's parts need to draw the board and its text.
inline nlohmann::json sceneAndTextConfig() {
    nlohmann::json config = sceneConfig();
    const std::filesystem::path shipped = sourceDir() / "config";
    config["overlay_shaders"] = {{"vertex", (shipped / "shaders/overlay/overlay-vertex.glsl").string()},
                                 {"fragment", (shipped / "shaders/overlay/overlay-fragment.glsl").string()},
                                 {"atlas", (shipped / "shaders/overlay/overlay-atlas.glsl").string()}};
    config["fonts"] = {{"overlay", (shipped / "fonts/default-font.ttf").string()}};
    return config;
}

// A hidden window of the given size with a current GL context.
class GlWindow {
public:
    GlWindow(int width, int height) : width_(width), height_(height) {
        // GLFW stays initialised for the whole process: initialising it again
        // for every window now and then fails against a busy X server.
        static const bool initialised = [] {
            glfwSetErrorCallback(
                [](int code, const char* text) { std::fprintf(stderr, "GLFW %d: %s\n", code, text); });
            return glfwInit() == GLFW_TRUE;
        }();
        if (!initialised) return;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        for (int attempt = 0; attempt < 3 && window_ == nullptr; ++attempt) {
            window_ = glfwCreateWindow(width, height, "scene", nullptr, nullptr);
        }
        if (window_ == nullptr) return;
        glfwMakeContextCurrent(window_);
        loaded_ = gladLoadGL(glfwGetProcAddress) != 0;
        glViewport(0, 0, width, height);
    }
    ~GlWindow() {
        if (window_ != nullptr) {
            glfwMakeContextCurrent(nullptr);
            glfwDestroyWindow(window_);
        }
    }
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    bool ok() const { return window_ != nullptr && loaded_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The back buffer as RGB rows from the top row down.
    std::vector<uint8_t> readPixels() const {
        std::vector<uint8_t> raw(static_cast<size_t>(width_) * height_ * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
        std::vector<uint8_t> rows(raw.size());
        const size_t stride = static_cast<size_t>(width_) * 3;
        for (int y = 0; y < height_; ++y) {
            std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>((height_ - 1 - y) * stride), stride,
                        rows.begin() + static_cast<std::ptrdiff_t>(y * stride));
        }
        return rows;
    }

    Rgb at(const std::vector<uint8_t>& rows, int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
        return {rows[i], rows[i + 1], rows[i + 2]};
    }

    void writePpm(const std::vector<uint8_t>& rows, const std::string& path) const {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << width_ << " " << height_ << "\n255\n";
        out.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
    }

private:
    GLFWwindow* window_ = nullptr;
    int width_;
    int height_;
    bool loaded_ = false;
};

// A busy position on 19 lines: a fixed pseudo-random game that never fills its
// own eyes, so it holds captures, with both piles laid beside the board.
class SceneModel {
public:
    explicit SceneModel(int moves = 140, int size = 19) : model(size, 0, 6.5f), copy(size) {
        std::mt19937 random(20240601);
        Color turn = Color::Black;
        for (int i = 0; i < moves; ++i) {
            std::vector<Vertex> candidates;
            for (int x = 0; x < size; ++x) {
                for (int y = 0; y < size; ++y) {
                    if (model.board().isLegal({x, y}, turn) && !ownEye(x, y, turn))
                        candidates.push_back({x, y});
                }
            }
            if (!candidates.empty())
                model.boardForUpdate().play(Move::normal(candidates[random() % candidates.size()], turn));
            turn = turn == Color::Black ? Color::White : Color::Black;
        }
        model.placeCapturedStones();
        model.copyBoardInto(copy);
    }

    KivraModel model;
    Board copy;

private:
    bool ownEye(int x, int y, Color c) const {
        const int d[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& [dx, dy] : d) {
            if (model.board().isOnBoard(x + dx, y + dy) && model.board().colorAt(x + dx, y + dy) != c)
                return false;
        }
        return true;
    }
};

// Everything one eye pass needs, set the way the board view's render pass does.
struct PassSettings {
    int eye = 0;
    int anaglyph = 0;
    float strength = 1.0f;
    std::array<float, 3> leak{};
    std::array<float, 2> balance{1.0f, 1.0f};
    int glasses = 0;
    float green = 1.0f;
    float eyeOffset = 0.0f;
};

// One frame as the board view draws it: depth cleared and tested, blending
// one-one for the second eye of a stereo shader.
inline void drawPass(SceneShader& shader, SceneModel& scene, const Pose& pose, unsigned bits,
                     const PassSettings& pass, const SceneFrame& extra = {}) {
    shader.useProgram();
    shader.setEye(pass.eye);
    shader.setAnaglyph(pass.anaglyph);
    shader.setAnaglyphStrength(pass.strength);
    shader.setAnaglyphLeak(pass.leak);
    shader.setAnaglyphBalance(pass.balance);
    shader.setGlasses(pass.glasses);
    shader.setAnaglyphGreen(pass.green);
    shader.setCameraMatrix(rotationMatrix(pose));
    shader.setCameraPan({pose.panX, pose.panZ});
    shader.setCameraDistance(pose.distance);
    shader.setEyeOffset(pass.eyeOffset);
    SceneFrame frame = extra;
    frame.board = &scene.copy;
    frame.time = 10.0f;
    frame.capturedBlack = scene.model.board().capturedCount(Color::Black);
    frame.capturedWhite = scene.model.board().capturedCount(Color::White);
    frame.blackBowl = 120;
    frame.whiteBowl = 110;
    frame.pan = {pose.panX, pose.panZ};
    frame.distance = pose.distance;
    shader.draw(scene.model, bits, frame);
}

inline void drawFrame(SceneShader& shader, SceneModel& scene, const Pose& pose, int width, int height,
                      const PassSettings& settings = {}, const SceneFrame& extra = {}) {
    shader.setResolution(static_cast<float>(width), static_cast<float>(height));
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    const int eyes = shader.stereo() ? 2 : 1;
    for (int eye = 0; eye < eyes; ++eye) {
        if (shader.stereo() && eye == 0) glDisable(GL_BLEND);
        if (eye == 1) {
            glClear(GL_DEPTH_BUFFER_BIT);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
        }
        PassSettings pass = settings;
        pass.eye = eye;
        drawPass(shader, scene, pose, 0x3f, pass, extra);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace kivra::test
