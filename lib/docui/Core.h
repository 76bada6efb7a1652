// docui: Kivra's own small retained-mode document toolkit.
//
// Documents are XML files with HTML-like tags (".rml"): a <head> that names
// style sheets and a title, and a <body> whose elements form the tree. The
// toolkit parses them, keeps the element tree, routes input to the elements
// (capture, target and bubble phases), tracks focus, hover and modality,
// runs the form controls, and draws through the host's render interface. It
// reaches the platform only through the system, render and file interfaces.
//
// Life cycle: SetSystemInterface / SetRenderInterface (and optionally
// SetFileInterface) before Initialise; CreateContext; load documents; every
// frame Context::Update and Context::Render; Shutdown destroys every context,
// document and element (custom element destructors run inside it).
#pragma once

#include "docui/Context.h"
#include "docui/Types.h"

namespace docui {

class SystemInterface;
class RenderInterface;
class FileInterface;
class LookInterface;

// Not owned; they must outlive the toolkit. Without a system or file
// interface the built-in defaults are used.
void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();
void SetRenderInterface(RenderInterface* render_interface);
RenderInterface* GetRenderInterface();
void SetFileInterface(FileInterface* file_interface);
FileInterface* GetFileInterface();
// The visual side (styles, layout, text, drawing); null without one.
void SetLookInterface(LookInterface* look_interface);
LookInterface* GetLookInterface();

bool Initialise();
bool IsInitialised();
void Shutdown();

// Null when not initialised or when the name is taken.
Context* CreateContext(const String& name, Vector2i dimensions);
bool RemoveContext(const String& name);
Context* GetContext(const String& name);
Context* GetContext(int index);
int GetNumContexts();

// A font for the documents' text; `weight` 0 takes it from the font. Faces
// loaded as fallback supply glyphs that the other faces lack.
bool LoadFontFace(const String& file_path, bool fallback_face = false, int weight = 0, int face_index = 0);
// Gives every texture back to the render interface.
void ReleaseTextures();

}  // namespace docui
