// Where the visual side of the toolkit (style sheets, layout, text, drawing)
// attaches to the element tree. The behaviour side (documents, events, focus,
// controls) works without it: elements then keep the boxes that code sets on
// them, and nothing is drawn except what custom elements draw in OnRender.
//
// How it fits together:
// - Each element carries an ElementBox (its laid-out border box in context
//   pixels, whether it is displayed, its client and scrollable sizes). Hover,
//   clicks, wheel scrolling and the scroll limits read it; layout writes it.
// - Each element may own one ElementLook (SetLook/GetLook): the look's own
//   per-element state (computed style, geometry, text layout).
// - Changes mark elements dirty (Element::DirtyFlags): classes, attributes and
//   pseudo-classes set kDirtyStyle; children, inner RML and text set
//   kDirtyLayout; scrolling sets kDirtyScroll. Marking also flags every
//   ancestor's subtree as dirty, so an update can skip clean branches.
// - Context::Update calls UpdateDocument only for documents whose subtree is
//   dirty (SetDimensions marks every document); when it returns, the toolkit
//   clears the flags of that document's dirty branches. An unchanged document
//   costs nothing.
// - Context::Render walks the visible documents (modal ones last, overlays
//   above them) and hands each to RenderDocument. The default walks the
//   document in document order and, per displayed element, calls
//   RenderElement, then the element's OnRender, then BeginChildren / the
//   children / EndChildren. A look that orders drawing by its own stacking
//   rules overrides RenderDocument and runs each element's OnRender through
//   RenderCustom at the element's place in that order.
// - Hit testing goes through GetElementAtPoint, so the pointer finds what is
//   drawn on top.
#pragma once

#include "docui/Types.h"

namespace docui {

// A laid-out box in context pixels.
struct ElementBox {
    Vector2f position;           // border box, top left, absolute
    Vector2f size;               // border box size
    Vector2f client_size;        // the padding box: what a scrolling element shows
    Vector2f scroll_size;        // everything inside the padding box, at least client_size
    bool displayed = true;       // false for display: none (and for closed select lists)
    bool clip_children = false;  // overflow other than visible: children outside are not hit
    bool pointer_events = true;  // pointer-events: none makes it transparent to the pointer
    bool focusable = true;       // focus: none
};

// The look's own state attached to one element; owned by the element.
class ElementLook {
public:
    virtual ~ElementLook();
};

class LookInterface {
public:
    virtual ~LookInterface();

    // A document was built (its style sheet sources are known); before its
    // "load" event.
    virtual void OnDocumentLoad(ElementDocument& document);
    // A document was unloaded; it is destroyed at the context's next update.
    virtual void OnDocumentUnload(ElementDocument& document);
    // Brings styles and layout of a dirty document up to date.
    virtual void UpdateDocument(ElementDocument& document);
    // Draws the element's own box and text; then the element's OnRender runs.
    virtual void RenderElement(Element& element);
    // Around the children of an element (clipping, scrolling offsets).
    virtual void BeginChildren(Element& element);
    virtual void EndChildren(Element& element);
    // Draws one visible document; the default is the document-order walk
    // above.
    virtual void RenderDocument(ElementDocument& document);
    // The topmost element of the document under `point` that takes the
    // pointer, or null. The default walks the boxes, later siblings first.
    virtual Element* GetElementAtPoint(ElementDocument& document, Vector2f point);
    // Pointer input the look handles itself (a scroll bar being dragged).
    // A press it takes (returns true) is not sent to the elements; `hover`
    // is the element under the pointer.
    virtual bool ProcessMouseButtonDown(Element& hover, Vector2f point, int button);
    virtual void ProcessMouseMove(Vector2f point);
    virtual void ProcessMouseButtonUp(int button);
    // "property: value" lines of the element's computed style, for the
    // debugger; empty when the look keeps none.
    virtual void GetStyleDescription(Element& element, StringList& lines);
    // The pointer shape over the element (its cursor property), handed to
    // the system interface when the hover element changes.
    virtual String GetCursor(Element& element);
    // Fonts for the text of documents; `weight` 0 takes it from the font.
    virtual bool LoadFontFace(const String& file_path, bool fallback_face, int weight, int face_index);
    // Gives every texture back to the render interface.
    virtual void ReleaseTextures();
    // The toolkit shuts down: release everything held.
    virtual void Shutdown();

    // The box walk of the default GetElementAtPoint.
    static Element* DefaultElementAtPoint(ElementDocument& document, Vector2f point);

protected:
    // Runs the element's OnRender.
    static void RenderCustom(Element& element);
};

}  // namespace docui
