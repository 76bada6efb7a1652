#include "docui/LookInterface.h"

#include "docui/Log.h"

namespace docui {

ElementLook::~ElementLook() = default;
LookInterface::~LookInterface() = default;

void LookInterface::OnDocumentLoad(ElementDocument&) {}
void LookInterface::OnDocumentUnload(ElementDocument&) {}
void LookInterface::UpdateDocument(ElementDocument&) {}
void LookInterface::RenderElement(Element&) {}
void LookInterface::BeginChildren(Element&) {}
void LookInterface::EndChildren(Element&) {}
String LookInterface::GetCursor(Element&) {
    return String();
}
bool LookInterface::LoadFontFace(const String& file_path, bool, int, int) {
    Log::Message(Log::LT_ERROR, "Cannot load font face %s: no text support installed", file_path.c_str());
    return false;
}
void LookInterface::ReleaseTextures() {}
void LookInterface::Shutdown() {}

}  // namespace docui
