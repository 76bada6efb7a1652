// ElementDocument: the root element of one loaded document (the <body> of an
// .rml file). Documents load hidden; Show makes them visible, optionally
// modal (pointer input and focus then stay inside the document).
#pragma once

#include "docui/Element.h"

namespace docui {

enum class ModalFlag { None, Modal, Keep };
enum class FocusFlag { None, Document, Keep, Auto };
enum class ScrollFlag { None, Auto };

// A style sheet the document names in its head: a linked file (path already
// resolved against the document) or the text of a <style> block.
struct StyleSheetSource {
    String path;   // the linked file; empty for an inline block
    String text;   // the inline block's text
    int line = 0;  // line of the link or of the block's first character
};

class ElementDocument : public Element {
public:
    explicit ElementDocument(const String& tag = "body");
    ~ElementDocument() override;

    const String& GetTitle() const { return title_; }
    void SetTitle(const String& title);
    const String& GetSourceURL() const { return source_url_; }

    // Auto focus takes the first element with the attribute "autofocus",
    // else the element focused last in this document, else the document.
    void Show(ModalFlag modal_flag = ModalFlag::None, FocusFlag focus_flag = FocusFlag::Auto,
              ScrollFlag scroll_flag = ScrollFlag::Auto);
    // Hides the document; focus goes back to the document focused before.
    void Hide();
    // Unloads the document from its context.
    void Close();
    void PullToFront();
    void PushToBack();
    bool IsModal() const { return modal_ && visible_; }
    bool IsVisible() const override { return visible_; }
    // An overlay (the debugger's inspector) is drawn above every other
    // document, modal ones included, and never takes the pointer.
    void SetOverlay(bool overlay) { overlay_ = overlay; }
    bool IsOverlay() const { return overlay_; }

    ElementPtr CreateElement(const String& name);
    ElementPtr CreateTextNode(const String& text);

    const std::vector<StyleSheetSource>& GetStyleSheetSources() const { return style_sheets_; }
    // The element that receives keys while this document has the focus.
    Element* GetFocusLeafNode();

private:
    friend class Context;
    friend class Element;
    friend class RmlBuilder;

    Context* context_ = nullptr;
    String title_;
    String source_url_;
    std::vector<StyleSheetSource> style_sheets_;
    bool visible_ = false;
    bool modal_ = false;
    bool overlay_ = false;
    bool being_built_ = false;
};

}  // namespace docui
