// The toolkit's look: style sheets, layout, text with FreeType fonts,
// scrolling and drawing through the host's render interface.
//
// The host makes one and installs it before Initialise, then loads fonts:
//
//     static docui::Look look;
//     docui::SetLookInterface(&look);
//     docui::Initialise();
//     docui::LoadFontFace("config/fonts/DejaVuSans.ttf");
//     docui::LoadFontFace("some/cjk-font.otf", true);  // fallback face
//
// Without a look the toolkit still works (tests of behaviour place boxes by
// hand) but draws only what custom elements draw.
//
// Per frame, Context::Update restyles and lays out only what changed, and
// Context::Render draws each element's geometry, built once per change and
// compiled through RenderInterface::CompileGeometry, with a translation.
// Style and font faults reach the log (warnings name the file and line).
#pragma once

#include "docui/LookInterface.h"

#include <memory>

namespace docui {

namespace font {
class FontEngine;
}

class Look : public LookInterface {
public:
    Look();
    ~Look() override;
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;

    void OnDocumentLoad(ElementDocument& document) override;
    void OnDocumentUnload(ElementDocument& document) override;
    void UpdateDocument(ElementDocument& document) override;
    void RenderDocument(ElementDocument& document) override;
    Element* GetElementAtPoint(ElementDocument& document, Vector2f point) override;
    bool ProcessMouseButtonDown(Element& hover, Vector2f point, int button) override;
    void ProcessMouseMove(Vector2f point) override;
    void ProcessMouseButtonUp(int button) override;
    void GetStyleDescription(Element& element, StringList& lines) override;
    String GetCursor(Element& element) override;
    bool LoadFontFace(const String& file_path, bool fallback_face, int weight, int face_index) override;
    void ReleaseTextures() override;
    void Shutdown() override;

    // The fonts of documents (for measuring text outside documents).
    font::FontEngine& GetFontEngine();

    // Work done so far, for tests and benchmarks.
    struct Statistics {
        int document_layouts = 0;   // updates that laid out some part of a document
        int boxes_laid_out = 0;     // boxes whose layout ran (the others kept theirs)
        int geometry_compiled = 0;  // CompileGeometry calls
    };
    Statistics GetStatistics() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace docui
