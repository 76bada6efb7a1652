// Opens a hidden GLFW window under the virtual X server, loads OpenGL through
// the generated loader and reads back a cleared pixel.
#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <array>

TEST(GlSmoke, WindowLoadsGlAndReadsBackAPixel) {
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    GLFWwindow* window = glfwCreateWindow(64, 48, "smoke", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    glfwMakeContextCurrent(window);
    int version = gladLoadGL(glfwGetProcAddress);
    ASSERT_NE(version, 0);
    EXPECT_GE(GLAD_VERSION_MAJOR(version) * 10 + GLAD_VERSION_MINOR(version), 21);

    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    std::array<unsigned char, 4> px{};
    glReadPixels(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    EXPECT_EQ(px[0], 255);
    EXPECT_NEAR(px[1], 128, 1);
    EXPECT_EQ(px[2], 0);

    glfwDestroyWindow(window);
    glfwTerminate();
}
