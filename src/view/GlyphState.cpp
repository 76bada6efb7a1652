/*
 * Builds the text program from shader files and keeps it together with the atlas and the values
 * its uniforms take. The paths start as defaults and the configuration may replace each one; the
 * texts are then compiled, linked and checked, with 0 standing for failure. setup() uploads the
 * full set of uniforms, while bind() renews only colour and depth for later draws. setColor() and
 * setDepth() merely store their value, so they must come before one of those two calls to have an
 * effect.
 */
#include "view/GlyphState.h"

#include "config/Configuration.h"
#include "view/GlyphFont.h"
#include "view/SceneShader.h"

#include <glad/gl.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kivra {

namespace {

std::string infoLog(GLuint object, bool program) {
    GLint length = 0;
    if (program) {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    if (length <= 0) return {};
    // The extra zeroed byte keeps the text terminated even if the driver writes nothing.
    std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
    if (program) {
        glGetProgramInfoLog(object, length, nullptr, log.data());
    } else {
        glGetShaderInfoLog(object, length, nullptr, log.data());
    }
    return std::string(log.data());
}

// The stage's shader, or 0 (logged at error with `files`, the files the
// stage was made of) when it does not compile.
GLuint compileStage(GLenum type, const std::vector<const char*>& sources, const std::string& files) {
    GLuint shader = glCreateShader(type);
    if (shader == 0) return 0;
    // The pieces are compiled as one text in the order given; the null length array means each
    // must end in a NUL.
    glShaderSource(shader, static_cast<GLsizei>(sources.size()), sources.data(), nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        spdlog::error("The text shader {} does not compile; the board is drawn without its text. {}", files,
                      infoLog(shader, false));
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

OverlayShaderPaths overlayShaderPaths(const nlohmann::json& root) {
    OverlayShaderPaths paths;
    if (!root.is_object() || !root.contains("overlay_shaders")) return paths;
    const nlohmann::json& entry = root["overlay_shaders"];
    if (!entry.is_object()) {
        spdlog::warn(
            "overlay_shaders: expected an object with \"vertex\", \"fragment\" and \"atlas\"; "
            "using the shipped overlay shaders");
        return paths;
    }
    auto take = [&entry](const char* key, std::string& path) {
        auto found = entry.find(key);
        // Each key is taken on its own, so one bad entry does not discard the others. path still
        // holds the default at this point, which is what the warning names.
        if (found == entry.end()) return;
        if (found->is_string()) {
            path = found->get<std::string>();
        } else {
            spdlog::warn("overlay_shaders: \"{}\" must be a path; using {}", key, path);
        }
    };
    take("vertex", paths.vertex);
    take("fragment", paths.fragment);
    take("atlas", paths.atlas);
    return paths;
}

unsigned buildOverlayProgram(const OverlayShaderPaths& paths) {
    const std::string vertexText = loadShaderSource(paths.vertex);
    const std::string atlasText = loadShaderSource(paths.atlas);
    const std::string fragmentText = loadShaderSource(paths.fragment);
    static constexpr const char* kVersion = "#version 110\n";

    // GLSL wants #version ahead of all other code, so it is the first piece and the files must not
    // bring their own. Both stages are compiled before either result is tested, so one run logs
    // the errors of both.
    GLuint vertex = compileStage(GL_VERTEX_SHADER, {kVersion, vertexText.c_str()}, "'" + paths.vertex + "'");
    GLuint fragment = compileStage(GL_FRAGMENT_SHADER, {kVersion, atlasText.c_str(), fragmentText.c_str()},
                                   "'" + paths.atlas + "' + '" + paths.fragment + "'");
    if (vertex == 0 || fragment == 0) {
        if (vertex != 0) glDeleteShader(vertex);
        if (fragment != 0) glDeleteShader(fragment);
        return 0;
    }

    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Attribute 0 must be an array the program reads for drawing to happen
    // on every driver: give it to the glyph vertex.
    glBindAttribLocation(program, 0, "a_glyph_vertex");
    // Attribute bindings take effect at linking, so the call above has to come first.
    glLinkProgram(program);
    // An attached shader is only marked for deletion here; it goes away with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        spdlog::error("The text shaders '{}', '{}' and '{}' do not link; the board is drawn without its text. {}",
                      paths.vertex, paths.atlas, paths.fragment, infoLog(program, true));
        glDeleteProgram(program);
        return 0;
    }
    if (glGetAttribLocation(program, "a_glyph_color") < 0) {
        spdlog::warn(
            "overlay shader declares no a_glyph_color attribute; per-glyph colour is off and every label "
            "falls "
            "back to u_color");
    } else {
        spdlog::debug("overlay: per-glyph colour active");
    }
    return program;
}

unsigned buildOverlayProgram() {
    static const nlohmann::json kNoConfiguration;
    return buildOverlayProgram(overlayShaderPaths(globalConfig ? globalConfig->root : kNoConfiguration));
}

GlyphState::GlyphState()
    : GlyphState(globalConfig ? overlayShaderPaths(globalConfig->root) : OverlayShaderPaths{}) {}

// A program that fails to build leaves program_ at 0 and the object is still constructed;
// GlyphBuffer::draw() returns 0 when no program is current.
GlyphState::GlyphState(const OverlayShaderPaths& paths)
    : program_(buildOverlayProgram(paths)),
      atlas_(std::make_shared<GlyphAtlas>(kAtlasWidth, kAtlasHeight, kItemWidth, kItemHeightQuantum)) {}

GlyphState::~GlyphState() {
    if (program_ != 0) glDeleteProgram(program_);
}

void GlyphState::setup() {
    // glUniform calls write to the current program, so it is bound first. The shading fields are
    // read only in this method: after changing one, setup() has to run again, as bind() does not
    // send them.
    glUseProgram(program_);
    atlas_->setUniforms(program_);
    auto set = [this](const char* name, double value) {
        GLint location = glGetUniformLocation(program_, name);
        if (location >= 0) glUniform1f(location, static_cast<float>(value));
    };
    set("u_debug", debug);
    set("u_contrast", contrast);
    set("u_gamma_adjust", gammaAdjust);
    set("u_outline", outline);
    set("u_outline_thickness", outlineThickness);
    set("u_boldness", boldness);
    // A texel value v of a distance field lies (v - edge) * scale ems inside
    // the outline: the renderer maps its spread onto 128 steps either side.
    GLint sdf = glGetUniformLocation(program_, "u_sdf_info");
    if (sdf >= 0) {
        // The scale is 255 * 8 / (128 * 40), about 0.398. A stored byte of 192 then lies (192 -
        // 128) / 255 * 0.398 = 0.1 ems inside the outline, which is 4 of the 40 pixels.
        const double scale = 255.0 * GlyphFont::kSpread / (128.0 * GlyphFont::kPixelSize);
        glUniform2f(sdf, 128.0f / 255.0f, static_cast<float>(scale));
    }
    uploadColorAndDepth();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void GlyphState::bind() {
    glUseProgram(program_);
    atlas_->bind();
    // Blending is state of the GL context, not of the program, so it is set again with each bind.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    uploadColorAndDepth();
}

void GlyphState::setMatrix(const float* matrix) {
    // The matrix goes straight to the current program and is not kept, so setup() or bind() must
    // have run before.
    GLint location = glGetUniformLocation(program_, "u_matViewProjection");
    if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, matrix);
}

void GlyphState::uploadColorAndDepth() {
    GLint color = glGetUniformLocation(program_, "u_color");
    if (color >= 0) glUniform4f(color, color_[0], color_[1], color_[2], color_[3]);
    GLint depth = glGetUniformLocation(program_, "u_depth");
    if (depth >= 0) glUniform1f(depth, depth_);
}

}  // namespace kivra
