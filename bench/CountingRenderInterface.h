// CountingRenderInterface: a render interface for the toolkit benchmarks that
// draws nothing and only counts, so that the figures are the toolkit's own
// work (building, styling, laying out, making geometry) and not a renderer's.
#pragma once

#include "docui/Docui.h"

#include <span>

namespace kivra::bench {

class CountingRenderInterface : public docui::RenderInterface {
public:
    docui::CompiledGeometryHandle CompileGeometry(std::span<const docui::Vertex>,
                                                  std::span<const int>) override {
        return ++handles;
    }
    void RenderGeometry(docui::CompiledGeometryHandle, docui::Vector2f, docui::TextureHandle) override {
        ++draws;
    }
    void ReleaseGeometry(docui::CompiledGeometryHandle) override {}
    docui::TextureHandle LoadTexture(docui::Vector2i& size, const docui::String&) override {
        size = {0, 0};
        return 0;
    }
    docui::TextureHandle GenerateTexture(std::span<const docui::byte>, docui::Vector2i) override {
        return ++handles;
    }
    void ReleaseTexture(docui::TextureHandle) override {}
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(docui::Rectanglei) override {}

    docui::CompiledGeometryHandle handles = 0;
    long draws = 0;  // geometry drawn
};

}  // namespace kivra::bench
