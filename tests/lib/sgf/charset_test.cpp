// Text encodings: reading in the charset CA names, writing UTF-8.
#include <gtest/gtest.h>

#include "SgfTestUtil.h"

namespace {

// Checks how the reader chooses a charset and converts values to UTF-8, and how the writer labels
// its output. Each row gives raw bytes, the expected C value of the first root and the charset
// reported. Without CA or a byte-order mark, valid UTF-8 is taken as such and other bytes as
// ISO-8859-1. Decoding has to respect character boundaries, since a trail byte may equal a
// backslash or "]".
struct CharsetCase {
    const char* name;
    std::string input;
    std::string comment;  // the C value expected, in UTF-8
    std::string charset;  // as the read result reports it
};

TEST(SgfCharset, ReadsInTheNamedCharset) {
    // Literals are split after \xFF because a hex escape swallows following hex digits, and "b" is
    // one. In the row named latin1, C3 A9 counts as two characters, hence four bytes of UTF-8.
    const CharsetCase cases[] = {
        {"Latin1WithoutCA", "(;C[Jos\xE9 \xE0 la plage])", "Jos\xC3\xA9 \xC3\xA0 la plage", "ISO-8859-1"},
        {"Latin1Named", "(;CA[ISO-8859-1]C[Jos\xE9])", "Jos\xC3\xA9", "ISO-8859-1"},
        {"Latin1NamedOverridesUtf8Look", "(;CA[latin1]C[\xC3\xA9])", "\xC3\x83\xC2\xA9", "ISO-8859-1"},
        {"Utf8WithoutCA", "(;C[Jos\xC3\xA9 \xE5\x9B\xB4\xE6\xA3\x8B])",
         "Jos\xC3\xA9 \xE5\x9B\xB4\xE6\xA3\x8B", "UTF-8"},
        {"Utf8Named", "(;CA[utf-8]C[\xE5\x9B\xB4])", "\xE5\x9B\xB4", "UTF-8"},
        {"Utf8ByteOrderMark", "\xEF\xBB\xBF(;C[\xC3\xA9])", "\xC3\xA9", "UTF-8"},
        {"Utf8NamedButBroken",
         "(;CA[UTF-8]C[a\xFF"
         "b])",
         "a\xEF\xBF\xBD"
         "b",
         "UTF-8"},
        // GB18030: the second bytes of these two characters are "\\" and "]".
        {"Gb18030", "(;CA[GB18030]C[\x81\x5C\x81\x5D \xCE\xA7\xC6\xE5])",
         "\xE4\xB9\x97\xE4\xB9\x9A \xE5\x9B\xB4\xE6\xA3\x8B", "GB18030"},
        {"Gb2312ReadAsGb18030", "(;CA[GB2312]C[\xCE\xA7\xC6\xE5])", "\xE5\x9B\xB4\xE6\xA3\x8B", "GB2312"},
        // Shift_JIS: the second byte of the first character is "\\", followed by the "]".
        {"ShiftJis", "(;CA[Shift_JIS]C[\x95\x5C])", "\xE8\xA1\xA8", "Shift_JIS"},
        {"UnknownCharsetFallsBack", "(;CA[klingon]C[Jos\xE9])", "Jos\xC3\xA9", "ISO-8859-1"},
        {"TextBeforeGameIsNoCharset", "(see CA[Shift_JIS]) (;C[\xC3\xA9])", "\xC3\xA9", "UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = sgf::readDocument(c.input);
        // Stops here on failure, as the lines below use the first game.
        ASSERT_TRUE(result.valid);
        EXPECT_EQ(result.charset, c.charset);
        auto root = result.document->games()[0]->root();
        const sgf::Property* comment = root->property(sgf::PropertyType::C);
        ASSERT_NE(comment, nullptr);
        EXPECT_EQ(comment->value()->raw(), c.comment);
    }
}

TEST(SgfCharset, WritesUtf8AndSaysSo) {
    auto result = sgf::readDocument("(;CA[ISO-8859-1]PB[Jos\xE9];C[\xE0])(;CA[UTF-8]C[x])(;C[y])");
    ASSERT_TRUE(result.valid);
    std::string written = sgf::writeDocument(*result.document);
    // An existing CA is changed to match the bytes written, but none is added to the third game,
    // which had none.
    EXPECT_EQ(written, "(;CA[UTF-8]PB[Jos\xC3\xA9];C[\xC3\xA0])\n(;CA[UTF-8]C[x])\n(;C[y])\n");
    auto again = sgf::readDocument(written);
    EXPECT_EQ(again.charset, "UTF-8");
    auto root = again.document->games()[0]->root();
    EXPECT_EQ(root->property(sgf::PropertyType::PB)->value()->raw(), "Jos\xC3\xA9");
}

TEST(SgfCharset, Utf8WithoutCAIsWrittenWithoutCA) {
    // The final line break is part of the text because the writer ends a game with one.
    const std::string text = "(;PB[\xE5\x9B\xB4\xE6\xA3\x8B])\n";
    EXPECT_EQ(sgftest::rewrite(text), text);
}

}  // namespace
