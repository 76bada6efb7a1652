// Window input for docui: the key and modifier tables, pointer positions,
// the cursor-name table, the renderer's scissor arithmetic, and keys reaching
// a document.
#include "app/Input.h"
#include "app/RenderInterface_GL2.h"
#include "app/SystemInterface_GLFW.h"

#include "docui/Docui.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivra {
namespace {

using namespace docui::Input;

// The ranges are sampled at their ends, such as 0 and 9, F1 and F24 or the number pad's 0 and 9,
// so a wrong offset shows up at one of them. The two Enter keys must stay apart, because documents
// receive a different identifier for each.
TEST(Input, KeyTable) {
    const std::vector<std::pair<int, int>> table = {
        {GLFW_KEY_SPACE, KI_SPACE},
        {GLFW_KEY_0, KI_0},
        {GLFW_KEY_9, KI_9},
        {GLFW_KEY_A, KI_A},
        {GLFW_KEY_Z, KI_Z},
        {GLFW_KEY_ESCAPE, KI_ESCAPE},
        {GLFW_KEY_ENTER, KI_RETURN},
        {GLFW_KEY_TAB, KI_TAB},
        {GLFW_KEY_BACKSPACE, KI_BACK},
        {GLFW_KEY_INSERT, KI_INSERT},
        {GLFW_KEY_DELETE, KI_DELETE},
        {GLFW_KEY_RIGHT, KI_RIGHT},
        {GLFW_KEY_LEFT, KI_LEFT},
        {GLFW_KEY_DOWN, KI_DOWN},
        {GLFW_KEY_UP, KI_UP},
        {GLFW_KEY_PAGE_UP, KI_PRIOR},
        {GLFW_KEY_PAGE_DOWN, KI_NEXT},
        {GLFW_KEY_HOME, KI_HOME},
        {GLFW_KEY_END, KI_END},
        {GLFW_KEY_CAPS_LOCK, KI_CAPITAL},
        {GLFW_KEY_SCROLL_LOCK, KI_SCROLL},
        {GLFW_KEY_NUM_LOCK, KI_NUMLOCK},
        {GLFW_KEY_PRINT_SCREEN, KI_SNAPSHOT},
        {GLFW_KEY_PAUSE, KI_PAUSE},
        {GLFW_KEY_F1, KI_F1},
        {GLFW_KEY_F8, KI_F8},
        {GLFW_KEY_F24, KI_F24},
        {GLFW_KEY_KP_0, KI_NUMPAD0},
        {GLFW_KEY_KP_9, KI_NUMPAD9},
        {GLFW_KEY_KP_DECIMAL, KI_DECIMAL},
        {GLFW_KEY_KP_DIVIDE, KI_DIVIDE},
        {GLFW_KEY_KP_MULTIPLY, KI_MULTIPLY},
        {GLFW_KEY_KP_SUBTRACT, KI_SUBTRACT},
        {GLFW_KEY_KP_ADD, KI_ADD},
        {GLFW_KEY_KP_ENTER, KI_NUMPADENTER},
        {GLFW_KEY_KP_EQUAL, KI_OEM_NEC_EQUAL},
        {GLFW_KEY_LEFT_SHIFT, KI_LSHIFT},
        {GLFW_KEY_RIGHT_SHIFT, KI_RSHIFT},
        {GLFW_KEY_LEFT_CONTROL, KI_LCONTROL},
        {GLFW_KEY_RIGHT_CONTROL, KI_RCONTROL},
        {GLFW_KEY_LEFT_SUPER, KI_LWIN},
        {GLFW_KEY_RIGHT_SUPER, KI_RWIN},
        {GLFW_KEY_MENU, KI_LMENU},
        // Keys without an identifier here.
        {GLFW_KEY_COMMA, KI_UNKNOWN},
        {GLFW_KEY_SEMICOLON, KI_UNKNOWN},
        {GLFW_KEY_LEFT_ALT, KI_UNKNOWN},
        {GLFW_KEY_RIGHT_ALT, KI_UNKNOWN},
        {GLFW_KEY_WORLD_1, KI_UNKNOWN},
        {GLFW_KEY_UNKNOWN, KI_UNKNOWN},
        {GLFW_KEY_F25, KI_UNKNOWN},
    };
    // A failed pair does not stop the loop, so one run reports each wrong key by its GLFW code.
    for (const auto& [key, identifier] : table) EXPECT_EQ(toGuiKey(key), identifier) << "GLFW key " << key;
    // Every letter and digit in between keeps its order.
    for (int key = GLFW_KEY_A; key <= GLFW_KEY_Z; ++key) EXPECT_EQ(toGuiKey(key), KI_A + key - GLFW_KEY_A);
}

// Modifiers are bits that can be set together, so the result is a mask rather than one identifier.
// The last row puts four bits in and expects three out: Super has no counterpart here and must
// vanish without disturbing its neighbours.
TEST(Input, ModifierTable) {
    const std::vector<std::pair<int, int>> table = {
        {0, 0},
        {GLFW_MOD_SHIFT, KM_SHIFT},
        {GLFW_MOD_CONTROL, KM_CTRL},
        {GLFW_MOD_ALT, KM_ALT},
        {GLFW_MOD_SUPER, 0},
        {GLFW_MOD_CAPS_LOCK, KM_CAPSLOCK},
        {GLFW_MOD_NUM_LOCK, KM_NUMLOCK},
        {GLFW_MOD_SHIFT | GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER, KM_SHIFT | KM_CTRL | KM_ALT},
    };
    for (const auto& [mods, gui] : table) EXPECT_EQ(toGuiModifiers(mods), gui) << "GLFW mods " << mods;
}

TEST(Input, PointerPositionsBecomeFramebufferPixels) {
    // The framebuffer is twice the window's size, so x becomes 100.4 * 2 = 200.8, floored to 200,
    // and y becomes 50.7 * 2 = 101.4, floored to 101. Flooring before scaling would give 100 for
    // y, and rounding would give 201 for x.
    auto pixel = cursorToPixels(100.4, 50.7, 640, 480, 1280, 960);
    // An empty result ends the test here, because the next lines dereference it.
    ASSERT_TRUE(pixel);
    EXPECT_EQ(pixel->x, 200);
    EXPECT_EQ(pixel->y, 101);
    // With equal sizes the scale is 1, so -0.5 stays just left of the window. Truncation would
    // move it to column 0, which is inside.
    pixel = cursorToPixels(-0.5, 10.0, 640, 480, 640, 480);
    ASSERT_TRUE(pixel);
    EXPECT_EQ(pixel->x, -1);  // floor, not truncation
    // A minimised window has no size: the event is dropped, nothing is divided by zero.
    EXPECT_FALSE(cursorToPixels(10, 10, 0, 480, 0, 480));
    // A zero height alone is enough to refuse the position, as a zero width is above.
    EXPECT_FALSE(cursorToPixels(10, 10, 640, 0, 640, 0));
}

TEST(Input, CursorNameTable) {
    // Names are matched whole and with their case: "Pointer" and "rmlui-scrol", one letter short
    // of a known name, fall back to the default shape.
    const std::vector<std::pair<std::string, CursorShape>> table = {
        {"", CursorShape::Default},
        {"arrow", CursorShape::Default},
        {"move", CursorShape::ResizeAll},
        {"pointer", CursorShape::PointingHand},
        {"Pointer", CursorShape::Default},
        {"resize", CursorShape::DiagonalResize},
        {"cross", CursorShape::Crosshair},
        {"text", CursorShape::IBeam},
        {"unavailable", CursorShape::NotAllowed},
        {"rmlui-scroll", CursorShape::ResizeAll},
        {"rmlui-scroll-idle", CursorShape::ResizeAll},
        {"rmlui-scrol", CursorShape::Default},
        {"wait", CursorShape::Default},
    };
    for (const auto& [name, shape] : table) EXPECT_EQ(cursorForName(name), shape) << '"' << name << '"';
}

TEST(Input, ScissorRectanglesFlipToOpenGlsOrigin) {
    // The input holds the left-top and right-bottom corners with y growing downwards; the result
    // is left, bottom, width and height with y growing upwards. Here the bottom is 600 - 70 = 530,
    // the width 110 - 10 = 100 and the height 70 - 20 = 50.
    EXPECT_EQ(scissorBox(docui::Rectanglei{{10, 20}, {110, 70}}, 600), (ScissorBox{10, 530, 100, 50}));
    EXPECT_EQ(scissorBox(docui::Rectanglei{{0, 0}, {1024, 768}}, 768), (ScissorBox{0, 0, 1024, 768}));
    // An empty rectangle keeps its place, 100 - 5 = 95 from the bottom, with zero size, which
    // OpenGL accepts and which lets no pixel through.
    EXPECT_EQ(scissorBox(docui::Rectanglei{{5, 5}, {5, 5}}, 100), (ScissorBox{5, 95, 0, 0}));
}

// A shown document with the focus, recording the key and text events.
class KeysReachDocuments : public ::testing::Test {
protected:
    struct Recorder : docui::EventListener {
        // Turns an event into its type, a colon and its payload, with ":shift" added for a shifted
        // key. The fallback -1 makes a key event without an identifier stand out from the unknown
        // key, which is recorded as 0.
        void ProcessEvent(docui::Event& event) override {
            std::string line = event.GetType();
            if (event.GetType() == "textinput")
                line += ":" + event.GetParameter<std::string>("text", "");
            else
                line += ":" + std::to_string(event.GetParameter<int>("key_identifier", -1)) +
                        (event.GetParameter<int>("shift_key", 0) ? ":shift" : "");
            lines.push_back(line);
        }
        // Kept in order of arrival, so comparing the whole vector also catches an extra, missing
        // or misplaced event.
        std::vector<std::string> lines;
    };

    // The order matters: the system interface is set before the library starts, and the context
    // exists before the document is loaded into it. A failed ASSERT here makes the test body be
    // skipped, so the tests can use both pointers unchecked.
    void SetUp() override {
        docui::SetSystemInterface(&system_);
        ASSERT_TRUE(docui::Initialise());
        context_ = docui::CreateContext("keys", {200, 100});
        ASSERT_NE(context_, nullptr);
        document_ = context_->LoadDocumentFromMemory("<rml><body id='doc'></body></rml>");
        ASSERT_NE(document_, nullptr);
        document_->Show();
        for (const char* type : {"keydown", "keyup", "textinput"})
            document_->AddEventListener(type, &recorder_);
    }
    // Runs before the members are destroyed, so the library shuts down while the system interface
    // and the listener it was given by address still exist.
    void TearDown() override { docui::Shutdown(); }

    docui::SystemInterface system_;
    docui::Context* context_ = nullptr;
    docui::ElementDocument* document_ = nullptr;
    Recorder recorder_;
};

// A press yields the key event first and then the line feed, a release yields no text, and a
// repeat counts as another press. The numbers are the identifiers of the main Enter key, 72, and
// the number pad's, 61.
TEST_F(KeysReachDocuments, EnterAlsoTypesALineFeed) {
    forwardKey(context_, GLFW_KEY_ENTER, GLFW_PRESS, 0);
    forwardKey(context_, GLFW_KEY_ENTER, GLFW_RELEASE, 0);
    forwardKey(context_, GLFW_KEY_KP_ENTER, GLFW_REPEAT, 0);
    EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"keydown:72", "textinput:\n", "keyup:72",
                                                         "keydown:61", "textinput:\n"}));
}

// A key without an identifier is still delivered, as 0 with its shift state, and forwarding it
// produces no text event.
TEST_F(KeysReachDocuments, PunctuationArrivesAsUnknownWithItsModifiers) {
    forwardKey(context_, GLFW_KEY_COMMA, GLFW_PRESS, GLFW_MOD_SHIFT);
    forwardKey(context_, GLFW_KEY_COMMA, 99, GLFW_MOD_SHIFT);  // an action GLFW does not have: nothing
    EXPECT_EQ(recorder_.lines, (std::vector<std::string>{"keydown:0:shift"}));
}

// A null context yields true from each forwarding function. The cursor call passes null for its
// second pointer as well, so it must return before using either.
TEST(Input, WithoutAContextEverythingIsHandled) {
    EXPECT_TRUE(forwardKey(nullptr, GLFW_KEY_A, GLFW_PRESS, 0));
    EXPECT_TRUE(forwardMouseButton(nullptr, 0, GLFW_PRESS, 0));
    EXPECT_TRUE(forwardScroll(nullptr, 1.0, 0));
    EXPECT_TRUE(forwardCursorPos(nullptr, nullptr, 1.0, 1.0, 0));
}

}  // namespace
}  // namespace kivra
