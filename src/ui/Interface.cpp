/*
 * Connects the interface to the toolkit. Registration hands over the element and event instancers,
 * sets the GUI folder and registers both handlers before the chooser loads its dialog. The main
 * document is loaded by a call of its own. At the end the dialog is unloaded while the chooser can
 * still be looked up by name, and only then are the handlers shut down.
 */
#include "ui/Interface.h"

#include "docui/Factory.h"
#include "ui/ElementGame.h"
#include "ui/EventHandlerFileChooser.h"
#include "ui/EventRouting.h"

namespace kivra {

namespace {

// Both live as long as the process: the toolkit keeps pointers to them.
docui::ElementInstancerGeneric<ElementGame>& gameInstancer() {
    static auto* instancer = new docui::ElementInstancerGeneric<ElementGame>;
    return *instancer;
}

EventInstancer& eventInstancer() {
    static auto* instancer = new EventInstancer;
    return *instancer;
}

}  // namespace

void registerInterface(docui::Context& context, const std::string& guiDir) {
    docui::Factory::RegisterElementInstancer("game", &gameInstancer());
    docui::Factory::RegisterEventListenerInstancer(&eventInstancer());
    EventManager::SetDirectory(guiDir);
    EventManager::RegisterEventHandler("kivra", new EventHandlerNewGame);
    auto* chooser = new EventHandlerFileChooser;
    EventManager::RegisterEventHandler("open", chooser);
    chooser->loadDialog(&context);
}

void unloadDialogs(docui::Context& context) {
    // A null pointer or a handler of another type fails the cast, and nothing is unloaded.
    if (auto* chooser = dynamic_cast<EventHandlerFileChooser*>(EventManager::GetEventHandler("open")))
        chooser->unloadDialog(&context);
}

bool loadMainDocument(docui::Context& context) {
    return EventManager::LoadWindow("kivra", &context);
}

void shutdownInterface() {
    EventManager::Shutdown();
}

}  // namespace kivra
