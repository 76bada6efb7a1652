// KivraView: the three-dimensional board view of the game element.
//
// It is the second game observer (after the model): the slots only set bits
// of the atomic repaint word and the pending board size, and wake the main
// loop. Everything else runs on the main thread: the view keeps its own copy
// of the board, the camera and its animation, the stereo and pointer
// settings, the overlay marker lists, and draws one frame on demand with the
// scene program, the text overlay and the sound bank it is given
// (ViewParts.h). The board element builds it with a GL context current:
//
//   ViewParts parts = makeProgramParts();   // scene shader, text overlay, sounds
//   parts.wake = [] { wakeMainLoop(); };
//   parts.now = [] { return appTime(); };
//   parts.setCursorHidden = [](bool hidden) { ... GLFW_CURSOR of currentWindow() ... };
//   view = std::make_unique<KivraView>(model, std::move(parts));
//   controller.addObserver(&model); controller.addObserver(view.get());
//
//   1. Construction and game observer slots
//   2. Repaint word and the per-update refresh
//   3. Settings (setters called by commands and the board element)
//   4. Camera: picking, hover, drags, presets, framing (KivraViewCamera.cpp)
//   5. Frame and stereo (KivraViewRender.cpp)
//   6. What callers read, and the parts they hand over
#pragma once

#include "config/Color.h"
#include "game/Board.h"
#include "game/GameObserver.h"
#include "game/GameState.h"
#include "view/Camera.h"
#include "view/StereoTarget.h"
#include "view/ViewEnums.h"
#include "view/ViewParts.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivra {

class AnalysisController;
class KivraModel;
struct CameraPose;

class KivraView : public GameObserver {
public:
    // Seconds the intro animation lasts; no text is drawn before it ends.
    static constexpr float kIntroLength = 0.5f;
    // The closest the wheel brings the camera to its target.
    static constexpr float kMinDistance = 0.01f;

    // ---- 1. Construction and slots

    // The starting camera comes from the user settings (current pose, preset,
    // configuration camera, else the built-in top view); the stereo, pointer
    // and annotation values from the configuration, overridden by the
    // settings. Parts the owner leaves empty are stand-ins that draw nothing.
    KivraView(KivraModel& model, ViewParts parts = {});
    ~KivraView() override;
    KivraView(const KivraView&) = delete;
    KivraView& operator=(const KivraView&) = delete;

    // Any thread; they never block.
    void onStonePlaced(const Move& move) override;
    void onGameMove(const Move& move, const std::string& comment) override;
    void onKomi(float) override {}
    void onHandicap(const std::vector<Vertex>&) override {}
    void onNewGame(int boardSize) override;
    void onBoardChange(const Board& board) override;
    void onPlayerChanged(int, const std::string&) override {}

    // ---- 2. Repaint word and refresh

    // ORs `bits` into the repaint word and wakes the main loop when the word
    // was empty and no intro runs. Any thread.
    void requestRepaint(uint32_t bits);
    // The same without the wake: for code that runs inside the main loop's
    // frame update, which draws anyway when the word is not empty.
    void markRepaint(uint32_t bits) { repaintFlags.fetch_or(bits); }
    // Once per interface update: applies a new board size and asks for what
    // the shader choice, the model's board size and its position changed.
    void update();
    // Resizes the board copy to the size a new game announced, if any.
    void applyPendingBoardSize();
    // Copies what the view draws of the model's game state (the colour to
    // move, the bowl counts, the prisoners) under the model's lock.
    void refreshDisplayState();
    // The model's whole game state, copied under its lock.
    GameState modelState() const;
    void startIntroAnimation();
    // The command "animate": the intro again, without rebuilding anything.
    void replayIntro();

    // ---- 3. Settings

    int selectShader(int index);
    void setAnaglyphMode(AnaglyphMode mode);
    void setAnaglyphStrength(float strength);
    void setAnaglyphLeak(float r, float g, float b);
    void setAnaglyphBalance(float left, float right);
    void setGlasses(Glasses glasses);
    void setAnaglyphGreen(float green);
    void setPointerMode(PointerMode mode);
    void setPointerOverUi(bool over);
    void updatePointer();
    // Whether the board draws a pointer mark of its own now.
    bool drawsOwnPointer() const;
    // The strength of the pointer mark the scene draws now: 0 where the board
    // draws none, and 0 while the stone in hand stands at the pointer (the
    // stone shows the point), else the configured strength.
    float pointerMarkRadius() const;
    void setEvaluationMovesShown(bool shown);
    void setEvaluationReadoutShown(bool shown);
    void setEvaluationAlign(EvaluationAlign align);
    void setEvaluationColor(const Rgba& color);
    void setCoordinatesShown(bool shown);
    void setCoordinateColor(const Rgba& color);
    void setCoordinateOffset(float spacings);
    void setWaitClockShown(bool shown);
    // `activity`: 0 idle, 1 an engine thinks, 2 the engines are synchronised.
    void updateWaitClock(int activity);
    void playSound(const std::string& name, double volume);

    // ---- Overlays (KivraViewOverlays.cpp)

    // The builders, run by the frame in this order on Overlays; the first two
    // also after a game change and by setTsumegoMode.
    void updateLastMoveOverlay();
    void updateNavigationOverlay();
    void updateEvaluationOverlay();
    // Replaces the text overlay's margin labels: readout, pass, wait clock,
    // coordinates.
    void buildEdgeLabels();
    // On: continuations are hidden (they would give a problem away); off:
    // shown again at once. The last-move number is turned on either way.
    void setTsumegoMode(bool on);
    // Each returns the new state; the change shows at the next rebuild.
    bool toggleLastMoveOverlay();
    bool toggleNextMoveOverlay();
    // The report the evaluation overlay reads: `reportSource`'s when set,
    // else the analysis controller's latest; null for none.
    AnalysisReportPtr latestReport() const;

    // ---- 4. Camera

    // The camera exactly as the scene program gets it: drawing, the text
    // passes and picking all start here.
    CameraUniforms cameraUniforms() const;
    // What one scene pass and one text pass need of the view, built from
    // cameraUniforms.
    SceneFrame sceneFrame(float t) const;
    TextCamera textCamera() const;
    // The board-plane point (X, Z) under window point (x, y); nothing when
    // the ray there misses the plane.
    std::optional<glm::dvec2> pick(float x, float y) const;
    // The board point under (x, y), with its continuous position in grid
    // units as the offsets (column + 0.5 at a point's centre); none when the
    // ray misses the plane.
    Vertex windowToBoardPoint(float x, float y) const;
    // The window point at which the centre of board point (column, row) is drawn.
    std::optional<glm::dvec2> boardPointToWindow(float column, float row) const;
    void hover(float x, float y);
    bool heldStoneIsLegal() const;
    void beginPan(float x, float y);
    void beginZoom(float x, float y);
    void beginRotate(float x, float y);
    void drag(float x, float y);
    void endPan();
    void endZoom();
    void endRotate();
    void zoomBy(float delta);
    void resetCamera();
    void saveCamera();
    void deleteCamera();
    void zoomToStones();
    void storeCurrentCamera();
    // Starts an eased move from the current pose to `target`.
    void animateTo(const CameraPoseValue& target);
    CameraPoseValue currentPose() const;
    static CameraPoseValue builtInPose();
    // A settings pose as the view's pose (the settings hold the scalar first).
    static CameraPoseValue fromSettingsPose(const CameraPose& pose);
    CameraPose toSettingsPose() const;

    // ---- 5. Frame and stereo

    // Where a frame goes: a part of the window, with its top-left corner at
    // (left, top) in window pixels (y downwards), and the window's own size.
    struct Area {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        int windowWidth = 0;
        int windowHeight = 0;
    };
    // Draws one frame of `width` x `height` pixels into the current framebuffer.
    void render(int width, int height);
    // The frame's first step: puts the camera where a running animation is at
    // time `t`, and ends the animation once it has arrived.
    void advanceCameraAnimation(float t);
    // Draws one frame into part of the window, so that the interface's bars
    // need not cover the board. Pointer positions stay in window pixels:
    // picking and the drags subtract the corner. A new window size starts
    // the intro again; a new part of the same window (a bar that wraps into
    // another row) only draws the scene at its new size.
    void render(const Area& area);
    float eyeOffset() const;
    float convergenceDistance() const;
    float stereoParallax() const;
    // A new rotation for the next stone put on `board`.
    static void drawNewStoneAngle(Board& board);

    // ---- 6. What callers read and the few things they hand over

    // The stereo settings, as the commands and the settings file know them.
    struct AnaglyphSettings {
        AnaglyphMode mode = AnaglyphMode::gray;
        float strength = 1.0f;
        std::array<float, 3> leak{0.0f, 0.0f, 0.0f};
        std::array<float, 2> balance{1.0f, 1.0f};
        Glasses glasses = Glasses::redCyan;
        float green = 1.0f;
    };
    AnaglyphSettings anaglyph() const;
    PointerMode pointerSetting() const { return pointerMode; }
    // What the overlays show and in which colours, as the commands set it.
    struct OverlaySettings {
        bool evaluationMoves = false;
        bool evaluationReadout = true;
        EvaluationAlign evaluationAlign = EvaluationAlign::center;
        Rgba evaluationColor{0, 0, 0, 1};
        bool coordinates = false;
        Rgba coordinateColor{0, 0, 0, 1};
        float coordinateOffset = 0.425f;
        bool waitClock = true;
        bool lastMove = true;
        bool nextMove = true;
    };
    OverlaySettings overlaySettings() const;
    // What the board draws of the game: the colour to move (the stone in
    // hand), the bowls and the prisoners. The board element tells the view
    // when they change; refreshDisplayState copies them from the model.
    struct Drawn {
        Color turn = Color::Empty;
        int32_t blackBowl = 32;
        int32_t whiteBowl = 32;
        bool holdsStone = false;
        int32_t capturedBlack = 0;
        int32_t capturedWhite = 0;
    };
    Drawn drawn() const;
    void showTurn(Color turn) { displayState.turn = turn; }
    void showBowls(int32_t black, int32_t white);
    void showPrisoners(int32_t black, int32_t white);
    // Where a new stone may land: its width and the gap between neighbours
    // (in grid spacings) bound its random offset; rows may be spaced apart
    // from columns by `verticalScale`.
    void setStonePlacement(float stoneWidth, float gap, double verticalScale);
    // What a script's state query reads of the view, copied in one go.
    struct Status {
        Drawn drawn;
        bool animating = false;
        int32_t waitActivity = 0;  // as updateWaitClock was last told
        std::string waitClockText;
        uint64_t soundsPlayed = 0;
        int32_t glyphCount = 0;
        bool stereo = false;
        float stereoBase = 0.0f;
        float stereoNear = 0.0f;
        float stereoDeviation = 0.0f;
        float pointerMark = 0.0f;  // pointerMarkRadius
        PointerMode pointerMode = PointerMode::autoMode;
        AnaglyphSettings anaglyph;
        OverlaySettings overlays;
        std::string readoutText;
        int32_t evaluationLabels = 0;
        int32_t evaluationTints = 0;
        std::string passText;
    };
    Status status() const;

    // The scene program (never null: a stand-in when the owner gave none).
    SceneProgram& sceneProgram() { return *shader; }
    const SceneProgram& sceneProgram() const { return *shader; }
    // The board copy the view draws.
    const Board& boardCopy() const { return board; }
    const ArcballCamera& arcball() const { return camera; }
    // The camera's free rotation switch (command "free camera toggle"); returns
    // the new constraint.
    bool toggleCameraConstrained();
    const CameraAnimation& cameraMove() const { return cameraAnimation; }
    // The camera drag under way, and where it starts from: the pointer, and
    // the pan and distance as the last drag or camera move left them.
    struct DragState {
        bool panning = false;
        bool zooming = false;
        bool rotating = false;
        float startX = 0.0f;
        float startY = 0.0f;
        std::array<float, 2> startPan{0.0f, 0.0f};
        float startDistance = 3.5f;
    };
    DragState cameraDrag() const {
        return {panning, zooming, rotating, dragStartX, dragStartY, panStart, distanceStart};
    }
    // The intro or a camera move is under way: every pass draws.
    bool animating() const { return introRunning.load() || cameraAnimation.running; }
    bool introPlaying() const { return introRunning.load(); }
    // The command "toggle_fps": every pass draws, so that the frame rate shows.
    bool toggleContinuousRedraw() { return continuousRedraw = !continuousRedraw; }
    bool redrawsContinuously() const { return continuousRedraw; }
    // The repaint bits not yet taken by a frame; any thread.
    uint32_t pendingRepaint() const { return repaintFlags.load(); }
    // Takes the pending bits, as a frame does; any thread.
    uint32_t takeRepaint() { return repaintFlags.exchange(0); }
    // The next frame is written to `path` (the main loop takes the path after
    // drawing); a frame asked for a picture is drawn in full at once.
    void requestScreenshot(std::string path) { screenshotPath = std::move(path); }
    bool screenshotRequested() const { return !screenshotPath.empty(); }
    std::string takeScreenshotPath();
    // The drawn part of the window and the window, as the last frame found them.
    Area drawnArea() const;
    std::array<float, 2> sceneResolution() const { return resolution; }
    const StereoTarget& stereoComposite() const { return stereoTarget; }
    // The analysis controller whose reports the evaluation overlay reads.
    void setAnalysis(AnalysisController* controller) { analysis = controller; }
    // Where the overlays take their reports from instead of the analysis
    // controller (a scripted run or a test feeding reports of its own).
    void setReportSource(std::function<AnalysisReportPtr()> source) { reportSource = std::move(source); }
    // The sound bank: the user's switch and the release of an idle audio
    // device (status() counts the sounds played); `useSounds` puts another
    // bank in place.
    void setSoundMuted(bool muted) { sounds->setMuted(muted); }
    void releaseIdleAudio() { sounds->releaseIfIdle(); }
    bool holdsAudioDevice() const { return sounds->holdsDevice(); }
    void useSounds(std::unique_ptr<SoundPlayer> bank);

    // Seconds on the window system's clock.
    float now() const;

private:
    friend struct KivraViewProbe;  // white-box tests of the camera, the frame and the overlays

    // Fields: main thread unless marked.

    std::unique_ptr<SceneProgram> shader;
    std::unique_ptr<TextLayer> overlay;
    KivraModel* model;
    bool continuousRedraw = false;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    int32_t areaLeft = 0;  // top-left corner of the drawn part of the window
    int32_t areaTop = 0;
    int32_t windowPixelWidth = 0;  // the window the last frame was drawn in
    int32_t windowPixelHeight = 0;
    float viewWidth = 0.0f;
    float viewHeight = 0.0f;
    std::array<float, 2> pan{0.0f, 0.0f};  // camera target on the board plane (x, z)
    std::array<float, 2> panStart{0.0f, 0.0f};
    float distance = 3.5f;
    float distanceStart = 3.5f;
    std::array<float, 2> resolution{1024.0f, 768.0f};
    float introOffset = 0.0f;
    float introStart = 0.0f;
    std::atomic<bool> introRunning{false};  // read by requestRepaint on any thread
    std::atomic<int32_t> glyphCount{0};     // read by the state snapshot
    bool panning = false;
    bool zooming = false;
    bool rotating = false;
    ArcballCamera camera;
    float dragStartX = 0.0f;
    float dragStartY = 0.0f;
    float pointerX = 0.0f;
    float pointerY = 0.0f;
    Board board{kMaxBoardSize};  // the view's copy of the position
    CameraAnimation cameraAnimation;
    GameState displayState;  // turn (stone in hand), bowl counts, held-stone flag as last drawn
    int32_t capturedBlack = 0;
    int32_t capturedWhite = 0;
    std::atomic<uint32_t> repaintFlags{0};      // any thread
    std::atomic<int32_t> pendingBoardSize{-1};  // any thread
    int32_t lastShaderIndex = -1;
    bool lastMoveOverlay = true;
    bool nextMoveOverlay = true;
    Vertex lastMoveMarker;
    std::vector<Vertex> nextMoveMarkers;
    std::vector<Vertex> markupMarkers;
    bool evaluationMovesShown = false;
    bool coordinatesShown = false;
    Rgba coordinateColor{0, 0, 0, 1};
    float coordinateOffset = 0.425f;
    AnaglyphSettings anaglyph_;
    float pointerMark = 1.0f;
    bool pointerOverBoard = false;
    bool pointerOverUi = false;
    PointerMode pointerMode = PointerMode::autoMode;
    bool ownPointerShown = false;
    StereoTarget stereoTarget;
    EvaluationAlign evaluationAlign = EvaluationAlign::center;
    Rgba readoutColor{0, 0, 0, 1};
    Rgba staleColor{0, 0, 0, 1};
    bool staleColorConfigured = false;
    std::string readoutText;
    int32_t waitActivity = 0;
    float busyStart = 0.0f;
    std::string waitClockText;
    bool evaluationReadoutShown = true;
    bool waitClockShown = true;
    Rgba waitColor{0, 0, 0, 1};
    float waitGrace = 0.5f;
    int32_t shownWaitSecond = -1;
    AnalysisController* analysis = nullptr;
    // Where the overlays take their reports from instead of `analysis` (a
    // scripted run or a test feeding reports of its own).
    std::function<AnalysisReportPtr()> reportSource;
    std::vector<Vertex> evaluationLabels;
    std::vector<Vertex> evaluationTints;
    std::string passText;
    Rgba passColor{0, 0, 0, 1};
    std::unique_ptr<SoundPlayer> sounds;
    std::string screenshotPath;

    void readConfiguration();
    void applyUserSettings();
    int savedShaderIndex() const;
    // The overlay builders run on Overlays; see KivraViewOverlays.cpp.
    void rebuildOverlays();
    bool hasReportSource() const;
    void scenePass(int eye, uint32_t flags, const SceneFrame& frame);

    ViewParts parts_;
    uint32_t seenGeneration_ = 0;  // the model board generation the view last took
    CameraUniforms drawnCamera_;   // the camera of the last frame, to tell a moving one
    bool drewFrame_ = false;
};

}  // namespace kivra
