// Drawing: geometry compiled once per change and reused frame after frame,
// only what changed built again, premultiplied colours with inherited
// opacity, borders with radii, text from the glyph atlas, images, and custom
// elements drawing at their place in the order.
#include "look_test_support.h"

#include "docui/ElementFormControl.h"

#include <set>

namespace docui::test {
namespace {

// Renders documents into a recording render interface and checks what was compiled and drawn.
// Draws are looked up by translation, which for an element's own geometry is the position of its
// box; vertex positions are relative to that point. The list of draws grows until it is cleared,
// so Frame updates, clears and renders to leave just one frame in it. The count of compiled
// geometry runs on, so tests note it and compare later. Tests that hand local objects to the
// library call Shutdown themselves, while those objects still exist.
class RenderTest : public LookTest {
protected:
    std::set<CompiledGeometryHandle> Drawn() {
        std::set<CompiledGeometryHandle> out;
        // A set, so geometry drawn twice counts once, and the handles come out sorted for
        // std::set_difference.
        for (const auto& draw : masks.draws) out.insert(draw.geometry);
        return out;
    }
    // The geometry drawn at the element's position.
    std::vector<const RecordingRenderInterface::Geometry*> GeometryAt(const std::string& id) {
        std::vector<const RecordingRenderInterface::Geometry*> out;
        const Vector2f at = ById(id)->GetBox().position;
        // Boxes that share a position are returned together, so the tests give colours or
        // backgrounds only to the element they ask about. The pointers lead into masks.geometries
        // and are good only until that geometry is released; fetch them again after a frame that
        // may rebuild it.
        for (const auto& draw : masks.draws)
            if (draw.translation == at) out.push_back(&masks.geometries.at(draw.geometry));
        return out;
    }
    // The colours of the vertices drawn at the element's position lower than
    // `below` (the element's own box starts at 0).
    std::vector<ColourbPremultiplied> ColoursAt(const std::string& id, float below = -1.0f) {
        // The comparison is strict: with the select's height as `below`, its own bottom edge stays
        // out and only the list hanging under it remains. The default of -1 lets vertices at y 0
        // in.
        std::vector<ColourbPremultiplied> out;
        for (const auto* geometry : GeometryAt(id))
            for (const Vertex& v : geometry->vertices)
                if (v.position.y > below) out.push_back(v.colour);
        return out;
    }
    static bool Has(const std::vector<ColourbPremultiplied>& colours, ColourbPremultiplied colour) {
        return std::find(colours.begin(), colours.end(), colour) != colours.end();
    }
    // Brings the frame up to date and draws it afresh.
    void Frame() {
        context->Update();
        // Without this, draws of earlier frames would still match by position, and their geometry
        // may have been released since.
        masks.draws.clear();
        context->Render();
    }
};

// Hovering a button changes nothing but its background colour, so it calls for new geometry but no
// new layout.
constexpr const char* kPanelStyle = R"(
    body { margin: 0; }
    .panel { padding: 4px; background-color: #203040; border: 1px solid white; border-radius: 3px; }
    .label { color: yellow; }
    .button { background-color: #333333; }
    .button:hover { background-color: red; }
)";

// Starts with ">" because Show puts this text straight after "<body".
constexpr const char* kPanelBody = R"(><div class="panel"><span class="label" id="status">Ready</span>
    <div class="button" id="pass">Pass</div><div class="button" id="undo">Undo</div></div>)";

TEST_F(RenderTest, GeometryIsCompiledOnceAndDrawnEveryFrame) {
    Show(kPanelStyle, kPanelBody);
    context->Render();
    const int compiled = masks.compiled;
    EXPECT_GT(compiled, 0);
    // A copy, since the recorded list is cleared in each pass of the loop.
    const auto first = masks.draws;
    ASSERT_FALSE(first.empty());
    for (int frame = 0; frame < 3; ++frame) {
        masks.draws.clear();
        context->Update();
        context->Render();
        EXPECT_EQ(masks.compiled, compiled);
        ASSERT_EQ(masks.draws.size(), first.size());
        for (size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(masks.draws[i].geometry, first[i].geometry);
            EXPECT_EQ(masks.draws[i].translation, first[i].translation);
            EXPECT_EQ(masks.draws[i].texture, first[i].texture);
        }
    }
    // The look's own count has to agree with what the render interface was asked to compile.
    EXPECT_EQ(look.GetStatistics().geometry_compiled, compiled);
}

TEST_F(RenderTest, AChangeBuildsOnlyWhatItTouches) {
    Show(kPanelStyle, kPanelBody);
    context->Render();
    const auto before = Drawn();
    const int compiled = masks.compiled;
    const int layouts = look.GetStatistics().document_layouts;

    // A hover that changes a colour builds that box again, without layout.
    const ElementBox pass = ById("pass")->GetBox();
    // 5 pixels in from the corner puts the pointer inside the button.
    context->ProcessMouseMove(static_cast<int>(pass.position.x + 5), static_cast<int>(pass.position.y + 5),
                              0);
    context->Update();
    masks.draws.clear();
    context->Render();
    EXPECT_EQ(look.GetStatistics().document_layouts, layouts);
    // One build is the button's background; its text keeps the geometry it had.
    EXPECT_EQ(masks.compiled, compiled + 1);
    auto after = Drawn();
    std::vector<CompiledGeometryHandle> changed;
    // What is in the new frame but not in the old one: the handles built for the hover.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(changed));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(masks.geometries.at(changed[0]).vertices[0].colour, (ColourbPremultiplied{255, 0, 0, 255}));
    EXPECT_EQ(masks.geometries.size(), before.size());  // the old one was released

    // New text: one layout, and the label's glyphs built again.
    const int compiled_hover = masks.compiled;
    ById("status")->SetInnerRML("Black to play");
    context->Update();
    masks.draws.clear();
    context->Render();
    // The layout runs for the document, yet only the changed text is compiled; boxes that come out
    // the same keep their geometry.
    EXPECT_EQ(look.GetStatistics().document_layouts, layouts + 1);
    EXPECT_EQ(masks.compiled, compiled_hover + 1);
}

TEST_F(RenderTest, ColoursArePremultipliedWithTheOpacityOfAncestors) {
    Show(R"(body { margin: 0; }
            #half { background-color: rgba(255, 0, 0, 0.5); width: 10px; height: 10px; }
            #faded { opacity: 0.5; }
            #inside { background-color: #00ff00; width: 10px; height: 10px; })",
         R"(><div id="half"/><div id="faded"><div id="inside"/></div>)");
    context->Render();
    auto half = GeometryAt("half");
    ASSERT_EQ(half.size(), 1u);
    // Half of 255 is 127.5, rounded to 128. Red is multiplied by the alpha as well, so both
    // channels hold 128.
    EXPECT_EQ(half[0]->vertices[0].colour, (ColourbPremultiplied{128, 0, 0, 128}));
    auto inside = GeometryAt("inside");
    // #faded lies at the same position but has no background, so the one geometry found is the
    // child's.
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0]->vertices[0].colour, (ColourbPremultiplied{0, 128, 0, 128}));
    // Changing the ancestor's opacity builds the child again.
    ById("faded")->SetAttribute("style", "opacity: 1");
    context->Update();
    masks.draws.clear();
    context->Render();
    // Fetched again, because the pointers from before led to geometry that has been replaced.
    inside = GeometryAt("inside");
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0]->vertices[0].colour, (ColourbPremultiplied{0, 255, 0, 255}));
}

// Scroll bars are drawn after the element's own box, which has already taken
// the new opacity by then: the bars keep their own record of it.
TEST_F(RenderTest, ScrollBarsFollowAChangedAncestorOpacity) {
    Show(R"(body { margin: 0; }
            #faded { opacity: 0.5; }
            #scroller { width: 50px; height: 50px; overflow: auto; }
            #tall { height: 200px; })",
         R"(><div id="faded"><div id="scroller"><div id="tall"/></div></div>)");
    context->Render();
    // Premultiplied colours scale in all four channels: at opacity 0.5 the thumb's 100 and 200
    // become 50 and 100, and the track's alpha of 40 becomes 20.
    const ColourbPremultiplied half_track{0, 0, 0, 20}, half_thumb{50, 50, 50, 100};
    const ColourbPremultiplied track{0, 0, 0, 40}, thumb{100, 100, 100, 200};
    auto colours = ColoursAt("scroller");
    EXPECT_TRUE(Has(colours, half_track));
    EXPECT_TRUE(Has(colours, half_thumb));

    ById("faded")->SetAttribute("style", "opacity: 1");
    Frame();
    colours = ColoursAt("scroller");
    EXPECT_TRUE(Has(colours, track));
    EXPECT_TRUE(Has(colours, thumb));
    // The old colours must be gone too; finding the new ones alone would not show that the old
    // bars are no longer drawn.
    EXPECT_FALSE(Has(colours, half_track));
    EXPECT_FALSE(Has(colours, half_thumb));

    // Nothing changed: nothing is built again.
    const int compiled = masks.compiled;
    // A bar that failed to note the new opacity would be built again here, and in each later
    // frame.
    Frame();
    EXPECT_EQ(masks.compiled, compiled);
}

// The open list is drawn after the select's own box; it is built again when
// the select's style or the opacity it inherits changes.
TEST_F(RenderTest, TheOpenListFollowsTheSelectsStyleAndOpacity) {
    struct Case {
        const char* id;
        const char* style;
        ColourbPremultiplied fill;
    };
    // The first case changes the select itself. The second changes only its wrapper, so the
    // select's own style stays as it was and the list has to notice the inherited opacity: 255 *
    // 0.5 gives 128.
    const Case cases[] = {
        {"sel", "background-color: #0000ff", {0, 0, 255, 255}},
        {"wrap", "opacity: 0.5", {128, 0, 0, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " { " + c.style + " }");
        Show(R"(body { margin: 0; }
                select { background-color: #ff0000; border: 1px solid #00ff00; })",
             R"(><div id="wrap"><select id="sel"><option value="a">A</option>
                <option value="b">B</option></select></div>)");
        auto* select = dynamic_cast<ElementFormControlSelect*>(ById("sel"));
        ASSERT_NE(select, nullptr);
        select->ShowSelectBox();
        Frame();
        ASSERT_TRUE(select->IsSelectBoxVisible());
        // Vertex positions count from the select's top, so anything lower than its height belongs
        // to the list.
        const float height = select->GetBox().size.y;
        auto list = ColoursAt("sel", height);
        // The list starts out in the select's red; without this, finding no red later would prove
        // nothing.
        ASSERT_TRUE(Has(list, {255, 0, 0, 255}));

        ById(c.id)->SetAttribute("style", c.style);
        Frame();
        list = ColoursAt("sel", height);
        EXPECT_TRUE(Has(list, c.fill));
        EXPECT_FALSE(Has(list, {255, 0, 0, 255}));

        const int compiled = masks.compiled;
        Frame();
        EXPECT_EQ(masks.compiled, compiled);
        // Both cases use the same ids and ById returns the first match among the documents, so the
        // old document has to go before the next one loads.
        context->UnloadAllDocuments();
        context->Update();
    }
}

// A select that takes its container's width: the open list spans the new
// width though nothing in the select's own style changed.
TEST_F(RenderTest, TheOpenListFollowsTheSelectsWidth) {
    Show(R"(body { margin: 0; } #wrap { width: 100px; } select { width: 100%; })",
         R"(><div id="wrap"><select id="sel"><option value="a">A</option></select></div>)");
    auto* select = dynamic_cast<ElementFormControlSelect*>(ById("sel"));
    ASSERT_NE(select, nullptr);
    select->ShowSelectBox();
    // Draws a new frame first, then finds the rightmost vertex below the select. Positions are
    // relative to the select's left edge, so the result is the list's width, or 0 if no list was
    // drawn.
    auto right_edge = [&] {
        Frame();
        float right = 0;
        for (const auto* geometry : GeometryAt("sel"))
            for (const Vertex& v : geometry->vertices)
                if (v.position.y > select->GetBox().size.y) right = std::max(right, v.position.x);
        return right;
    };
    EXPECT_FLOAT_EQ(right_edge(), 100.0f);
    // Only the container changes; the select's 100% turns that into a new width of its own.
    ById("wrap")->SetAttribute("style", "width: 160px");
    EXPECT_FLOAT_EQ(right_edge(), 160.0f);
}

TEST_F(RenderTest, BordersFollowTheirSidesAndRadii) {
    Show(R"(body { margin: 0; }
            #square { width: 20px; height: 10px; border: 2px solid #0000ff; border-left-color: red; }
            #round { width: 40px; height: 40px; border-radius: 50%; background-color: white; })",
         R"(><div id="square"/><div id="round"/>)");
    context->Render();
    auto square = GeometryAt("square");
    ASSERT_EQ(square.size(), 1u);
    // Four mitred sides: 16 vertices, every one inside the border box.
    EXPECT_EQ(square[0]->vertices.size(), 16u);
    // Two triangles for each side: 4 * 2 * 3 = 24.
    EXPECT_EQ(square[0]->indices.size(), 24u);
    int red = 0;
    for (const Vertex& v : square[0]->vertices) {
        EXPECT_GE(v.position.x, 0.0f);
        // 20 pixels of content and 2 of border on both sides make 24; in height, 10 + 4 = 14.
        EXPECT_LE(v.position.x, 24.0f);
        EXPECT_LE(v.position.y, 14.0f);
        red += v.colour == ColourbPremultiplied{255, 0, 0, 255};
    }
    // The left side has four vertices of its own. Sides meeting at a corner do not share vertices,
    // or a side would blend into its neighbour's colour.
    EXPECT_EQ(red, 4);
    // A full radius makes a circle: every outline point 20 from the centre.
    auto round = GeometryAt("round");
    ASSERT_EQ(round.size(), 1u);
    ASSERT_GT(round[0]->vertices.size(), 20u);
    // The first vertex is left out; those after it must lie on the outline. Half of the 40 pixel
    // box gives both the radius and the centre, 20.
    for (size_t i = 1; i < round[0]->vertices.size(); ++i) {
        const Vector2f p = round[0]->vertices[i].position;
        EXPECT_NEAR(std::hypot(p.x - 20, p.y - 20), 20.0f, 0.01);
    }
}

TEST_F(RenderTest, TextIsDrawnFromTheGlyphAtlasAndTexturesComeBackAfterRelease) {
    Show("body { margin: 0; color: #ffffff; }", R"(><div id="t">Go</div>)");
    context->Render();
    ASSERT_FALSE(masks.textures.empty());
    // The glyphs are drawn at the position of the text node, not looked up through #t.
    Element* text = ById("t")->GetFirstChild();
    // Stays 0 if no draw matches, and 0 also marks an untextured draw, so the assertion after the
    // loop catches both.
    TextureHandle page = 0;
    for (const auto& draw : masks.draws) {
        if (draw.translation != text->GetBox().position) continue;
        page = draw.texture;
        const auto& g = masks.geometries.at(draw.geometry);
        EXPECT_EQ(g.vertices.size(), 8u);  // two glyph quads
        EXPECT_EQ(g.vertices[0].colour, (ColourbPremultiplied{255, 255, 255, 255}));
    }
    ASSERT_NE(page, 0u);
    EXPECT_TRUE(masks.textures.count(page));

    ReleaseTextures();
    EXPECT_TRUE(masks.textures.empty());
    masks.draws.clear();
    // Rendered without an update in between: drawing alone has to bring the atlas back.
    context->Render();
    ASSERT_EQ(masks.textures.size(), 1u);
    EXPECT_NE(masks.textures.begin()->first, page);
    bool drawn = false;
    // A fresh texture is not enough; at least one draw must use the new handle instead of the
    // released one.
    for (const auto& draw : masks.draws) drawn |= draw.texture == masks.textures.begin()->first;
    EXPECT_TRUE(drawn);
}

TEST_F(RenderTest, ControlsDrawTheirOwnState) {
    Show("body { margin: 0; color: black; }",
         R"(><input type="checkbox" id="cb"/><select id="sel"><option value="a">A</option>
            <option value="b">Bbbbb</option></select><input type="text" id="tf" value="hi"/>)");
    // Vertices drawn at the element's place, untextured and textured (glyphs).
    auto vertices = [&](const std::string& id, bool textured) {
        // Does the work of Frame, so each call measures the state as it is now. The results are
        // vertex counts, four to a quad.
        masks.draws.clear();
        context->Update();
        context->Render();
        size_t count = 0;
        const Vector2f at = ById(id)->GetBox().position;
        for (const auto& draw : masks.draws)
            if (draw.translation == at && (draw.texture != 0) == textured)
                count += masks.geometries.at(draw.geometry).vertices.size();
        return count;
    };
    const size_t unchecked = vertices("cb", false);
    EXPECT_GT(unchecked, 0u);  // the frame
    // The attribute's presence is what checks the box; its value is empty.
    ById("cb")->SetAttribute("checked", "");
    EXPECT_EQ(vertices("cb", false), unchecked + 4);  // and the mark

    EXPECT_EQ(vertices("sel", true), 4u);  // "A"
    dynamic_cast<ElementFormControlSelect*>(ById("sel"))->SetSelection(1);
    // The closed select shows the selected option only: five glyphs of four vertices, where "A"
    // needed four in all.
    EXPECT_EQ(vertices("sel", true), 20u);  // "Bbbbb"

    EXPECT_EQ(vertices("tf", true), 8u);
    const size_t unfocused = vertices("tf", false);
    ById("tf")->Focus();
    // One more untextured quad than in the same field without focus.
    EXPECT_EQ(vertices("tf", false), unfocused + 4);  // the caret
}

class ImageRenderInterface : public MaskRecordingRenderInterface {
public:
    // Reads no file: any source is noted and reported as 32 by 16. The handle is raised before it
    // is used, and the image test expects 1 for its first load.
    TextureHandle LoadTexture(Vector2i& dimensions, const String& source) override {
        sources.push_back(source);
        dimensions = {32, 16};
        textures[++next_handle] = {32 * 16 * 4, dimensions};
        return next_handle;
    }
    std::vector<String> sources;
};

TEST_F(LookTest, ImagesTakeTheirTextureSizeAndDrawTextured) {
    // Local to the test, so it is destroyed before the fixture is torn down; it replaces the
    // fixture's own interface until then.
    ImageRenderInterface images;
    SetRenderInterface(&images);
    // Calls Load directly because Show takes no path. The path matters here: "stone.tga" is looked
    // up next to "gui/main.rml".
    ElementDocument* document =
        Load(R"(><img id="natural" src="stone.tga"/><img id="scaled" src="stone.tga" style="width: 64px"/>)",
             "<style>body { margin: 0; } img { display: block; }</style>", "gui/main.rml");
    ASSERT_NE(document, nullptr);
    document->Show();
    context->Update();
    context->Render();
    EXPECT_EQ(images.sources, std::vector<String>{"gui/stone.tga"});  // resolved once, shared
    EXPECT_EQ(BoxOf("natural"), (std::vector<float>{0, 0, 32, 16}));
    // Only the width is given, so the height follows the texture's proportions: 64 * 16 / 32 = 32.
    // It starts at 16, below the first image.
    EXPECT_EQ(BoxOf("scaled"), (std::vector<float>{0, 16, 64, 32}));
    int textured = 0;
    for (const auto& draw : images.draws) textured += draw.texture == 1;
    EXPECT_EQ(textured, 2);
    Shutdown();  // before `images` goes
}

// Writes down how many draws had been recorded when its turn came, which shows its place in the
// order. The instancer creates these elements from markup, so the test passes the log and the
// render interface through static members. `render` is used without a check whenever `log` is set,
// so set both together.
class OrderedElement : public Element {
public:
    explicit OrderedElement(const String& tag) : Element(tag) {}
    static inline std::vector<std::string>* log = nullptr;
    static inline RecordingRenderInterface* render = nullptr;

protected:
    void OnRender() override {
        if (log)
            log->push_back("OnRender " + GetId() + " after " + std::to_string(render->draws.size()) +
                           " draws");
    }
};

TEST_F(RenderTest, CustomElementsDrawAtTheirPlaceInTheOrder) {
    ElementInstancerGeneric<OrderedElement> instancer_game;
    // Must come before Show, or the <game> tag in the markup would not become an OrderedElement.
    // Only a pointer is handed over, so the instancer has to outlive its use by the library.
    Factory::RegisterElementInstancer("game", &instancer_game);
    std::vector<std::string> log;
    OrderedElement::log = &log;
    OrderedElement::render = &masks;
    Show(R"(body { margin: 0; }
            #board { display: block; position: absolute; left: 0; top: 0; right: 0; bottom: 0; z-index: -1; }
            #panel { width: 100px; height: 20px; background-color: gray; })",
         R"(><div id="panel"/><game id="board"/>)");
    // The logged number counts from this point, so leftovers would spoil it.
    masks.draws.clear();
    context->Render();
    // The board is below everything: it draws before the panel.
    ASSERT_EQ(log.size(), 1u);
    // The board comes second in the markup; drawn in source order it would log 1 draw, not 0.
    EXPECT_EQ(log[0], "OnRender board after 0 draws");
    // The panel's background is the single draw, as the board's OnRender only logs.
    EXPECT_EQ(masks.draws.size(), 1u);
    // The static would otherwise keep pointing at a vector that ends with this test.
    OrderedElement::log = nullptr;
    Shutdown();
}

}  // namespace
}  // namespace docui::test
