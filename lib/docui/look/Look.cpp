/*
 * Connects documents to styling, layout and painting, and turns mouse input on scroll bars into
 * scroll offsets. An update refreshes the styles first, lays out only if they ask for it, then
 * places the boxes and rebuilds the paint list that both rendering and hit testing read.
 * Per-document data hangs off the root element's state and is created on first use. Fonts,
 * textures and counters sit in the services shared by all documents of one Look, where a font
 * generation number tells each document that its measurements are stale. A scroll bar drag lives
 * partly in a global pointer, so it can end when the dragged element goes away.
 */
#include "docui/look/Look.h"

#include "docui/Context.h"
#include "docui/Core.h"
#include "docui/FileInterface.h"
#include "docui/Log.h"
#include "docui/look/Layout.h"
#include "docui/look/Painter.h"
#include "docui/look/StyleDescription.h"
#include "docui/look/Styler.h"
#include "docui/style/Diagnostics.h"

namespace docui {

using look::DocumentState;
using look::ElementState;
using look::State;
using look::StateOf;

namespace look {
// The element whose scroll bar is being dragged; its state clears this when
// it is destroyed.
ElementState* g_dragged_state = nullptr;
}  // namespace look

// The painter is built with a reference to the services, so services must stay declared before it:
// members are constructed in this order and destroyed in reverse.
struct Look::Impl {
    look::Services services;
    look::Painter painter{services};
    style::DiagnosticHandler previous_handler;
    int layouts = 0;

    // Raw pointer, set together with g_dragged_state and meaningful only while that is non-null.
    Element* drag_element = nullptr;
    bool drag_vertical = true;
    float drag_grab = 0.0f;  // pointer offset into the thumb

    // Returns the document's data, creating whatever is missing. The three checks are separate
    // because the root may already have an ElementState without a DocumentState, or a
    // DocumentState whose sheet is not prepared yet. Once all exist, a call costs only the checks.
    DocumentState& Document(ElementDocument& document) {
        ElementState* state = StateOf(&document);
        if (!state) {
            auto owned = std::make_unique<ElementState>();
            state = owned.get();
            // Ownership passes to the document here; the raw pointer taken above remains usable
            // because moving a unique_ptr does not move its object.
            document.SetLook(std::move(owned));
        }
        if (!state->document) state->document = std::make_unique<DocumentState>();
        if (!state->document->sheet_ready) look::PrepareStyleSheet(document, *state->document);
        return *state->document;
    }
};

Look::Look() : impl_(std::make_unique<Impl>()) {
    impl_->previous_handler =
        style::SetDiagnosticHandler([](style::DiagnosticLevel level, const std::string& text) {
            Log::Type type = level == style::DiagnosticLevel::Error     ? Log::LT_ERROR
                             : level == style::DiagnosticLevel::Warning ? Log::LT_WARNING
                                                                        : Log::LT_INFO;
            Log::Text(type, text);
        });
}

Look::~Look() {
    look::g_dragged_state = nullptr;
    style::SetDiagnosticHandler(impl_->previous_handler);
}

font::FontEngine& Look::GetFontEngine() {
    return impl_->services.fonts;
}

Look::Statistics Look::GetStatistics() const {
    Statistics statistics;
    statistics.document_layouts = impl_->layouts;
    statistics.boxes_laid_out = impl_->services.boxes_laid_out;
    statistics.geometry_compiled = impl_->painter.CompiledCount();
    return statistics;
}

void Look::OnDocumentLoad(ElementDocument& document) {
    impl_->Document(document);
}

// Nothing is freed here, as the per-document data belongs to the root element's state, which the
// document owns.
void Look::OnDocumentUnload(ElementDocument&) {}

void Look::UpdateDocument(ElementDocument& document) {
    DocumentState& state = impl_->Document(document);
    Context* context = document.GetContext();
    // Without a context the viewport is 0 by 0 and the density ratio is 1.
    const Vector2i dimensions = context ? context->GetDimensions() : Vector2i();
    const Vector2f viewport{static_cast<float>(dimensions.x), static_cast<float>(dimensions.y)};

    style::ResolveContext resolve;
    resolve.viewport_width = viewport.x;
    resolve.viewport_height = viewport.y;
    resolve.density_ratio = context ? context->GetDensityIndependentPixelRatio() : 1.0f;
    // vw, vh and dp are resolved in the computed styles: new values restyle
    // everything.
    const bool first = !State(document).styled;
    // Must be compared before state.resolved is overwritten below, otherwise a resize or density
    // change would go unnoticed.
    const bool resolve_changed = state.resolved.viewport_width != resolve.viewport_width ||
                                 state.resolved.viewport_height != resolve.viewport_height ||
                                 state.resolved.density_ratio != resolve.density_ratio;
    const bool fonts_changed = state.font_generation != impl_->services.font_generation;
    state.resolved = resolve;
    state.font_generation = impl_->services.font_generation;

    look::StyleResult result = look::UpdateStyles(impl_->services, document, resolve,
                                                  first || resolve_changed || fonts_changed, fonts_changed);
    // The engine is a temporary, so nothing is kept in it from one layout to the next.
    if (result.layout) {
        look::LayoutEngine(impl_->services, viewport).LayoutDocument(document);
        ++impl_->layouts;
    }
    // A change of placement alone skips layout and reuses the existing boxes. Placement comes
    // before BuildList, so that the list is built from current positions.
    if (result.layout || result.placement || !state.list_valid) {
        look::PlaceDocument(document, viewport);
        impl_->painter.BuildList(document, state);
    }
}

void Look::RenderDocument(ElementDocument& document) {
    ElementState* root = StateOf(&document);
    // A document that has not been through an update has no styles, so nothing is drawn.
    if (!root || !root->document || !root->styled) return;
    DocumentState& state = *root->document;
    // Changes since the last update may have removed elements the order
    // still names.
    if (document.IsSubtreeDirty() || !state.list_valid) impl_->painter.BuildList(document, state);
    impl_->painter.Render(state, [](Element& element) { RenderCustom(element); });
}

Element* Look::GetElementAtPoint(ElementDocument& document, Vector2f point) {
    ElementState* root = StateOf(&document);
    // Before the first update there is no paint list to search, so the default lookup answers
    // instead.
    if (!root || !root->document || !root->styled) return DefaultElementAtPoint(document, point);
    DocumentState& state = *root->document;
    if (document.IsSubtreeDirty() || !state.list_valid) impl_->painter.BuildList(document, state);
    return impl_->painter.HitTest(state, point);
}

// ---------------------------------------------------------------------------
// Scroll bars

bool Look::ProcessMouseButtonDown(Element& hover, Vector2f point, int button) {
    if (button != 0) return false;
    // Walks from the hovered element towards the root, so the innermost scroll bar under the
    // pointer takes the press.
    for (Element* e = &hover; e; e = e->GetParentNode()) {
        ElementState* s = StateOf(e);
        if (!s || !s->displayed || !s->HasScrollBars()) continue;
        // The vertical bar is tried first and wins where both tracks cover the point.
        for (int vertical = 1; vertical >= 0; --vertical) {
            const Rectanglef track = look::Offset(vertical ? s->vbar_track : s->hbar_track, s->position);
            const Rectanglef thumb = look::Offset(vertical ? s->vbar_thumb : s->hbar_thumb, s->position);
            if (!track.Contains(point)) continue;
            if (thumb.Contains(point)) {
                impl_->drag_element = e;
                impl_->drag_vertical = vertical;
                impl_->drag_grab = vertical ? point.y - thumb.p0.y : point.x - thumb.p0.x;
                look::g_dragged_state = s;
            } else if (vertical) {
                // A press on the track pages towards the pointer.
                const float page = e->GetClientHeight();
                // With a client height of 300 and a scroll top of 500, a press above the thumb
                // asks for 200 and one below it for 800.
                e->SetScrollTop(e->GetScrollTop() + (point.y < thumb.p0.y ? -page : page));
            } else {
                const float page = e->GetClientWidth();
                e->SetScrollLeft(e->GetScrollLeft() + (point.x < thumb.p0.x ? -page : page));
            }
            return true;
        }
    }
    return false;
}

void Look::ProcessMouseMove(Vector2f point) {
    ElementState* s = look::g_dragged_state;
    // The global is tested first: it becomes null when the dragged element is destroyed, while
    // drag_element would still hold the old address.
    if (!s || !impl_->drag_element) return;
    Element& e = *impl_->drag_element;
    const bool vertical = impl_->drag_vertical;
    const Rectanglef track = look::Offset(vertical ? s->vbar_track : s->hbar_track, s->position);
    // Not offset to the element's position, since only the thumb's size is used.
    const Rectanglef thumb = vertical ? s->vbar_thumb : s->hbar_thumb;
    const float track_length = vertical ? track.Height() : track.Width();
    const float thumb_length = vertical ? thumb.Height() : thumb.Width();
    const float travel = track_length - thumb_length;
    // A thumb that fills its track cannot move; returning here also avoids dividing by zero.
    if (travel <= 0) return;
    // Distance of the thumb's leading edge from the start of the track. For a track of 200, a
    // thumb of 50 and a grab of 10, a pointer 85 into the track gives 75, half the travel of 150;
    // with 1000 of content in a client height of 400 the scroll top becomes 300.
    const float at = (vertical ? point.y - track.p0.y : point.x - track.p0.x) - impl_->drag_grab;
    if (vertical)
        e.SetScrollTop(at / travel * (e.GetScrollHeight() - e.GetClientHeight()));
    else
        e.SetScrollLeft(at / travel * (e.GetScrollWidth() - e.GetClientWidth()));
}

void Look::ProcessMouseButtonUp(int button) {
    if (button != 0) return;
    look::g_dragged_state = nullptr;
    impl_->drag_element = nullptr;
}

// ---------------------------------------------------------------------------
// Style, cursor, fonts, textures

void Look::GetStyleDescription(Element& element, StringList& lines) {
    // Cleared before the checks, so an unstyled element yields an empty list rather than the
    // caller's old lines.
    lines.clear();
    ElementState* s = StateOf(&element);
    if (!s || !s->styled) return;
    look::DescribeStyle(*s, lines);
}

String Look::GetCursor(Element& element) {
    ElementState* s = StateOf(&element);
    return s ? s->style.cursor : String();
}

bool Look::LoadFontFace(const String& file_path, bool fallback_face, int weight, int face_index) {
    String bytes;
    if (!GetFileInterface()->LoadFile(file_path, bytes)) {
        Log::Message(Log::LT_ERROR, "Failed to load font face %s: the file cannot be read",
                     file_path.c_str());
        return false;
    }
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    if (!impl_->services.fonts.LoadFontFace(std::move(data), file_path, fallback_face, weight, face_index))
        return false;
    // Measurements made with the faces before are stale.
    ++impl_->services.font_generation;
    // The new generation is only noticed in UpdateDocument, so every document of every context is
    // marked dirty as well. A failed load returns earlier and leaves both untouched.
    for (int c = 0; c < GetNumContexts(); ++c) {
        Context* context = GetContext(c);
        for (int d = 0; d < context->GetNumDocuments(); ++d)
            context->GetDocument(d)->MarkDirty(Element::kDirtyStyle);
    }
    return true;
}

void Look::ReleaseTextures() {
    impl_->services.ReleaseTextures();
}

void Look::Shutdown() {
    impl_->services.ReleaseTextures();
    look::g_dragged_state = nullptr;
    impl_->drag_element = nullptr;
}

}  // namespace docui
