// The board element's set-up, toolkit slots, per-pass update of the main
// loop and the controls filled on "load". The interface refresh is in
// ElementGameRefresh.cpp, the message line, prompts and log panel in
// ElementGameMessages.cpp, the engine start-up in ElementGameLoading.cpp.
#include "ui/ElementGame.h"

#include "config/Configuration.h"
#include "config/UserSettings.h"
#include "docui/Context.h"
#include "docui/ElementDocument.h"
#include "docui/ElementFormControl.h"
#include "docui/Event.h"
#include "engine/Player.h"
#include "game/GameRecord.h"
#include "ui/EventRouting.h"
#include "ui/TextHelpers.h"
#include "window/Window.h"
#include "view/ViewEnums.h"

#include <glad/gl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kivra {

namespace {

// The one version number is the build's (the project's in CMake).
constexpr const char* kVersion = KIVRA_VERSION;

bool fileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(std::filesystem::u8path(path), error);
}

docui::ElementFormControlSelect* selectIn(docui::ElementDocument* document, const char* id) {
    return document ? dynamic_cast<docui::ElementFormControlSelect*>(document->GetElementById(id)) : nullptr;
}

// A board size the model can take; anything else counts as none.
int usableSize(int size) {
    return size >= 2 && size <= 19 ? size : -1;
}

ViewParts withWindowDefaults(ViewParts parts) {
    if (!parts.wake) parts.wake = [] { wakeMainLoop(); };
    if (!parts.now) parts.now = [] { return static_cast<double>(appTime()); };
    return parts;
}

// The shell's calls that the set-up leaves open.
UiHooks withWindowDefaults(UiHooks hooks) {
    if (!hooks.requestQuit) hooks.requestQuit = [] { requestQuit(); };
    if (!hooks.requestRestart) hooks.requestRestart = [](const std::string& path) { requestRestart(path); };
    if (!hooks.toggleFullscreen) hooks.toggleFullscreen = [] { return toggleFullscreen(); };
    if (!hooks.isFullscreen) hooks.isFullscreen = [] { return isFullscreen(); };
    if (!hooks.now) hooks.now = [] { return static_cast<double>(appTime()); };
    if (!hooks.isScripted) hooks.isScripted = [] { return isScriptedRun(); };
    return hooks;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and lifecycle
// ---------------------------------------------------------------------------

ElementGameSetup& ElementGame::setup() {
    static ElementGameSetup instance;
    return instance;
}

int ElementGame::peekInitialBoardSize() {
    UserSettings& settings = UserSettings::instance();
    const int settingsSize = settings.boardSize();
    if (settings.startFresh()) return settingsSize;
    const std::string lastSgf = settings.lastSgfPath();
    if (fileExists(lastSgf)) {
        const int size = usableSize(GameRecord::peekBoardSize(lastSgf));
        if (size > 0) {
            spdlog::debug("Peeked board size {} from last SGF: {}", size, lastSgf);
            return size;
        }
    }
    const std::string daily = GameRecord().sessionPath();
    if (fileExists(daily)) {
        const int size = usableSize(GameRecord::peekBoardSize(daily));
        if (size > 0) {
            spdlog::debug("Peeked board size {} from daily file: {}", size, daily);
            return size;
        }
    }
    return settingsSize;
}

ElementGame::ElementGame(const std::string& tag)
    : docui::Element(tag),
      autosave([this] { control.saveSessionState(KivraControl::SessionSave::AfterChange); }),
      model(peekInitialBoardSize(), 0, 0.0f),
      view(model, withWindowDefaults(setup().viewParts)),
      controller(model, setup().loopTiming),
      analysis(model, controller, setup().analysisTiming),
      control(this, &model, &view, &controller, withWindowDefaults(setup().hooks)) {
    // Wired before anything starts: the controller tells the model first,
    // then the view, then the autosave (which reads what the model made of
    // the change).
    controller.addObserver(&model);
    controller.addObserver(&view);
    controller.addObserver(&autosave);
    // Runs on the analysis thread: only the atomic repaint word is touched,
    // and the loop is woken.
    analysis.onReportChanged = [this] { view.requestRepaint(RepaintFlags::StonesAndOverlays); };
    // An engine that joins, is given up or started again, and an analysis
    // engine that starts or fails, change the status line, the seats and the
    // buttons while nobody touches anything: the loop must wake to show it.
    controller.setOnEnginesChanged([this] { view.requestRepaint(RepaintFlags::Redraw); });
    analysis.onStateChanged = [this] { view.requestRepaint(RepaintFlags::Redraw); };
    view.setAnalysis(&analysis);
    // A game's komi or handicap may be the very value the shown state starts
    // with (an empty game's komi 0.5) while the document shows its default.
    forgetShownSetup();
}

ElementGame::~ElementGame() {
    autosave.stop();
    analysis.stop();
    if (engineLoading.valid()) {
        if (engineLoading.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            // An engine still starting may not answer for minutes: the game
            // is going away, so the start-up is abandoned and the engines it
            // started are ended rather than waited for.
            spdlog::debug("Stopping engine loading before destruction");
            controller.shutdown();
        }
        engineLoading.wait();
    }
    promptCallback = nullptr;
    // `control` goes before `analysis` and `controller` (member order) and
    // stops the game thread as it goes.
}

// ---------------------------------------------------------------------------
// Toolkit slots
// ---------------------------------------------------------------------------

void ElementGame::OnChildAdd(docui::Element* child) {
    docui::Element::OnChildAdd(child);
    if (child != this) return;
    docui::ElementDocument* document = GetOwnerDocument();
    if (!document) return;
    for (const char* type : {"load", "mousemove", "mousescroll", "keydown", "keyup"})
        document->AddEventListener(type, this);
}

void ElementGame::ProcessEvent(docui::Event& event) {
    const std::string& type = event.GetType();
    if (type == "mousemove")
        spdlog::trace("ElementGame processes event: {}", type);
    else
        spdlog::debug("ElementGame processes event: {}", type);
    if (event.GetTargetElement() != this && type != "mousemove") requestRepaint(RepaintFlags::Redraw);

    if (type == "keydown" || type == "keyup") {
        const int key = event.GetParameter<int>("key_identifier", 0);
        const int modifiers = (event.GetParameter<int>("ctrl_key", 0) ? 1 : 0) |
                              (event.GetParameter<int>("shift_key", 0) ? 2 : 0) |
                              (event.GetParameter<int>("alt_key", 0) ? 4 : 0);
        spdlog::debug("ElementGame received {} key={} mods={}", type, key, modifiers);
        control.keyPress(key, modifiers, type == "keydown");
    } else if (type == "mousemove") {
        control.pointerMoved(event.GetParameter<int>("mouse_x", -1), event.GetParameter<int>("mouse_y", -1));
    } else if (type == "mousescroll") {
        const float delta = event.GetParameter<float>("wheel_delta_y", 0.0f);
        control.mouseEvent(delta < 0 ? 3 : 4, true, event.GetParameter<int>("mouse_x", -1),
                           event.GetParameter<int>("mouse_y", -1));
    }
    if (type == "load") {
        spdlog::debug("Load event - initializing UI elements");
        initializeUiElements();
        loadEventSeen = true;
        if (setup().startEngines) startParallelEngineLoading();
    }
}

void ElementGame::OnRender() {
    docui::Context* context = GetContext();
    if (!context) return;
    const docui::Vector2i size = context->GetDimensions();
    if (size.x != contextWidth || size.y != contextHeight) {
        contextWidth = size.x;
        contextHeight = size.y;
        spdlog::debug("ElementGame::Reshape - context: {}x{}", contextWidth, contextHeight);
    }
    // The view leaves depth testing, blending and the viewport as its scene
    // wants them; the documents drawn after it need the state they had.
    const Area area = boardArea();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    view.render(KivraView::Area{area.left, area.top, area.width, area.height, contextWidth, contextHeight});
    glPopAttrib();
}

ElementGame::Area ElementGame::boardArea() const {
    docui::Context* context = GetContext();
    if (!context) return {};
    const docui::Vector2i size = context->GetDimensions();
    const Area whole{0, 0, size.x, size.y};
    const docui::ElementBox& box = GetBox();
    if (!box.displayed) return whole;
    // Whole pixels: the edges round as the toolkit draws the bars beside them.
    const int left = std::clamp(static_cast<int>(std::lround(box.position.x)), 0, size.x);
    const int top = std::clamp(static_cast<int>(std::lround(box.position.y)), 0, size.y);
    const int right = std::clamp(static_cast<int>(std::lround(box.position.x + box.size.x)), 0, size.x);
    const int bottom = std::clamp(static_cast<int>(std::lround(box.position.y + box.size.y)), 0, size.y);
    if (right <= left || bottom <= top) return whole;
    return {left, top, right - left, bottom - top};
}

// ---------------------------------------------------------------------------
// Main loop
// ---------------------------------------------------------------------------

double ElementGame::now() const {
    return control.hooks.now();
}

void ElementGame::requestRepaint(unsigned bits) {
    view.markRepaint(bits);
}
bool ElementGame::needsFrame() const {
    // An animation moves on only in drawn frames: while one runs, every pass
    // draws, so it is seen moving and ends on time.
    return view.pendingRepaint() != 0 || view.animating();
}

std::string ElementGame::takeScreenshotPath() {
    if (!screenshotReady) return {};
    screenshotReady = false;
    return view.takeScreenshotPath();
}

void ElementGame::shutdownGame() {
    // The last word is the shutdown's own save, after any write in flight.
    autosave.stop();
    if (!control.saveSessionState()) {
        const std::string reason = model.gameRecord().lastSaveError();
        const std::string rescued = control.rescueSession();
        if (!rescued.empty()) {
            spdlog::error("The game could not be saved to {} ({}); it was written to {}",
                          model.gameRecord().sessionPath(), reason, rescued);
            // The next start points there until the file is opened or
            // another game is started.
            UserSettings::instance().setKeptGame(rescued);
            std::fprintf(stderr, "kivra: the game could not be saved to %s (%s); it was written to %s\n",
                         model.gameRecord().sessionPath().c_str(), reason.c_str(), rescued.c_str());
        }
    }
    controller.shutdown();
}

void ElementGame::updateFrame() {
    pollEngineLoading();
    if (controller.takeDeferredActionDone()) {
        // A new game or load waited for a thinking engine: the view and the
        // selects catch up with the game it put in place.
        clearMessage();
        control.refreshAfterGameChange();
    }
    std::optional<std::pair<std::string, std::string>> loadFailure;
    {
        std::lock_guard guard(loadFailureMutex);
        loadFailure = std::exchange(pendingLoadFailure, std::nullopt);
    }
    if (loadFailure) {
        const char* fallback = "Cannot open %s: %s";
        showMessage(formatChecked(getTemplateText("tplLoadFailed", fallback), fallback, "ss",
                                  escapeRml(loadFailure->first).c_str(), escapeRml(loadFailure->second).c_str()));
    }

    const float t = static_cast<float>(now());
    if (t - lastFpsTime >= 1.0f) {
        docui::ElementDocument* document = mainDocument();
        docui::Element* label = document ? document->GetElementById("lblFPS") : nullptr;
        const std::string format = readTemplateRml(GetContext(), "templateFPS");
        const float rate = static_cast<float>(frameCount) / (t - lastFpsTime);
        // The format comes from the document: only one that takes a double
        // may reach printf.
        const std::string text = formatChecked(format, "%.0f fps", "f", static_cast<double>(rate));
        if (label && frameCount != shownFrameCount) {
            label->SetInnerRML(text);
            // The frame the new label causes is not a frame of the game.
            if (frameCount <= 0) skipNextCount = true;
            requestRepaint(RepaintFlags::Redraw);
            shownFrameCount = frameCount;
        }
        frameCount = 0;
        spdlog::debug("{}", text);
        lastFpsTime = t;
        view.releaseIdleAudio();
    }

    ElementGame* board = findElementGame(GetContext());
    if (board && board->control.quitRequested) return;
    if (docui::Context* context = GetContext()) context->Update();

    // A screenshot asked for after this update (a script's step runs later
    // in the pass) would show the documents as they were before the step:
    // it waits for the next pass's update, and a full repaint brings the
    // board to the same state.
    screenshotReady = view.screenshotRequested();
    if (screenshotReady) requestRepaint(RepaintFlags::AllDrawing);

    if (view.animating() || view.redrawsContinuously()) requestRepaint(RepaintFlags::Redraw);
    if (needsFrame()) {
        if (skipNextCount)
            skipNextCount = false;
        else
            ++frameCount;
    }
}

double ElementGame::waitTimeout() const {
    if (!enginesReady.load() && loadingStarted.load()) return 0.1;
    if (controller.actionPending() || controller.syncStateNow() == SyncState::Syncing ||
        controller.isEngineThinking())
        return 0.05;
    // An idle board sleeps until something happens, except while the audio
    // device is held: the once-a-second check above has to run to let it go.
    const bool holdsAudio = view.holdsAudioDevice();
    if (shownFrameCount <= 0 && !holdsAudio) return -1.0;
    const double t = static_cast<double>(lastFpsTime) + 1.0 - static_cast<double>(static_cast<float>(now()));
    return t > 0 ? t : 0.001;
}

// ---------------------------------------------------------------------------
// The controls filled on "load"
// ---------------------------------------------------------------------------

void ElementGame::initializeUiElements() {
    docui::ElementDocument* document = mainDocument();
    const nlohmann::json* root =
        globalConfig && globalConfig->root.is_object() ? &globalConfig->root : nullptr;

    if (auto* shaders = selectIn(document, "selectShader")) {
        int count = 0;
        if (root && root->contains("shaders") && (*root)["shaders"].is_array()) {
            for (const auto& entry : (*root)["shaders"]) {
                std::string name = std::to_string(count);
                if (entry.is_object() && entry.contains("name") && entry["name"].is_string())
                    name = entry["name"].get<std::string>();
                shaders->Add(escapeRml(name), std::to_string(count));
                ++count;
            }
        }
        const int selected = view.sceneProgram().selectedIndex();
        if (count > 0) shaders->SetSelection(selected >= 0 && selected < count ? selected : 0);
    } else {
        spdlog::warn("missing GUI element [selectShader]");
    }

    if (auto* languages = selectIn(document, "selectLanguage")) {
        std::string gui = "./config/gui/en";
        if (root && root->contains("gui") && (*root)["gui"].is_string())
            gui = (*root)["gui"].get<std::string>();
        const std::string current = std::filesystem::u8path(gui).filename().string();
        int position = -1, index = 0;
        for (const LanguageFile& file : findLanguageFiles(EventManager::GetConfigDirectory())) {
            languages->Add(escapeRml(file.name), file.code);
            spdlog::info("Found language: {} ({})", file.name, file.code);
            if (file.code == current) position = index;
            ++index;
        }
        if (position >= 0) languages->SetSelection(position);
    } else {
        spdlog::warn("missing GUI element [selectLanguage]");
    }

    control.fullscreen = control.hooks.isFullscreen ? control.hooks.isFullscreen() : false;
    setToggleState("toggle_fullscreen", control.fullscreen);
    setToggleState("toggle_sound", UserSettings::instance().soundEnabled());
    setToggleState("toggle_fps", view.redrawsContinuously());

    if (docui::Element* version = document ? document->GetElementById("lblVersion") : nullptr)
        version->SetInnerRML(formatChecked(version->GetInnerRML(), "%s", "s", kVersion));

    auto* black = selectIn(document, "selectBlack");
    auto* white = selectIn(document, "selectWhite");
    if (!black || !white) return;
    for (auto* select : {black, white}) {
        select->Add("Human", "0");
        select->SetSelection(0);
    }
}

}  // namespace kivra
