// Start-up, main loop and orderly shutdown of the program.
//
// Sections:
//   process-wide objects
//   fonts, executable path, restart
//   early exit (fatalShutdown)
//   the default interface hooks
//   runKivra: start-up steps, main loop, shutdown
#include "app/Shell.h"

#include "app/FolderLock.h"
#include "app/Input.h"
#include "app/MainLoop.h"
#include "app/RenderInterface_GL2.h"
#include "app/SystemInterface_GLFW.h"
#include "app/TerminationSignals.h"
#include "app/log/Logging.h"
#include "app/recorder/SessionRecorder.h"
#include "app/window/MainLoopClient.h"
#include "app/window/Window.h"
#include "config/Configuration.h"
#include "config/UserSettings.h"

#include "docui/Context.h"
#include "docui/Core.h"
#include "docui/Debugger.h"
#include "docui/ElementDocument.h"
#include "docui/SystemInterface.h"
#include "docui/look/Look.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>


namespace kivra {

// ---------------------------------------------------------------------------
// Process-wide objects
// ---------------------------------------------------------------------------

docui::Context* rmlContext = nullptr;

namespace {

RenderInterface_GL2 renderer;  // made before main, handed to docui at start-up
docui::Look look;
// Empty until a window exists, because the constructor takes one. docui keeps a raw pointer to the
// object inside, so it is reset only after docui::Shutdown.
std::optional<KivraSystemInterface> systemInterface;

// The one version number is the build's (the project's in CMake).
constexpr const char* kVersion = KIVRA_VERSION;
constexpr int kExitFailure = -1;  // reaches the system as 255
constexpr int kExitScriptUnreadable = 2;
constexpr int kExitFolderInUse = 3;
constexpr int kExitNoMainDocument = 13;

void flushLog() {
    if (auto logger = spdlog::default_logger()) logger->flush();
}

}  // namespace

RenderInterface_GL2& guiRenderer() {
    return renderer;
}

// ---------------------------------------------------------------------------
// Fonts, executable path, restart
// ---------------------------------------------------------------------------

int loadGuiFonts(const nlohmann::json& fonts) {
    // An absent or null entry is a valid choice of no interface fonts and gives 0 without a
    // warning; only an entry of the wrong type is logged.
    if (fonts.is_null()) return 0;
    if (!fonts.is_object()) {
        spdlog::warn(
            "\"fonts\" must be an object with \"gui\" and \"overlay\"; no interface fonts are loaded");
        return 0;
    }
    auto gui = fonts.find("gui");
    if (gui == fonts.end() || gui->is_null()) return 0;
    nlohmann::json list;
    // A single file name is accepted as a list of one, so the loop below handles both forms.
    if (gui->is_string())
        list = nlohmann::json::array({*gui});
    else if (gui->is_array())
        list = *gui;
    else {
        spdlog::warn("fonts.gui must be a list of font files; no interface fonts are loaded");
        return 0;
    }
    int loaded = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_string()) {
            spdlog::warn("fonts.gui[{}] is not a file name; skipped", i);
            continue;
        }
        const std::string path = list[i].get<std::string>();
        // The last of two or more entries becomes the fallback face, judged by its position in the
        // list. With two files, index 1 is the fallback and index 0 is not; a single file is never
        // one.
        const bool fallback = list.size() >= 2 && i == list.size() - 1;
        if (docui::LoadFontFace(path, fallback, 0, 0)) {
            spdlog::info("Loaded font{}: {}", fallback ? " (fallback)" : "", path);
            ++loaded;
        } else {
            spdlog::warn("Failed to load font: {}", path);
        }
    }
    return loaded;
}

std::string findExecutablePath() {
    char buffer[PATH_MAX];
    // readlink does not terminate the text, so the string is built from the returned length. A
    // failure gives an empty path, which later makes restartProcess return without doing anything.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

namespace {

// Marks every descriptor above the standard streams close-on-exec: the log
// file, the window system's connection and whatever a library left open
// belong to this run, not to the program that replaces it.
void closeOnExecAboveStandardStreams() {
    std::vector<int> open;
    if (DIR* folder = opendir("/proc/self/fd")) {
        const int own = dirfd(folder);
        while (const dirent* entry = readdir(folder)) {
            char* end = nullptr;
            // The entries "." and ".." hold no number, so `end` stays at the start and they are
            // passed over. The descriptor of the listing itself is left out too, as closedir ends
            // it before the flags are set.
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd > 2 && fd != own) open.push_back(static_cast<int>(fd));
        }
        closedir(folder);
    } else {
        // No /proc: every number up to the limit.
        const long limit = sysconf(_SC_OPEN_MAX);
        // sysconf gives -1 when it knows no limit; 1024 then serves as the bound.
        for (long fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) open.push_back(static_cast<int>(fd));
    }
    for (const int fd : open) {
        // Numbers that are not open fail here with -1 and are skipped, which the fallback loop
        // above relies on. The old flags are read first so that adding FD_CLOEXEC keeps them.
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Replaces this process by the program started again with another
// configuration, after the orderly shutdown: the same process id, so the
// terminal and whoever waits for the program go on with the new one. Returns
// only when that fails; the old process then ends normally.
void restartProcess(const std::string& executablePath, const std::string& configPath,
                    const CommandLineOptions& options, FolderLock& folder) {
    // An empty configuration path means that no restart was asked for, the usual case at the end
    // of a run.
    if (configPath.empty() || executablePath.empty()) return;
    spdlog::info("Restarting with config: {}", configPath);
    std::vector<std::string> arguments = restartArguments(executablePath, configPath, options);
    std::vector<char*> argv;
    // These pointers lead into the strings of `arguments`, so that vector must stay alive and
    // unchanged until execv has been called.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    flushLog();
    // A successful execv drops whatever the C streams still hold in memory, so they are written
    // out now.
    std::fflush(nullptr);
    // Goes before keepThroughExec: the sweep marks every open descriptor above 2 and would undo an
    // exemption made earlier.
    closeOnExecAboveStandardStreams();
    // The folder stays this program's through the switch: no other start
    // may take it while the new one loads.
    folder.keepThroughExec();
    // Ignored here only while engines ran; the new program starts as a fresh one.
    std::signal(SIGPIPE, SIG_DFL);
    execv(executablePath.c_str(), argv.data());
    spdlog::error("Failed to restart: {}", std::strerror(errno));
    flushLog();
}

// ---------------------------------------------------------------------------
// Early exit
// ---------------------------------------------------------------------------

// Tears down what start-up built so far.
void fatalShutdown(GLFWwindow* window) {
    // Called from several points of start-up, so each part allows for what does not exist yet:
    // `window` is null before the window is made, and docui is shut down only if it was
    // initialised. The order mirrors the normal shutdown: docui first, then the system interface
    // built on the window, then the window, and GLFW last.
    flushLog();
    glfwSetErrorCallback(nullptr);
    if (window) removeInputCallbacks(window);
    rmlContext = nullptr;
    if (docui::IsInitialised()) docui::Shutdown();
    systemInterface.reset();
    setCurrentWindow(nullptr);
    if (window) glfwDestroyWindow(window);
    removeTerminationHandlers();
    setWindowSystemRunning(false);
    glfwTerminate();
}

// Gives the folder the interface is loaded from, without checking that it exists. A missing or
// mistyped "gui" yields the default; guiProblem explains the failure later if the main document
// does not load.
std::string guiDirectory(const nlohmann::json& root) {
    const std::string fallback = "./config/gui";
    if (!root.is_object()) return fallback;
    auto gui = root.find("gui");
    if (gui == root.end()) return fallback;
    if (!gui->is_string()) {
        spdlog::warn("\"gui\" must be a folder name; using {}", fallback);
        return fallback;
    }
    return gui->get<std::string>();
}

// Why the configuration's "gui" cannot be the interface's folder, or "" when
// it names a folder that exists.
std::string guiProblem(const nlohmann::json& root, const std::string& guiDir) {
    // With an error code, a path that cannot be examined counts as no folder instead of throwing.
    std::error_code ec;
    const bool exists = std::filesystem::is_directory(guiDir, ec);
    const auto gui = root.is_object() ? root.find("gui") : root.end();
    if (!root.is_object() || gui == root.end())
        return exists ? "" : fmt::format("it names none, and the default '{}' is not there", guiDir);
    // For a mistyped entry `guiDir` already holds the default from guiDirectory. So {"gui": 7}
    // reads "7 is not a folder name", and the default is mentioned only when it is missing too.
    if (!gui->is_string())
        return fmt::format("{} is not a folder name{}", gui->dump(),
                           exists ? "" : fmt::format(", and the default '{}' is not there", guiDir));
    return exists ? "" : fmt::format("'{}' is not a folder", guiDir);
}

}  // namespace

// ---------------------------------------------------------------------------
// Default interface hooks
// ---------------------------------------------------------------------------

InterfaceHooks defaultInterfaceHooks() {
    // Hooks for an interface made of the main document alone. Only a document that fails to load
    // counts as failure; the "title" and "game" elements may be absent. The other hooks do
    // nothing, but are set so that they can be called.
    InterfaceHooks hooks;
    hooks.registerInterface = [](docui::Context&, const std::string&) {};
    hooks.loadMainDocument = [](docui::Context& context, const std::string& guiDir) {
        docui::ElementDocument* document = context.LoadDocument(guiDir + "/kivra.rml");
        if (!document) return false;
        if (docui::Element* title = document->GetElementById("title"))
            document->SetTitle(title->GetInnerRML());
        document->Show();
        if (docui::Element* game = document->GetElementById("game")) game->Focus();
        return true;
    };
    hooks.unloadDialogs = [](docui::Context&) {};
    hooks.shutdownInterface = [] {};
    return hooks;
}

// ---------------------------------------------------------------------------
// runKivra
// ---------------------------------------------------------------------------

int runKivra(const std::vector<std::string>& args, const InterfaceHooks& interface,
             const ScenarioHooks& scenario) {
    // Read at the very start and kept for a restart at the end: if the program file is replaced
    // during the run, Linux would by then report the old name with " (deleted)" added.
    const std::string executablePath = findExecutablePath();

    CommandLineOptions options = parseCommandLine(args);
    if (options.version) {
        std::printf("kivra %s\n", kVersion);
        std::fflush(stdout);
        return 0;
    }
    const bool scripted = options.scripted();

    // Before anything in the folder is read or written: another program
    // there would overwrite this one's games, or this one its.
    FolderLock folder;
    // `folder` lives until runKivra returns, so it spans the whole shutdown and can be handed to
    // restartProcess. A refused start leaves here before settings or log are touched.
    if (folder.state() == FolderLock::State::HeldByAnother) {
        std::fprintf(stderr, "%s\n", folder.refusal().c_str());
        std::fflush(stderr);
        // A person who clicked the launcher again has no terminal to read
        // that: the window they already have comes forward.
        if (!scripted) askFolderHolderToComeForward(folder.holder());
        return kExitFolderInUse;
    }

    UserSettings& settings = UserSettings::instance();
    if (!options.userSettings.empty() || scripted)
        settings.setFilePath(chooseUserSettingsFile(options.userSettings, scripted));
    // Must follow setFilePath, and precede both the fullscreen choice and the second parse, which
    // use the loaded values.
    settings.load();
    const bool wantFullscreen = !scripted && settings.fullscreen();
    // A configuration named on the command line must load; one remembered
    // from an earlier run may have gone away since.
    const bool configGiven = !options.config.empty();
    // The first parse was needed to find the settings file; this one can add the configuration
    // remembered there. `configGiven` is taken before it, because afterwards a remembered path in
    // options.config looks the same as one that was typed.
    parseCommandLineAgain(args, settings.lastConfig(), options);
    std::string configPath = options.config;

    // The verbosity is final only after the second parse. The lock warning waits for this call, so
    // that it goes to the log as configured.
    setupLogging(options.verbosity);
    if (folder.state() == FolderLock::State::Unlockable)
        spdlog::warn("Could not lock {}/{} ({}): a second Kivra started in this folder would not be kept out",
                     folder.folder(), kFolderLockFile, folder.problem());

    int width = 1024;
    int height = 768;
    // GLFW allows this before glfwInit, so errors of the initialisation itself are reported too.
    glfwSetErrorCallback(onGlfwError);

    std::string platform = options.platform;
    if (scripted && platform.empty() && std::getenv("DISPLAY")) {
        platform = "x11";
        spdlog::debug("scripted run: preferring X11, since a hidden Wayland surface renders nothing");
    }
    // GLFW 3.3 cannot be told which platform to use: it runs on X11.
    if (platform == "wayland")
        spdlog::warn("This build's window library runs on X11 only; '--platform wayland' uses X11");
    else if (!platform.empty() && platform != "auto" && platform != "x11")
        spdlog::warn("Unknown --platform '{}'; expected auto, wayland or x11", platform);

    // `platform` is never passed to GLFW here; it decides only the messages and whether a second
    // attempt is made. With "x11" a failed start is tried once more, with an empty platform the
    // program ends at once.
    if (!glfwInit()) {
        bool started = false;
        if (!platform.empty()) {
            spdlog::warn("GLFW could not start on '{}'; retrying with whatever it finds", platform);
            started = glfwInit();
        }
        if (!started) {
            spdlog::critical("Failed to initialize GLFW");
            fatalShutdown(nullptr);
            return kExitFailure;
        }
    }
    setWindowSystemRunning(true);
    // From here a termination signal is noted rather than acted on at once. Start-up does not poll
    // for it; it is looked at just before the main loop.
    installTerminationHandlers();

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    // Window hints count only for windows created after them. The variable's presence is what
    // matters here: even an empty value shows the window.
    if (scripted && !std::getenv("KIVRA_SCENARIO_VISIBLE")) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(width, height, "Kivra", nullptr, nullptr);
    if (!window) {
        spdlog::critical("Failed to create GLFW window");
        fatalShutdown(nullptr);
        return kExitFailure;
    }
    glfwMakeContextCurrent(window);
    // Applies to the current context, so it follows glfwMakeContextCurrent. Scripted runs use 0 so
    // that their passes do not wait for the display's refresh.
    glfwSwapInterval(scripted ? 0 : 1);

    setCurrentWindow(window);
    if (wantFullscreen) {
        setFullscreen(true);
        // The switch changes the size in pixels, and the viewport and the context below are both
        // made from these two values.
        glfwGetFramebufferSize(window, &width, &height);
    }

    // The OpenGL functions are pointers that stay unset until this succeeds, and loading them
    // needs a current context. No gl call may be moved above it.
    if (!gladLoadGL(glfwGetProcAddress)) {
        spdlog::critical("Failed to initialize GLAD");
        fatalShutdown(window);
        return kExitFailure;
    }
    const auto* glVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    spdlog::info("OpenGL version: {}", glVersion ? glVersion : "unknown");
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Shows a black frame while the configuration, fonts and documents load.
    glfwSwapBuffers(window);

    installInputCallbacks(window);

    renderer.setViewport(width, height);
    // The three interfaces are set before docui::Initialise, which depends on them. docui does not
    // own them, so they must outlive docui::Shutdown.
    docui::SetRenderInterface(&renderer);
    systemInterface.reset();
    systemInterface.emplace(window);
    docui::SetSystemInterface(&*systemInterface);
    docui::SetLookInterface(&look);
    docui::Initialise();

    auto config = std::make_shared<Configuration>(configPath);
    // Only a remembered configuration is replaced by the default. One given on the command line,
    // or a default that itself fails, goes on to the critical exit below.
    if (!config->loaded && !configGiven && configPath != kDefaultConfigPath) {
        spdlog::warn("The configuration used last time, '{}', does not load ({}); using the default '{}'",
                     configPath, config->error, kDefaultConfigPath);
        configPath = kDefaultConfigPath;
        config = std::make_shared<Configuration>(configPath);
    }
    globalConfig = config;
    if (!globalConfig->loaded) {
        spdlog::critical("Failed to load configuration from '{}'. Cannot continue.", configPath);
        fatalShutdown(window);
        return kExitFailure;
    }
    // A bug report's Replay line names this configuration, so the replay
    // seats the engines this session had.
    SessionRecorder::instance().setConfigurationPath(configPath);
    // A reference into the configuration object, which the local `config` keeps alive until
    // runKivra returns.
    const nlohmann::json& root = globalConfig->root;
    if (auto pose = configCameraPose(root)) settings.setConfigCamera(*pose);

    rmlContext = docui::CreateContext("main", {width, height});
    if (!rmlContext) {
        spdlog::critical("Failed to create RmlUi context");
        fatalShutdown(window);
        return kExitFailure;
    }
    // The values may still be framebuffer pixels from the fullscreen switch. They are read again
    // as window size and passed to the handler by hand, since GLFW calls it only when the size
    // changes.
    glfwGetWindowSize(window, &width, &height);
    onWindowSize(window, width, height);
    docui::Debugger::Initialise(rmlContext);

    // The presence test is needed because operator[] on a constant JSON object must not be given a
    // missing key. Fonts come before the documents that use them.
    loadGuiFonts(root.is_object() && root.contains("fonts") ? root["fonts"] : nlohmann::json());

    const std::string guiDir = guiDirectory(root);
    if (interface.registerInterface) interface.registerInterface(*rmlContext, guiDir);

    setScriptedRun(scripted);
    if (scripted) {
        // Only scripted runs set this switch from the options; in other runs the recorder keeps
        // the value it had.
        SessionRecorder::instance().enabled = options.record;
        if (!scenario.load) {
            spdlog::error("Cannot run the script '{}': this build has no scenario runner", options.script);
            fatalShutdown(window);
            return kExitScriptUnreadable;
        }
        // Loaded before the main document, so an unreadable script ends the run with code 2 before
        // the interface is built.
        if (!scenario.load(options.script)) {
            fatalShutdown(window);
            return kExitScriptUnreadable;
        }
    }

    if (!interface.loadMainDocument || !interface.loadMainDocument(*rmlContext, guiDir)) {
        // An empty answer means the folder exists and something else went wrong, so the general
        // message is used.
        if (const std::string problem = guiProblem(root, guiDir); !problem.empty())
            spdlog::critical("Cannot create window: the configuration '{}' has no usable \"gui\" folder ({})",
                             configPath, problem);
        else
            spdlog::critical("Cannot create window, exiting immediately");
        // The hooks run while the context and docui still exist; fatalShutdown takes both away.
        if (interface.unloadDialogs) interface.unloadDialogs(*rmlContext);
        if (interface.shutdownInterface) interface.shutdownInterface();
        fatalShutdown(window);
        return kExitNoMainDocument;
    }

    MainLoopOptions loop;
    loop.scripted = scripted;
    loop.vsyncWanted = !scripted;
    loop.scenarioTick = scenario.tick;
    // A close request or signal that arrived during start-up skips the loop, but still goes
    // through the full shutdown below.
    if (!glfwWindowShouldClose(window) && terminationSignal() == 0) runMainLoop(window, loop);
    if (const int signal = terminationSignal(); signal != 0) {
        spdlog::info("{} received: saving and quitting", strsignal(signal));
        // Must come before scenario.finish, so that the steps a signal cut off are not counted as
        // failures.
        if (scripted && scenario.stopped) scenario.stopped();
    }

    // Orderly shutdown: the game first, while the documents still exist.
    if (interface.unloadDialogs) interface.unloadDialogs(*rmlContext);
    spdlog::debug("Stopping game thread");
    flushLog();
    // The board element is looked up through rmlContext, so this has to happen before the pointer
    // is cleared below.
    if (MainLoopClient* board = findBoardElement(rmlContext)) {
        board->shutdownGame();
        spdlog::debug("Shutdown complete");
        flushLog();
    }
    spdlog::debug("EventManager::Shutdown");
    flushLog();
    if (interface.shutdownInterface) interface.shutdownInterface();
    clearHoverListenedDocuments();
    spdlog::debug("Before context destroy");
    flushLog();
    // Cleared before docui::Shutdown destroys the context, so that code running during the
    // teardown finds null and not a dangling pointer.
    rmlContext = nullptr;
    spdlog::debug("Before docui shutdown (engine destructors run here)");
    flushLog();
    // Textures are released while the window and its OpenGL context still exist.
    docui::ReleaseTextures();
    docui::Shutdown();
    systemInterface.reset();
    spdlog::debug("Before window close");
    glfwSetErrorCallback(nullptr);
    removeInputCallbacks(window);
    setCurrentWindow(nullptr);
    glfwDestroyWindow(window);
    removeTerminationHandlers();
    setWindowSystemRunning(false);
    glfwTerminate();

    // Does not return when the switch succeeds, so everything that must be saved or closed comes
    // before it. Without a requested restart, or when it fails, the exit code below is given.
    restartProcess(executablePath, restartConfigPath(), options, folder);

    int exitCode = 0;
    // A scripted run without a finish hook cannot vouch for its checks and counts as failed; an
    // ordinary run ends with 0.
    if (scripted) exitCode = scenario.finish ? scenario.finish(options.script) : 1;
    flushLog();
    return exitCode;
}

}  // namespace kivra
