// Helpers for the tests of the look: a fixture with the look installed and
// the shipped fonts loaded, a render interface that also records clip masks,
// and short ways to read laid-out boxes.
#pragma once

#include "TempDir.h"
#include "docui/font/FontEngine.h"
#include "docui/look/Look.h"
#include "docui_test_support.h"
#include "style_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace docui::test {

class MaskRecordingRenderInterface : public RecordingRenderInterface {
public:
    struct Mask {
        ClipMaskOperation operation;
        CompiledGeometryHandle geometry;
        Vector2f translation;
    };
    void EnableClipMask(bool enable) override {
        clip_mask_enabled = enable;
        ++clip_mask_switches;
    }
    void RenderToClipMask(ClipMaskOperation operation, CompiledGeometryHandle geometry,
                          Vector2f translation) override {
        masks.push_back({operation, geometry, translation});
    }
    void EnableScissorRegion(bool enable) override {
        RecordingRenderInterface::EnableScissorRegion(enable);
        scissor_history.push_back(enable ? scissor : Rectanglei{{-1, -1}, {-1, -1}});
    }
    void SetScissorRegion(Rectanglei region) override {
        RecordingRenderInterface::SetScissorRegion(region);
        scissor_history.push_back(region);
    }
    // The scissor in force at each draw.
    void RenderGeometry(CompiledGeometryHandle geometry, Vector2f translation,
                        TextureHandle texture) override {
        RecordingRenderInterface::RenderGeometry(geometry, translation, texture);
        draw_scissors.push_back(scissor_enabled ? scissor : Rectanglei{{-1, -1}, {-1, -1}});
    }
    void Forget() {
        draws.clear();
        draw_scissors.clear();
        masks.clear();
        scissor_history.clear();
        clip_mask_switches = 0;
    }

    bool clip_mask_enabled = false;
    int clip_mask_switches = 0;
    std::vector<Mask> masks;
    std::vector<Rectanglei> scissor_history;
    std::vector<Rectanglei> draw_scissors;
};

class LookTest : public DocuiTest {
protected:
    void SetUp() override {
        DocuiTest::SetUp();
        SetRenderInterface(&masks);
        SetLookInterface(&look);
        ASSERT_TRUE(LoadFontFace(ShippedFont("DejaVuSans.ttf")));
        ASSERT_TRUE(LoadFontFace(ShippedFont("DejaVuSans-Bold.ttf")));
        ASSERT_TRUE(LoadFontFace(ShippedFont("DejaVuSansMono.ttf")));
    }

    // Loads a document with `style` as its sheet and `body` (starting after
    // "<body") as its body, shows it and brings it up to date.
    ElementDocument* Show(const std::string& style, const std::string& body) {
        ElementDocument* document = Load(body, "<style>" + style + "</style>");
        EXPECT_NE(document, nullptr) << system.Dump();
        if (!document) return nullptr;
        document->Show();
        context->Update();
        return document;
    }

    Element* ById(const std::string& id) {
        for (int i = 0; i < context->GetNumDocuments(); ++i)
            if (Element* e = context->GetDocument(i)->GetElementById(id)) return e;
        ADD_FAILURE() << "no element #" << id;
        return nullptr;
    }
    // The border box of the element as x, y, width, height.
    std::vector<float> BoxOf(const std::string& id) {
        Element* e = ById(id);
        if (!e) return {};
        const ElementBox& b = e->GetBox();
        return {b.position.x, b.position.y, b.size.x, b.size.y};
    }
    // The width of text in the default face at a size.
    float TextWidth(const std::string& text, float size = 16, int weight = 400) {
        return look.GetFontEngine().GetFont("", style::FontStyle::Normal, weight, size)->GetStringWidth(text);
    }
    float LineHeight(float size = 16) {
        return look.GetFontEngine().GetFont("", style::FontStyle::Normal, 400, size)->GetLineHeight();
    }

    MaskRecordingRenderInterface masks;
    Look look;
};

}  // namespace docui::test
