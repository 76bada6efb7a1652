// Context: a set of documents sharing one drawing area, the focus, the hover
// state and the input calls. The host feeds it window input (in pixels of
// the drawing area) and calls Update and Render every frame.
#pragma once

#include "docui/ElementDocument.h"
#include "docui/Input.h"
#include "docui/Types.h"

#include <vector>

namespace docui {

class ElementFormControlSelect;

class Context {
public:
    Context(const String& name, Vector2i dimensions);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const String& GetName() const { return name_; }
    void SetDimensions(Vector2i dimensions);
    Vector2i GetDimensions() const { return dimensions_; }
    // Pixels per density-independent pixel (the dp unit of style sheets).
    void SetDensityIndependentPixelRatio(float ratio);
    float GetDensityIndependentPixelRatio() const { return density_ratio_; }

    // Releases unloaded documents, runs every element's OnUpdate, then lets
    // the look bring dirty documents up to date.
    bool Update();
    // Draws the visible documents, modal ones last, each in document order.
    bool Render();

    // Loads, builds and returns a hidden document, after sending it "load";
    // null (with a logged reason) when it cannot be read or parsed.
    ElementDocument* LoadDocument(const String& document_path);
    ElementDocument* LoadDocumentFromMemory(const String& rml, const String& source_url = "[from memory]");
    // An empty hidden document.
    ElementDocument* CreateDocument(const String& tag = "body");
    // Sends "unload" and takes the document out of the context at once; it is
    // destroyed at the next Update, so this is safe inside its own handlers.
    void UnloadDocument(ElementDocument* document);
    void UnloadAllDocuments();

    int GetNumDocuments() const { return static_cast<int>(documents_.size()); }
    // By the order of loading and PullToFront, 0 at the bottom (modal
    // documents and overlays are drawn above the others whatever their place).
    ElementDocument* GetDocument(int index) const;
    // By the document's id, else by its file name without folder and
    // extension.
    ElementDocument* GetDocument(const String& id) const;

    Element* GetFocusElement() const { return focus_; }
    Element* GetHoverElement() const { return hover_; }
    Element* GetActiveElement() const { return active_; }
    // The topmost element under `point`; inside the modal document only while
    // one has the focus.
    Element* GetElementAtPoint(Vector2f point) const;
    Vector2i GetMousePosition() const { return mouse_position_; }

    // Input. Each returns true when the input was not consumed: for keys and
    // text, no listener stopped the event; for the pointer, it is over no
    // element.
    bool ProcessKeyDown(Input::KeyIdentifier key_identifier, int key_modifier_state);
    bool ProcessKeyUp(Input::KeyIdentifier key_identifier, int key_modifier_state);
    bool ProcessTextInput(char32_t character);
    bool ProcessTextInput(const String& text);
    bool ProcessMouseMove(int x, int y, int key_modifier_state);
    bool ProcessMouseButtonDown(int button_index, int key_modifier_state);
    bool ProcessMouseButtonUp(int button_index, int key_modifier_state);
    bool ProcessMouseWheel(Vector2f wheel_delta, int key_modifier_state);
    bool ProcessMouseWheel(float wheel_delta, int key_modifier_state);
    // The pointer left the window.
    bool ProcessMouseLeave();

private:
    friend class Element;
    friend class ElementDocument;
    friend class ElementFormControlSelect;

    ElementDocument* InsertDocument(ElementPtr document);
    // The entry of `document`; end() when the context does not hold it.
    std::vector<ElementPtr>::iterator FindDocument(const ElementDocument* document);
    // Sends "keydown" or "keyup" to the focused element.
    bool ProcessKey(const char* type, Input::KeyIdentifier key_identifier, int key_modifier_state);
    bool OnFocusChange(Element* new_focus);
    void UnfocusDocument(ElementDocument* document);
    void OnElementDetach(Element* root);
    // Drops hover, active and open-list state inside `root`.
    void ForgetPointerState(Element* root);
    void PullToFront(ElementDocument* document, bool front);
    void ReleaseUnloadedDocuments();
    void UpdateHoverChain(int modifiers);
    // Finds the hovered element again when it was removed since the update.
    void FindLostHover();
    void SetChainPseudoClass(std::vector<Element*>& chain, Element* leaf, const char* pseudo_class);
    std::vector<ElementDocument*> StackingOrder() const;
    Dictionary MouseParameters(int modifiers) const;
    void SetOpenSelect(ElementFormControlSelect* select);
    void MarkAllDocumentsDirty();

    String name_;
    Vector2i dimensions_;
    float density_ratio_ = 1.0f;
    std::vector<ElementPtr> documents_;            // stacking order, bottom first
    std::vector<ElementPtr> unloaded_documents_;   // destroyed at the next update
    std::vector<ElementDocument*> focus_history_;  // most recent last
    Element* focus_ = nullptr;
    Element* hover_ = nullptr;
    Element* active_ = nullptr;
    std::vector<Element*> hover_chain_;
    std::vector<Element*> active_chain_;
    ElementFormControlSelect* open_select_ = nullptr;
    Vector2i mouse_position_;
    bool mouse_seen_ = false;
    bool hover_dirty_ = false;
    int last_modifiers_ = 0;
    Element* last_click_element_ = nullptr;
    double last_click_time_ = -1.0;
    String cursor_;
};

}  // namespace docui
