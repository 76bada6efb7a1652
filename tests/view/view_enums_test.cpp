// The words people use for the view's display choices.
#include <gtest/gtest.h>

#include "../game/RecordingObserver.h"
#include "view/ViewEnums.h"

namespace kivra::test {
namespace {

// Each table pairs a word with the optional value its parser must return, so accepted words and
// refused ones (`std::nullopt`) go through the same comparison. There is one table and one loop
// for each parser.
TEST(ViewEnums, AnaglyphGlassesAndPointerWordsFoldCaseAndSeparators) {
    struct Case {
        const char* text;
        std::optional<AnaglyphMode> mode;
    };
    // Case, an underscore, a space and the British spelling make no difference, so "Half_Colour"
    // and "halfcolor" both give halfColor. A slash does not separate here, and the whole word must
    // match: "grayish" fails although it begins with "gray".
    for (const Case c :
         {Case{"gray", AnaglyphMode::gray}, Case{"GREY", AnaglyphMode::gray},
          Case{"mono", AnaglyphMode::gray}, Case{"Half_Colour", AnaglyphMode::halfColor},
          Case{"half color", AnaglyphMode::halfColor}, Case{"halfcolor", AnaglyphMode::halfColor},
          Case{"half", AnaglyphMode::halfColor}, Case{"Colour", AnaglyphMode::color},
          Case{"full", AnaglyphMode::color}, Case{"DUBOIS", AnaglyphMode::dubois},
          Case{"half/color", std::nullopt}, Case{"", std::nullopt}, Case{"grayish", std::nullopt}}) {
        // All rows share one EXPECT line, so the trace is what names the failing word.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseAnaglyphMode(c.text), c.mode);
    }
    struct GlassesCase {
        const char* text;
        std::optional<Glasses> glasses;
    };
    // Unlike the mode words, these accept a slash: "Red/Blue" is redBlue. "cyan" alone is enough
    // for redCyan, while "green" names no glasses.
    for (const GlassesCase c :
         {GlassesCase{"red-cyan", Glasses::redCyan}, GlassesCase{"Red Cyan", Glasses::redCyan},
          GlassesCase{"cyan", Glasses::redCyan}, GlassesCase{"Red/Blue", Glasses::redBlue},
          GlassesCase{"red_blue", Glasses::redBlue}, GlassesCase{"REDBLUE", Glasses::redBlue},
          GlassesCase{"green", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseGlasses(c.text), c.glasses);
    }
    struct PointerCase {
        const char* text;
        std::optional<PointerMode> mode;
    };
    // "Stereo" is another word for autoMode, not for always. "never-ever" shows that a known word
    // at the start is not enough.
    for (const PointerCase c :
         {PointerCase{"auto", PointerMode::autoMode}, PointerCase{"Stereo", PointerMode::autoMode},
          PointerCase{"ALWAYS", PointerMode::always}, PointerCase{"on", PointerMode::always},
          PointerCase{"yes", PointerMode::always}, PointerCase{"OFF", PointerMode::never},
          PointerCase{"no", PointerMode::never}, PointerCase{"never-ever", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsePointerMode(c.text), c.mode);
    }
}

TEST(ViewEnums, EvaluationAlignIsExactAndEveryValuePrintsAWordItParses) {
    EXPECT_EQ(parseEvaluationAlign("center"), EvaluationAlign::center);
    EXPECT_EQ(parseEvaluationAlign("centre"), EvaluationAlign::center);
    EXPECT_EQ(parseEvaluationAlign("left"), EvaluationAlign::left);
    EXPECT_EQ(parseEvaluationAlign("right"), EvaluationAlign::right);
    EXPECT_EQ(parseEvaluationAlign("Left"), std::nullopt) << "case matters for the alignment";
    EXPECT_EQ(parseEvaluationAlign(" left"), std::nullopt);
    // 9 lies outside the three alignments, and the name function must still return a usable text,
    // the one for center.
    EXPECT_STREQ(evaluationAlignName(static_cast<EvaluationAlign>(9)), "center");

    // The values are listed by hand, so a new enumerator is covered only once it is added to its
    // loop here.
    for (auto m : {AnaglyphMode::gray, AnaglyphMode::halfColor, AnaglyphMode::color, AnaglyphMode::dubois}) {
        EXPECT_EQ(parseAnaglyphMode(anaglyphModeName(m)), m);
    }
    for (auto g : {Glasses::redCyan, Glasses::redBlue}) EXPECT_EQ(parseGlasses(glassesName(g)), g);
    for (auto p : {PointerMode::autoMode, PointerMode::always, PointerMode::never}) {
        EXPECT_EQ(parsePointerMode(pointerModeName(p)), p);
    }
    for (auto a : {EvaluationAlign::center, EvaluationAlign::left, EvaluationAlign::right}) {
        EXPECT_EQ(parseEvaluationAlign(evaluationAlignName(a)), a);
    }
    // The round trips would pass with any spelling the parser takes, "halfcolor" for instance;
    // these two lines pin the exact text.
    EXPECT_STREQ(anaglyphModeName(AnaglyphMode::halfColor), "half-color");
    EXPECT_STREQ(glassesName(Glasses::redBlue), "red-blue");
}

// The game tests' stand-in for the view asks for the same bits.
TEST(ViewEnums, RecordingObserverUsesTheViewsRepaintBits) {
    // A mismatch in these single bits stops the build instead of failing at run time.
    static_assert(kRepaintBoardSize == RepaintFlags::BoardSize);
    static_assert(kRepaintStones == RepaintFlags::Stones);
    static_assert(kRepaintOverlays == RepaintFlags::Overlays);
    static_assert(kRepaintRedraw == RepaintFlags::Redraw);
    static_assert(kRepaintStoneSound == RepaintFlags::StoneSound);
    // Comparing the two sets of constants alone would miss a change made to both, so the numbers
    // are pinned too. 0x0b is 0x09 with 0x02 added; 0x4a is 0x40, 0x08 and 0x02, without 0x01.
    EXPECT_EQ(kRepaintStonePlaced, 0x4au);
    EXPECT_EQ(kRepaintNewGame, 0x09u);
    EXPECT_EQ(kRepaintBoardChange, 0x0bu);
    EXPECT_EQ(kRepaintStonePlaced, RepaintFlags::StonePlaced);
    EXPECT_EQ(kRepaintNewGame, RepaintFlags::NewGame);
    EXPECT_EQ(kRepaintBoardChange, RepaintFlags::BoardChange);
}

}  // namespace
}  // namespace kivra::test
