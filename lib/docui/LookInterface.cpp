/*
 * Gives the look default behaviour, so the element tree works without any visual side: most hooks
 * do nothing, and a document renders itself. The part with real logic is the hit test, a recursive
 * walk over the element boxes that finds the element under the pointer.
 */
#include "docui/LookInterface.h"

#include "docui/Context.h"
#include "docui/ElementDocument.h"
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
void LookInterface::RenderDocument(ElementDocument& document) {
    document.Render();
}

namespace {

// The topmost displayed element of `element`'s subtree under `point`.
Element* HitTest(Element* element, Vector2f point, Vector2i context_size) {
    const ElementBox& box = element->GetBox();
    // Hides the whole subtree, even children whose own boxes are marked displayed.
    if (!box.displayed) return nullptr;
    bool inside = element->IsPointWithinElement(point);
    if (!inside && element->GetOwnerDocument() == element && box.size == Vector2f()) {
        // A document nothing has laid out covers the whole context.
        inside = Rectanglef::FromPositionSize(
                     {}, {static_cast<float>(context_size.x), static_cast<float>(context_size.y)})
                     .Contains(point);
    }
    // Without clipping a child may stick out of its parent, so children are tried even when the
    // point misses this box.
    if (!box.clip_children || inside) {
        // Later siblings lie on top, so the walk runs backwards and the first hit wins.
        for (int i = element->GetNumChildren() - 1; i >= 0; --i) {
            Element* child = element->GetChild(i);
            // Text is never the target; a point over it can hit the element around it.
            if (dynamic_cast<ElementText*>(child)) continue;
            if (Element* hit = HitTest(child, point, context_size)) return hit;
        }
    }
    // With pointer_events off the element itself is passed over, but its children have already had
    // their chance.
    if (inside && box.pointer_events) return element;
    return nullptr;
}

}  // namespace

Element* LookInterface::DefaultElementAtPoint(ElementDocument& document, Vector2f point) {
    Context* context = document.GetContext();
    // Without a context the size is 0 by 0, so a document with no layout gets no area from it.
    return HitTest(&document, point, context ? context->GetDimensions() : Vector2i());
}

Element* LookInterface::GetElementAtPoint(ElementDocument& document, Vector2f point) {
    return DefaultElementAtPoint(document, point);
}

bool LookInterface::ProcessMouseButtonDown(Element&, Vector2f, int) {
    return false;
}
void LookInterface::ProcessMouseMove(Vector2f) {}
void LookInterface::ProcessMouseButtonUp(int) {}
void LookInterface::GetStyleDescription(Element&, StringList& lines) {
    lines.clear();
}

void LookInterface::RenderCustom(Element& element) {
    element.OnRender();
}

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
