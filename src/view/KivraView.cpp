// KivraView: construction (configuration and user settings), the observer
// slots, the repaint word, the per-update refresh and the setters.
#include "view/KivraView.h"

#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "game/KivraModel.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kivra {

using json = nlohmann::json;

namespace {

float clampf(float v, float lo, float hi) {
    return std::clamp(v, lo, hi);
}

const char* moveTypeWord(MoveType type) {
    if (type == MoveType::NORMAL) return "NORMAL";
    if (type == MoveType::PASS) return "PASS";
    return "OTHER";
}

// Seconds since the first call: the clock of a view whose owner gives none.
double processSeconds() {
    // The start is fixed on the first call, which therefore returns a value close to zero.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reading the configuration. Every reader takes the object holding the key
// and the key's dotted path for its warnings; a missing key (or null) is
// skipped quietly, a value of the wrong type is warned about and skipped, so
// the value already held stays.
const json* member(const json& object, const char* key) {
    // A value that is not an object counts as having no keys, so callers can look inside array
    // entries or a root of unknown shape without a check of their own. The returned pointer refers
    // into the object and is good only while that object stays unchanged.
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<std::string> readText(const json& object, const char* key, const std::string& path) {
    const json* v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        spdlog::warn("{}: expected a text, not {}; keeping the current value", path, v->type_name());
        return std::nullopt;
    }
    return v->get<std::string>();
}

// The current value serves only the warning text; the caller keeps it by not assigning when
// nothing is returned.
std::optional<float> readNumber(const json& object, const char* key, const std::string& path, float current) {
    const json* v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) {
        spdlog::warn("{}: expected a number, not {}; keeping {}", path, v->type_name(), current);
        return std::nullopt;
    }
    const double d = v->get<double>();
    // The test is made on the float because that is what gets stored: 1e39 is finite as a double
    // but beyond the float range.
    if (!std::isfinite(static_cast<float>(d))) {
        spdlog::warn("{}: {} is out of range; keeping {}", path, d, current);
        return std::nullopt;
    }
    return static_cast<float>(d);
}

// An array of exactly N numbers; any other array is ignored quietly, as
// before, and a non-array or a non-number element is warned about.
template <size_t N>
std::optional<std::array<float, N>> readNumbers(const json& object, const char* key,
                                                const std::string& path) {
    const json* v = member(object, key);
    if (!v) return std::nullopt;
    if (!v->is_array()) {
        spdlog::warn("{}: expected an array of {} numbers, not {}; keeping the current values", path, N,
                     v->type_name());
        return std::nullopt;
    }
    if (v->size() != N) return std::nullopt;
    std::array<float, N> out{};
    for (size_t i = 0; i < N; ++i) {
        const json& e = (*v)[i];
        // One bad element refuses the whole array, so a caller never receives a mix of new numbers
        // and zeros.
        if (!e.is_number() || !std::isfinite(static_cast<float>(e.get<double>()))) {
            spdlog::warn("{}[{}]: expected a number; keeping the current values", path, i);
            return std::nullopt;
        }
        out[i] = static_cast<float>(e.get<double>());
    }
    return out;
}

// A colour key: an empty or missing text is skipped; a text that is no colour
// keeps `target` with the usual warning.
bool readColor(const json& annotations, const char* key, Rgba& target) {
    // The result is true only when target was written. readConfiguration() uses that to tell a
    // configured colour from one left as it was.
    const std::string path = fmt::format("annotations.{}", key);
    const auto text = readText(annotations, key, path);
    if (!text || text->empty()) return false;
    const auto color = parseColor(*text);
    if (!color) {
        spdlog::warn("{}: '{}' is not #rgb, #rrggbb or #rrggbbaa", path, *text);
        return false;
    }
    target = *color;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// 1. Construction and slots
// ---------------------------------------------------------------------------

KivraView::KivraView(KivraModel& m, ViewParts parts) : model(&m), parts_(std::move(parts)) {
    // A missing factory, or one that returns null, is replaced by a null object, so the code below
    // calls shader, overlay and sounds without testing them. The first two factories receive the
    // view while it is still being built: pose, configuration and settings are not in place yet.
    shader = parts_.makeScene ? parts_.makeScene(*this) : nullptr;
    if (!shader) shader = makeNullScene();
    overlay = parts_.makeText ? parts_.makeText(*this) : nullptr;
    if (!overlay) overlay = makeNullText();
    sounds = parts_.makeSounds ? parts_.makeSounds() : nullptr;
    if (!sounds) sounds = makeNullSounds();

    // Starting pose: the built-in one, then the first the settings offer.
    CameraPoseValue pose = builtInPose();
    // The first source that has a pose wins: the current camera, then the saved one, then the
    // configuration's. The built-in pose remains when none of them exists.
    UserSettings& settings = UserSettings::instance();
    if (settings.hasCameraCurrent()) {
        pose = fromSettingsPose(settings.cameraCurrent());
    } else if (settings.hasCamera()) {
        pose = fromSettingsPose(settings.camera());
    } else if (settings.hasConfigCamera()) {
        pose = fromSettingsPose(settings.configCamera());
        // A configuration camera written without "rotation" gets the pose's
        // default rotation, which the view would read as a half turn about
        // the viewing axis: keep the built-in rotation instead.
        const auto config = globalConfig;
        const json* cam = config ? member(config->root, "camera") : nullptr;
        // A rotation written as null counts as missing too, because member() treats both alike.
        if (cam && !member(*cam, "rotation")) pose.rotation = builtInPose().rotation;
    }
    camera.rotation = pose.rotation;
    pan = panStart = pose.pan;
    distance = distanceStart = pose.distance;

    // The configuration is read first and the user's settings second, so a user's choice overrides
    // the configured value. Both need the scene to exist already, since the settings are passed on
    // to it.
    if (const auto config = globalConfig; config && config->loaded) readConfiguration();
    applyUserSettings();

    shader->loadShader(savedShaderIndex());
    // This can already call the owner's wake function, so the owner must be ready for it while the
    // view is being constructed.
    requestRepaint(RepaintFlags::AllDrawing);
    shader->setReady(true);
    overlay->markReady();

    // This copies turn, bowls and prisoners from the model; the next line then replaces only the
    // turn, so the counts stay.
    refreshDisplayState();
    displayState.turn = Color::Empty;  // no stone in hand yet
}

KivraView::~KivraView() = default;

// The caller must have checked that globalConfig is set, as the constructor does. Keys are handled
// one by one, so a faulty value costs only itself and the rest of the configuration is still read.
void KivraView::readConfiguration() {
    const json& root = globalConfig->root;
    if (!root.is_object()) return;
    // An absent or unusable "annotations" is read as an empty object, so the readers below need no
    // special case. It is static because a reference to it is held.
    static const json kNoObject = json::object();
    const json* found = member(root, "annotations");
    if (found && !found->is_object()) {
        spdlog::warn("annotations: expected an object, not {}; keeping the built-in colours",
                     found->type_name());
        found = nullptr;
    }
    const json& annotations = found ? *found : kNoObject;

    // The readout colour is also the fallback for the stale and the waiting colour, so it has to
    // be read before both. With only "readout_color" given as "#ff0000", all three end up red.
    if (readColor(annotations, "readout_color", readoutColor)) staleColor = readoutColor;
    readColor(annotations, "coordinate_color", coordinateColor);
    if (auto v =
            readNumber(annotations, "coordinate_offset", "annotations.coordinate_offset", coordinateOffset)) {
        // The limit only triggers a warning; a larger offset is still taken over.
        if (*v > 0.7f) {
            spdlog::warn(
                "annotations.coordinate_offset {} puts the labels off the wood; the margin is 0.85 spacings "
                "wide",
                *v);
        }
        coordinateOffset = *v;
    }
    waitColor = readoutColor;
    readColor(annotations, "wait_color", waitColor);
    if (auto v = readNumber(annotations, "wait_grace", "annotations.wait_grace", waitGrace)) {
        // Zero is accepted and shows the wait clock from the start, while a negative grace leaves
        // the old value in place.
        if (*v < 0.0f) {
            spdlog::warn("annotations.wait_grace {} is negative; keeping {}", *v, waitGrace);
        } else {
            waitGrace = *v;
        }
    }
    // The flag records that the stale colour was chosen on its own, which stops
    // setEvaluationColor() from overwriting it later.
    if (readColor(annotations, "readout_stale_color", staleColor)) staleColorConfigured = true;

    if (auto text = readText(root, "anaglyph", "anaglyph"); text && !text->empty()) {
        if (auto mode = parseAnaglyphMode(*text)) {
            anaglyph_.mode = *mode;
        } else {
            spdlog::warn("anaglyph: '{}' is not gray, half-color, color or dubois", *text);
        }
    }
    if (auto v = readNumber(root, "anaglyph_strength", "anaglyph_strength", anaglyph_.strength)) {
        // Numbers outside the range are pulled to the nearest limit rather than refused: 1.7
        // becomes 1 and -2 becomes 0.
        anaglyph_.strength = clampf(*v, 0.0f, 1.0f);
    }
    if (auto leak = readNumbers<3>(root, "anaglyph_leak", "anaglyph_leak")) {
        for (size_t i = 0; i < 3; ++i) anaglyph_.leak[i] = clampf((*leak)[i], 0.0f, 0.5f);
    }
    if (auto text = readText(root, "glasses", "glasses"); text && !text->empty()) {
        if (auto g = parseGlasses(*text)) {
            anaglyph_.glasses = *g;
        } else {
            spdlog::warn("glasses: '{}' is not red-cyan or red-blue", *text);
        }
    }
    if (auto text = readText(root, "pointer_mode", "pointer_mode"); text && !text->empty()) {
        if (auto p = parsePointerMode(*text)) {
            pointerMode = *p;
        } else {
            spdlog::warn("pointer_mode: '{}' is not auto, always or never", *text);
        }
    }
    if (auto v = readNumber(root, "pointer_mark", "pointer_mark", pointerMark))
        pointerMark = clampf(*v, 0.0f, 1.0f);
    if (auto v = readNumber(root, "anaglyph_green", "anaglyph_green", anaglyph_.green)) {
        anaglyph_.green = clampf(*v, 0.0f, 1.0f);
    }
    if (auto balance = readNumbers<2>(root, "anaglyph_balance", "anaglyph_balance")) {
        // The lower limit of 0.1 keeps either side from being scaled to nothing.
        for (size_t i = 0; i < 2; ++i) anaglyph_.balance[i] = clampf((*balance)[i], 0.1f, 4.0f);
    }
}

void KivraView::applyUserSettings() {
    // One value at a time: every accessor takes the settings lock itself.
    UserSettings& settings = UserSettings::instance();
    // Text that does not parse leaves the value from the configuration in place, without a
    // warning.
    if (auto mode = parseAnaglyphMode(settings.anaglyph())) anaglyph_.mode = *mode;
    // A negative strength means that none is saved, so the configured one stays; the green value
    // below follows the same rule.
    if (const float s = settings.anaglyphStrength(); s >= 0.0f) anaglyph_.strength = clampf(s, 0.0f, 1.0f);
    if (auto g = parseGlasses(settings.glasses())) anaglyph_.glasses = *g;
    if (auto p = parsePointerMode(settings.pointerMode())) pointerMode = *p;
    if (const float g = settings.anaglyphGreen(); g >= 0.0f) anaglyph_.green = clampf(g, 0.0f, 1.0f);
    if (settings.hasAnaglyphBalance()) {
        const auto b = settings.anaglyphBalance();
        for (size_t i = 0; i < 2; ++i) anaglyph_.balance[i] = clampf(b[i], 0.1f, 4.0f);
    }
    if (settings.hasAnaglyphLeak()) {
        const auto l = settings.anaglyphLeak();
        for (size_t i = 0; i < 3; ++i) anaglyph_.leak[i] = clampf(l[i], 0.0f, 0.5f);
    }
    // The four values are stored in the scene and not in the view, and are taken over together or
    // not at all.
    if (settings.hasShaderSettings()) {
        shader->setEof(settings.eof());
        shader->setDof(settings.dof());
        shader->setGamma(settings.gamma());
        shader->setContrast(settings.contrast());
    }
}

// The saved shader is found by name, so reordering the configured list does not change the user's
// choice. Entries without a usable name are passed over but still count: in a list of an unnamed
// entry, "A" and "B", the name "B" gives 2. With duplicate names the first wins, and 0 is returned
// when nothing matches.
int KivraView::savedShaderIndex() const {
    UserSettings& settings = UserSettings::instance();
    if (!settings.hasShaderSettings()) return 0;
    const auto config = globalConfig;
    if (!config) return 0;
    const json* shaders = member(config->root, "shaders");
    if (!shaders || !shaders->is_array()) return 0;
    const std::string name = settings.shaderName();
    for (size_t i = 0; i < shaders->size(); ++i) {
        const json* entryName = member((*shaders)[i], "name");
        if (entryName && entryName->is_string() && entryName->get<std::string>() == name) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

void KivraView::onStonePlaced(const Move& move) {
    spdlog::debug("onStonePlaced: move={}, type={}", moveToString(move), moveTypeWord(move.type));
    // A pass or any other kind of move puts no stone on the board, so it asks for no repaint here.
    if (move.type == MoveType::NORMAL) requestRepaint(RepaintFlags::StonePlaced);
}

void KivraView::onGameMove(const Move& move, const std::string&) {
    onStonePlaced(move);
}

void KivraView::onNewGame(int boardSize) {
    // The board copy must never take a size the rules refuse; keep a valid
    // size that is already pending rather than replace it with a bad one.
    if (!isValidBoardSize(boardSize)) {
        spdlog::warn("board view: board size {} ignored (a board has 2 to 19 lines)", boardSize);
        return;
    }
    // The slot only notes the size; the board copy itself is reset in update(). If two games start
    // before the next update, the later size replaces the earlier one. It is stored before the
    // repaint request, so an update woken by that request finds it.
    pendingBoardSize.exchange(boardSize);
    requestRepaint(RepaintFlags::NewGame);
}

void KivraView::onBoardChange(const Board&) {
    requestRepaint(RepaintFlags::BoardChange);
}

// ---------------------------------------------------------------------------
// 2. Repaint word and refresh
// ---------------------------------------------------------------------------

void KivraView::requestRepaint(uint32_t bits) {
    // fetch_or returns the word as it was before, so only the request that turns it from zero
    // wakes the owner. If StonePlaced arrives first and Overlays follows before the word is
    // cleared, there is one wake and both bits are kept. While the intro runs, bits are collected
    // without any wake.
    const uint32_t before = repaintFlags.fetch_or(bits);
    if (before == 0 && !introRunning.load() && parts_.wake) parts_.wake();
}

float KivraView::now() const {
    // Intro and wait times are measured on this clock, so compare them only with each other and
    // not with wall time.
    return static_cast<float>(parts_.now ? parts_.now() : processSeconds());
}

void KivraView::applyPendingBoardSize() {
    // Taking the size and resetting it to -1 is one atomic step, so a size that arrives just
    // afterwards is kept for the next update instead of being lost.
    const int32_t size = pendingBoardSize.exchange(-1);
    if (size < 0) return;
    if (!isValidBoardSize(size)) {
        spdlog::warn("board view: board size {} ignored (a board has 2 to 19 lines)", size);
        return;
    }
    board.reset(size);
    // The markers and labels refer to points of the old board, which may not exist on the new one,
    // so they are dropped together with it.
    lastMoveMarker = Vertex::none();
    nextMoveMarkers.clear();
    markupMarkers.clear();
    evaluationLabels.clear();
    evaluationTints.clear();
}

void KivraView::update() {
    // The pending size goes first, so the size comparison further down sees the new board and does
    // not report a difference that has just been settled.
    applyPendingBoardSize();
    if (shader->selectedIndex() != lastShaderIndex) {
        markRepaint(RepaintFlags::ShaderChanged);
        lastShaderIndex = shader->selectedIndex();
    }
    int modelSize = 0;
    {
        // The lock is held only while the size is read and is released before any repaint bits are
        // set.
        auto guard = model->lock();
        modelSize = model->board().size();
    }
    if (modelSize != board.size()) markRepaint(RepaintFlags::BoardSize);
    const uint32_t generation = model->board().generation();
    // The last generation seen is remembered, so one change of the board marks stones and overlays
    // once and not on every update.
    if (generation != seenGeneration_) {
        markRepaint(RepaintFlags::StonesAndOverlays);
        seenGeneration_ = generation;
    }
}

void KivraView::refreshDisplayState() {
    {
        // Turn and both bowls are copied under one lock, so they belong to the same state of the
        // model. The prisoner counts come from the snapshot, whose pointer is held until both are
        // read.
        auto guard = model->lock();
        displayState.turn = model->state().turn;
        displayState.blackBowl = model->state().blackBowl;
        displayState.whiteBowl = model->state().whiteBowl;
    }
    const SnapshotPtr snap = model->snapshot();
    capturedBlack = snap->capturedBlack;
    capturedWhite = snap->capturedWhite;
}

GameState KivraView::modelState() const {
    // The state is copied into the return value before the guard is released, so the caller holds
    // its own copy and needs no lock.
    auto guard = model->lock();
    return model->state();
}

void KivraView::startIntroAnimation() {
    introOffset = 0.0f;
    // The start time is set before the running flag, so code that sees the flag does not work with
    // the start of an earlier run. As the flag is already set when the repaint is requested, that
    // request does not call wake.
    introStart = now();
    introRunning = true;
    requestRepaint(RepaintFlags::BoardChange);
}

void KivraView::replayIntro() {
    introOffset = 0.0f;
    introStart = now();
    introRunning = true;
    // Apart from the repaint bits, this does the same as startIntroAnimation(): it asks for a
    // plain redraw where the other reports a board change.
    requestRepaint(RepaintFlags::Redraw);
}

// ---------------------------------------------------------------------------
// 3. Settings
// ---------------------------------------------------------------------------

int KivraView::selectShader(int index) {
    requestRepaint(RepaintFlags::AllDrawing);
    // The caller gets back what loadShader() reports, which need not be the index asked for. If
    // the scene's selected index has changed, the next update() adds the ShaderChanged bit.
    const int selected = shader->loadShader(index);
    shader->setReady(true);
    return selected;
}

void KivraView::setAnaglyphMode(AnaglyphMode mode) {
    if (mode == anaglyph_.mode) return;
    anaglyph_.mode = mode;
    requestRepaint(RepaintFlags::AllDrawing);
}

void KivraView::setAnaglyphStrength(float strength) {
    // The value is limited before it is compared, so asking for 1.5 while the strength is already
    // 1 changes nothing and causes no repaint.
    strength = clampf(strength, 0.0f, 1.0f);
    if (strength == anaglyph_.strength) return;
    anaglyph_.strength = strength;
    requestRepaint(RepaintFlags::AllDrawing);
}

void KivraView::setAnaglyphLeak(float r, float g, float b) {
    // There is no comparison with the old values here, so each call requests a repaint, even with
    // the same numbers.
    anaglyph_.leak = {clampf(r, 0.0f, 0.5f), clampf(g, 0.0f, 0.5f), clampf(b, 0.0f, 0.5f)};
    requestRepaint(RepaintFlags::AllDrawing);
}

void KivraView::setAnaglyphBalance(float left, float right) {
    anaglyph_.balance = {clampf(left, 0.1f, 4.0f), clampf(right, 0.1f, 4.0f)};
    requestRepaint(RepaintFlags::AllDrawing);
}

void KivraView::setGlasses(Glasses g) {
    if (g == anaglyph_.glasses) return;
    anaglyph_.glasses = g;
    requestRepaint(RepaintFlags::AllDrawing);
}

void KivraView::setAnaglyphGreen(float green) {
    green = clampf(green, 0.0f, 1.0f);
    if (green == anaglyph_.green) return;
    anaglyph_.green = green;
    requestRepaint(RepaintFlags::AllDrawing);
}

void KivraView::setPointerMode(PointerMode mode) {
    if (mode == pointerMode) return;
    pointerMode = mode;
    requestRepaint(RepaintFlags::Redraw);
    // The mode decides whether the system cursor is hidden, so this is worked out again at once
    // and not left to the next pointer move.
    updatePointer();
}

void KivraView::setPointerOverUi(bool over) {
    if (over == pointerOverUi) return;
    pointerOverUi = over;
    updatePointer();
}

bool KivraView::drawsOwnPointer() const {
    // In auto mode the view draws its own pointer only with a stereo shader; always drops that
    // condition. A mark size of 0 switches the drawn pointer off in every mode, and the system
    // cursor then stays visible.
    return pointerMode != PointerMode::never && pointerMark > 0.0f && pointerOverBoard &&
           (pointerMode == PointerMode::always || shader->stereo());
}

float KivraView::pointerMarkRadius() const {
    // A legal stone in hand shows the position itself, so the mark shrinks to 0. The system cursor
    // stays hidden meanwhile, because that follows drawsOwnPointer() and not this radius.
    if (!drawsOwnPointer() || heldStoneIsLegal()) return 0.0f;
    return pointerMark;
}

void KivraView::updatePointer() {
    bool onBoard = false;
    // Over the user interface the pointer counts as off the board, which brings the system cursor
    // back; the model need not be locked for that. Otherwise the guard ends with this block,
    // before the owner's cursor function is called.
    if (!pointerOverUi) {
        auto guard = model->lock();
        onBoard = model->board().isOnBoard(model->pointerVertex());
    }
    if (onBoard != pointerOverBoard) {
        pointerOverBoard = onBoard;
        // Pointer moves arrive inside the frame update, which draws anyway.
        markRepaint(RepaintFlags::Redraw);
    }
    const bool draw = drawsOwnPointer();
    // The last state is remembered so that the owner is told only about changes and not about each
    // pointer move.
    if (draw != ownPointerShown) {
        ownPointerShown = draw;
        if (parts_.setCursorHidden) parts_.setCursorHidden(draw);
    }
}

void KivraView::setEvaluationMovesShown(bool shown) {
    if (shown == evaluationMovesShown) return;
    evaluationMovesShown = shown;
    // Showing or hiding these moves concerns the stones as well as the overlays, so both are
    // redrawn; the readout switch below needs only the overlays.
    requestRepaint(RepaintFlags::StonesAndOverlays);
}

void KivraView::setEvaluationReadoutShown(bool shown) {
    if (shown == evaluationReadoutShown) return;
    evaluationReadoutShown = shown;
    requestRepaint(RepaintFlags::Overlays);
}

void KivraView::setEvaluationAlign(EvaluationAlign align) {
    if (align == evaluationAlign) return;
    evaluationAlign = align;
    requestRepaint(RepaintFlags::Overlays);
}

void KivraView::setEvaluationColor(const Rgba& color) {
    if (color == readoutColor) return;
    readoutColor = color;
    // The stale colour follows the readout colour unless the configuration named one of its own.
    // The waiting colour is not touched here.
    if (!staleColorConfigured) staleColor = color;
    requestRepaint(RepaintFlags::Overlays);
}

void KivraView::setCoordinatesShown(bool shown) {
    if (shown == coordinatesShown) return;
    coordinatesShown = shown;
    requestRepaint(RepaintFlags::Overlays);
}

void KivraView::setCoordinateColor(const Rgba& color) {
    if (color == coordinateColor) return;
    coordinateColor = color;
    requestRepaint(RepaintFlags::Overlays);
}

void KivraView::setCoordinateOffset(float spacings) {
    if (spacings == coordinateOffset) return;
    coordinateOffset = spacings;
    requestRepaint(RepaintFlags::Overlays);
}

void KivraView::setWaitClockShown(bool shown) {
    if (shown == waitClockShown) return;
    waitClockShown = shown;
    requestRepaint(RepaintFlags::Overlays);
}

void KivraView::updateWaitClock(int activity) {
    const float t = now();
    if (activity == waitActivity) {
        if (activity == 0) return;
        const float elapsed = t - busyStart;
        // Until the grace has passed the second is -1, which means no clock. With a grace of 2, an
        // elapsed 1.9 gives -1, 2.3 gives 2 and 2.8 gives 2 again, so a repaint is requested only
        // when the whole second changes.
        const int32_t second = elapsed >= std::max(waitGrace, 0.0f) ? static_cast<int32_t>(elapsed) : -1;
        if (second == shownWaitSecond) return;
        shownWaitSecond = second;
        requestRepaint(RepaintFlags::Overlays);
        return;
    }
    // Any change of activity restarts the count, also from one busy kind to another. Activity 0 is
    // idle and clears the text, so that no old time stays behind.
    waitActivity = activity;
    shownWaitSecond = -1;
    busyStart = t;
    if (activity == 0) waitClockText.clear();
    requestRepaint(RepaintFlags::Overlays);
}

void KivraView::playSound(const std::string& name, double volume) {
    sounds->play(name, volume);
}

// ---------------------------------------------------------------------------
// 6. What callers read
// ---------------------------------------------------------------------------

KivraView::AnaglyphSettings KivraView::anaglyph() const {
    return anaglyph_;
}

KivraView::OverlaySettings KivraView::overlaySettings() const {
    // The settings are gathered into a separate object, so changing it does not affect the view;
    // the setters do that and request the repaint.
    OverlaySettings o;
    o.evaluationMoves = evaluationMovesShown;
    o.evaluationReadout = evaluationReadoutShown;
    o.evaluationAlign = evaluationAlign;
    o.evaluationColor = readoutColor;
    o.coordinates = coordinatesShown;
    o.coordinateColor = coordinateColor;
    o.coordinateOffset = coordinateOffset;
    o.waitClock = waitClockShown;
    o.lastMove = lastMoveOverlay;
    o.nextMove = nextMoveOverlay;
    return o;
}

KivraView::Drawn KivraView::drawn() const {
    // The values are assigned by position, so their order has to match the fields of Drawn.
    return {displayState.turn,       displayState.blackBowl, displayState.whiteBowl,
            displayState.holdsStone, capturedBlack,          capturedWhite};
}

void KivraView::showBowls(int32_t black, int32_t white) {
    // Only the numbers shown are changed, not the model, and the next refreshDisplayState()
    // overwrites them. No repaint is requested here; the same goes for showPrisoners().
    displayState.blackBowl = black;
    displayState.whiteBowl = white;
}

void KivraView::showPrisoners(int32_t black, int32_t white) {
    capturedBlack = black;
    capturedWhite = white;
}

void KivraView::setStonePlacement(float stoneWidth, float gap, double verticalScale) {
    // The gap is compared in its scaled form, because only gap * 0.98 is stored: a gap of 0.1 is
    // held as 0.098. Returning early also keeps the running distribution, which a new one would
    // replace.
    if (board.stoneWidth == stoneWidth && board.fuzzScale == gap * 0.98f &&
        board.verticalScale == verticalScale)
        return;
    board.stoneWidth = stoneWidth;
    board.fuzzScale = gap * 0.98f;
    // The spread of the random offsets grows with the gap: a gap of 0.1 gives a standard deviation
    // of 0.3.
    board.fuzzDistribution = std::normal_distribution<float>(0.0f, 3.0f * gap);
    board.verticalScale = verticalScale;
}

KivraView::Status KivraView::status() const {
    Status s;
    s.drawn = drawn();
    s.animating = animating();
    s.waitActivity = waitActivity;
    s.waitClockText = waitClockText;
    s.soundsPlayed = sounds->soundsPlayed();
    s.glyphCount = glyphCount.load();
    s.stereo = shader->stereo();
    s.stereoBase = eyeOffset();
    s.stereoNear = convergenceDistance();
    s.stereoDeviation = stereoParallax();
    // This is the radius in effect, so it reads 0 while no mark is drawn, whatever size is
    // configured.
    s.pointerMark = pointerMarkRadius();
    s.pointerMode = pointerMode;
    s.anaglyph = anaglyph();
    s.overlays = overlaySettings();
    s.readoutText = readoutText;
    s.evaluationLabels = static_cast<int32_t>(evaluationLabels.size());
    s.evaluationTints = static_cast<int32_t>(evaluationTints.size());
    s.passText = passText;
    return s;
}

bool KivraView::toggleCameraConstrained() {
    camera.setConstrained(!camera.constrained);
    // The answer is read back from the camera after the change, so it is the new state and not the
    // previous one.
    return camera.constrained;
}

std::string KivraView::takeScreenshotPath() {
    std::string path;
    // The swap hands over the path and leaves an empty one behind, so a request is served once; a
    // second call returns an empty text.
    path.swap(screenshotPath);
    return path;
}

KivraView::Area KivraView::drawnArea() const {
    return {areaLeft, areaTop, pixelWidth, pixelHeight, windowPixelWidth, windowPixelHeight};
}

void KivraView::useSounds(std::unique_ptr<SoundPlayer> bank) {
    // A null bank is ignored, which keeps sounds usable without a test in playSound() and
    // status(). A new bank replaces the old one, which is destroyed here.
    if (bank) sounds = std::move(bank);
}

}  // namespace kivra
