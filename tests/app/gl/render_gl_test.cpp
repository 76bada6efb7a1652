// docui documents drawn through the OpenGL renderer into a real window, read
// back as a screenshot.
#include "app/MainLoop.h"
#include "app/RenderInterface_GL2.h"
#include "app/SystemInterface_GLFW.h"

#include "TempDir.h"
#include "gl_test_support.h"

#include "docui/Docui.h"
#include "docui/look/Look.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace kivra {
namespace {

// A fixture that gives each test a hidden window with a current OpenGL context and docui running
// on it through the renderer. A test either loads a document into context_ and compares pixels of
// the picture from drawAndRead, or calls renderer_ directly and checks its results and the OpenGL
// state. A failed assertion ends SetUp early and skips the test body, but TearDown still runs on
// what was built.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(glfwInit());
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window_ = glfwCreateWindow(kWidth, kHeight, "renderer test", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // gladLoadGL looks the functions up for the current context, so the context has to be
        // current first.
        glfwMakeContextCurrent(window_);
        ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
        system_ = std::make_unique<KivraSystemInterface>(window_);
        renderer_.setViewport(kWidth, kHeight);
        docui::SetRenderInterface(&renderer_);
        docui::SetSystemInterface(system_.get());
        docui::SetLookInterface(&look_);
        ASSERT_TRUE(docui::Initialise());
        ASSERT_TRUE(docui::LoadFontFace((test::sourceDir() / "config/fonts/DejaVuSans.ttf").string()));
        context_ = docui::CreateContext("main", {kWidth, kHeight});
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override {
        // Taken down from the inside out: docui goes while the window, its context and both
        // interfaces still exist, then the system interface that was given the window, then the
        // window.
        docui::Shutdown();
        docui::SetLookInterface(nullptr);
        system_.reset();
        // Null when SetUp failed before the window was there.
        if (window_) glfwDestroyWindow(window_);
        glfwTerminate();
    }

    // Draws the context once, the way the main loop does, and reads it back.
    test::Ppm drawAndRead(const std::string& name) {
        context_->Update();
        renderer_.beginFrame();
        glClearColor(0, 0, 0, 1);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        context_->Render();
        const std::string path = test::screenshotPath(name);
        // Taken before the swap, after which the contents of the back buffer are undefined.
        EXPECT_TRUE(writeScreenshot(window_, path));
        glfwSwapBuffers(window_);
        return test::readPpm(path);
    }

    static constexpr int kWidth = 900;
    static constexpr int kHeight = 400;
    test::TempDir dir_;
    GLFWwindow* window_ = nullptr;
    std::unique_ptr<KivraSystemInterface> system_;
    RenderInterface_GL2 renderer_;
    docui::Look look_;
    docui::Context* context_ = nullptr;
};

TEST_F(RendererTest, RoundedBoxClipsItsChild) {
    docui::ElementDocument* document =
        context_->LoadDocument((test::sourceDir() / "tests/app/fixtures/gui/kivra.rml").string());
    ASSERT_NE(document, nullptr);
    document->Show();
    const test::Ppm shot = drawAndRead("docui_rounded_clip.ppm");
    // at() checks no bounds, and an unreadable picture comes back with width 0, so a wrong size
    // has to end the test here.
    ASSERT_EQ(shot.width, kWidth);
    ASSERT_EQ(shot.height, kHeight);

    // The page background, the gold panel and the blue child inside it.
    EXPECT_TRUE(test::near(shot.at(20, 380), 0x1e, 0x2a, 0x36));
    EXPECT_TRUE(test::near(shot.at(200, 150), 0x20, 0x60, 0xc0));
    EXPECT_TRUE(test::near(shot.at(450, 300), 0xc8, 0xa0, 0x50));
    // Inside the panel's box but outside its rounded corners: the child and
    // the panel are both cut away there.
    EXPECT_TRUE(test::near(shot.at(104, 84), 0x1e, 0x2a, 0x36));
    EXPECT_TRUE(test::near(shot.at(495, 315), 0x1e, 0x2a, 0x36));
    // Just inside the corner's arc the child shows again.
    EXPECT_TRUE(test::near(shot.at(125, 105), 0x20, 0x60, 0xc0));
    // The label's text put some light pixels in its box.
    int light = 0;
    // The box holds 140 x 40 = 5600 pixels. The limit lies just above the red of the gold panel,
    // 0xc8 = 200, so none of the flat colours checked above counts as light.
    for (int y = 100; y < 140; ++y)
        for (int x = 560; x < 700; ++x)
            if (shot.at(x, y).r > 200) ++light;
    EXPECT_GT(light, 50);
}

// Draws no picture: it reads back the stencil function and reference that the renderer leaves set
// for whatever is drawn next. After Set and then Intersect a pixel has to hold exactly 2 to pass;
// SetInverse starts over, with 0 as the reference.
TEST_F(RendererTest, NestedClipMasksTestForTheDeeperLevel) {
    std::vector<docui::Vertex> vertices(3);
    vertices[1].position = {100, 0};
    vertices[2].position = {0, 100};
    const std::vector<int> indices = {0, 1, 2};
    renderer_.beginFrame();
    const auto geometry = renderer_.CompileGeometry(vertices, indices);
    renderer_.EnableClipMask(true);
    renderer_.RenderToClipMask(docui::ClipMaskOperation::Set, geometry, {});
    renderer_.RenderToClipMask(docui::ClipMaskOperation::Intersect, geometry, {});
    GLint function = 0, reference = 0;
    glGetIntegerv(GL_STENCIL_FUNC, &function);
    glGetIntegerv(GL_STENCIL_REF, &reference);
    EXPECT_EQ(function, GL_EQUAL);
    EXPECT_EQ(reference, 2);
    renderer_.RenderToClipMask(docui::ClipMaskOperation::SetInverse, geometry, {});
    glGetIntegerv(GL_STENCIL_REF, &reference);
    EXPECT_EQ(reference, 0);
    renderer_.ReleaseGeometry(geometry);
}

TEST_F(RendererTest, TgaImagesLoadThroughTheFileInterface) {
    // A 2x1 32-bit image: opaque red, then half-transparent white.
    std::string file(18, '\0');
    // The fields of the 18-byte TGA header that are not zero: uncompressed true colour, width 2,
    // height 1 and 32 bits per pixel.
    file[2] = 2;
    file[12] = 2;
    file[14] = 1;
    file[16] = 32;
    // TGA stores blue, green, red, alpha. The length is given because the bytes begin with zeros,
    // where a plain C string would end.
    file += std::string("\x00\x00\xff\xff\xff\xff\xff\x80", 8);
    const std::string path = dir_.write("image.tga", file);
    docui::Vector2i size;
    const docui::TextureHandle texture = renderer_.LoadTexture(size, path);
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(size, (docui::Vector2i{2, 1}));
    unsigned char pixels[8] = {};
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Read back as red, green, blue, alpha with the colour multiplied by alpha: white at alpha
    // 0x80 = 128 gives 255 * 128 / 255 = 128 in each channel.
    EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + 8),
              (std::vector<unsigned char>{255, 0, 0, 255, 128, 128, 128, 128}));
    renderer_.ReleaseTexture(texture);

    EXPECT_EQ(renderer_.LoadTexture(size, dir_.file("missing.tga")), 0u);
    // 20 bytes are the whole header and only 2 of the 8 pixel bytes.
    dir_.write("short.tga", file.substr(0, 20));
    EXPECT_EQ(renderer_.LoadTexture(size, dir_.file("short.tga")), 0u);
}

// The failure shows in the result, and the folders on the way are not created either.
TEST_F(RendererTest, ScreenshotIntoAMissingFolderIsRefused) {
    renderer_.beginFrame();
    EXPECT_FALSE(writeScreenshot(window_, dir_.file("no/such/folder/shot.ppm")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("no/such/folder/shot.ppm")));
}

}  // namespace
}  // namespace kivra
