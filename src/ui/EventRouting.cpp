/*
 * Turns the event values written in the documents into calls on handlers and on the game control.
 * An event goes first to the handler chosen by the document it came from, with its value whole;
 * failing that, the value is split into commands, of which load, close and exit run here and the
 * rest go to the handler of the window loaded last. That handler, the table of handlers and the
 * two directories live in one process-wide registry, so handlers have to be registered before the
 * window of their name is loaded. The game window's handler compares a chosen setting with the
 * game's own value before it asks for a change, and puts the select back when the change is
 * refused. Changing the language ends in a request to restart with another configuration file.
 */
#include "ui/EventRouting.h"

#include "config/Configuration.h"
#include "docui/ElementDocument.h"
#include "docui/ElementFormControl.h"
#include "docui/StringUtilities.h"
#include "engine/GameController.h"
#include "game/KivraModel.h"
#include "ui/ElementGame.h"
#include "ui/TextHelpers.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kivra {

namespace {

// The map owns the handlers. `current` is a second pointer to one of them, or null, so whatever
// deletes a handler has to correct `current` as well.
struct Registry {
    std::map<std::string, EventHandler*> handlers;
    std::string directory = "./config/gui";
    std::string configDirectory = "./config";
    EventHandler* current = nullptr;
};

// Handlers are deleted by Shutdown or a new registration only: the process's
// static destruction must not run handler code after the toolkit is gone.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

// A whole-number event parameter; `fallback` when absent and 0 when it is not
// a number.
int intParameter(const docui::Event& event, const char* name, const char* fallback) {
    // The fallback is text and is parsed like a real value: a missing "value" with fallback "19"
    // gives 19, while the value "abc" gives 0. Callers have to treat 0 as possible input; the
    // board size branch, for one, turns it down as outside 2..19.
    int value = 0;
    if (!parseIntExact(event.GetParameter<std::string>(name, fallback), value)) return 0;
    return value;
}

// After a change that was not made (the game in progress kept, a size the
// board cannot hold, a new game that could not start) the select shows the
// game's own value again, whatever it showed before the choice.
void showGameValue(docui::Context* context, const char* id, const std::string& value) {
    // Looked up afresh on each call, because a change may be refused after the window has gone;
    // then there is nothing to set and the call does nothing.
    ElementGame* game = findElementGame(context);
    docui::ElementDocument* document = context ? context->GetDocument("game_window") : nullptr;
    if (game && document) game->selectOptionByValue(document, id, value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Event and EventInstancer
// ---------------------------------------------------------------------------

docui::EventListener* EventInstancer::InstanceEventListener(const std::string& value, docui::Element*) {
    return new Event(value);
}

// The document is that of the target, the element the event happened on. "open_dialog" maps to the
// handler "open" and other ids to "kivra". A handler found this way gets the value unsplit, so a
// value with semicolons is cut into commands only on the two fallback paths through the event
// manager.
void Event::ProcessEvent(docui::Event& event) {
    spdlog::debug("Event::ProcessEvent called with value: '{}' type: '{}'", value, event.GetType());
    docui::Element* target = event.GetTargetElement();
    docui::ElementDocument* document = target ? target->GetOwnerDocument() : nullptr;
    if (!document) {
        spdlog::debug("Event has no owner document, falling back to EventManager");
        EventManager::ProcessEvent(event, value);
        return;
    }
    spdlog::debug("Event from document: '{}' value: '{}'", document->GetId(), value);
    const char* name = document->GetId() == "open_dialog" ? "open" : "kivra";
    if (EventHandler* handler = EventManager::GetEventHandler(name)) {
        spdlog::debug("Routing event to specific handler for document '{}'", document->GetId());
        // The handler may close the document and with it this listener:
        // nothing of `this` is used afterwards.
        handler->ProcessEvent(event, value);
        return;
    }
    spdlog::debug("No specific handler found, using EventManager fallback");
    EventManager::ProcessEvent(event, value);
}

// ---------------------------------------------------------------------------
// EventManager
// ---------------------------------------------------------------------------

void EventManager::SetDirectory(const std::string& directory) {
    registry().directory = directory;
}
const std::string& EventManager::GetDirectory() {
    return registry().directory;
}
void EventManager::SetConfigDirectory(const std::string& directory) {
    registry().configDirectory = directory;
}
const std::string& EventManager::GetConfigDirectory() {
    return registry().configDirectory;
}

// Takes ownership of the handler. A name already in use has its old handler deleted, so pointers
// obtained earlier from GetEventHandler for that name are dead afterwards, and the handler passed
// in must be a different object from the registered one.
void EventManager::RegisterEventHandler(const std::string& name, EventHandler* handler) {
    Registry& r = registry();
    auto found = r.handlers.find(name);
    if (found != r.handlers.end()) {
        // Compared before the delete, while the old pointer is still valid; otherwise `current`
        // would go on pointing at the deleted handler.
        if (r.current == found->second) r.current = handler;
        delete found->second;
        found->second = handler;
        return;
    }
    r.handlers[name] = handler;
}

// Null for an unknown name. The registry keeps ownership, so callers must not delete the result or
// hold it across a new registration or Shutdown.
EventHandler* EventManager::GetEventHandler(const std::string& name) {
    const Registry& r = registry();
    auto found = r.handlers.find(name);
    return found == r.handlers.end() ? nullptr : found->second;
}

// With the directory "./config/gui" the name "kivra" loads "./config/gui/kivra.rml". The same name
// picks the handler; a window without one still loads, but leaves `current` null, and commands
// passed on to it are then dropped.
bool EventManager::LoadWindow(const std::string& name, docui::Context* context) {
    Registry& r = registry();
    // The new handler is made current before the load, so that a command falling through to it
    // while the document loads reaches the right one. A failed load puts the previous handler
    // back, since the previous window is still the one in use.
    EventHandler* previous = r.current;
    r.current = GetEventHandler(name);
    docui::ElementDocument* document =
        context ? context->LoadDocument(r.directory + "/" + name + ".rml") : nullptr;
    if (!document) {
        r.current = previous;
        return false;
    }
    if (docui::Element* title = document->GetElementById("title")) document->SetTitle(title->GetInnerRML());
    document->Show();
    if (docui::Element* game = document->GetElementById("game")) game->Focus();
    return true;
}

// Commands are separated by ';' and their words by spaces: "load kivra;close open_dialog" loads
// one window, then closes another document. A command without words ends the whole run, including
// the commands after it. A "load" without a window name matches no case here and goes to the
// current handler.
void EventManager::ProcessEvent(docui::Event& event, const std::string& value) {
    spdlog::debug("EventManager::ProcessEvent called with value: '{}'", value);
    spdlog::debug("Event type: {}", event.GetType());
    docui::StringList commands;
    docui::StringUtilities::ExpandString(commands, value, ';');
    spdlog::debug("Found {} commands", commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        spdlog::debug("Processing command {}: '{}'", i, commands[i]);
        docui::StringList words;
        docui::StringUtilities::ExpandString(words, commands[i], ' ');
        if (words.empty()) {
            spdlog::debug("Command is empty, returning");
            return;
        }
        spdlog::debug("Command has {} values, first value: '{}'", words.size(), words[0]);
        docui::Element* current = event.GetCurrentElement();
        docui::Context* context = current ? current->GetContext() : nullptr;
        if (words[0] == "load" && words.size() >= 2) {
            spdlog::debug("Executing load command with window: '{}'", words[1]);
            LoadWindow(words[1], context);
        } else if (words[0] == "close") {
            spdlog::debug("Executing close command");
            // With a second word the document is found by its id in the context; without one it is
            // the document the event came from.
            docui::ElementDocument* document = nullptr;
            if (words.size() >= 2) {
                spdlog::debug("Closing document by name: '{}'", words[1]);
                document = context ? context->GetDocument(words[1]) : nullptr;
            } else {
                spdlog::debug("Closing current document");
                docui::Element* target = event.GetTargetElement();
                document = target ? target->GetOwnerDocument() : nullptr;
            }
            if (document) {
                spdlog::debug("Document found, closing");
                document->Close();
            } else {
                spdlog::debug("No document found to close");
            }
        } else if (words[0] == "exit") {
            spdlog::debug("Executing exit command");
            ElementGame* game = findElementGame(context);
            if (game && game->control.hooks.requestQuit) game->control.hooks.requestQuit();
        } else {
            spdlog::debug("Passing command to event handler");
            // Only this one command is passed on, not the whole value.
            if (EventHandler* handler = registry().current) {
                spdlog::debug("Event handler {} exists, forwarding command", static_cast<void*>(handler));
                handler->ProcessEvent(event, commands[i]);
            } else {
                spdlog::debug("No event handler available");
            }
        }
    }
    spdlog::debug("EventManager::ProcessEvent completed");
}

// Clearing the map and `current` makes later lookups return null instead of deleted handlers. The
// directories keep their values.
void EventManager::Shutdown() {
    Registry& r = registry();
    for (auto& [name, handler] : r.handlers) delete handler;
    r.handlers.clear();
    r.current = nullptr;
}

// ---------------------------------------------------------------------------
// Language files and the board element
// ---------------------------------------------------------------------------

std::vector<LanguageFile> findLanguageFiles(const std::string& configDirectory) {
    namespace fs = std::filesystem;
    // The result follows the order of the directory iterator, which is unspecified, so a caller
    // that needs a sorted list has to sort it.
    std::vector<LanguageFile> found;
    std::error_code error;
    // The error_code forms of the constructor and of increment report failure without throwing. An
    // error in mid-scan ends the loop and stays in `error` for the warning below it; the files
    // found until then are still returned.
    fs::directory_iterator it(fs::u8path(configDirectory), error);
    if (error) {
        spdlog::warn("Failed to scan config directory: {}", error.message());
        return found;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::path& path = it->path();
        if (path.extension() != ".json") continue;
        std::ifstream in(path);
        if (!in) continue;
        try {
            // The flags are: no callback, exceptions on, comments not accepted. Malformed JSON
            // throws here and a "language_name" that is not a string throws at get; both land in
            // the catch, which costs that one file and not the scan.
            nlohmann::json root = nlohmann::json::parse(in, nullptr, true, false);
            if (!root.is_object() || !root.contains("language_name")) continue;
            LanguageFile file;
            file.name = root["language_name"].get<std::string>();
            // The code is the file name without its extension: "fr.json" gives "fr". language()
            // builds the path back from it.
            file.code = path.stem().string();
            found.push_back(std::move(file));
        } catch (const std::exception& e) {
            spdlog::warn("Failed to parse {}: {}", path.string(), e.what());
        }
    }
    if (error) spdlog::warn("Failed to scan config directory: {}", error.message());
    return found;
}

// The cast also gives null when the element "game" is missing or is of another type, so callers
// have one null check for every case.
ElementGame* findElementGame(docui::Context* context) {
    if (!context) return nullptr;
    docui::ElementDocument* document = context->GetDocument("game_window");
    if (!document) return nullptr;
    return dynamic_cast<ElementGame*>(document->GetElementById("game"));
}

// ---------------------------------------------------------------------------
// EventHandlerNewGame
// ---------------------------------------------------------------------------

void EventHandlerNewGame::ProcessEvent(docui::Event& event, const std::string& value) {
    spdlog::debug("EventHandlerNewGame recieved event");
    docui::Element* current = event.GetCurrentElement();
    docui::Context* context = current ? current->GetContext() : nullptr;
    ElementGame* game = findElementGame(context);
    if (!game) return;
    KivraControl& control = game->control;
    // Taken once for this event. The branches for board size, handicap, engine and komi make no
    // change while it is false; mouse, shader and command line values are passed on without it.
    const bool ready = control.acceptsUiEvents();

    // Handled before propagation is stopped, because language() decides that itself and lets the
    // event go on when the language is already active.
    if (value == "language") {
        language(event, *game, event.GetParameter<std::string>("value", "en"));
        return;
    }
    event.StopPropagation();

    if (value == "boardsize") {
        const int size = intParameter(event, "value", "19");
        // Comparing with the game's size first means that a change event carrying the value
        // already in force starts nothing, as could come from setting the select back.
        if (ready && size != game->model.boardSize()) {
            // Captures the context and not the element, and finds the element again when called,
            // so a completion that arrives after the window has closed touches no dead element.
            // The context itself must still exist then.
            const auto showGameSize = [context] {
                if (ElementGame* shown = findElementGame(context))
                    showGameValue(context, "selBoard", std::to_string(shown->model.boardSize()));
            };
            // The board holds 2..19 lines; the lower layers would refuse
            // anything else without a word.
            if (size < 2 || size > 19) {
                spdlog::warn("board_size: {} is not a valid board size (2..19)", size);
                showGameSize();
                return;
            }
            control.setBoardSize(size, [showGameSize](bool done) {
                if (!done) showGameSize();
            });
        }
    } else if (value == "mdown" || value == "mup") {
        docui::Element* target = event.GetTargetElement();
        // Only an event on the board element itself counts; one that bubbled up from another
        // element is dropped.
        if (!target || target->GetId() != "game") return;
        control.mouseEvent(intParameter(event, "button", "-1"), value == "mdown",
                           intParameter(event, "mouse_x", "-1"), intParameter(event, "mouse_y", "-1"));
    } else if (value == "handicap") {
        const int stones = intParameter(event, "value", "0");
        if (ready && stones != game->model.snapshot()->handicap) {
            control.setHandicap(stones, [context](bool done) {
                if (done) return;
                if (ElementGame* shown = findElementGame(context))
                    showGameValue(context, "selectHandicap",
                                  std::to_string(shown->model.snapshot()->handicap));
            });
        }
    } else if (value == "engine") {
        if (!ready) return;
        const int index = intParameter(event, "value", "0");
        const std::string& id = current->GetId();
        // The id of the select carrying the listener tells the seat: "selectBlack" is 0,
        // "selectWhite" is 1, and another id gives -1 and is ignored. Negative indexes have to go
        // too, since the cast to size_t would turn -1 into a huge index.
        const int seat = id == "selectBlack" ? 0 : id == "selectWhite" ? 1 : -1;
        if (seat < 0 || index < 0) return;
        if (game->controller.activePlayerIndex(seat) != static_cast<std::size_t>(index))
            control.switchPlayer(seat, static_cast<std::size_t>(index));
    } else if (value == "shader") {
        const int index = intParameter(event, "value", "0");
        spdlog::info("switching shader to #{}", index);
        control.selectShader(index);
    } else if (value == "komi") {
        float komi = 0.0f;
        // Two defaults apply: a missing parameter reads as 0.5, while text that is not a number
        // gives 0. The reset does not rely on what a failed parse leaves in `komi`.
        if (!parseFloatExact(event.GetParameter<std::string>("value", "0.5"), komi)) komi = 0.0f;
        // The snapshot: the engine-loading task may be writing the model's state.
        const float shown = game->model.snapshot()->komi;
        // Written so that a NaN on either side counts as a change. A refusal
        // is on the message line; the select goes back to the game's komi.
        if (ready && !(komi == shown) && !control.setKomi(komi)) game->selectKomiOption(shown);
    } else {
        // Other values are taken as a command line and passed on whole.
        control.executeCommandLine(value);
    }
}

void EventHandlerNewGame::language(docui::Event& event, ElementGame& game, const std::string& code) {
    // Stays empty when the configuration has no text entry "gui". No code matches that, so the
    // switch goes ahead.
    std::string gui;
    if (globalConfig && globalConfig->root.is_object()) {
        auto found = globalConfig->root.find("gui");
        if (found != globalConfig->root.end() && found->is_string()) gui = found->get<std::string>();
    }
    // The active language is recognised by its gui folder: "./config/gui/en" means that "en" is in
    // use, and choosing it again causes no restart.
    if (gui == "./config/gui/" + code) {
        spdlog::debug("Language {} already active, skipping restart", code);
        return;
    }
    event.StopPropagation();
    // The code comes from the document: only a language file that exists may
    // become the configuration the program restarts with.
    const auto files = findLanguageFiles(EventManager::GetConfigDirectory());
    const bool known =
        std::any_of(files.begin(), files.end(), [&](const LanguageFile& file) { return file.code == code; });
    if (!known) {
        spdlog::warn("language: '{}' is not a language of this installation", code);
        return;
    }
    const std::string path = EventManager::GetConfigDirectory() + "/" + code + ".json";
    spdlog::info("Switching to language: {} (config: {})", code, path);
    // The session is saved before the restart is requested, so that its state is already stored
    // when the program goes down.
    game.control.saveSessionState();
    if (game.control.hooks.requestRestart) game.control.hooks.requestRestart(path);
}

}  // namespace kivra
