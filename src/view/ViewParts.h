// What the board view is given by its owner: the few window-system services
// it calls, and the scene program, the text overlay and the sound bank it
// draws and plays with. The view knows these only through the small
// interfaces below, so that it builds and is tested without a window; the
// program supplies the real ones (see KivraView's makeDefaultParts).
#pragma once

#include "engine/OverlayCandidates.h"
#include "view/SceneShader.h"
#include "view/TextOverlay.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivra {

class AudioDevice;
class Board;
class KivraModel;
class KivraView;
struct BoardMetrics;

// The full-screen scene program: the selected "shaders" entry, its uniforms
// and the quad it draws. Every call but the accessors runs with a GL context.
class SceneProgram {
public:
    virtual ~SceneProgram() = default;

    // Selects and builds entry `index` of "shaders" (taken modulo their
    // number); returns the index now selected, -1 when there is none.
    virtual int loadShader(int index) = 0;
    virtual int selectedIndex() const = 0;
    virtual bool ready() const = 0;
    virtual void setReady(bool ready) = 0;
    // The selected entry's "stereo" and "height".
    virtual bool stereo() const = 0;
    virtual float height() const = 0;
    // The selected entry's move-quality palette, and every entry's name.
    virtual const MoveQualitySettings& moveQuality() const = 0;
    virtual std::vector<std::string> shaderNames() const = 0;

    // Display values kept with the program (uploaded with the metrics).
    virtual float eof() const = 0;
    virtual void setEof(float eof) = 0;
    virtual float dof() const = 0;
    virtual void setDof(float dof) = 0;
    virtual float gamma() const = 0;
    virtual void setGamma(float gamma) = 0;
    virtual float contrast() const = 0;
    virtual void setContrast(float contrast) = 0;

    // Frame: the program is bound between useProgram and releaseProgram, and
    // the setters of single uniforms upload into it at once.
    virtual void setResolution(float width, float height) = 0;
    virtual void useProgram() = 0;
    virtual void releaseProgram() = 0;
    virtual void setEye(int eye) = 0;
    virtual void setAnaglyph(int mode) = 0;
    virtual void setAnaglyphStrength(float strength) = 0;
    virtual void setAnaglyphLeak(const std::array<float, 3>& leak) = 0;
    virtual void setAnaglyphBalance(const std::array<float, 2>& balance) = 0;
    virtual void setGlasses(int glasses) = 0;
    virtual void setAnaglyphGreen(float green) = 0;
    virtual void setTime(float t) = 0;
    virtual void setCameraMatrix(const std::array<float, 16>& matrix) = 0;
    virtual void setCameraPan(const std::array<float, 2>& pan) = 0;
    virtual void setCameraDistance(float distance) = 0;
    virtual void setEyeOffset(float offset) = 0;
    virtual void setMetrics(const BoardMetrics& metrics) = 0;
    // One eye's pass: the uploads `bits` ask for, then the quad.
    virtual void draw(KivraModel& model, uint32_t bits, const SceneFrame& frame) = 0;
};

// The board text: labels on the grid and on stones, and the margin labels.
class TextLayer {
public:
    virtual ~TextLayer() = default;
    virtual void markReady() = 0;
    // Lays the labels of `board` and the margin labels out for the next draws.
    virtual void layoutLabels(const Board& board, KivraModel& model, bool stereo) = 0;
    // Draws the grid layer (first 0) or the two stone layers (first 1) for
    // one eye; returns the number of glyphs drawn.
    virtual int draw(KivraModel& model, const TextCamera& camera, int first, int eye) = 0;
    // The margin labels, replaced as a whole by the view's edge labels.
    virtual std::vector<BoardLabel>& marginLabels() = 0;
};

// The sound effects.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const std::string& name, double volume) = 0;
    // Sounds playing now (read under the mixer's own lock).
    virtual int playingCount() = 0;
    // The user's sound switch.
    virtual void setMuted(bool muted) = 0;
    // Gives the audio device back after a long silence (about once a second).
    virtual void releaseIfIdle() = 0;
    // True while the audio device is held: until it is given back, the
    // main loop keeps waking once a second for releaseIfIdle.
    virtual bool holdsDevice() const { return false; }
    // Sounds that played to their end; any thread.
    virtual uint64_t soundsPlayed() const = 0;
};

struct ViewParts {
    // Wakes the main loop (the program posts an empty window event). Called
    // from any thread.
    std::function<void()> wake;
    // Shows or hides the window's own cursor; nothing while there is no window.
    std::function<void(bool hidden)> setCursorHidden;
    // Seconds on the window system's clock.
    std::function<double()> now;

    std::function<std::unique_ptr<SceneProgram>(KivraView&)> makeScene;
    std::function<std::unique_ptr<TextLayer>(KivraView&)> makeText;
    std::function<std::unique_ptr<SoundPlayer>()> makeSounds;
};

// Stand-ins that draw and play nothing: what the view uses for a part its
// owner does not supply (tests without a window).
std::unique_ptr<SceneProgram> makeNullScene();
std::unique_ptr<TextLayer> makeNullText();
std::unique_ptr<SoundPlayer> makeNullSounds();

// The program's sounds: a sound bank of the configuration's "sounds", muted
// when the user settings turn sound off. `device` null: the system's default
// audio output; `clock` empty: the steady clock (tests give their own).
std::unique_ptr<SoundPlayer> makeSoundBankPlayer(
    std::unique_ptr<AudioDevice> device = nullptr,
    std::function<std::chrono::steady_clock::time_point()> clock = {});

// The program's parts: the scene shader and the text overlay drawing with
// OpenGL (a GL context must be current when the view is built) and the sound
// bank, built from the process configuration. The wake, cursor and clock callables are the
// caller's to add (the window module's wakeMainLoop, the window's cursor
// mode, appTime).
ViewParts makeProgramParts();

}  // namespace kivra
