// Drawing a laid-out document: the stacking order (z-index layers,
// positioned boxes, the open list of a select on top), the clip of every box
// (scissor rectangles, clip masks for rounded corners), the geometry of each
// element built once per change, and hit testing in the same order.
#pragma once

#include "docui/look/Services.h"

namespace docui::look {

class Painter {
public:
    explicit Painter(Services& services) : services_(services) {}

    // The drawing order and clips of a placed document.
    void BuildList(ElementDocument& document, DocumentState& state);
    // Draws the document; `custom` runs an element's OnRender at its place.
    void Render(DocumentState& state, void (*custom)(Element&));
    // The topmost element under `point` that takes the pointer.
    Element* HitTest(const DocumentState& state, Vector2f point) const;

    // Geometry compiled so far (statistics for tests and benchmarks).
    int CompiledCount() const { return compiled_; }

private:
    void Stack(Element& root, std::vector<PaintEntry>& out, std::vector<Element*>& top_layer);
    void CollectLayer(Element& parent, std::vector<PaintEntry>& flow,
                      std::vector<std::pair<int, Element*>>& layers, std::vector<Element*>& top_layer);
    void ComputeClips(Element& element, Element* parent, DocumentState& state);
    void EnsureGeometry(const PaintEntry& entry, RenderInterface* render);
    void BuildMesh(Element& element, ElementState& state);
    void BuildControl(Element& element, ElementState& state);
    void BuildScrollBars(ElementState& state);
    void BuildDropDown(ElementState& state);
    void ApplyClip(const DocumentState& state, int clip, RenderInterface* render);

    Services& services_;
    int compiled_ = 0;
    // Clip state while rendering.
    bool scissor_on_ = false;
    const std::vector<Element*>* masks_on_ = nullptr;
};

}  // namespace docui::look
