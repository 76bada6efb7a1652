// The shipped main document laid out by the toolkit's look with the shipped
// fonts, in each language, from the smallest window the program is meant
// for to a large one: the board's room lies between the bars however many
// rows they wrap into, every choice of every select fits its box, and the
// status line's badge shows its whole text. Read from the element boxes the
// look computes, as the program itself places the board.
#include "../lib/docui/style_test_support.h"
#include "UiTestSupport.h"
#include "app/log/MessageLog.h"
#include "docui/font/FontEngine.h"
#include "docui/look/Look.h"

#include <cmath>
#include <string>
#include <vector>

namespace kivra {
namespace {

class WindowLayoutTest : public test::BoardElementTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        BoardElementTest::SetUp();
        docui::SetLookInterface(&look);
        for (const char* face : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"})
            ASSERT_TRUE(docui::LoadFontFace(docui::test::ShippedFont(face)));
        MessageLog::instance().clear();
        MessageLog::instance().markSeen();
        game = loadMain();
        ASSERT_NE(game, nullptr);
        game->view.sceneProgram().setReady(true);
    }
    void TearDown() override {
        MessageLog::instance().clear();
        BoardElementTest::TearDown();
        docui::SetLookInterface(nullptr);
    }
    std::string guiLanguage() const override { return GetParam(); }

    // The window at `size`, the document brought up to date.
    void resize(docui::Vector2i size) {
        context->SetDimensions(size);
        pass(*game);
        context->Update();
    }
    const docui::ElementBox& box(const std::string& id) {
        docui::Element* element = byId(id);
        EXPECT_NE(element, nullptr) << id;
        static const docui::ElementBox none;
        return element ? element->GetBox() : none;
    }
    float textWidth(const std::string& text, float fontSize) {
        return look.GetFontEngine()
            .GetFont("", docui::style::FontStyle::Normal, 400, fontSize)
            ->GetStringWidth(text);
    }

    docui::Look look;
    ElementGame* game = nullptr;
};

const std::vector<docui::Vector2i> kWindowSizes = {{640, 480}, {700, 500}, {1024, 768}, {1920, 1080}};

std::string sizeName(docui::Vector2i size) {
    return std::to_string(size.x) + "x" + std::to_string(size.y);
}

TEST_P(WindowLayoutTest, TheBoardIsDrawnBetweenTheBarsHoweverTheyWrap) {
    for (const docui::Vector2i size : kWindowSizes) {
        SCOPED_TRACE(sizeName(size));
        resize(size);
        const docui::ElementBox& top = box("controlBar");
        const docui::ElementBox& bottom = box("statusBar");
        const float topBarBottom = top.position.y + top.size.y;
        const float bottomBarTop = bottom.position.y;
        ASSERT_GT(top.size.y, 0.0f) << "the document was not laid out";
        EXPECT_FLOAT_EQ(top.position.y, 0.0f);
        EXPECT_NEAR(bottom.position.y + bottom.size.y, static_cast<float>(size.y), 0.5f);

        const ElementGame::Area area = game->boardArea();
        EXPECT_GE(static_cast<float>(area.top) + 0.5f, topBarBottom);
        EXPECT_LE(static_cast<float>(area.top + area.height) - 0.5f, bottomBarTop);
        EXPECT_EQ(area.left, 0);
        EXPECT_EQ(area.width, size.x);
        // The bars leave the board most of the window, even at the smallest size.
        EXPECT_GE(area.height, size.y / 2) << "top bar " << top.size.y << ", status bar " << bottom.size.y;
    }
}

TEST_P(WindowLayoutTest, EveryChoiceOfEverySelectFitsItsBox) {
    // The selects' font sizes and their padding (4 pixels a side) as the
    // style sheet gives them; the arrow takes three quarters of the font size.
    struct Select {
        const char* id;
        const char* bar;
        float fontSize;
    };
    const std::vector<Select> selects = {
        {"selectBlack", "controlBar", 13},   {"selectWhite", "controlBar", 13},
        {"selBoard", "statusBar", 12},       {"selectHandicap", "statusBar", 12},
        {"selectKomi", "statusBar", 12},     {"selectShader", "statusBar", 12},
        {"selectLanguage", "statusBar", 12},
    };
    for (const docui::Vector2i size : kWindowSizes) {
        resize(size);
        for (const Select& s : selects) {
            SCOPED_TRACE(sizeName(size) + " " + s.id);
            docui::ElementFormControlSelect* control = select(s.id);
            ASSERT_NE(control, nullptr);
            ASSERT_GT(control->GetNumOptions(), 0);
            const docui::ElementBox& b = control->GetBox();
            const float room = b.client_size.x - 8.0f - std::round(s.fontSize * 0.75f);
            for (int i = 0; i < control->GetNumOptions(); ++i) {
                const std::string text = control->GetOption(i)->GetTextContent();
                EXPECT_LE(textWidth(text, s.fontSize), room + 0.5f) << "\"" << text << "\" is cut";
            }
            EXPECT_GE(b.position.x, 0.0f);
            EXPECT_LE(b.position.x + b.size.x, static_cast<float>(size.x) + 0.5f) << "past the window's edge";
            const docui::ElementBox& bar = box(s.bar);
            EXPECT_GE(b.position.y + 0.5f, bar.position.y);
            EXPECT_LE(b.position.y + b.size.y, bar.position.y + bar.size.y + 0.5f) << "outside its bar";
        }
    }
}

TEST_P(WindowLayoutTest, TheWarningBadgeShowsItsWholeText) {
    MessageLog& log = MessageLog::instance();
    for (int i = 0; i < 3; ++i) log.append(1, "10:00:00", "a warning");
    for (const docui::Vector2i size : kWindowSizes) {
        SCOPED_TRACE(sizeName(size));
        resize(size);
        docui::Element* badge = byId("lblStatus");
        ASSERT_NE(badge, nullptr);
        ASSERT_TRUE(badge->IsClassSet("warning"));
        const std::string text = badge->GetInnerRML();
        ASSERT_NE(text.find('3'), std::string::npos) << text;
        const docui::ElementBox& b = badge->GetBox();
        // 6 pixels of padding a side around 13-pixel text.
        EXPECT_GE(b.client_size.x - 12.0f + 0.5f, textWidth(text, 13)) << "\"" << text << "\" is clipped";
        EXPECT_LE(b.position.x + b.size.x, static_cast<float>(size.x) + 0.5f);
        // Nothing after it in the status line lies over it.
        const float right = b.position.x + b.size.x;
        for (docui::Element* next = badge->GetNextSibling(); next; next = next->GetNextSibling()) {
            const docui::ElementBox& n = next->GetBox();
            const bool sameRow =
                n.position.y < b.position.y + b.size.y && b.position.y < n.position.y + n.size.y;
            if (sameRow && n.size.x > 0) {
                EXPECT_GE(n.position.x + 0.5f, right) << next->GetInnerRML();
            }
        }
        const docui::ElementBox& bar = box("statusBar");
        EXPECT_LE(b.position.y + b.size.y, bar.position.y + bar.size.y + 0.5f);
    }
}

// One warning, then more; one error, then more, in each language's grammar.
TEST_P(WindowLayoutTest, TheStatusLineCountsInTheLanguagesNumber) {
    struct Case {
        int level;
        int count;
        const char* english;
        const char* german;
    };
    const std::vector<Case> cases = {
        {1, 1, "1 new warning", "1 neue Warnung"},
        {1, 2, "2 new warnings", "2 neue Warnungen"},
        {2, 1, "1 new error", "1 neuer Fehler"},
        {2, 12, "12 new errors", "12 neue Fehler"},
    };
    MessageLog& log = MessageLog::instance();
    for (const Case& c : cases) {
        log.clear();
        log.markSeen();
        for (int i = 0; i < c.count; ++i) log.append(c.level, "10:00:00", "something");
        pass(*game);
        EXPECT_EQ(byId("lblStatus")->GetInnerRML(), GetParam() == "de" ? c.german : c.english);
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedLanguages, WindowLayoutTest, ::testing::Values("en", "de"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace kivra
