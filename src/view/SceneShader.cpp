#include "view/SceneShader.h"

#include "game/Board.h"
#include "game/KivraModel.h"

#include <glad/gl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>

namespace kivra {

// ---------------------------------------------------------------------------
// 1. Shader files
// ---------------------------------------------------------------------------

namespace {

constexpr std::size_t kStoneBlockBytes = kMaxPoints * sizeof(StoneRender);  // 361 vec4
static_assert(kStoneBlockBytes == 5776);

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Why an include chain was given up; empty while all is well.
struct IncludeChain {
    std::vector<std::string> open;  // files being read, outermost first
    std::string failure;
};

// Appends the text of `path` to `out`; false when it could not be opened.
bool appendShaderFile(const std::string& path, std::string& out, IncludeChain& chain) {
    for (const std::string& reading : chain.open) {
        if (reading == path) {
            std::string loop;
            for (const std::string& p : chain.open) loop += p + " -> ";
            chain.failure = fmt::format("shader include cycle: {}{}", loop, path);
            return true;
        }
    }
    if (static_cast<int>(chain.open.size()) > kMaxShaderIncludeDepth) {
        chain.failure = fmt::format("shader includes nested deeper than {} at {} (included from {})",
                                    kMaxShaderIncludeDepth, path, chain.open.back());
        return true;
    }
    std::ifstream in(path);
    if (!in) {
        std::cerr << "ERROR: could not open the shader at: " << path << "\n\n";
        return false;
    }
    chain.open.push_back(path);
    const std::string folder = folderOf(path);
    std::string line;
    while (std::getline(in, line) && chain.failure.empty()) {
        if (line.find("#include ") != std::string::npos) {
            const std::string name = line.size() > 9 ? line.substr(9) : std::string();
            appendShaderFile(folder + name, out, chain);
        } else {
            out += line;
            out += '\n';
        }
    }
    chain.open.pop_back();
    return true;
}

}  // namespace

std::string loadShaderSource(const std::string& path) {
    std::string text;
    IncludeChain chain;
    if (!appendShaderFile(path, text, chain)) return {};
    if (!chain.failure.empty()) {
        spdlog::error("{}", chain.failure);
        return {};
    }
    text.push_back('\0');
    return text;
}

// ---------------------------------------------------------------------------
// 2. ShaderDefinition
// ---------------------------------------------------------------------------

namespace {

template <typename T>
T readKey(const nlohmann::json& entry, const char* key, T fallback, std::size_t index, bool ok) {
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) return fallback;
    if (ok) return it->get<T>();
    spdlog::warn("shaders[{}]: \"{}\" has the wrong type ({}); using the default", index, key,
                 it->type_name());
    return fallback;
}

}  // namespace

ShaderDefinition ShaderDefinition::fromJson(const nlohmann::json& entry, std::size_t index) {
    ShaderDefinition d;
    auto isType = [&](const char* key, bool (nlohmann::json::*test)() const noexcept) {
        const auto it = entry.find(key);
        return it != entry.end() && ((*it).*test)();
    };
    d.name = readKey<std::string>(entry, "name", "", index, isType("name", &nlohmann::json::is_string));
    d.vertex = readKey<std::string>(entry, "vertex", "", index, isType("vertex", &nlohmann::json::is_string));
    d.fragment =
        readKey<std::string>(entry, "fragment", "", index, isType("fragment", &nlohmann::json::is_string));
    d.height = readKey<float>(entry, "height", 0.0f, index, isType("height", &nlohmann::json::is_number));
    d.stereo = readKey<bool>(entry, "stereo", false, index, isType("stereo", &nlohmann::json::is_boolean));
    d.annotations = readKey<nlohmann::json>(entry, "annotations", nlohmann::json::object(), index,
                                            isType("annotations", &nlohmann::json::is_object));
    return d;
}

std::vector<ShaderDefinition> readShaderDefinitions(const nlohmann::json& shaders) {
    std::vector<ShaderDefinition> out;
    if (shaders.is_null()) return out;
    if (!shaders.is_array()) {
        spdlog::warn("shaders: expected an array of shader entries, found {}; no shader is usable",
                     shaders.type_name());
        return out;
    }
    for (std::size_t i = 0; i < shaders.size(); ++i) {
        if (!shaders[i].is_object()) {
            spdlog::warn("shaders[{}]: expected an object, found {}; entry skipped", i,
                         shaders[i].type_name());
            continue;
        }
        out.push_back(ShaderDefinition::fromJson(shaders[i], i));
    }
    return out;
}

// ---------------------------------------------------------------------------
// 4. SceneShader
// ---------------------------------------------------------------------------

const std::array<const char*, SceneShader::kUniformCount> SceneShader::kUniformNames = {
    "NDIM",
    "glModelViewMatrix",
    "iResolution",
    "gamma",
    "contrast",
    "fNDIM",
    "boardaa",
    "boardbb",
    "boardcc",
    "wwx",
    "wwy",
    "w",
    "h",
    "stoneRadius",
    "d",
    "stoneRadius2",
    "dn",
    "b",
    "y",
    "px",
    "pxs",
    "r1",
    "r2",
    "r123r123",
    "rrr",
    "r1r1ir2ir2",
    "maxBound",
    "dw",
    "iscale",
    "bowlRadius",
    "bowlRadius2",
    "cc",
    "eof",
    "dof",
    "eye",
    "anaglyph",
    "anaglyphStrength",
    "anaglyphLeak",
    "anaglyphBalance",
    "glasses",
    "anaglyphGreen",
    "iWhiteCapturedCount",
    "iBlackCapturedCount",
    "iWhiteReservoirCount",
    "iBlackReservoirCount",
    "ddc",
    "cursor",
    "cursorMark",
    "cameraPan",
    "cameraDistance",
    "iTime",
    "iAnimT",
};

SceneShader::SceneShader(const nlohmann::json& config) {
    loc_.fill(-1);
    if (config.is_object()) {
        const auto annotations = config.find("annotations");
        if (annotations != config.end()) globalAnnotations_ = *annotations;
        const auto shaders = config.find("shaders");
        if (shaders != config.end()) definitions_ = readShaderDefinitions(*shaders);
    }

    static const float quad[16] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
    static const uint16_t indices[4] = {0, 1, 2, 3};
    glGenBuffers(1, &quadVertices_);
    glBindBuffer(GL_ARRAY_BUFFER, quadVertices_);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenBuffers(1, &quadIndices_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    selectedIndex_ = 0;
    loadShader(0);
    glEnable(GL_BLEND);
}

SceneShader::~SceneShader() {
    destroyProgram();
    if (stoneBuffer_ != 0) glDeleteBuffers(1, &stoneBuffer_);
    if (quadVertices_ != 0) glDeleteBuffers(1, &quadVertices_);
    if (quadIndices_ != 0) glDeleteBuffers(1, &quadIndices_);
}

int SceneShader::loadShader(int index) {
    if (definitions_.empty()) {
        spdlog::critical("No shader definition found.");
        return -1;
    }
    const auto count = static_cast<uint64_t>(definitions_.size());
    const auto reduced = static_cast<int>(static_cast<uint64_t>(static_cast<int64_t>(index)) % count);
    const ShaderDefinition& d = definitions_[static_cast<std::size_t>(reduced)];
    height_ = d.height;
    stereo_ = d.stereo;
    const auto global = globalAnnotations_.is_null() ? nlohmann::json::object() : globalAnnotations_;
    moveQuality_ = loadMoveQualitySettings(global, d.annotations);
    if (!d.vertex.empty() && !d.fragment.empty()) {
        sceneInit(d.vertex, d.fragment);
        selectedIndex_ = reduced;
    } else {
        spdlog::warn("Shader [{}] must comprise both vertex and fragment programs.", reduced);
    }
    return selectedIndex_;
}

bool SceneShader::shaderCompileFromString(unsigned program, unsigned type, const std::string& source) {
    GLuint shader = glCreateShader(type);
    if (shader == 0) return false;
    const GLchar* text = source.data();
    const auto length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        GLint logLength = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
        std::string log(static_cast<std::size_t>(std::max(logLength, 1)), '\0');
        glGetShaderInfoLog(shader, logLength, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        spdlog::error("shaderCompileFromString(): Unable to compile: {}", log);
        glDeleteShader(shader);
        (type == GL_VERTEX_SHADER ? vertexShader_ : fragmentShader_) = 0;
        return false;
    }
    (type == GL_VERTEX_SHADER ? vertexShader_ : fragmentShader_) = shader;
    glAttachShader(program, shader);
    return true;
}

void SceneShader::sceneInit(const std::string& vertexPath, const std::string& fragmentPath) {
    ready = false;
    destroyProgram();
    // A new program holds none of the old values, and its stone block starts empty.
    uploaded_.clear();
    stateUnknown_ = true;
    layer_.invalidate();
    program_ = glCreateProgram();

    const std::string vertexSource = loadShaderSource(vertexPath);
    const std::string fragmentSource = loadShaderSource(fragmentPath);
    if (!shaderCompileFromString(program_, GL_VERTEX_SHADER, vertexSource)) {
        spdlog::error("Vertex shader [{}] failed to compile. Err {}", vertexPath, glGetError());
    }
    if (!shaderCompileFromString(program_, GL_FRAGMENT_SHADER, fragmentSource)) {
        spdlog::error("Fragment Shader [{}] failed to compile. Err {}", fragmentPath, glGetError());
    }
    glLinkProgram(program_);
    for (GLuint* stage : {&vertexShader_, &fragmentShader_}) {
        if (*stage != 0) {
            glDetachShader(program_, *stage);
            glDeleteShader(*stage);
            *stage = 0;
        }
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        GLint logLength = 0;
        glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &logLength);
        std::string log(static_cast<std::size_t>(std::max(logLength, 1)), '\0');
        glGetProgramInfoLog(program_, logLength, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        spdlog::error("sceneInit(): Program linking failed: {0}", log);
        glDeleteProgram(program_);
        program_ = 0;
    }

    // Asking program 0 is an error in GL; it simply has no block and no uniforms.
    blockIndex_ = program_ != 0 ? glGetUniformBlockIndex(program_, "iStoneBlock") : GL_INVALID_INDEX;
    if (stoneBuffer_ != 0) glDeleteBuffers(1, &stoneBuffer_);
    glGenBuffers(1, &stoneBuffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, stoneBuffer_);
    glBufferData(GL_UNIFORM_BUFFER, kStoneBlockBytes, nullptr, GL_DYNAMIC_DRAW);
    if (blockIndex_ != GL_INVALID_INDEX) glUniformBlockBinding(program_, blockIndex_, blockBinding_);
    glBindBufferRange(GL_UNIFORM_BUFFER, blockBinding_, stoneBuffer_, 0, kStoneBlockBytes);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);

    for (int i = 0; i < kUniformCount; ++i) {
        loc_[i] = program_ != 0 ? glGetUniformLocation(program_, kUniformNames[i]) : -1;
    }
    if (program_ != 0) {
        glUseProgram(program_);
        put1f(loc_[uAnimT], introLength_);
        glUseProgram(0);
    }
}

int SceneShader::uniformLocation(const std::string& name) const {
    for (int i = 0; i < kUniformCount; ++i) {
        if (name == kUniformNames[i]) return loc_[i];
    }
    return -1;
}

void SceneShader::setResolution(float width, float height) {
    viewportWidth_ = width;
    viewportHeight_ = height;
}

void SceneShader::setMetrics(const BoardMetrics& metrics) {
    const std::array<float, BoardMetrics::kSceneValues> m = metrics.values();
    if (!ready || !(m[0] > 0.0f)) return;
    auto set1 = [&](Uniform u, float v) { put1f(loc_[u], v); };
    auto set3 = [&](Uniform u, float x, float y, float z) { put3f(loc_[u], x, y, z); };
    // The scalar values that go up unchanged, by the metrics' own table.
    for (const BoardMetrics::Uniform& u : BoardMetrics::kUniforms) {
        if (u.count != 1) continue;
        const int at = uniformLocation(u.name);
        put1f(at, m[static_cast<std::size_t>(u.first)]);
    }
    const float W = viewportWidth_;
    const float H = viewportHeight_;
    const float boardaa = std::sqrt(2.0f / W / H);
    set1(uBoardaa, boardaa);
    set1(uBoardbb, std::sqrt(1.0f / W / H));
    set1(uBoardcc, 8.0f * boardaa);
    set1(uStoneRadius2, m[9] * m[9]);
    set3(uDn, 0.0f, m[3], 0.0f);
    set1(uPxs, (m[1] * 0.5f - m[6]) * 0.5f);
    const float r1 = m[10];
    const float r2 = m[5] * r1 / (2.0f * std::sqrt(r1 * r1 - m[6] * m[6]));
    set1(uR2, r2);
    set1(uR123r123, r1 * r1 * r1 * r1 * r2 * r2);
    set3(uRrr, r2 * r2 * r1 * r1, r1 * r1 * r1 * r1, r2 * r2 * r1 * r1);
    set1(uR1r1ir2ir2, r1 * r1 / (r2 * r2));
    set3(uMaxBound, 1.2f, m[2], 1.2f);
    set1(uDw, m[24] * 0.015f);
    set1(uIscale, 0.2f / m[24]);
    set1(uGamma, gamma_);
    set1(uContrast, contrast_);
    set1(uDof, dof_);
    put3fv(loc_[uCc], 4, &m[12]);
}

void SceneShader::useProgram() {
    glUseProgram(program_);
    bound_ = program_ != 0;
}
void SceneShader::releaseProgram() {
    glUseProgram(0);
    bound_ = false;
}

void SceneShader::note(int location, const void* data, std::size_t bytes) {
    if (!bound_) {
        stateUnknown_ = true;
        return;
    }
    const auto* first = static_cast<const unsigned char*>(data);
    std::vector<unsigned char>& held = uploaded_[location];
    held.assign(first, first + bytes);
}
void SceneShader::put1i(int location, int v) {
    if (location < 0) return;
    note(location, &v, sizeof v);
    glUniform1i(location, v);
}
void SceneShader::put1f(int location, float v) {
    if (location < 0) return;
    note(location, &v, sizeof v);
    glUniform1f(location, v);
}
void SceneShader::put2f(int location, float x, float y) {
    if (location < 0) return;
    const std::array<float, 2> v = {x, y};
    note(location, v.data(), sizeof v);
    glUniform2f(location, x, y);
}
void SceneShader::put3f(int location, float x, float y, float z) {
    if (location < 0) return;
    const std::array<float, 3> v = {x, y, z};
    note(location, v.data(), sizeof v);
    glUniform3f(location, x, y, z);
}
void SceneShader::put2fv(int location, int count, const float* v) {
    if (location < 0) return;
    note(location, v, sizeof(float) * 2 * static_cast<std::size_t>(count));
    glUniform2fv(location, count, v);
}
void SceneShader::put3fv(int location, int count, const float* v) {
    if (location < 0) return;
    note(location, v, sizeof(float) * 3 * static_cast<std::size_t>(count));
    glUniform3fv(location, count, v);
}
void SceneShader::put4fv(int location, int count, const float* v) {
    if (location < 0) return;
    note(location, v, sizeof(float) * 4 * static_cast<std::size_t>(count));
    glUniform4fv(location, count, v);
}
void SceneShader::putMatrix4fv(int location, const float* v) {
    if (location < 0) return;
    note(location, v, sizeof(float) * 16);
    glUniformMatrix4fv(location, 1, GL_FALSE, v);
}

void SceneShader::setEye(int eye) {
    put1i(loc_[uEye], eye);
}
void SceneShader::setAnaglyph(int mode) {
    put1i(loc_[uAnaglyph], mode);
}
void SceneShader::setAnaglyphStrength(float strength) {
    put1f(loc_[uAnaglyphStrength], strength);
}
void SceneShader::setAnaglyphLeak(const std::array<float, 3>& leak) {
    put3fv(loc_[uAnaglyphLeak], 1, leak.data());
}
void SceneShader::setAnaglyphBalance(const std::array<float, 2>& balance) {
    put2fv(loc_[uAnaglyphBalance], 1, balance.data());
}
void SceneShader::setGlasses(int glasses) {
    put1i(loc_[uGlasses], glasses);
}
void SceneShader::setAnaglyphGreen(float green) {
    put1f(loc_[uAnaglyphGreen], green);
}
void SceneShader::setTime(float t) {
    put1f(loc_[uTime], t);
}
void SceneShader::setCameraMatrix(const std::array<float, 16>& columnMajor) {
    putMatrix4fv(loc_[uModelView], columnMajor.data());
}
void SceneShader::setCameraPan(const std::array<float, 2>& pan) {
    put2fv(loc_[uCameraPan], 1, pan.data());
}
void SceneShader::setCameraDistance(float distance) {
    put1f(loc_[uCameraDistance], distance);
}
void SceneShader::setEyeOffset(float offset) {
    put1f(loc_[uEof], offset);
}

void SceneShader::setGamma(float gamma) {
    gamma_ = gamma;
    spdlog::debug("setting gamma = {0}", gamma);
}
void SceneShader::setContrast(float contrast) {
    contrast_ = contrast;
    spdlog::debug("setting contrast = {0}", contrast);
}

void SceneShader::draw(KivraModel& model, unsigned bits, const SceneFrame& frame) {
    if (!ready || frame.board == nullptr) return;
    const Board& board = *frame.board;
    const int n = board.size();

    if ((bits & kSceneBoardSize) != 0) {
        put1i(loc_[uNDIM], n);
    }
    if ((bits & (kSceneBoardSize | kSceneMetrics)) != 0) {
        const auto lock = model.lock();
        setMetrics(model.metrics);
    }

    glPushAttrib(GL_ALL_ATTRIB_BITS);

    setTime(frame.introRunning ? frame.time - frame.introStart + frame.introOffset : introLength_);
    put2f(loc_[uResolution], viewportWidth_, viewportHeight_);

    if ((bits & kSceneStones) != 0) {
        spdlog::debug("place stones via glBufferData()");
        put1i(loc_[uBlackCaptured], frame.capturedBlack);
        put1i(loc_[uWhiteCaptured], frame.capturedWhite);
        put1i(loc_[uBlackReservoir], frame.blackBowl / 2);
        put1i(loc_[uWhiteReservoir], frame.whiteBowl / 2);
        if (loc_[uDdc] >= 0) {
            const auto lock = model.lock();
            static_assert(sizeof(PileStone) == 4 * sizeof(float));
            put4fv(loc_[uDdc], kBowlTableEntries, &model.metrics.bowlTable[0].x);
        }
        note(kBlockKey, board.render().data(), kStoneBlockBytes);
        glBindBuffer(GL_UNIFORM_BUFFER, stoneBuffer_);
        glBufferData(GL_UNIFORM_BUFFER, kStoneBlockBytes, board.render().data(), GL_DYNAMIC_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
    }
    // Other drawing may have used the binding point since the last pass.
    glBindBufferRange(GL_UNIFORM_BUFFER, blockBinding_, stoneBuffer_, 0, kStoneBlockBytes);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);

    if (loc_[uCursor] >= 0) {
        const StoneOffset offset =
            board.toStoneOffset(frame.cursorColumn, frame.cursorRow, frame.cursorX, frame.cursorY);
        const float half = static_cast<float>(n) * 0.5f;
        put2f(loc_[uCursor], static_cast<float>(frame.cursorColumn) + offset.dx - half,
              static_cast<float>(frame.cursorRow) + offset.dy - half);
    }
    constexpr int kPointerAuto = 0;
    constexpr int kPointerNever = 2;
    const bool noMark = frame.pointerMode == kPointerNever || !(frame.pointerMark > 0.0f) ||
                        !frame.pointerOverBoard || (frame.pointerMode == kPointerAuto && !stereo_) ||
                        frame.heldStoneLegal;
    put1f(loc_[uCursorMark], noMark ? 0.0f : frame.pointerMark);
    setCameraPan(frame.pan);
    setCameraDistance(frame.distance);

    const int width = static_cast<int>(viewportWidth_);
    const int height = static_cast<int>(viewportHeight_);
    const bool keep = keepPicture && !stereo_ && layer_.usable() && bound_;
    const int scale = std::max(motionScale, 1);
    const int reducedWidth = (width + scale - 1) / scale;
    const int reducedHeight = (height + scale - 1) / scale;
    const bool reduce = keep && frame.moving && scale > 1;
    std::array<GLint, 4> viewport{};
    if (reduce) glGetIntegerv(GL_VIEWPORT, viewport.data());
    if (reduce && motion_.usable() && motion_.begin(reducedWidth, reducedHeight)) {
        // The reduced picture's pixels are larger: the edges the scene
        // softens over a pixel get as soft as they would be at full size.
        const auto factor = static_cast<float>(scale);
        put2f(loc_[uResolution], viewportWidth_ / factor, viewportHeight_ / factor);
        drawQuad();
        ++reducedPasses_;
        put2f(loc_[uResolution], viewportWidth_, viewportHeight_);
        motion_.end();
        layer_.invalidate();
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        motion_.compose();
    } else if (keep && !stateUnknown_ && layer_.holds(width, height) && uploaded_ == pictureInputs_) {
        layer_.compose();
    } else if (keep && layer_.begin(width, height)) {
        drawQuad();
        layer_.end();
        pictureInputs_ = uploaded_;
        stateUnknown_ = false;
        layer_.compose();
    } else {
        drawQuad();
    }
    glUseProgram(0);
    bound_ = false;
    glPopAttrib();
}

void SceneShader::drawQuad() {
    ++scenePasses_;
    glBindBuffer(GL_ARRAY_BUFFER, quadVertices_);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndices_);
    glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, nullptr);
    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void SceneShader::destroyProgram() {
    if (program_ != 0) {
        glDeleteProgram(program_);
        program_ = 0;
    }
}

}  // namespace kivra
