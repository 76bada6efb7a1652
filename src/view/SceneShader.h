// SceneShader: the one GLSL program that draws the whole board scene -- board,
// stones, bowls, lids and the pointer mark -- on a single full-screen quad.
// The fragment shader works every pixel out from uniforms and the stone block,
// so this class is the contract between the program and the shader files in
// ./config/shaders: which entry of the configuration's "shaders" is built,
// how shader files include each other, and what each uniform holds and when
// it is uploaded.
//
//   1. Shader files: loadShaderSource and its include rule
//   2. ShaderDefinition and the "shaders" list
//   3. SceneFrame: what one eye pass needs of the view
//   4. SceneShader: selection, build, uniforms, draw
//
// Everything here runs on the thread that owns the GL context.
#pragma once

#include "engine/OverlayCandidates.h"
#include "game/BoardMetrics.h"
#include "view/SceneLayer.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kivra {

class Board;
class KivraModel;

// ---------------------------------------------------------------------------
// 1. Shader files
// ---------------------------------------------------------------------------

// Include files nest at most this deep below the file a stage names.
inline constexpr int kMaxShaderIncludeDepth = 16;

// The text of the GLSL file at `path` with its include lines replaced: a line
// that holds "#include " loses its first nine characters, and the rest,
// taken relative to the including file's folder, names the file inserted in
// its place (without a line end after it). Other lines keep their line end.
// The finished text ends in one NUL character. A file that cannot be opened
// is reported on the standard error stream and gives empty text; an include
// that comes back to a file already being read, or nests deeper than
// kMaxShaderIncludeDepth, is logged as an error and the whole text is empty,
// so the stage fails to compile instead of looping.
std::string loadShaderSource(const std::string& path);

// ---------------------------------------------------------------------------
// 2. ShaderDefinition
// ---------------------------------------------------------------------------

// One entry of the configuration's "shaders".
struct ShaderDefinition {
    std::string name;      // shown in the shader list, remembered as the user's choice
    std::string vertex;    // file of the vertex stage, relative to the working directory
    std::string fragment;  // file of the fragment stage
    float height = 0.0f;   // stone height in stone thicknesses, for text on stones
    bool stereo = false;   // two eye passes combined as anaglyph
    nlohmann::json annotations = nlohmann::json::object();  // this shader's move-quality palette

    // An entry's keys with their defaults. A key of the wrong type is warned
    // about and keeps its default.
    static ShaderDefinition fromJson(const nlohmann::json& entry, std::size_t index);
};

// The usable entries of a configuration's "shaders" value, in order: a value
// that is not an array, and entries that are not objects, are warned about and
// left out. Null or missing gives an empty list without a warning.
std::vector<ShaderDefinition> readShaderDefinitions(const nlohmann::json& shaders);

// ---------------------------------------------------------------------------
// 3. SceneFrame
// ---------------------------------------------------------------------------

// What SceneShader::draw needs of the view for one eye pass, filled by the
// view's render pass.
struct SceneFrame {
    const Board* board = nullptr;  // the view's board copy: size and stone records
    float time = 0.0f;             // now, seconds
    bool introRunning = false;
    float introStart = 0.0f;
    float introOffset = 0.0f;
    int capturedBlack = 0;  // Black's stones taken off the board (the model snapshot's counts)
    int capturedWhite = 0;  // White's stones taken off the board
    int blackBowl = 0;      // stones in each bowl (display copy of the game state)
    int whiteBowl = 0;
    // The board point under the pointer (column, row, and the continuous
    // position in cells) and whether the pointer is over the board at all.
    int cursorColumn = 0;
    int cursorRow = 0;
    float cursorX = 0.0f;
    float cursorY = 0.0f;
    bool pointerOverBoard = false;
    // The pointer mark: the view's pointer mode (auto 0, always 1, never 2),
    // its strength, and whether the stone in hand can be put at the pointer
    // (the stone then shows the place and no mark is drawn).
    int pointerMode = 0;
    float pointerMark = 0.0f;
    bool heldStoneLegal = false;
    std::array<float, 2> pan{};  // camera target on the board plane (x, z)
    float distance = 3.5f;
    // The camera moves: a picture at a fraction of the size, stretched, is
    // enough for a frame that the next one replaces. The first still frame
    // draws the full picture again.
    bool moving = false;
};

// ---------------------------------------------------------------------------
// 4. SceneShader
// ---------------------------------------------------------------------------

// Repaint bits draw acts on.
inline constexpr unsigned kSceneBoardSize = 0x01;
inline constexpr unsigned kSceneStones = 0x02;
inline constexpr unsigned kSceneMetrics = 0x20;

class SceneShader {
public:
    // Needs a current GL context. Makes the quad, reads the configuration's
    // "shaders" (and "annotations") from `config` (its root object), builds
    // entry 0 and enables blending.
    explicit SceneShader(const nlohmann::json& config);
    ~SceneShader();
    SceneShader(const SceneShader&) = delete;
    SceneShader& operator=(const SceneShader&) = delete;

    // Selects and builds entry `index` (reduced modulo the entry count as an
    // unsigned 64-bit number). Returns the selected index: unchanged when the
    // entry lacks a stage, -1 when there are no entries.
    int loadShader(int index);
    // Builds the program from two shader files; failures are logged and leave program 0.
    void sceneInit(const std::string& vertexPath, const std::string& fragmentPath);
    // Compiles one stage from `source` and attaches it to `program`; false on failure.
    bool shaderCompileFromString(unsigned program, unsigned type, const std::string& source);

    void setResolution(float width, float height);
    // Uploads the board geometry; nothing unless ready and the size is above 0.
    void setMetrics(const BoardMetrics& m);

    void useProgram();
    void releaseProgram();

    // Single uniforms, uploaded at once into the current program.
    void setEye(int eye);
    void setAnaglyph(int mode);
    void setAnaglyphStrength(float strength);
    void setAnaglyphLeak(const std::array<float, 3>& leak);
    void setAnaglyphBalance(const std::array<float, 2>& balance);
    void setGlasses(int glasses);
    void setAnaglyphGreen(float green);
    void setTime(float t);
    void setCameraMatrix(const std::array<float, 16>& columnMajor);
    void setCameraPan(const std::array<float, 2>& pan);
    void setCameraDistance(float distance);
    void setEyeOffset(float offset);

    // One eye pass; the render pass has bound the program and set the per-pass
    // uniforms. Reads the model's metrics and pile table under the model's
    // mutex, so the caller must not hold it. Leaves program 0, no buffer bound
    // and the GL attributes as found.
    //
    // A one-eye shader's picture is kept (see SceneLayer): when every value
    // uploaded to the program, the stone block included, equals what the kept
    // picture was drawn from, the pass copies that picture instead of running
    // the scene program. A moving frame of a one-eye shader draws the scene at
    // 1 / motionScale of the size each way and stretches it over the
    // viewport; the kept full picture is then forgotten, so that the next
    // still frame draws it again.
    void draw(KivraModel& model, unsigned bits, const SceneFrame& frame);

    // Stored display values, uploaded by the next setMetrics.
    void setGamma(float gamma);
    void setContrast(float contrast);
    float gamma() const { return gamma_; }
    float contrast() const { return contrast_; }
    float eof() const { return eof_; }
    void setEof(float eof) { eof_ = eof; }
    float dof() const { return dof_; }
    void setDof(float dof) { dof_ = dof; }

    void destroyProgram();

    // The usable "shaders" entries (what the shader list shows) and the state
    // of the selection.
    const std::vector<ShaderDefinition>& definitions() const { return definitions_; }
    unsigned program() const { return program_; }
    int selectedIndex() const { return selectedIndex_; }
    float height() const { return height_; }
    bool stereo() const { return stereo_; }
    const MoveQualitySettings& moveQuality() const { return moveQuality_; }
    float introLength() const { return introLength_; }
    // The location of a uniform of the table, -1 when the program lacks it
    // or the name is unknown.
    int uniformLocation(const std::string& name) const;

    bool ready = false;  // false while a program is being built; the view sets it
    // Whether one-eye passes may copy the kept picture; off, every pass runs
    // the scene program (what the frame benchmark measures as a scene frame).
    bool keepPicture = true;
    // Passes that ran the scene program, since construction, and those of
    // them drawn at the reduced size of a moving frame.
    uint64_t scenePasses() const { return scenePasses_; }
    uint64_t reducedPasses() const { return reducedPasses_; }
    // A moving frame's picture is this many times smaller each way (1 draws
    // moving frames in full). The stretch alone costs half a full-screen
    // pass on the software renderer; at a third or a quarter the reduced
    // pass on top of it still held a drag under half the rate of the
    // cheapest frame, on two cores as on eight. The picture is full again as
    // soon as the camera rests.
    int motionScale = 5;
    // Whether a moving frame is drawn in parts by programs that leave out
    // what cannot show in each part; off, the scene program draws it whole.
    bool motionInParts = true;

private:
    // Every upload goes through these: they remember the value per location
    // (the program's state, which nothing else writes) for the kept picture.
    void note(int location, const void* data, std::size_t bytes);
    void put1i(int location, int v);
    void put1f(int location, float v);
    void put2f(int location, float x, float y);
    void put3f(int location, float x, float y, float z);
    void put2fv(int location, int count, const float* v);
    void put3fv(int location, int count, const float* v);
    void put4fv(int location, int count, const float* v);
    void putMatrix4fv(int location, const float* v);
    void drawQuad();
    // The moving frame's scene pass, drawn in parts: where the view's
    // geometry shows that the bowls and lids, or the board as well, cannot be
    // in the picture, a program built without them draws those parts (see
    // scene.glsl); a thing with a corner behind the camera may show anywhere.
    // Falls back to drawQuad when those programs cannot be built or the
    // values they need were never uploaded. The scene program is current
    // before and after.
    void drawMotion(int width, int height);
    bool buildRegionPrograms();
    void releaseRegionPrograms();

    enum Uniform : int {
        uNDIM,
        uModelView,
        uResolution,
        uGamma,
        uContrast,
        uFNDIM,
        uBoardaa,
        uBoardbb,
        uBoardcc,
        uWwx,
        uWwy,
        uW,
        uH,
        uStoneRadius,
        uD,
        uStoneRadius2,
        uDn,
        uB,
        uY,
        uPx,
        uPxs,
        uR1,
        uR2,
        uR123r123,
        uRrr,
        uR1r1ir2ir2,
        uMaxBound,
        uDw,
        uIscale,
        uBowlRadius,
        uBowlRadius2,
        uCc,
        uEof,
        uDof,
        uEye,
        uAnaglyph,
        uAnaglyphStrength,
        uAnaglyphLeak,
        uAnaglyphBalance,
        uGlasses,
        uAnaglyphGreen,
        uWhiteCaptured,
        uBlackCaptured,
        uWhiteReservoir,
        uBlackReservoir,
        uDdc,
        uCursor,
        uCursorMark,
        uCameraPan,
        uCameraDistance,
        uTime,
        uAnimT,
        kUniformCount
    };
    static const std::array<const char*, kUniformCount> kUniformNames;

    // The programs of a moving frame's parts, built when first needed from
    // the same files as the scene program with one name defined, with their
    // uniform locations and each uniform's type in the scene program.
    enum Region : int { kRegionNoBowls, kRegionTableOnly, kRegionCount };
    std::array<unsigned, kRegionCount> regionPrograms_{};
    std::array<std::array<int, kUniformCount>, kRegionCount> regionLoc_{};
    std::array<unsigned, kUniformCount> uniformTypes_{};
    bool regionsTried_ = false;
    unsigned regionVertices_ = 0;
    std::string vertexPath_;
    std::string fragmentPath_;

    nlohmann::json globalAnnotations_;
    std::vector<ShaderDefinition> definitions_;

    unsigned program_ = 0;
    std::array<int, kUniformCount> loc_{};
    unsigned stoneBuffer_ = 0;
    unsigned blockIndex_ = 0;
    unsigned blockBinding_ = 1;
    unsigned quadVertices_ = 0;
    unsigned quadIndices_ = 0;
    unsigned vertexShader_ = 0;
    unsigned fragmentShader_ = 0;
    int selectedIndex_ = -1;
    float height_ = 0.0f;
    bool stereo_ = false;
    MoveQualitySettings moveQuality_;
    float viewportWidth_ = 0.0f;
    float viewportHeight_ = 0.0f;
    float gamma_ = 1.0f;
    float contrast_ = 0.0f;
    float eof_ = 0.0725f;
    float dof_ = 0.0925f;
    float introLength_ = 0.5f;

    // What the program holds: bytes per uniform location, the stone block
    // under kBlockKey. `bound_` is true between useProgram and the end of a
    // pass; an upload outside it may have gone to another program, so it
    // leaves the state unknown until the next picture is drawn.
    static constexpr int kBlockKey = -2;
    std::map<int, std::vector<unsigned char>> uploaded_;
    std::map<int, std::vector<unsigned char>> pictureInputs_;  // what the kept picture was drawn from
    bool bound_ = false;
    bool stateUnknown_ = true;
    SceneLayer layer_;
    SceneLayer motion_{true};
    uint64_t scenePasses_ = 0;
    uint64_t reducedPasses_ = 0;
};

}  // namespace kivra
