// Values typed by their property, and values made by the program.
#include <gtest/gtest.h>

#include <functional>

#include "SgfTestUtil.h"

namespace {

using sgf::Color;
using sgf::Value;
using sgf::ValueType;

// One row of the table. The test goes down first children to the last node and compares the value
// of property there with type and raw; check adds what those two cannot show.
struct TypingCase {
    const char* name;
    std::string sgf;       // a game; the value examined is in the last node
    const char* property;  // the identifier of the property examined
    ValueType type;        // Untyped for composed values
    std::string raw;
    std::function<void(const Value&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TypingCase; without it a case would be printed as bytes.
void PrintTo(const TypingCase& c, std::ostream* os) {
    *os << c.name;
}

class TypingTest : public ::testing::TestWithParam<TypingCase> {};

TEST_P(TypingTest, OffersTheTypedReading) {
    const TypingCase& c = GetParam();
    auto node = sgftest::firstRoot(c.sgf);
    ASSERT_NE(node, nullptr);
    while (node->hasChildren()) node = node->firstChild();
    const sgf::Property* p = node->property(std::string_view(c.property));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->value(), nullptr);
    // value() gives the first of several: CR[ab][cd] is checked against ab.
    const Value& v = *p->value();
    EXPECT_EQ(v.type(), c.type);
    EXPECT_EQ(v.raw(), c.raw);
    // A value offers exactly one typed reading: the others answer nothing.
    EXPECT_EQ(v.number().has_value(), c.type == ValueType::Number);
    // Rows of type None, Untyped or Double expect all eight optionals empty. Double has a reading
    // of its own, doubleValue(), which this list leaves to the checks of the BadMove rows.
    EXPECT_EQ(v.real().has_value(), c.type == ValueType::Real);
    EXPECT_EQ(v.simpleText().has_value(), c.type == ValueType::SimpleText);
    EXPECT_EQ(v.text().has_value(), c.type == ValueType::Text);
    EXPECT_EQ(v.color().has_value(), c.type == ValueType::Color);
    EXPECT_EQ(v.stone().has_value(), c.type == ValueType::Stone);
    EXPECT_EQ(v.point().has_value(), c.type == ValueType::Point);
    EXPECT_EQ(v.move().has_value(), c.type == ValueType::Move);
    // Rows with nullptr hold an empty std::function, and calling one would throw.
    if (c.check) c.check(v);
}

// Builds the check for a move row. For a pass the expected point is empty even when raw is tt, so
// point tells nothing of how the pass was written.
auto move(bool pass, Color color, std::string point) {
    // Captured by copy, because the arguments are gone by the time the table's checks run.
    return [=](const Value& v) { EXPECT_EQ(*v.move(), (sgf::GoMove{pass, color, point})); };
}

// Builds the check for a value of two halves split at the colon, each with its own type: dd:A b
// gives the Point dd and the SimpleText A b.
auto composed(ValueType first, std::string firstRaw, ValueType second, std::string secondRaw) {
    return [=](const Value& v) {
        // Leaves the lambda when the value is not composed, before first() and second() are
        // dereferenced.
        ASSERT_TRUE(v.isComposed());
        EXPECT_EQ(v.first()->type(), first);
        EXPECT_EQ(v.first()->raw(), firstRaw);
        EXPECT_EQ(v.second()->type(), second);
        EXPECT_EQ(v.second()->raw(), secondRaw);
    };
}

// Letters count from a, so t is the twentieth: tt lies just outside a 19 board, where it means a
// pass, and on the board at 21 or 25. Without SZ the size counts as 19, and an SZ after the move
// in the same node still counts. A value that does not fit its property keeps its raw text as
// Untyped, as with d4, six, 2.5 for HA or a number too large to hold. Whether a colon splits a
// value depends on the property: LB[dd:A b] is composed, XY[a:b] is not.
const TypingCase kTypingCases[] = {
    {"Move", "(;;B[dd])", "B", ValueType::Move, "dd", move(false, Color::Black, "dd")},
    {"EmptyMoveIsPass", "(;;W[])", "W", ValueType::Move, "", move(true, Color::White, "")},
    {"TtIsPassUpTo19", "(;SZ[19];B[tt])", "B", ValueType::Move, "tt", move(true, Color::Black, "")},
    {"TtIsPassWithoutSize", "(;;W[tt])", "W", ValueType::Move, "tt", move(true, Color::White, "")},
    {"TtIsAPointOnLargerBoards", "(;SZ[21];B[tt])", "B", ValueType::Move, "tt",
     move(false, Color::Black, "tt")},
    {"RootSizeAfterMoveCounts", "(;B[tt]SZ[25])", "B", ValueType::Move, "tt",
     move(false, Color::Black, "tt")},
    {"MoveOffTheBoardStaysAMove", "(;;B[zz])", "B", ValueType::Move, "zz", move(false, Color::Black, "zz")},
    {"MoveInOtherNotationIsRaw", "(;;B[d4])", "B", ValueType::Untyped, "d4", nullptr},
    {"Stone", "(;AB[dd])", "AB", ValueType::Stone, "dd", [](const Value& v) { EXPECT_EQ(*v.stone(), "dd"); }},
    {"CompressedStones", "(;AW[aa:cc])", "AW", ValueType::Untyped, "aa:cc",
     composed(ValueType::Stone, "aa", ValueType::Stone, "cc")},
    {"EmptyPoint", "(;AE[ab])", "AE", ValueType::Point, "ab", nullptr},
    {"MarkupPoint", "(;CR[ab][cd])", "CR", ValueType::Point, "ab", nullptr},
    {"MarkupRectangle", "(;SQ[aa:bb])", "SQ", ValueType::Untyped, "aa:bb",
     composed(ValueType::Point, "aa", ValueType::Point, "bb")},
    {"EmptyPointList", "(;VW[])", "VW", ValueType::None, "", nullptr},
    {"Color", "(;PL[W])", "PL", ValueType::Color, "W",
     [](const Value& v) { EXPECT_EQ(*v.color(), Color::White); }},
    {"ColorAsDigitIsRaw", "(;PL[2])", "PL", ValueType::Untyped, "2", nullptr},
    {"ColorLowerCaseIsRaw", "(;PL[b])", "PL", ValueType::Untyped, "b", nullptr},
    {"TextKeepsLineBreaks", "(;C[one\r\ntwo\tthree])", "C", ValueType::Text, "one\r\ntwo\tthree",
     [](const Value& v) { EXPECT_EQ(*v.text(), "one\ntwo three"); }},
    {"SimpleTextFoldsLineBreaks", "(;PB[John\nSmith])", "PB", ValueType::SimpleText, "John\nSmith",
     [](const Value& v) { EXPECT_EQ(*v.simpleText(), "John Smith"); }},
    {"GameInfoIsSimpleText", "(;RE[B+R])", "RE", ValueType::SimpleText, "B+R", nullptr},
    {"DateIsSimpleText", "(;DT[2024-05-01])", "DT", ValueType::SimpleText, "2024-05-01", nullptr},
    {"GameCommentIsText", "(;GC[x])", "GC", ValueType::Text, "x", nullptr},
    {"SizeNumber", "(;SZ[19])", "SZ", ValueType::Number, "19",
     [](const Value& v) { EXPECT_EQ(*v.number(), 19); }},
    {"SizeRectangle", "(;SZ[19:13])", "SZ", ValueType::Untyped, "19:13",
     [](const Value& v) {
         EXPECT_EQ(*v.first()->number(), 19);
         EXPECT_EQ(*v.second()->number(), 13);
         // Unequal sides show that the order is kept; 19:19 would pass with the halves swapped.
         EXPECT_EQ(*sgf::boardSizeFromValue(v), (sgf::BoardSize{19, 13}));
     }},
    {"KomiReal", "(;KM[6.5])", "KM", ValueType::Real, "6.5",
     [](const Value& v) { EXPECT_EQ(*v.real(), 6.5); }},
    {"KomiWhole", "(;KM[7])", "KM", ValueType::Real, "7", [](const Value& v) { EXPECT_EQ(*v.real(), 7.0); }},
    {"KomiNegativeWithBlanks", "(;KM[ -0.5 ])", "KM", ValueType::Real, " -0.5 ",
     [](const Value& v) { EXPECT_EQ(*v.real(), -0.5); }},
    {"KomiDecimalComma", "(;KM[6,5])", "KM", ValueType::Real, "6,5",
     [](const Value& v) { EXPECT_EQ(*v.real(), 6.5); }},
    {"KomiNotANumber", "(;KM[six])", "KM", ValueType::Untyped, "six", nullptr},
    {"Handicap", "(;HA[2])", "HA", ValueType::Number, "2", [](const Value& v) { EXPECT_EQ(*v.number(), 2); }},
    {"HandicapNotANumber", "(;HA[2.5])", "HA", ValueType::Untyped, "2.5", nullptr},
    {"NumberOverflowIsRaw", "(;HA[99999999999999999999])", "HA", ValueType::Untyped, "99999999999999999999",
     nullptr},
    {"Label", "(;LB[dd:A b])", "LB", ValueType::Untyped, "dd:A b",
     composed(ValueType::Point, "dd", ValueType::SimpleText, "A b")},
    {"LabelEmptyText", "(;LB[dd:])", "LB", ValueType::Untyped,
     "dd:", composed(ValueType::Point, "dd", ValueType::SimpleText, "")},
    {"LabelWithoutTextIsRaw", "(;LB[dd])", "LB", ValueType::Untyped, "dd", nullptr},
    {"Arrow", "(;AR[aa:bb])", "AR", ValueType::Untyped, "aa:bb",
     composed(ValueType::Point, "aa", ValueType::Point, "bb")},
    {"BadMove", "(;;BM[1])", "BM", ValueType::Double, "1",
     [](const Value& v) { EXPECT_EQ(*v.doubleValue(), sgf::Double::Normal); }},
    {"BadMoveEmphasized", "(;;BM[2])", "BM", ValueType::Double, "2",
     [](const Value& v) { EXPECT_EQ(*v.doubleValue(), sgf::Double::Emphasized); }},
    {"DoubleOutOfRange", "(;;BM[3])", "BM", ValueType::Untyped, "3", nullptr},
    {"Ko", "(;;KO[])", "KO", ValueType::None, "", nullptr},
    {"Application", "(;AP[Kivra:0.2])", "AP", ValueType::Untyped, "Kivra:0.2",
     composed(ValueType::SimpleText, "Kivra", ValueType::SimpleText, "0.2")},
    {"Figure", "(;FG[257:Diagram 1])", "FG", ValueType::Untyped, "257:Diagram 1",
     composed(ValueType::Number, "257", ValueType::SimpleText, "Diagram 1")},
    {"TimeLeft", "(;;BL[120.5])", "BL", ValueType::Real, "120.5", nullptr},
    {"UnknownKeepsName", "(;XY[a:b])", "XY", ValueType::Untyped, "a:b",
     [](const Value& v) { EXPECT_FALSE(v.isComposed()); }},
};

// The generator makes the row's name part of the test name, as in
// Sgf/TypingTest.OffersTheTypedReading/Ko, so names must be unique and hold letters, digits or
// underscores alone.
INSTANTIATE_TEST_SUITE_P(Sgf, TypingTest, ::testing::ValuesIn(kTypingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SgfTyping, PropertyTypesFollowTheListingOrder) {
    using T = sgf::PropertyType;
    // Spot checks along the enum: an entry added between C at 8 and BM at 16 would push BM to 17
    // and fail here.
    const std::pair<T, int> numbers[] = {{T::B, 0},   {T::W, 3},   {T::AB, 4},  {T::C, 8},   {T::BM, 16},
                                         {T::CR, 21}, {T::LB, 23}, {T::MA, 25}, {T::SQ, 27}, {T::TR, 28},
                                         {T::SZ, 34}, {T::RE, 48}, {T::HA, 63}, {T::TW, 66}};
    for (auto [type, number] : numbers) EXPECT_EQ(static_cast<int>(type), number) << sgf::propertyName(type);
    // Goes through every number below the count, so the enum must have no gaps, and two types
    // sharing a name would fail, as the name leads back to one of them only.
    for (int i = 0; i < sgf::kPropertyTypeCount; ++i) {
        auto type = static_cast<T>(i);
        EXPECT_EQ(sgf::propertyTypeFromName(sgf::propertyName(type)), type) << i;
    }
    // No near match is accepted: an unlisted name, a lower-case b and ABC, which begins like AB,
    // all give Unknown.
    EXPECT_EQ(sgf::propertyTypeFromName("XY"), T::Unknown);
    EXPECT_EQ(sgf::propertyTypeFromName("b"), T::Unknown);
    EXPECT_EQ(sgf::propertyTypeFromName("ABC"), T::Unknown);
    // The constructor, unlike propertyTypeFromName, drops lower-case letters first: SiZe leaves SZ
    // and xMultiGo leaves MG.
    EXPECT_EQ(sgf::Property("SiZe").type(), T::SZ);
    EXPECT_EQ(sgf::Property("xMultiGo").name(), "MG");
}

TEST(SgfTyping, MadeValuesReadBackAlike) {
    const sgf::BoardSize nineteen{19, 19};
    struct Made {
        Value value;
        ValueType type;
        std::string raw;
    };
    // Numbers come out in plain decimal form: 7.0 loses its fraction and 1e20 is written without
    // an exponent. The factories check as reading does, so point("d4") becomes Untyped; move("tt")
    // keeps its text although it is a pass at 19, while pass() has empty text.
    const Made made[] = {
        {Value::real(6.5), ValueType::Real, "6.5"},
        {Value::real(7.0), ValueType::Real, "7"},
        {Value::real(-0.25), ValueType::Real, "-0.25"},
        {Value::real(1e20), ValueType::Real, "100000000000000000000"},
        {Value::number(-3), ValueType::Number, "-3"},
        {Value::simpleText("Game #1"), ValueType::SimpleText, "Game #1"},
        {Value::text("a]b\\c"), ValueType::Text, "a]b\\c"},
        {Value::color(Color::White), ValueType::Color, "W"},
        {Value::doubleValue(sgf::Double::Normal), ValueType::Double, "1"},
        {Value::stone("pd"), ValueType::Stone, "pd"},
        {Value::point("pd"), ValueType::Point, "pd"},
        {Value::point("d4"), ValueType::Untyped, "d4"},
        {Value::move("pd", nineteen, Color::Black), ValueType::Move, "pd"},
        {Value::move("tt", nineteen, Color::Black), ValueType::Move, "tt"},
        {Value::pass(Color::White), ValueType::Move, ""},
    };
    for (const auto& m : made) {
        SCOPED_TRACE(m.raw);
        EXPECT_EQ(m.value.type(), m.type);
        EXPECT_EQ(m.value.raw(), m.raw);
    }
    EXPECT_TRUE(Value::move("tt", nineteen, Color::Black).move()->pass);
    EXPECT_FALSE(Value::move("tt", sgf::BoardSize{21, 21}, Color::Black).move()->pass);
    EXPECT_EQ(*Value::pass(Color::White).move(), (sgf::GoMove{true, Color::White, ""}));

    // Values made by the program and written are read back as equal values.
    auto game = std::make_shared<sgf::Game>();
    ASSERT_TRUE(game->root()->setProperties({
        sgf::Property(sgf::PropertyType::KM, Value::real(6.5)),
        sgf::Property(sgf::PropertyType::HA, Value::number(0)),
        sgf::Property(sgf::PropertyType::PB, Value::simpleText("Lee [9p]")),
        sgf::Property::boardSize(sgf::BoardSize{19, 19}),
        sgf::Property(sgf::PropertyType::AB, {Value::stone("dd"), Value::stone("pp")}),
    }));
    auto child = sgf::makeNode();
    child->setProperties({sgf::Property(sgf::PropertyType::B, Value::move("pd", nineteen, Color::Black)),
                          sgf::Property(sgf::PropertyType::BM, Value::doubleValue(sgf::Double::Normal))});
    auto pass = sgf::makeNode();
    pass->setProperties({sgf::Property(sgf::PropertyType::W, Value::pass(Color::White))});
    game->root()->appendChild(child);
    child->appendChild(pass);
    sgf::Document doc(game);
    std::string text = sgf::writeDocument(doc);
    // Properties keep the order they were set in. In Lee [9p] only the closing bracket is escaped,
    // as it alone would end the value, and the pass is written with empty text.
    EXPECT_EQ(text, "(;KM[6.5]HA[0]PB[Lee [9p\\]]SZ[19]AB[dd][pp];B[pd]BM[1];W[])\n");
    EXPECT_TRUE(sgf::equalDocuments(doc, *sgf::readDocument(text).document));
}

// A size with unequal sides becomes a composed value, whereas 19 by 19 is written above as the
// single number SZ[19].
TEST(SgfTyping, RectangularBoardSizeProperty) {
    auto sz = sgf::Property::boardSize(sgf::BoardSize{19, 13});
    EXPECT_EQ(sz.type(), sgf::PropertyType::SZ);
    ASSERT_TRUE(sz.value()->isComposed());
    EXPECT_EQ(sz.value()->raw(), "19:13");
    sgf::Game game(sgf::makeNode());
    // Put in after the Game was built: boardSize() goes by the root's SZ as it stands when asked.
    game.root()->putProperty(sz);
    EXPECT_EQ(game.boardSize(), (sgf::BoardSize{19, 13}));
    EXPECT_EQ(sgf::Game().boardSize(), (sgf::BoardSize{19, 19}));
}

}  // namespace
