// Utilities of the toolkit: printf formatting, the list splitter, Variant
// conversions, the key identifier numbers (a stored data format), the log
// routing, the file interface, the vertex layout and the debugger switch.
#include "docui_test_support.h"

#include "TempDir.h"

#include <cstddef>
#include <cstring>
#include <map>

namespace docui::test {
namespace {

// Pins down results of the toolkit's helpers by comparing them with literal values. The plain
// tests call functions and value types directly; those on DocuiCore use the fixture's context and
// its system object, which records log messages. That record is shared state: a warning or error
// still unclaimed through Logged or ExpectLog makes the fixture fail the test. Tests that replace
// the file interface or shut the toolkit down change global state, so they restore it before they
// end.
TEST(DocuiStrings, CreateStringFormatsWithoutALengthLimit) {
    EXPECT_EQ(CreateString("Komi: %.1f", 6.5), "Komi: 6.5");
    EXPECT_EQ(CreateString("Page %d of %d", 2, 7), "Page 2 of 7");
    // A text this long would show up any fixed-size buffer or truncation in the formatter.
    std::string long_text(5000, 'x');
    std::string formatted =
        CreateString("<div class=\"%s\">%s  %s</div>", "log-error", "12:00:00", long_text.c_str());
    EXPECT_EQ(formatted, "<div class=\"log-error\">12:00:00  " + long_text + "</div>");
    String out;
    // The return value is the number of characters produced: "a-5" is 3.
    EXPECT_EQ(FormatString(out, "%s-%d", "a", 5), 3);
    EXPECT_EQ(out, "a-5");
}

TEST(DocuiStrings, ExpandStringSplitsAndTrims) {
    struct Case {
        const char* text;
        char delimiter;
        std::vector<std::string> items;
    };
    // Items that are empty between delimiters are kept, but nothing is added after a final
    // delimiter: "a; ;b;" gives three items, not four, and an empty text gives none.
    const Case cases[] = {
        {"load open; close", ';', {"load open", "close"}},
        {"  exit  ", ';', {"exit"}},
        {"a;;b", ';', {"a", "", "b"}},
        {"a; ;b;", ';', {"a", "", "b"}},
        {"", ';', {}},
        {"x, y ,z", ',', {"x", "y", "z"}},
    };
    for (const Case& c : cases) {
        StringList items;
        StringUtilities::ExpandString(items, c.text, c.delimiter);
        EXPECT_EQ(items, c.items) << c.text;
    }
    // The double quote is escaped, the apostrophe is left as it is.
    EXPECT_EQ(StringUtilities::EncodeRml("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");
}

TEST(DocuiVariant, ConvertsBetweenNumbersAndText) {
    // The argument of Get is the fallback for a failed conversion. Number parsing skips leading
    // blanks and stops at the first character that does not fit, so " 7 stones" gives 7 while
    // "abc" gives -1.
    EXPECT_EQ(Variant("19").Get<int>(-1), 19);
    EXPECT_EQ(Variant(" 7 stones").Get<int>(-1), 7);
    EXPECT_EQ(Variant("abc").Get<int>(-1), -1);
    EXPECT_EQ(Variant("6.5").Get<double>(0.0), 6.5);
    EXPECT_EQ(Variant(3).Get<String>(""), "3");
    EXPECT_EQ(Variant(-1.0f).Get<float>(0.0f), -1.0f);
    // The fraction is dropped, not rounded; the vector below shows it too, with 1.5 becoming 1.
    EXPECT_EQ(Variant(2.5f).Get<int>(0), 2);
    EXPECT_EQ(Variant(true).Get<int>(0), 1);
    EXPECT_EQ(Variant(1).Get<bool>(false), true);
    // The fallback is true here, so false can only come from reading the text.
    EXPECT_EQ(Variant("0").Get<bool>(true), false);
    // This is 2^64 - 1, which a detour through a signed integer or a double would not preserve.
    EXPECT_EQ(Variant("18446744073709551615").Get<unsigned long long>(0), 18446744073709551615ull);
    // A negative text must yield the fallback; strtoull alone would wrap it to 2^64 - 1.
    EXPECT_EQ(Variant("-1").Get<unsigned long long>(5), 5u);
    EXPECT_EQ(Variant().Get<String>("none"), "none");
    EXPECT_EQ(Variant(Vector2f(1.5f, 2.0f)).Get<Vector2i>({}), Vector2i(1, 2));
    EXPECT_EQ(Variant("x").GetType(), Variant::STRING);
    // 2^40 does not fit in 32 bits, so this fails if the value is narrowed on the way.
    EXPECT_EQ(Variant(std::int64_t{1} << 40).Get<long long>(0), std::int64_t{1} << 40);
}

TEST(DocuiInput, KeyIdentifiersKeepTheirStoredNumbers) {
    // The rows are samples that anchor runs of consecutive values: KI_A is 12, so KI_D is 12 + 3 =
    // 15 and KI_Z is 12 + 25 = 37. A key inserted or removed inside a run shifts the later ones
    // and changes the meaning of stored data.
    const std::pair<Input::KeyIdentifier, int> table[] = {
        {Input::KI_UNKNOWN, 0},
        {Input::KI_SPACE, 1},
        {Input::KI_0, 2},
        {Input::KI_9, 11},
        {Input::KI_A, 12},
        {Input::KI_D, 15},
        {Input::KI_S, 30},
        {Input::KI_Z, 37},
        {Input::KI_NUMPAD0, 51},
        {Input::KI_NUMPAD9, 60},
        {Input::KI_NUMPADENTER, 61},
        {Input::KI_MULTIPLY, 62},
        {Input::KI_ADD, 63},
        {Input::KI_SUBTRACT, 65},
        {Input::KI_DECIMAL, 66},
        {Input::KI_DIVIDE, 67},
        {Input::KI_OEM_NEC_EQUAL, 68},
        {Input::KI_BACK, 69},
        {Input::KI_TAB, 70},
        {Input::KI_RETURN, 72},
        {Input::KI_PAUSE, 73},
        {Input::KI_CAPITAL, 74},
        {Input::KI_ESCAPE, 81},
        {Input::KI_PRIOR, 86},
        {Input::KI_NEXT, 87},
        {Input::KI_END, 88},
        {Input::KI_HOME, 89},
        {Input::KI_LEFT, 90},
        {Input::KI_UP, 91},
        {Input::KI_RIGHT, 92},
        {Input::KI_DOWN, 93},
        {Input::KI_SNAPSHOT, 97},
        {Input::KI_INSERT, 98},
        {Input::KI_DELETE, 99},
        {Input::KI_LWIN, 101},
        {Input::KI_RWIN, 102},
        {Input::KI_F1, 107},
        {Input::KI_F8, 114},
        {Input::KI_F24, 130},
        {Input::KI_NUMLOCK, 131},
        {Input::KI_SCROLL, 132},
        {Input::KI_LSHIFT, 138},
        {Input::KI_RSHIFT, 139},
        {Input::KI_LCONTROL, 140},
        {Input::KI_RCONTROL, 141},
        {Input::KI_LMENU, 142},
    };
    for (const auto& [key, number] : table) EXPECT_EQ(static_cast<int>(key), number);
    // Modifiers are single bits that can be combined: control with shift is 1 | 2 = 3.
    EXPECT_EQ(Input::KM_CTRL, 1);
    EXPECT_EQ(Input::KM_SHIFT, 2);
    EXPECT_EQ(Input::KM_ALT, 4);
    EXPECT_EQ(Input::KM_CAPSLOCK, 0x10);
    EXPECT_EQ(Input::KM_NUMLOCK, 0x20);
}

TEST(DocuiInterfaces, VertexIsTwentyBytesInTheRenderInterfaceLayout) {
    // Eight bytes precede the colour, which takes 4, and the texture coordinates take 8: 8 + 4 + 8
    // = 20. Padding or a wider field would break code that reads vertex arrays by offset.
    EXPECT_EQ(sizeof(Vertex), 20u);
    EXPECT_EQ(offsetof(Vertex, colour), 8u);
    EXPECT_EQ(offsetof(Vertex, tex_coord), 12u);
    Rectanglei scissor = Rectanglei::FromPositionSize({10, 20}, {100, 50});
    // Right and bottom are position plus size, 10 + 100 and 20 + 50, so they lie just past the
    // last pixel.
    EXPECT_EQ(scissor.Right(), 110);
    EXPECT_EQ(scissor.Bottom(), 70);
    Matrix4f matrix = Matrix4f::Identity();
    matrix.at(0, 3) = 5.0f;  // translation x lives in the fourth column
    // Storage is column by column: row 0 of column 3 is at 3 * 4 + 0 = 12.
    EXPECT_EQ(matrix.data()[12], 5.0f);
}

using DocuiCore = DocuiTest;

TEST_F(DocuiCore, MessagesGoToTheSystemInterface) {
    // Drops whatever was logged earlier, so the count and index 0 below refer to this message
    // alone.
    system.messages.clear();
    Log::Message(Log::LT_WARNING, "%s has %d options", "selBoard", 3);
    ASSERT_EQ(system.messages.size(), 1u);
    EXPECT_EQ(system.messages[0].first, Log::LT_WARNING);
    EXPECT_EQ(system.messages[0].second, "selBoard has 3 options");
    // Besides checking the text, this claims the warning, which the fixture would otherwise
    // report.
    EXPECT_TRUE(system.Logged(Log::LT_WARNING, "selBoard has 3 options"));
    EXPECT_FALSE(LoadFontFace("/no/font.ttf"));
    EXPECT_TRUE(system.Logged(Log::LT_ERROR, "/no/font.ttf"));
}

// The fixture fails a test on a warning or error it did not ask for.
TEST_F(DocuiCore, OnlyExpectedWarningsAndErrorsPass) {
    Log::Message(Log::LT_INFO, "for information");
    EXPECT_EQ(system.Unexpected(), "");
    Log::Message(Log::LT_WARNING, "a stray warning");
    Log::Message(Log::LT_ERROR, "an error");
    Log::Message(Log::LT_ASSERT, "a failed check");
    // One line per unclaimed message in logging order, each starting with the number of its log
    // type. The information message is absent.
    EXPECT_EQ(system.Unexpected(), "3: a stray warning\n1: an error\n2: a failed check\n");
    // Part of the text is enough for a match, and a match takes the message off the unexpected
    // list. ExpectLog does the same below for an error already logged.
    EXPECT_TRUE(system.Logged(Log::LT_WARNING, "stray"));
    system.ExpectLog(Log::LT_ERROR, "an error");
    EXPECT_EQ(system.Unexpected(), "2: a failed check\n");
    EXPECT_FALSE(system.Logged(Log::LT_WARNING, "a failed check"));  // another type
    EXPECT_TRUE(system.Logged(Log::LT_ASSERT, "a failed check"));
    EXPECT_EQ(system.Unexpected(), "");
}

TEST_F(DocuiCore, DocumentsAreReadThroughTheFileInterface) {
    // An in-memory file system: the toolkit must not go around it.
    class MemoryFiles : public FileInterface {
    public:
        // A handle is the index in `open` plus one, which keeps 0 free to mean failure: the first
        // file opened gets handle 1 and lives in open[0].
        FileHandle Open(const String& path) override {
            auto it = files.find(path);
            if (it == files.end()) return 0;
            open.push_back({&it->second, 0});
            return open.size();
        }
        // The entry stays, because erasing it would shift the indices that other handles stand
        // for.
        void Close(FileHandle) override {}
        size_t Read(void* buffer, size_t size, FileHandle file) override {
            auto& [text, position] = open[file - 1];
            // Reads are cut to what is left, so a read at the end returns 0.
            size_t n = std::min(size, text->size() - position);
            std::memcpy(buffer, text->data() + position, n);
            position += n;
            return n;
        }
        bool Seek(FileHandle file, long offset, int origin) override {
            auto& [text, position] = open[file - 1];
            size_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? position : text->size();
            // A negative offset works through unsigned wrap-around: base 60 with offset -10 gives
            // 50.
            position = base + static_cast<size_t>(offset);
            return true;
        }
        size_t Tell(FileHandle file) override { return open[file - 1].second; }
        std::map<std::string, std::string> files;
        // The pointers refer to values in `files`; a std::map does not move its values when others
        // are added.
        std::vector<std::pair<std::string*, size_t>> open;
    } files;
    files.files["virtual/open.rml"] = "<rml><body id=\"open_dialog\"><div id=\"files_list\"/></body></rml>";
    SetFileInterface(&files);
    ElementDocument* document = context->LoadDocument("virtual/open.rml");
    ASSERT_NE(document, nullptr) << system.Dump();
    EXPECT_EQ(document->GetId(), "open_dialog");
    EXPECT_EQ(context->LoadDocument("virtual/missing.rml"), nullptr);
    EXPECT_TRUE(system.Logged(Log::LT_ERROR, "Failed to load document virtual/missing.rml"));
    // `files` is a local object, so the toolkit must let go of it before the test ends. Null
    // brings back the default interface, which reads the disk, as the next lines check.
    SetFileInterface(nullptr);

    kivra::test::TempDir dir;
    String text;
    EXPECT_TRUE(GetFileInterface()->LoadFile(dir.write("a.txt", "hello"), text));
    EXPECT_EQ(text, "hello");
    EXPECT_FALSE(GetFileInterface()->LoadFile(dir.file("missing.txt"), text));
}

TEST_F(DocuiCore, DebuggerSwitchesOnlyWithAContext) {
    EXPECT_FALSE(Debugger::Initialise(nullptr));
    // Without a context this has no effect, and it is not remembered either: the debugger is still
    // hidden after the successful Initialise below.
    Debugger::SetVisible(true);
    EXPECT_FALSE(Debugger::IsVisible());
    ASSERT_TRUE(Debugger::Initialise(context));
    EXPECT_FALSE(Debugger::IsVisible());
    Debugger::SetVisible(true);
    EXPECT_TRUE(Debugger::IsVisible());
    Debugger::SetVisible(false);
    EXPECT_FALSE(Debugger::IsVisible());
}

TEST_F(DocuiCore, ShutdownDestroysContextsAndRefusesNewOnesUntilInitialised) {
    // This destroys the fixture's context as well, so `context` must not be used from here on.
    Shutdown();
    EXPECT_EQ(GetNumContexts(), 0);
    EXPECT_EQ(CreateContext("late", {10, 10}), nullptr);
    // Makes contexts possible again and leaves the toolkit initialised for the fixture's teardown.
    EXPECT_TRUE(Initialise());
    EXPECT_NE(CreateContext("again", {10, 10}), nullptr);
}

}  // namespace
}  // namespace docui::test
