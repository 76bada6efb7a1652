// Building the scene program: shader files and their include lines, the
// configuration's "shaders" list, failures to compile and link, and the GL
// state a scene pass leaves for the interface drawn after it.
#include "LogCapture.h"
#include "SceneRig.h"

#include <gtest/gtest.h>

namespace kivra::test {
namespace {

// ---------------------------------------------------------------------------
// Shader files (no GL needed)
// ---------------------------------------------------------------------------

TEST(SceneShaderSource, IncludesResolveAgainstTheIncludingFilesFolder) {
    TempDir dir;
    // leaf.glsl exists only under sub/, so middle.glsl's bare include fails if paths are taken
    // from the top file's folder.
    const std::string top = dir.write("top.frag", "first\n#include sub/middle.glsl\nlast\n");
    dir.write("sub/middle.glsl", "in middle\n#include leaf.glsl\nafter leaf\n");
    dir.write("sub/leaf.glsl", "leaf line\n");
    // A directive not at the line's start loses nine characters all the same.
    dir.write("indent.frag", "  #include x\n");

    const std::string text = loadShaderSource(top);
    // The terminating NUL is part of the returned string and appears once, after the outermost
    // file; included text is spliced in without one of its own.
    EXPECT_EQ(text, std::string("first\nin middle\nleaf line\nafter leaf\nlast\n") + '\0');

    testing::internal::CaptureStderr();
    EXPECT_EQ(loadShaderSource(dir.file("indent.frag")), std::string("") + '\0');
    const std::string err = testing::internal::GetCapturedStderr();
    // The two spaces and "#includ" make up the nine characters dropped from "  #include x", which
    // leaves "e x" as the file name. The unopenable include adds no text, yet the outer file still
    // loads and returns its NUL.
    EXPECT_NE(err.find("ERROR: could not open the shader at: " + dir.path().string() + "/e x\n\n"),
              std::string::npos)
        << err;
}

TEST(SceneShaderSource, MissingFilesCyclesAndDeepNestingGiveNoText) {
    TempDir dir;
    dir.write("self.glsl", "a\n#include self.glsl\n");
    dir.write("ping.glsl", "#include pong.glsl\n");
    dir.write("pong.glsl", "#include ping.glsl\n");
    // Files 0 to kMaxShaderIncludeDepth + 1 each include the next, and the plain "bottom" file
    // ends the chain. Starting at deep0 therefore takes kMaxShaderIncludeDepth + 2 nested
    // includes, two past the limit.
    for (int i = 0; i < kMaxShaderIncludeDepth + 2; ++i) {
        dir.write("deep" + std::to_string(i) + ".glsl", "#include deep" + std::to_string(i + 1) + ".glsl\n");
    }
    dir.write("deep" + std::to_string(kMaxShaderIncludeDepth + 2) + ".glsl", "bottom\n");
    // Nesting up to the limit is fine.
    const int ok = kMaxShaderIncludeDepth + 2 - kMaxShaderIncludeDepth;
    // The start index works out to 2, so exactly kMaxShaderIncludeDepth includes lie between this
    // file and the bottom one. Changing the chain's length means changing this index too.
    EXPECT_EQ(loadShaderSource(dir.file("deep" + std::to_string(ok) + ".glsl")),
              std::string("bottom\n") + '\0');

    struct Case {
        const char* file;
        const char* error;
    };
    const Case cases[] = {
        {"self.glsl", "shader include cycle"},
        {"ping.glsl", "shader include cycle"},
        {"deep0.glsl", "nested deeper than"},
    };
    // A cycle or excessive depth anywhere in the nesting discards the whole text: the result is
    // truly empty, without even the NUL. The capture is new for each case, because two cases
    // expect the same message and one must not satisfy the other.
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(loadShaderSource(dir.file(c.file)), "") << c.file;
        EXPECT_TRUE(log.contains(spdlog::level::err, c.error)) << c.file << "\n" << log.dump();
    }

    LogCapture log;
    testing::internal::CaptureStderr();
    // A missing top file gives an empty string with no NUL, unlike a file whose include is
    // missing. The report goes to stderr alone, so the log must hold nothing at warning level or
    // above.
    EXPECT_EQ(loadShaderSource(dir.file("absent.glsl")), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: could not open the shader at: " + dir.file("absent.glsl") + "\n\n");
    EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u);
}

TEST(SceneShaderDefinitions, BadValuesAreWarnedAboutAndLeftOut) {
    struct Case {
        nlohmann::json shaders;
        std::vector<std::string> names;
        const char* warning;  // nullptr: none
    };
    // A null or empty list is a valid way to have no shaders and stays silent, while any other
    // non-array value tried here is warned about. Inside an array, entries that are not objects
    // are dropped and the rest keep their order. An object with badly typed fields is kept.
    const Case cases[] = {
        {nullptr, {}, nullptr},
        {nlohmann::json::array(), {}, nullptr},
        {{{"name", "x"}}, {}, "expected an array"},
        {42, {}, "expected an array"},
        {"scene", {}, "expected an array"},
        {nlohmann::json::parse(R"([{"name": "a"}, 3, "b", null, {"name": "c"}])"),
         {"a", "c"},
         "entry skipped"},
        {nlohmann::json::parse(R"([{"name": "a", "height": "tall", "stereo": 1}])"), {"a"}, "wrong type"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const auto defs = readShaderDefinitions(c.shaders);
        std::vector<std::string> names;
        for (const auto& d : defs) names.push_back(d.name);
        EXPECT_EQ(names, c.names) << c.shaders.dump();
        if (c.warning != nullptr) {
            EXPECT_TRUE(log.contains(spdlog::level::warn, c.warning)) << c.shaders.dump() << "\n"
                                                                      << log.dump();
        } else {
            EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
        }
    }
    // A definition survives even without a name. Its mistyped fields fall back to 0 and false, and
    // the number 1 does not count as true for "stereo".
    const auto defs = readShaderDefinitions(nlohmann::json::parse(R"([{"height": "tall", "stereo": 1}])"));
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0].height, 0.0f);
    EXPECT_FALSE(defs[0].stereo);
}

// ---------------------------------------------------------------------------
// Building and selecting (GL)
// ---------------------------------------------------------------------------

class SceneBuild : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no GL call runs without a
    // loaded context.
    void SetUp() override { ASSERT_TRUE(window.ok()); }

    // As a fixture member the window outlives the shaders local to a test body, so its context
    // still exists when they are destroyed. The drawFrame calls and glOrtho below repeat the size
    // 64 by 48 as literals and must change with it.
    GlWindow window{64, 48};
    TempDir dir;
};

TEST_F(SceneBuild, IndexesReduceModuloTheEntriesAsUnsigned) {
    nlohmann::json config = sceneConfig();
    // A third entry makes the modulus 3, and its height of 0.5 tells it apart from the other two,
    // which have 1.0.
    config["shaders"].push_back({{"name", "third"},
                                 {"vertex", shaderFile("scene.vert")},
                                 {"fragment", shaderFile("scene.frag")},
                                 {"height", 0.5}});
    SceneShader shader(config);
    EXPECT_EQ(shader.selectedIndex(), 0);
    struct Case {
        int index;
        int selected;
    };
    // 2^64 mod 3 is 1, so -1 (2^64 - 1) selects entry 0.
    for (const Case& c : {Case{4, 1}, Case{3, 0}, Case{-1, 0}, Case{-2, 2}, Case{2, 2}}) {
        // The index -2 becomes 2^64 - 2, whose remainder by 3 is 2; a signed remainder would give
        // -2 instead. The list must end on entry 2, since the height and stereo checks after the
        // loop read whichever entry was loaded last.
        EXPECT_EQ(shader.loadShader(c.index), c.selected) << c.index;
        EXPECT_NE(shader.program(), 0u);
    }
    EXPECT_EQ(shader.height(), 0.5f);
    EXPECT_FALSE(shader.stereo());
    EXPECT_EQ(shader.loadShader(1), 1);
    EXPECT_TRUE(shader.stereo());
    // Location 0 is valid in GL, so a found uniform is tested with >= 0, and -1 means there is
    // none.
    EXPECT_GE(shader.uniformLocation("anaglyph"), 0);
    EXPECT_GE(shader.uniformLocation("ddc"), 0);
    EXPECT_EQ(shader.uniformLocation("no such uniform"), -1);
}

TEST_F(SceneBuild, NoEntriesAndEntriesWithoutAStage) {
    {
        LogCapture log;
        // The braces build a JSON object, not an array, so no definition is left. The capture has
        // to exist before the shader, because the constructor already reads the list and logs.
        SceneShader none(nlohmann::json{{"shaders", {{"name", "not an array"}}}});
        EXPECT_TRUE(log.contains(spdlog::level::critical, "No shader definition found."));
        EXPECT_EQ(none.loadShader(0), -1);
        EXPECT_EQ(none.program(), 0u);
    }
    nlohmann::json config = sceneConfig();
    config["shaders"][1] = {
        {"name", "half"}, {"vertex", shaderFile("scene.vert")}, {"height", 2.0}, {"stereo", true}};
    SceneShader shader(config);
    const unsigned built = shader.program();
    // Without this check the later comparison with built could pass as 0 == 0.
    ASSERT_NE(built, 0u);
    LogCapture log;
    // The refused entry leaves program and index with entry 0, and the return value says which
    // entry is still selected. Height and stereo flag nevertheless come from entry 1, as the last
    // two checks pin down.
    EXPECT_EQ(shader.loadShader(1), 0);
    EXPECT_TRUE(
        log.contains(spdlog::level::warn, "Shader [1] must comprise both vertex and fragment programs."));
    EXPECT_EQ(shader.program(), built);
    EXPECT_EQ(shader.height(), 2.0f);
    EXPECT_TRUE(shader.stereo());
}

TEST_F(SceneBuild, FailuresToCompileAndLinkAreReported) {
    struct Case {
        const char* vertex;  // nullptr: the shipped vertex stage
        const char* fragment;
        // @V and @F stand for the stage's file path, which is known only once the temporary file
        // is written.
        std::vector<std::string> errors;
        bool linked;
    };
    const Case cases[] = {
        // A fragment stage that does not compile (the vertex stage alone may still link).
        {nullptr,
         "#version 140\nvoid main() { this is not glsl; }\n",
         {"shaderCompileFromString(): Unable to compile: ", "Fragment Shader [@F] failed to compile. Err "},
         true},
        // Both stages broken (an empty program may still link, to the fixed pipeline).
        {"#version 140\nvoid main() { nor is this }\n",
         "#version 140\nvoid main() { x }\n",
         {"Vertex shader [@V] failed to compile. Err ", "Fragment Shader [@F] failed to compile. Err "},
         true},
        // Compiles, but calls a function nobody defines.
        {nullptr,
         "#version 140\nout vec4 c;\nvec4 missing();\nvoid main() { c = missing(); }\n",
         {"sceneInit(): Program linking failed: "},
         false},
    };
    SceneModel scene(10);
    for (const Case& c : cases) {
        const std::string vertex =
            c.vertex != nullptr ? dir.write("case.vert", c.vertex) : shaderFile("scene.vert");
        const std::string fragment = dir.write("case.frag", c.fragment);
        const nlohmann::json config{
            {"shaders", {{{"name", "case"}, {"vertex", vertex}, {"fragment", fragment}}}}};
        LogCapture log;
        SceneShader shader(config);
        // Taken by value because the placeholder is replaced in place and the cases are const.
        for (std::string e : c.errors) {
            if (const auto at = e.find("@V"); at != std::string::npos) e.replace(at, 2, vertex);
            if (const auto at = e.find("@F"); at != std::string::npos) e.replace(at, 2, fragment);
            EXPECT_TRUE(log.contains(spdlog::level::err, e)) << e << "\n" << log.dump();
        }
        if (c.vertex == nullptr) {
            EXPECT_FALSE(log.contains("Vertex shader [")) << log.dump();
        }
        // The linked cases assert nothing about the program, since whether a program with a broken
        // stage links depends on the driver.
        if (!c.linked) {
            EXPECT_EQ(shader.program(), 0u);
            EXPECT_EQ(shader.uniformLocation("iResolution"), -1);
        }
        EXPECT_EQ(shader.selectedIndex(), 0);

        // The view keeps running: a pass draws without raising a GL error.
        shader.ready = true;
        // glGetError hands back one recorded error per call, so the loop drains those left by the
        // failed build. What the check after drawFrame sees then comes from the drawing.
        while (glGetError() != GL_NO_ERROR) {
        }
        drawFrame(shader, scene, kTopDown, 64, 48);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(SceneBuild, AShaderWithoutTheStoneBlockOrPileTableStillDraws) {
    // The factor 5 lifts w into a range that eight bits resolve well: 2.1 / 19.7 is about 0.107,
    // which gives a red of about 136. A w that was never set would stay at 0 and show no red.
    const std::string plain = dir.write("plain.frag",
                                        "#version 140\nout vec4 c;\nuniform float w;\n"
                                        "void main() { c = vec4(w * 5.0, 0.5, 0.25, 1.0); }\n");
    // With no "stereo" key the shader is not stereo, so drawFrame makes a single pass. A second,
    // additive pass would double the colours measured below.
    const nlohmann::json config{
        {"shaders", {{{"name", "plain"}, {"vertex", shaderFile("scene.vert")}, {"fragment", plain}}}}};
    SceneShader shader(config);
    ASSERT_NE(shader.program(), 0u);
    EXPECT_EQ(shader.uniformLocation("ddc"), -1);
    shader.ready = true;
    SceneModel scene(10);
    drawFrame(shader, scene, kTopDown, 64, 48);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const Rgb p = window.at(window.readPixels(), 32, 24);
    // w arrived from the metrics: 1.05 * 2 / 19.7 on 19 lines.
    EXPECT_NEAR(p.r, 255.0 * 5.0 * 1.05 * 2.0 / 19.7, 2.0);
    EXPECT_NEAR(p.g, 128, 1);
}

// What the interface's GL2 backend does right after the board: it draws from
// client-side arrays with the fixed pipeline, so a program, a bound buffer or
// an enabled attribute left behind by the scene would garble it.
std::vector<uint8_t> drawLikeTheInterface(const GlWindow& window) {
    // The rectangle leaves a margin of eight pixels on all sides, so stray drawing or an
    // incomplete clear outside it shows up in the comparison too.
    static const float vertices[] = {8, 8, 56, 8, 56, 40, 8, 40};
    static const uint8_t colours[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
    static const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    // drawFrame leaves depth testing on, so it is switched off here; leftovers of these two states
    // are deliberately outside what the test compares.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel with y running down from the top, provided the viewport is still 64 by
    // 48.
    glOrtho(0, 64, 48, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // While a buffer is bound to GL_ARRAY_BUFFER, GL reads this pointer as an offset into that
    // buffer. The index pointer of glDrawElements depends on GL_ELEMENT_ARRAY_BUFFER in the same
    // way.
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, indices);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    return window.readPixels();
}

TEST_F(SceneBuild, TheSceneLeavesGlCleanForTheInterface) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The reference is drawn before any SceneShader exists in this test's new context, so it shows
    // the result without the scene's influence.
    const auto alone = drawLikeTheInterface(window);

    SceneShader shader(sceneConfig());
    shader.ready = true;
    SceneModel scene(30);
    drawFrame(shader, scene, kSeated, 64, 48);
    // Starting at -1 keeps the first query from passing if it writes nothing.
    GLint value = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    // In the compatibility profile generic attribute 0 aliases the fixed pipeline's vertex
    // position, so an array left enabled there would take the place of glVertexPointer.
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, 0);

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Both pictures come from the same context and the same calls over a black clear, so they can
    // be compared byte for byte without a tolerance.
    EXPECT_EQ(drawLikeTheInterface(window), alone);
    // Nothing drains the error flags earlier in this test, so this also covers building the shader
    // and the scene pass.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kivra::test
