// Files real programs write that a strict reader would refuse: a root node
// without its ";", UTF-16 with a byte-order mark, UTF-8 with characters cut short.
#include <gtest/gtest.h>

#include "SgfTestUtil.h"

namespace {

struct ReadCase {
    const char* name;
    std::string input;
    std::string written;
};

TEST(SgfRealFiles, RootNodeWithoutSemicolonIsRead) {
    const ReadCase cases[] = {
        {"Minimal", "(GM[1]SZ[19]PB[x];B[pd];W[dp])", "(;GM[1]SZ[19]PB[x];B[pd];W[dp])\n"},
        {"LineBreakFirst", "(\r\nTE[1]C[x]\r\n;B[aa])", "(;TE[1]C[x];B[aa])\n"},
        {"VariationsAtOnce", "(GM[1](;B[aa])(;B[bb]))", "(;GM[1]\n(;B[aa])\n(;B[bb]))\n"},
        {"AfterText", "(see below) (SZ[9];B[tt])", "(;SZ[9];B[tt])\n"},
        {"SecondGame", "(;GM[1])(GM[1];W[cc])", "(;GM[1])\n(;GM[1];W[cc])\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = sgf::readDocument(c.input);
        ASSERT_TRUE(result.valid);
        EXPECT_EQ(sgf::writeDocument(*result.document), c.written);
        bool warned = false;
        for (const auto& m : result.messages)
            warned = warned || m.text.find("missing ';'") != std::string::npos;
        EXPECT_TRUE(warned);
    }
    // "tt" is a pass on the 9 x 9 board the root names.
    auto root = sgftest::firstRoot("(SZ[9];B[tt])");
    EXPECT_TRUE(root->firstChild()->property(sgf::PropertyType::B)->value()->move()->pass);
    // Its CA counts.
    root = sgftest::firstRoot("(CA[ISO-8859-1]PB[Jos\xE9];B[aa])");
    EXPECT_EQ(root->property(sgf::PropertyType::PB)->value()->raw(), "Jos\xC3\xA9");
}

TEST(SgfRealFiles, TextInParenthesesIsStillNoGame) {
    // A property after "(" is a game only when a node follows before the ")".
    for (const char* input : {"(B[aa])", "(See C[x]) ;B[aa]", "(A[x] (B[y]) (C[z]"}) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(sgf::readDocument(input).valid);
    }
}

// The text as UTF-16 with its byte-order mark.
std::string utf16(const std::u16string& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

TEST(SgfRealFiles, Utf16WithByteOrderMarkIsRead) {
    // "José", two CJK characters and one beyond the basic plane (a surrogate pair).
    const std::u16string text = u"(;CA[UTF-16]PB[Jos\u00E9 \u56F4\u68CB \U0001D11E];B[aa])";
    const std::string pb = "Jos\xC3\xA9 \xE5\x9B\xB4\xE6\xA3\x8B \xF0\x9D\x84\x9E";
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
        auto result = sgf::readDocument(utf16(text, bigEndian));
        ASSERT_TRUE(result.valid);
        EXPECT_EQ(result.charset, bigEndian ? "UTF-16BE" : "UTF-16LE");
        auto root = result.document->games()[0]->root();
        EXPECT_EQ(root->property(sgf::PropertyType::PB)->value()->raw(), pb);
        // Written as UTF-8, and saying so.
        EXPECT_EQ(sgf::writeDocument(*result.document), "(;CA[UTF-8]PB[" + pb + "];B[aa])\n");
    }
    // A lone surrogate and an odd last byte each become one U+FFFD.
    std::string broken = utf16(u"(;C[a\xD800z])", false) + "x";
    auto result = sgf::readDocument(broken);
    ASSERT_TRUE(result.valid);
    EXPECT_EQ(result.document->games()[0]->root()->property(sgf::PropertyType::C)->value()->raw(),
              "a\xEF\xBF\xBDz");
}

TEST(SgfRealFiles, CutUtf8SequenceIsOneReplacement) {
    struct Case {
        const char* name;
        std::string input;
        std::string pb;
        std::string charset;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        // One whole character, then the first two bytes of another.
        {"CutWithoutCA", "(;PB[\xE5\xB7\xA7\xE8\x8A])", "\xE5\xB7\xA7" + fffd, "UTF-8"},
        {"CutNamedUtf8", "(;CA[UTF-8]PB[\xE5\xB7\xA7\xE8\x8A])", "\xE5\xB7\xA7" + fffd, "UTF-8"},
        {"CutFourBytes", "(;CA[UTF-8]PB[a\xF0\x9F\x98 b])", "a" + fffd + " b", "UTF-8"},
        // Bytes that could never start a character are one each.
        {"OverlongIsTwo", "(;CA[UTF-8]PB[\xC0\x80])", fffd + fffd, "UTF-8"},
        {"BadSecondByteIsTwo", "(;CA[UTF-8]PB[\xE0\x80])", fffd + fffd, "UTF-8"},
        // Without CA, a single stray byte still means ISO-8859-1.
        {"Latin1StaysLatin1", "(;PB[\xE5\xB7\xA7 Jos\xE9])", "\xC3\xA5\xC2\xB7\xC2\xA7 Jos\xC3\xA9",
         "ISO-8859-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = sgf::readDocument(c.input);
        ASSERT_TRUE(result.valid);
        EXPECT_EQ(result.charset, c.charset);
        EXPECT_EQ(result.document->games()[0]->root()->property(sgf::PropertyType::PB)->value()->raw(), c.pb);
    }
}

}  // namespace
