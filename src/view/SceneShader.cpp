/*
 * Draws the board scene as one full-screen quad shaded per pixel, and skips or shrinks that pass
 * where it can. Values go to the program through the put functions, which also mirror their bytes
 * in uploaded_. `draw` compares this mirror with the one saved beside the kept picture and then
 * copies the picture, draws a full pass, or draws a reduced one while the camera moves.
 * `drawMotion` reads the same mirror to find where board and bowls show and to feed its cheaper
 * programs. Setters need `useProgram` first, and a `draw` that goes ahead leaves no program
 * current.
 */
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

// Shared by the buffer's allocation, its binding and each upload. 361 entries of 16 bytes make
// 5776, so a StoneRender that grows beyond four floats stops the build here.
constexpr std::size_t kStoneBlockBytes = kMaxPoints * sizeof(StoneRender);  // 361 vec4
static_assert(kStoneBlockBytes == 5776);

// Keeps the separator, so a file name can be appended directly: "shaders/scene.glsl" gives
// "shaders/", and a bare name gives an empty string, which leaves included names relative to the
// working directory.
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
    // Looks at the files still being read, not at those already finished, so one file may be
    // included twice side by side while a -> b -> a is stopped. The result is true here because
    // false stands for a file that did not open; the cycle is told through `failure`.
    for (const std::string& reading : chain.open) {
        if (reading == path) {
            std::string loop;
            for (const std::string& p : chain.open) loop += p + " -> ";
            chain.failure = fmt::format("shader include cycle: {}{}", loop, path);
            return true;
        }
    }
    // The number of open files is this file's include depth, the outermost file having depth 0. A
    // chain past the limit therefore has at least one open file, and back() has something to
    // return.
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
    // Testing `failure` in the loop makes each enclosing file stop as well once a nested one has
    // given up.
    while (std::getline(in, line) && chain.failure.empty()) {
        if (line.find("#include ") != std::string::npos) {
            // The name is what follows the nine characters of "#include ", written without quotes,
            // and is looked up beside the including file: camera.glsl named in shaders/scene.glsl
            // is read from shaders/camera.glsl.
            const std::string name = line.size() > 9 ? line.substr(9) : std::string();
            appendShaderFile(folder + name, out, chain);
        } else {
            out += line;
            out += '\n';
        }
    }
    // Must match the push above, or a second include of this file would be taken for a cycle.
    chain.open.pop_back();
    return true;
}

}  // namespace

// An empty result means failure. A file that was read gives at least the terminator, even when the
// file itself is empty.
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

// A key that is absent or null takes the fallback silently, while one of the wrong type takes it
// with a warning. `ok` is the caller's type test; get() is reached only when it passed, so a
// mistyped entry does not throw.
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
    // The type test comes in as a member pointer, so one lambda serves strings, numbers, booleans
    // and objects. An absent key gives false, which readKey does not look at in that case.
    auto isType = [&](const char* key, bool (nlohmann::json::*test)() const noexcept) {
        const auto it = entry.find(key);
        return it != entry.end() && ((*it).*test)();
    };
    d.name = readKey<std::string>(entry, "name", "", index, isType("name", &nlohmann::json::is_string));
    d.vertex = readKey<std::string>(entry, "vertex", "", index, isType("vertex", &nlohmann::json::is_string));
    d.fragment =
        readKey<std::string>(entry, "fragment", "", index, isType("fragment", &nlohmann::json::is_string));
    // is_number accepts whole numbers too, so a height of 1 is read as 1.0.
    d.height = readKey<float>(entry, "height", 0.0f, index, isType("height", &nlohmann::json::is_number));
    d.stereo = readKey<bool>(entry, "stereo", false, index, isType("stereo", &nlohmann::json::is_boolean));
    d.annotations = readKey<nlohmann::json>(entry, "annotations", nlohmann::json::object(), index,
                                            isType("annotations", &nlohmann::json::is_object));
    return d;
}

// Skipped entries close up, so a position in the result can differ from the one in the
// configuration: an object, a number and an object give two definitions, and the second still
// warns as shaders[2]. loadShader counts by the result.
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
    // -1 is GL's answer for a uniform that is not there, and the put functions return at once on
    // it. Until a program has been loaded, the setters thus do nothing.
    loc_.fill(-1);
    if (config.is_object()) {
        const auto annotations = config.find("annotations");
        if (annotations != config.end()) globalAnnotations_ = *annotations;
        const auto shaders = config.find("shaders");
        if (shaders != config.end()) definitions_ = readShaderDefinitions(*shaders);
    }

    // Four corners of four floats each, in strip order, already in clip coordinates. drawQuad's
    // stride of 16 bytes relies on this layout.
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
    if (regionVertices_ != 0) glDeleteBuffers(1, &regionVertices_);
}

// Returns the index selected afterwards, or -1 without definitions; it does not tell whether the
// program was built. An index past the end wraps round: 5 with three definitions picks entry 2.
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
    // A missing set of global annotations is passed on as an empty object, not as null.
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

// On success the shader stays attached and its handle is kept in vertexShader_ or fragmentShader_;
// the caller has to detach and delete it once the program is linked. A compile error logs GL's
// message and clears that handle.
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
        // GL's length includes the terminator and is 0 when there is no message. One zero byte at
        // least keeps strlen within the string, and the resize then drops the padding.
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

// Replaces the current program with one built from the two files. `ready` is lowered first and not
// raised here, and `draw` and `setMetrics` do nothing while it is down. A failed stage is logged
// and the link still tried; a failed link leaves program_ at 0 and the locations at -1.
void SceneShader::sceneInit(const std::string& vertexPath, const std::string& fragmentPath) {
    ready = false;
    destroyProgram();
    // A new program holds none of the old values, and its stone block starts empty.
    uploaded_.clear();
    stateUnknown_ = true;
    layer_.invalidate();
    vertexPath_ = vertexPath;
    fragmentPath_ = fragmentPath;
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
    // Block and buffer meet at a numbered binding point: the program's block is tied to
    // blockBinding_, and the next call ties the stone buffer to the same number. A driver that
    // dropped an unused block reports no index, and this step is skipped.
    if (blockIndex_ != GL_INVALID_INDEX) glUniformBlockBinding(program_, blockIndex_, blockBinding_);
    glBindBufferRange(GL_UNIFORM_BUFFER, blockBinding_, stoneBuffer_, 0, kStoneBlockBytes);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);

    for (int i = 0; i < kUniformCount; ++i) {
        loc_[i] = program_ != 0 ? glGetUniformLocation(program_, kUniformNames[i]) : -1;
    }
    if (program_ != 0) {
        glUseProgram(program_);
        // glUniform writes to the current program, hence the binding around it. It does not go
        // through useProgram(), so bound_ is not raised for this value.
        put1f(loc_[uAnimT], introLength_);
        glUseProgram(0);
    }
}

// An unknown name gives -1, the same as a uniform the program lacks, so the result can go straight
// into a put function.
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
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!ready || !(m[0] > 0.0f)) return;
    auto set1 = [&](Uniform u, float v) { put1f(loc_[u], v); };
    auto set3 = [&](Uniform u, float x, float y, float z) { put3f(loc_[u], x, y, z); };
    // The scalar values that go up unchanged, by the metrics' own table.
    for (const BoardMetrics::Uniform& u : BoardMetrics::kUniforms) {
        // Entries with several components are left to the calls below, where they are sent with
        // the fitting vector type.
        if (u.count != 1) continue;
        const int at = uniformLocation(u.name);
        put1f(at, m[static_cast<std::size_t>(u.first)]);
    }
    const float W = viewportWidth_;
    const float H = viewportHeight_;
    // These sizes shrink as the viewport grows: 800 x 400 gives 2 / 320000, whose root is 0.0025,
    // and a boardcc of 0.02. Both sides must be above zero.
    const float boardaa = std::sqrt(2.0f / W / H);
    set1(uBoardaa, boardaa);
    set1(uBoardbb, std::sqrt(1.0f / W / H));
    set1(uBoardcc, 8.0f * boardaa);
    set1(uStoneRadius2, m[9] * m[9]);
    set3(uDn, 0.0f, m[3], 0.0f);
    set1(uPxs, (m[1] * 0.5f - m[6]) * 0.5f);
    const float r1 = m[10];
    // The second half axis of an ellipse whose first is r1, chosen so that the curve reaches m[5]
    // / 2 along r2 at m[6] along r1. With r1 = 5, m[6] = 3 and m[5] = 4 it is 4 * 5 / (2 * 4) =
    // 2.5. r1 must be greater than m[6], or the root is zero or not a number.
    const float r2 = m[5] * r1 / (2.0f * std::sqrt(r1 * r1 - m[6] * m[6]));
    set1(uR2, r2);
    // This and the next value are x²/r1² + y²/r2² + z²/r1² = 1 multiplied through by r1⁴r2², which
    // removes the divisions. With r1 = 5 and r2 = 2.5 the right side is 3906.25 and the weights
    // are 156.25, 625 and 156.25.
    set1(uR123r123, r1 * r1 * r1 * r1 * r2 * r2);
    set3(uRrr, r2 * r2 * r1 * r1, r1 * r1 * r1 * r1, r2 * r2 * r1 * r1);
    set1(uR1r1ir2ir2, r1 * r1 / (r2 * r2));
    set3(uMaxBound, 1.2f, m[2], 1.2f);
    set1(uDw, m[24] * 0.015f);
    set1(uIscale, 0.2f / m[24]);
    set1(uGamma, gamma_);
    set1(uContrast, contrast_);
    set1(uDof, dof_);
    // Four points of three floats, m[12] to m[23]. drawMotion reads them back from the mirror as
    // the centres of the bowls and lids.
    put3fv(loc_[uCc], 4, &m[12]);
}

void SceneShader::useProgram() {
    glUseProgram(program_);
    // Without a built program there is nothing to mirror values for, so bound_ stays false and
    // `draw` does not use the layers.
    bound_ = program_ != 0;
}
void SceneShader::releaseProgram() {
    glUseProgram(0);
    bound_ = false;
}

// Copies the value's bytes under its location, so the caller's memory need not last. When the
// scene program was not bound through useProgram(), the mirror can no longer vouch for what GL
// holds; stateUnknown_ then rules out the kept picture until a full pass into the layer has been
// recorded.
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
    // Tested before `note`, here and in the other put functions: a uniform the program does not
    // have cannot change the picture, so it must not spoil the comparison either.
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
// `count` is in vectors, not floats. For put3fv, four vectors are 4 * 3 * 4 = 48 bytes.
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

// This setter and those down to setEyeOffset upload at once and keep no copy besides the mirror.
// Called outside useProgram() and releaseProgram(), they would write to whatever program is
// current.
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

// Stored, not uploaded: gamma and contrast reach the program with the next setMetrics(), which
// `draw` calls for the board size and metrics bits.
void SceneShader::setGamma(float gamma) {
    gamma_ = gamma;
    spdlog::debug("setting gamma = {0}", gamma);
}
void SceneShader::setContrast(float contrast) {
    contrast_ = contrast;
    spdlog::debug("setting contrast = {0}", contrast);
}

// Call useProgram() before it. The bits name the groups that are sent again, while time,
// resolution, cursor and camera go up on each call. Sending an unchanged value costs little, as
// the picture's reuse depends on the bytes and not on the bits.
void SceneShader::draw(KivraModel& model, unsigned bits, const SceneFrame& frame) {
    if (!ready || frame.board == nullptr) return;
    const Board& board = *frame.board;
    const int n = board.size();

    if ((bits & kSceneBoardSize) != 0) {
        put1i(loc_[uNDIM], n);
    }
    if ((bits & (kSceneBoardSize | kSceneMetrics)) != 0) {
        // The metrics belong to the model, so the lock covers reading and sending them; the block
        // ends it before any drawing starts.
        const auto lock = model.lock();
        setMetrics(model.metrics());
    }

    // Undone by glPopAttrib at the end, which also takes back the clear values and viewport
    // changed by the layers. Each path from here on must reach that call.
    glPushAttrib(GL_ALL_ATTRIB_BITS);

    // An intro begun at 10 with an offset of 0.5 is at 2.5 when the time is 12. After the intro
    // the value is held at introLength_; a running clock would differ in every frame and the kept
    // picture could not be used.
    setTime(frame.introRunning ? frame.time - frame.introStart + frame.introOffset : introLength_);
    put2f(loc_[uResolution], viewportWidth_, viewportHeight_);

    if ((bits & kSceneStones) != 0) {
        spdlog::debug("place stones via glBufferData()");
        put1i(loc_[uBlackCaptured], frame.capturedBlack);
        put1i(loc_[uWhiteCaptured], frame.capturedWhite);
        // Whole-number halves: a bowl of 181 is sent as 90.
        put1i(loc_[uBlackReservoir], frame.blackBowl / 2);
        put1i(loc_[uWhiteReservoir], frame.whiteBowl / 2);
        if (loc_[uDdc] >= 0) {
            const auto lock = model.lock();
            static_assert(sizeof(PileStone) == 4 * sizeof(float));
            // The table goes up as an array of vec4 starting at its first member, which works
            // because the assertion above holds PileStone to four floats. The lock is needed as
            // the pointer leads into the model's own memory.
            put4fv(loc_[uDdc], kBowlTableEntries, &model.metrics().bowlTable[0].x);
        }
        // The stones are a buffer, not a uniform, yet they go into the same mirror under a key of
        // their own. A changed stone thus makes uploaded_ differ from pictureInputs_ like any
        // other change.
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
        // Measures the cursor from the board's middle, in cells: on 19 lines with no offset,
        // column 0 becomes -9.5 and column 9 becomes -0.5.
        const float half = static_cast<float>(n) * 0.5f;
        put2f(loc_[uCursor], static_cast<float>(frame.cursorColumn) + offset.dx - half,
              static_cast<float>(frame.cursorRow) + offset.dy - half);
    }
    constexpr int kPointerAuto = 0;
    constexpr int kPointerNever = 2;
    // The mark shows when it is above zero, the pointer is over the board and no legal stone is
    // held. Automatic mode asks for a stereo shader as well, and mode 2 hides the mark throughout.
    // The negated comparison hides a NaN too.
    const bool noMark = frame.pointerMode == kPointerNever || !(frame.pointerMark > 0.0f) ||
                        !frame.pointerOverBoard || (frame.pointerMode == kPointerAuto && !stereo_) ||
                        frame.heldStoneLegal;
    put1f(loc_[uCursorMark], noMark ? 0.0f : frame.pointerMark);
    setCameraPan(frame.pan);
    setCameraDistance(frame.distance);

    const int width = static_cast<int>(viewportWidth_);
    const int height = static_cast<int>(viewportHeight_);
    // Reuse rests on the mirror, which is filled only while the scene program is bound. Stereo
    // shaders are drawn directly each time.
    const bool keep = keepPicture && !stereo_ && layer_.usable() && bound_;
    const int scale = std::max(motionScale, 1);
    // Rounds up, so a partial block of pixels still gets one: 1000 at a scale of 5 gives 200, and
    // 1001 gives 201.
    const int reducedWidth = (width + scale - 1) / scale;
    const int reducedHeight = (height + scale - 1) / scale;
    const bool reduce = keep && frame.moving && scale > 1;
    std::array<GLint, 4> viewport{};
    if (reduce) glGetIntegerv(GL_VIEWPORT, viewport.data());
    // A `begin` that fails leaves the caller's framebuffer bound, so the branches below can still
    // draw this frame at full size.
    if (reduce && motion_.usable() && motion_.begin(reducedWidth, reducedHeight)) {
        // The reduced picture's pixels are larger: the edges the scene
        // softens over a pixel get as soft as they would be at full size.
        const auto factor = static_cast<float>(scale);
        put2f(loc_[uResolution], viewportWidth_ / factor, viewportHeight_ / factor);
        drawMotion(reducedWidth, reducedHeight);
        ++reducedPasses_;
        // Puts the full size back into the program and the mirror together. It works because
        // drawMotion() leaves the scene program current.
        put2f(loc_[uResolution], viewportWidth_, viewportHeight_);
        motion_.end();
        // The full-size picture is dropped, so the first frame after the movement draws the scene
        // anew at full size.
        layer_.invalidate();
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        motion_.compose();
    } else if (keep && !stateUnknown_ && layer_.holds(width, height) && uploaded_ == pictureInputs_) {
        // Reached when the layer holds a finished picture of this size and the mirror matches,
        // byte for byte, the inputs it was drawn from.
        layer_.compose();
    } else if (keep && layer_.begin(width, height)) {
        drawQuad();
        layer_.end();
        // Saved after the pass, as the inputs this picture was made from. The picture now reflects
        // whatever the program holds, so an earlier unmirrored upload no longer matters.
        pictureInputs_ = uploaded_;
        stateUnknown_ = false;
        layer_.compose();
    } else {
        // Straight into the current framebuffer: for stereo shaders, with keeping switched off, or
        // when the layer cannot be made.
        drawQuad();
    }
    glUseProgram(0);
    // Lowered by hand because glUseProgram(0) was called directly; setters need a new useProgram()
    // before the next frame.
    bound_ = false;
    glPopAttrib();
}

void SceneShader::drawQuad() {
    ++scenePasses_;
    glBindBuffer(GL_ARRAY_BUFFER, quadVertices_);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndices_);
    // With an index buffer bound, the last argument is an offset into it, so null means from its
    // start.
    glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, nullptr);
    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void SceneShader::destroyProgram() {
    // The region programs are variants of this one and must go with it. That call also clears
    // regionsTried_, so the next program gets its own attempt.
    releaseRegionPrograms();
    if (program_ != 0) {
        glDeleteProgram(program_);
        program_ = 0;
    }
}

}  // namespace kivra

namespace kivra {

// ---------------------------------------------------------------------------
// The moving frame in parts
// ---------------------------------------------------------------------------

namespace {

// The scene's fixed heights (scene.glsl): the table top, and how high over it
// a bowl's rim and a lid's prisoners reach at most.
constexpr float kTableTop = -0.16f;

// kivra::Vec3 (BoardMetrics.h) with what the camera needs of it.
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 scaled(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalised(Vec3 a) {
    const float length = std::sqrt(dot(a, a));
    // A vector without length comes back unchanged instead of being divided by zero.
    return length > 0.0f ? scaled(a, 1.0f / length) : a;
}

// The pinhole camera of camera.glsl, for one eye in the middle.
struct Pinhole {
    // drawMotion() fills the three directions as unit vectors at right angles; `forward` points
    // from the eye into the scene, so a positive depth lies in front.
    Vec3 eye, right, up, forward;
    float aspect = 1.0f;
};

// A rectangle of the picture in pixels, from the low corner to the high one.
struct PixelBox {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};

// Where a box of the scene can show in the picture: the outline of its
// corners seen through the camera (counter-clockwise, in pixels), or
// anywhere when a corner is not in front of the camera.
struct Footprint {
    // True until an outline has been found. Claiming too much costs time, while claiming too
    // little would leave part of the scene out of the picture.
    bool anywhere = true;
    std::vector<std::array<float, 2>> outline;
    PixelBox bounds;
};

Footprint projectBox(const Pinhole& c, Vec3 lo, Vec3 hi, int width, int height) {
    Footprint f;
    std::vector<std::array<float, 2>> points;
    // The three low bits choose the high or low side for x, y and z: corner 5 is binary 101 and
    // takes hi.x, lo.y and hi.z.
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{(corner & 1) != 0 ? hi.x : lo.x, (corner & 2) != 0 ? hi.y : lo.y,
                     (corner & 4) != 0 ? hi.z : lo.z};
        const Vec3 rel = p - c.eye;
        const float depth = dot(rel, c.forward);
        // A corner beside or behind the eye has no usable projection, so the box keeps its answer
        // of "anywhere". NaN ends here as well.
        if (!(depth > 1e-3f)) return f;
        // A point 2 to the right at depth 6 with an aspect of 2 gives 3 * 2 / (6 * 2) = 0.5. The
        // next step maps -1..1 to the width, so in 800 pixels it lands at 600.
        const float x = 3.0f * dot(rel, c.right) / (depth * c.aspect);
        const float y = 3.0f * dot(rel, c.up) / depth;
        points.push_back({(x + 1.0f) * 0.5f * static_cast<float>(width), (y + 1.0f) * 0.5f * static_cast<float>(height)});
    }
    // The convex outline of the corners (monotone chain).
    std::sort(points.begin(), points.end());
    // Positive when o, a, b turn left: (0,0), (1,0), (1,1) gives 1. The loops drop a point at zero
    // or below, which also removes repeated points and those on a straight line.
    auto turn = [](const std::array<float, 2>& o, const std::array<float, 2>& a, const std::array<float, 2>& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    // The lower and upper chains share this array, hence twice the room; k is the number of points
    // held so far.
    std::vector<std::array<float, 2>> hull(2 * points.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], points[i]) <= 0.0f) --k;
        hull[k++] = points[i];
    }
    // Comes back from right to left for the upper chain. `lower` keeps the popping from eating
    // into the finished lower chain.
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0.0f) --k;
        hull[k++] = points[i];
    }
    // The way back ends on the starting point, so the last entry is a repeat and is cut off.
    hull.resize(k > 1 ? k - 1 : k);
    // Fewer than three points enclose no area, and the edge test in overlaps() would mean nothing
    // for them.
    f.anywhere = hull.size() < 3;
    f.outline = hull;
    // Starts inside out, so the first point sets all four sides.
    f.bounds = {1e9f, 1e9f, -1e9f, -1e9f};
    for (const auto& p : hull) {
        f.bounds.x0 = std::min(f.bounds.x0, p[0]);
        f.bounds.y0 = std::min(f.bounds.y0, p[1]);
        f.bounds.x1 = std::max(f.bounds.x1, p[0]);
        f.bounds.y1 = std::max(f.bounds.y1, p[1]);
    }
    return f;
}

// Whether a cell of the picture, a pixel wider each way, meets a footprint.
bool overlaps(PixelBox cell, const Footprint& f) {
    if (f.anywhere) return true;
    cell = {cell.x0 - 1.0f, cell.y0 - 1.0f, cell.x1 + 1.0f, cell.y1 + 1.0f};
    const PixelBox& b = f.bounds;
    // Two convex shapes are apart exactly when a side of one of them separates them. This line
    // tries the cell's sides, and the loop below tries each edge of the outline.
    if (!(cell.x0 < b.x1 && b.x0 < cell.x1 && cell.y0 < b.y1 && b.y0 < cell.y1)) return false;
    const std::array<std::array<float, 2>, 4> corners = {
        {{cell.x0, cell.y0}, {cell.x1, cell.y0}, {cell.x0, cell.y1}, {cell.x1, cell.y1}}};
    for (std::size_t i = 0; i < f.outline.size(); ++i) {
        const auto& p = f.outline[i];
        const auto& q = f.outline[(i + 1) % f.outline.size()];
        // Outside this edge of a counter-clockwise outline: to its right.
        bool allOutside = true;
        for (const auto& c : corners) {
            // Zero or more means on the edge or to its left, so one such corner is enough to show
            // that this edge does not separate them.
            if ((q[0] - p[0]) * (c[1] - p[1]) - (q[1] - p[1]) * (c[0] - p[0]) >= 0.0f) allOutside = false;
        }
        if (allOutside) return false;
    }
    return true;
}

}  // namespace

// Builds two variants of the scene program, with less in them, from the same files. It is all or
// nothing: after a failure both handles are 0, which drawMotion() takes as the sign to draw the
// whole quad.
bool SceneShader::buildRegionPrograms() {
    // Set before the first possible failure, so a program that cannot be built costs one attempt
    // and not one per frame.
    regionsTried_ = true;
    if (program_ == 0 || vertexPath_.empty() || fragmentPath_.empty()) return false;
    const std::string vertexSource = loadShaderSource(vertexPath_);
    const std::string fragmentSource = loadShaderSource(fragmentPath_);
    // The define goes after the version line, which must come first.
    const std::size_t version = fragmentSource.find("#version");
    const std::size_t lineEnd = version == std::string::npos ? std::string::npos : fragmentSource.find('\n', version);
    if (lineEnd == std::string::npos) return false;
    static constexpr std::array<const char*, kRegionCount> kDefines = {"#define SCENE_NO_BOWLS 1\n",
                                                                       "#define SCENE_TABLE_ONLY 1\n"};
    for (int r = 0; r < kRegionCount; ++r) {
        std::string fragment = fragmentSource;
        // Position lineEnd + 1 is just past the newline: after "#version 140" the newline is at 12
        // and the define goes in at 13.
        fragment.insert(lineEnd + 1, kDefines[static_cast<std::size_t>(r)]);
        GLuint program = glCreateProgram();
        // Has to come before linking; drawMotion() supplies the corners in slot 0.
        glBindAttribLocation(program, 0, "position");
        const bool compiled = shaderCompileFromString(program, GL_VERTEX_SHADER, vertexSource) &&
                              shaderCompileFromString(program, GL_FRAGMENT_SHADER, fragment);
        if (compiled) glLinkProgram(program);
        for (GLuint* stage : {&vertexShader_, &fragmentShader_}) {
            if (*stage != 0) {
                glDetachShader(program, *stage);
                glDeleteShader(*stage);
                *stage = 0;
            }
        }
        GLint linked = GL_FALSE;
        // A program that was not linked is not asked, and `linked` stays false, so both kinds of
        // failure take the same way out.
        if (compiled) glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            spdlog::warn("the scene's programs for moving frames did not build; moving frames are drawn whole");
            glDeleteProgram(program);
            // Also deletes the first variant when it was the second that failed.
            releaseRegionPrograms();
            regionsTried_ = true;  // not again for this program
            return false;
        }
        const GLuint block = glGetUniformBlockIndex(program, "iStoneBlock");
        // The same binding point as the scene program's, so the stones `draw` has uploaded serve
        // these programs without another copy.
        if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, blockBinding_);
        for (int u = 0; u < kUniformCount; ++u) {
            // Locations belong to one program: the same name can sit elsewhere in a variant, or be
            // -1 where the define removed its use.
            regionLoc_[static_cast<std::size_t>(r)][static_cast<std::size_t>(u)] =
                glGetUniformLocation(program, kUniformNames[static_cast<std::size_t>(u)]);
        }
        regionPrograms_[static_cast<std::size_t>(r)] = program;
        // Set once, as for the scene program (and so not among the values mirrored).
        glUseProgram(program);
        const int animation = regionLoc_[static_cast<std::size_t>(r)][uAnimT];
        if (animation >= 0) glUniform1f(animation, introLength_);
    }
    glUseProgram(program_);
    for (int u = 0; u < kUniformCount; ++u) {
        uniformTypes_[static_cast<std::size_t>(u)] = 0;
        if (loc_[static_cast<std::size_t>(u)] < 0) continue;
        const GLchar* name = kUniformNames[static_cast<std::size_t>(u)];
        GLuint index = GL_INVALID_INDEX;
        // GL looks up a type by the uniform's index, which is not its location. The types are
        // needed because the mirror holds bare bytes, and drawMotion() must choose the matching
        // glUniform call.
        glGetUniformIndices(program_, 1, &name, &index);
        if (index == GL_INVALID_INDEX) continue;
        GLint type = 0;
        glGetActiveUniformsiv(program_, 1, &index, GL_UNIFORM_TYPE, &type);
        uniformTypes_[static_cast<std::size_t>(u)] = static_cast<unsigned>(type);
    }
    if (regionVertices_ == 0) glGenBuffers(1, &regionVertices_);
    return true;
}

void SceneShader::releaseRegionPrograms() {
    for (unsigned& program : regionPrograms_) {
        if (program != 0) glDeleteProgram(program);
        program = 0;
    }
    regionsTried_ = false;
}

// Draws the moving picture into the framebuffer `draw` has made current. The rectangles count from
// 0, 0, so the viewport must start there, as SceneLayer::begin sets it.
void SceneShader::drawMotion(int width, int height) {
    if (!motionInParts) {
        drawQuad();
        return;
    }
    if (!regionsTried_) buildRegionPrograms();
    // What the scene program was given, by uniform: the camera and the
    // geometry the parts are worked out from.
    auto values = [this](Uniform u, std::size_t count) -> const float* {
        const int at = loc_[static_cast<std::size_t>(u)];
        const auto held = uploaded_.find(at);
        // Null when the uniform is missing, was not uploaded or holds too few bytes. The pointers
        // lead into uploaded_, so no put function may run while they are in use.
        if (at < 0 || held == uploaded_.end() || held->second.size() < count * sizeof(float)) return nullptr;
        return reinterpret_cast<const float*>(held->second.data());
    };
    const float* matrix = values(uModelView, 16);
    const float* pan = values(uCameraPan, 2);
    const float* distance = values(uCameraDistance, 1);
    const float* lines = values(uFNDIM, 1);
    const float* wwx = values(uWwx, 1);
    const float* wwy = values(uWwy, 1);
    const float* thickness = values(uH, 1);
    const float* hollow = values(uBowlRadius, 1);
    const float* outer = values(uBowlRadius2, 1);
    const float* centres = values(uCc, 12);
    // Without one of these values the parts cannot be placed, so the whole scene program draws the
    // picture.
    if (regionPrograms_[0] == 0 || matrix == nullptr || pan == nullptr || distance == nullptr ||
        lines == nullptr || wwx == nullptr || wwy == nullptr || thickness == nullptr || hollow == nullptr ||
        outer == nullptr || centres == nullptr || width <= 0 || height <= 0) {
        drawQuad();
        return;
    }

    Pinhole camera;
    // The third column of the matrix is the viewing direction and the second an approximate up.
    // Two cross products then give directions that are exactly at right angles.
    camera.forward = normalised({matrix[8], matrix[9], matrix[10]});
    camera.right = normalised(cross(normalised({matrix[4], matrix[5], matrix[6]}), camera.forward));
    camera.up = cross(camera.forward, camera.right);
    // The camera looks at the panned point at height 0, and the eye lies back from it along the
    // view: looking straight down from a distance of 3 puts it at height 3 above that point.
    camera.eye = Vec3{pan[0], 0.0f, pan[1]} - scaled(camera.forward, *distance);
    camera.aspect = static_cast<float>(width) / static_cast<float>(height);

    // The board block with a cell around it (a ray that crosses the board's
    // plane that close still looks at the stones near the edge), and each
    // bowl and lid with the stones they hold, all a little wider.
    const float margin = std::max(*wwx, *wwy);
    // With 19 lines and a spacing of 0.1 both ways this is (18 + 1.7) / 2 * 0.1 + 0.1 = 1.085.
    const float boardZ = (*lines - 1.0f + 1.7f) * 0.5f * *wwy + margin;
    const float boardX = 1.0f + margin;
    const Footprint board = projectBox(camera, {-boardX, kTableTop - 0.01f, -boardZ},
                                      {boardX, *thickness + 0.02f, boardZ}, width, height);
    const float rim = kTableTop + 0.07f + 0.86f * *hollow;
    // The highest of three levels, plus a little. With a hollow of 0.5 and a thickness of 0.04
    // they are 0.34, -0.115 and 0.134, so the top is 0.37.
    const float top = std::max({rim, kTableTop + 0.045f, kTableTop + 0.014f + 7.0f * *thickness}) + 0.03f;
    const float reach = 1.1f * *outer + 0.02f;
    std::array<Footprint, 4> bowls{};
    for (std::size_t i = 0; i < bowls.size(); ++i) {
        const float x = centres[3 * i];
        // The centre's height, at 3 * i + 1, is passed over, because the box takes its bottom and
        // top from the table.
        const float z = centres[3 * i + 2];
        bowls[i] = projectBox(camera, {x - reach, kTableTop - 0.01f, z - reach}, {x + reach, top, z + reach},
                              width, height);
    }

    // Cells of the picture, each given to the cheapest program that draws it
    // as the whole scene would; a run of cells alike in a row is drawn as one
    // rectangle, cut out of the whole quad by the scissor: two triangles per
    // rectangle would shade the blocks of pixels along every rectangle's
    // diagonal twice.
    constexpr int kCell = 8;
    std::array<std::vector<std::array<int, 4>>, kRegionCount + 1> parts;  // whole scene, no bowls, table only
    // A run that lines up with one of the row below grows that rectangle.
    auto addRun = [&parts](std::size_t part, int x0, int x1, int y0, int y1) {
        // Rows arrive from the bottom up. A run from 0 to 64 in row 0..8, met again in row 8..16,
        // becomes one rectangle 16 high. Entries hold corner and size, as glScissor expects them.
        for (std::array<int, 4>& below : parts[part]) {
            if (below[0] == x0 && below[2] == x1 - x0 && below[1] + below[3] == y0) {
                below[3] += y1 - y0;
                return;
            }
        }
        parts[part].push_back({x0, y0, x1 - x0, y1 - y0});
    };
    for (int y0 = 0; y0 < height; y0 += kCell) {
        const int y1 = std::min(y0 + kCell, height);
        int runStart = 0;
        std::size_t runPart = 0;
        for (int x0 = 0; x0 < width; x0 += kCell) {
            // The last cell is cut at the picture's edge: a width of 201 ends with a cell from 200
            // to 201.
            const int x1 = std::min(x0 + kCell, width);
            const PixelBox cell{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                                static_cast<float>(y1)};
            // Starts with the cheapest program and moves to fuller ones. The bowls are tested last
            // because part 0 draws everything and must win where a bowl and the board share a
            // cell.
            std::size_t part = 2;
            if (overlaps(cell, board)) part = 1;
            for (const Footprint& bowl : bowls) {
                if (overlaps(cell, bowl)) part = 0;
            }
            if (x0 == 0) runPart = part;
            if (part != runPart) {
                addRun(runPart, runStart, x0, y0, y1);
                runStart = x0;
                runPart = part;
            }
            // Closes the row's last run. It comes after the change test, so a last cell of another
            // kind becomes a run of its own.
            if (x1 == width) addRun(runPart, runStart, x1, y0, y1);
        }
    }

    // Counted once, as drawQuad() does, however many rectangles follow.
    ++scenePasses_;
    static constexpr std::array<float, 24> kCover = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1,
                                                     -1, 1,  0, 1, 1, -1, 0, 1, 1,  1, 0, 1};
    glBindBuffer(GL_ARRAY_BUFFER, regionVertices_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kCover, kCover.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(0);
    const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
    std::array<GLint, 4> scissor{};
    // The box is read as well as the switch, since both are altered below and both are put back.
    glGetIntegerv(GL_SCISSOR_BOX, scissor.data());
    glEnable(GL_SCISSOR_TEST);
    for (std::size_t part = 0; part < parts.size(); ++part) {
        if (parts[part].empty()) continue;
        // Part 0 needs no switch or upload: it comes first, while the scene program is still
        // current with its values in place.
        if (part > 0) {
            // The part's program gets every value the scene program holds.
            const std::size_t r = part - 1;
            glUseProgram(regionPrograms_[r]);
            for (std::size_t u = 0; u < kUniformCount; ++u) {
                const int at = regionLoc_[r][u];
                // The mirror is keyed by the scene program's locations, so the value is found by
                // loc_ and sent to the variant's own location.
                const auto held = uploaded_.find(loc_[u]);
                if (at < 0 || loc_[u] < 0 || held == uploaded_.end()) continue;
                const auto* f = reinterpret_cast<const GLfloat*>(held->second.data());
                const auto* i = reinterpret_cast<const GLint*>(held->second.data());
                // Counts four-byte components, for floats and integers alike. The bowl centres
                // take 48 bytes, so n is 12 and n / 3 sends four vectors; a matrix has n = 16 and
                // is sent as one.
                const auto n = static_cast<GLsizei>(held->second.size() / sizeof(float));
                switch (uniformTypes_[u]) {
                    case GL_FLOAT: glUniform1fv(at, n, f); break;
                    case GL_FLOAT_VEC2: glUniform2fv(at, n / 2, f); break;
                    case GL_FLOAT_VEC3: glUniform3fv(at, n / 3, f); break;
                    case GL_FLOAT_VEC4: glUniform4fv(at, n / 4, f); break;
                    case GL_INT: glUniform1iv(at, n, i); break;
                    case GL_FLOAT_MAT4: glUniformMatrix4fv(at, n / 16, GL_FALSE, f); break;
                    default: break;
                }
            }
        }
        for (const std::array<int, 4>& run : parts[part]) {
            // The same two triangles are drawn for each rectangle and the scissor limits what is
            // shaded. The rectangles cover the picture without overlapping, so no pixel is drawn
            // twice.
            glScissor(run[0], run[1], run[2], run[3]);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
    }
    glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    if (scissored != GL_TRUE) glDisable(GL_SCISSOR_TEST);
    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // `draw` goes on to upload the resolution, which must reach the scene program and not the last
    // variant used.
    glUseProgram(program_);
}

}  // namespace kivra
