// Event routing: how the event attributes of the documents (onclick="pass",
// onchange="boardsize", ...) become actions.
//
//   EventInstancer       makes one Event listener per event attribute
//   Event                picks the handler by the document the event comes from:
//                        "open" for the file dialog ("open_dialog"), else "kivra"
//   EventManager         the handlers by name, the GUI folder, document loading,
//                        and the fallback reading of values as window commands
//   EventHandlerNewGame  the main document's handler ("kivra"): the board's
//                        mouse buttons and the game-settings selects; every
//                        other value is a command line for KivraControl
//
// Main thread only, inside the toolkit's event dispatch.
#pragma once

#include "docui/Context.h"
#include "docui/Event.h"
#include "docui/EventListener.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivra {

class ElementGame;

// The listener of one event attribute; the toolkit's detaching ends its life.
class Event : public docui::EventListener {
public:
    explicit Event(std::string value) : value(std::move(value)) {}
    void ProcessEvent(docui::Event& event) override;
    void OnAttach(docui::Element*) override {}
    void OnDetach(docui::Element*) override { delete this; }

    std::string value;  // the attribute text, whole
};

class EventInstancer : public docui::EventListenerInstancer {
public:
    docui::EventListener* InstanceEventListener(const std::string& value, docui::Element* element) override;
};

// A document's handler of event values.
class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual void ProcessEvent(docui::Event& event, const std::string& value) = 0;
};

class EventManager {
public:
    static void SetDirectory(const std::string& directory);
    static const std::string& GetDirectory();
    // The folder of the language configuration files ("./config").
    static void SetConfigDirectory(const std::string& directory);
    static const std::string& GetConfigDirectory();
    // Owns `handler` from now on; a handler already under the name is deleted.
    static void RegisterEventHandler(const std::string& name, EventHandler* handler);
    static EventHandler* GetEventHandler(const std::string& name);
    // Loads "<directory>/<name>.rml" into `context` and shows it; the handler
    // of that name becomes current. False (the previous handler current
    // again) when the document cannot be loaded.
    static bool LoadWindow(const std::string& name, docui::Context* context);
    // The fallback: the value as ';'-separated window commands ("load <doc>",
    // "close [id]", "exit"); anything else goes to the current handler.
    static void ProcessEvent(docui::Event& event, const std::string& value);
    // Deletes every handler.
    static void Shutdown();
};

// One language configuration file: "<config folder>/<code>.json" holding
// "language_name".
struct LanguageFile {
    std::string code;  // the file's name without ".json"
    std::string name;  // its "language_name"
};
// The language files of `configDirectory`, in listing order. Unreadable or
// malformed files are logged at warn and skipped.
std::vector<LanguageFile> findLanguageFiles(const std::string& configDirectory);

// The board element of `context` (the element "game" of the document
// "game_window"), or null.
ElementGame* findElementGame(docui::Context* context);

class EventHandlerNewGame : public EventHandler {
public:
    void ProcessEvent(docui::Event& event, const std::string& value) override;

private:
    void language(docui::Event& event, ElementGame& game, const std::string& code);
};

}  // namespace kivra
