// The interface's part of start-up and shutdown, for the shell to call:
// register the board element and the event routing with the toolkit, load
// the main document, and release the handlers at the end.
#pragma once

#include "docui/Context.h"

#include <string>

namespace kivra {

// The "game" element, the event-attribute instancer, the GUI folder, the
// main document's handler "kivra" and the file chooser "open" with its
// dialog loaded hidden. Once per process run of the toolkit.
void registerInterface(docui::Context& context, const std::string& guiDir);
// Loads and shows "<gui>/kivra.rml"; false when it cannot be loaded.
bool loadMainDocument(docui::Context& context);
// Unloads the file chooser's dialog (at shutdown, before the handlers go).
void unloadDialogs(docui::Context& context);
// Deletes the event handlers (after the game is shut down, before the toolkit).
void shutdownInterface();

}  // namespace kivra
