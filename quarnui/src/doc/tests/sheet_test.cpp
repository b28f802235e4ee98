// Sheet parsing: keyword indices, shorthands, colours, bad input, parser replacement, merging.
#include <quarndoc_testing/doc_fixture.h>

#include <gmock/gmock.h>

#include <cctype>
#include <map>

namespace {

using namespace quarndoc;

// A colour parser that knows a few theme names besides the usual forms, as the UI installs one.
class ThemeColourParser : public PropertyParser {
public:
    // Tries the standard forms first, then looks the value up by its lower-cased name. A value
    // that is neither returns false and leaves the property as it was.
    bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
        Colourb c;
        if (!ParseColourForm(value, c)) {
            String key;
            // The cast matters because tolower is undefined for a negative char, which a byte of
            // non-ASCII text can be.
            for (char ch : value) key += char(std::tolower(static_cast<unsigned char>(ch)));
            // Keys must be in lower case, since the lookup key is: "ThemeColour" is looked up as
            // "themecolour".
            static const std::map<String, Colourb> names{
                {"text", {242, 242, 242, 255}}, {"primaryl", {167, 191, 241, 255}}, {"themecolour", {1, 2, 3, 255}}};
            auto it = names.find(key);
            if (it == names.end()) return false;
            c = it->second;
        }
        property = Property(c, Unit::COLOUR);
        return true;
    }
};

class SheetTest : public quarndoc_testing::DocFixture {};

// One keyword and the number expected in ComputedValue::keyword. For font-weight that number is
// the weight itself, so bold is 700 and not a position in a list.
struct KeywordCase {
    const char* property;
    const char* value;
    int index;
};

// Each keyword read from a sheet has the index that code stores for it, so both compare equal.
TEST_F(SheetTest, KeywordsParseToTheirPinnedIndices) {
    const KeywordCase cases[] = {
        {"display", "none", 0},
        {"display", "block", 1},
        {"display", "inline-block", 3},
        {"display", "flex", 5},
        {"display", "inline-flex", 6},
        {"display", "table-cell", 13},
        {"position", "relative", 1},
        {"position", "absolute", 2},
        {"position", "fixed", 3},
        {"flex-direction", "row", 0},
        {"flex-direction", "row-reverse", 1},
        {"flex-direction", "column", 2},
        {"flex-direction", "column-reverse", 3},
        {"justify-content", "center", 2},
        {"justify-content", "space-evenly", 5},
        {"align-items", "baseline", 3},
        {"align-items", "stretch", 4},
        {"overflow-y", "scroll", 3},
        {"white-space", "pre-line", 4},
        {"text-align", "justify", 3},
        {"text-transform", "lowercase", 3},
        {"drag", "clone", 4},
        {"visibility", "hidden", 1},
        {"font-style", "italic", 1},
        {"box-sizing", "border-box", 1},
        {"pointer-events", "none", 0},
        {"tab-index", "auto", 1},
        {"focus", "none", 0},
        {"nav-up", "vertical", 3},
        {"font-weight", "bold", 700},
        {"font-weight", "normal", 400},
        {"font-weight", "600", 600},
        {"width", "auto", 0},
        {"max-width", "none", 0},
    };
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE(std::string(c.property) + ": " + c.value);
        // Both elements are p, so the rule matches both; the second also gets the value as a local
        // property. The two computed values are then compared as wholes, not just by index.
        Element* from_sheet = Append(document, "p");
        Element* from_code = Append(document, "p");
        SetSheet(std::string("p { ") + c.property + ": " + c.value + "; }");
        PropertyId id = GetPropertyId(c.property);
        // Stops the test before an unknown property name is used as an id below.
        ASSERT_NE(id, PropertyId::Invalid);
        from_code->SetProperty(id, Property(c.index, Unit::KEYWORD));
        const ComputedValue& v = from_sheet->GetComputedValues().Get(id);
        EXPECT_EQ(v.unit, Unit::KEYWORD);
        EXPECT_EQ(v.keyword, c.index);
        EXPECT_EQ(v, from_code->GetComputedValues().Get(id));
        // Both go before the next case, which appends its own pair.
        document->RemoveChild(from_sheet);
        document->RemoveChild(from_code);
    }
    // Checked once after the loop, so it covers all the cases: an accepted keyword must not warn
    // either.
    EXPECT_EQ(Warnings(), 0);
}

// The expected list names the longhands that are checked, not always all that the shorthand sets:
// "0 auto" leaves out the bottom margin.
struct ShorthandCase {
    const char* name;
    const char* value;
    std::vector<std::pair<PropertyId, Property>> expected;
};

// Sets each shorthand on an element by name, as text, and compares the longhands stored there.
TEST_F(SheetTest, ShorthandsExpandToTheirLonghands) {
    using P = PropertyId;
    auto px = [](float v) { return Property(v, Unit::PX); };
    auto dp = [](float v) { return Property(v, Unit::DP); };
    auto pc = [](float v) { return Property(v, Unit::PERCENT); };
    auto num = [](float v) { return Property(v, Unit::NUMBER); };
    auto kw = [](int v) { return Property(v, Unit::KEYWORD); };
    auto col = [](uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Property(Colourb{r, g, b, a}, Unit::COLOUR); };
    // Missing box values are copied from the opposite side: "1px 2px 3px" gives left the 2px of
    // right. In flex, a lone number is the grow factor, shrink stays 1 and the basis becomes 0%,
    // while in "1 100dp" the value with a unit is the basis. A unitless 0 is stored in px for
    // lengths. An alpha of 0.5 is 127.5 of 255 and is cut to 127.
    const ShorthandCase cases[] = {
        {"margin",
         "1px 2dp",
         {{P::MarginTop, px(1)}, {P::MarginRight, dp(2)}, {P::MarginBottom, px(1)}, {P::MarginLeft, dp(2)}}},
        {"margin", "0 auto", {{P::MarginTop, px(0)}, {P::MarginRight, kw(0)}, {P::MarginLeft, kw(0)}}},
        {"padding",
         "1px 2px 3px",
         {{P::PaddingTop, px(1)}, {P::PaddingRight, px(2)}, {P::PaddingBottom, px(3)}, {P::PaddingLeft, px(2)}}},
        {"border-radius",
         "1px 2px 3px 4px",
         {{P::BorderTopLeftRadius, px(1)},
          {P::BorderTopRightRadius, px(2)},
          {P::BorderBottomRightRadius, px(3)},
          {P::BorderBottomLeftRadius, px(4)}}},
        {"border-width", "5dp", {{P::BorderTopWidth, dp(5)}, {P::BorderLeftWidth, dp(5)}}},
        {"border-color",
         "red #00ff00",
         {{P::BorderTopColor, col(255, 0, 0, 255)}, {P::BorderRightColor, col(0, 255, 0, 255)}}},
        {"border",
         "2px solid rgba(0, 0, 255, 0.5)",
         {{P::BorderTopWidth, px(2)},
          {P::BorderRightWidth, px(2)},
          {P::BorderTopColor, col(0, 0, 255, 127)},
          {P::BorderLeftColor, col(0, 0, 255, 127)}}},
        {"border", "0", {{P::BorderTopWidth, px(0)}, {P::BorderBottomWidth, px(0)}}},
        {"background", "#f0c8", {{P::BackgroundColor, col(255, 0, 204, 136)}}},
        {"gap", "4px 8%", {{P::RowGap, px(4)}, {P::ColumnGap, pc(8)}}},
        {"gap", "6dp", {{P::RowGap, dp(6)}, {P::ColumnGap, dp(6)}}},
        {"overflow", "hidden auto", {{P::Overflow_X, kw(1)}, {P::Overflow_Y, kw(2)}}},
        {"flex", "0", {{P::FlexGrow, num(0)}, {P::FlexShrink, num(1)}, {P::FlexBasis, pc(0)}}},
        {"flex", "auto", {{P::FlexGrow, num(1)}, {P::FlexShrink, num(1)}, {P::FlexBasis, kw(0)}}},
        {"flex", "none", {{P::FlexGrow, num(0)}, {P::FlexShrink, num(0)}, {P::FlexBasis, kw(0)}}},
        {"flex", "2 3 10px", {{P::FlexGrow, num(2)}, {P::FlexShrink, num(3)}, {P::FlexBasis, px(10)}}},
        {"flex", "1 100dp", {{P::FlexGrow, num(1)}, {P::FlexShrink, num(1)}, {P::FlexBasis, dp(100)}}},
        {"line-height", "1.5", {{P::LineHeight, num(1.5f)}}},
        {"font-family", "\"Velmiro Sans\"", {{P::FontFamily, Property(String("Velmiro Sans"), Unit::STRING)}}},
        {"nav-down", "#next", {{P::NavDown, Property(String("#next"), Unit::STRING)}}},
    };
    for (const ShorthandCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.value);
        Element* e = Append(document, "div");
        EXPECT_TRUE(e->SetProperty(c.name, c.value));
        for (const auto& [id, expected] : c.expected) {
            // Reads the property set on the element itself, so the unit must match as well: 2dp
            // and 2px are different results here.
            const Property* got = e->GetLocalProperty(id);
            // An ASSERT because the next line dereferences the pointer.
            ASSERT_NE(got, nullptr) << GetPropertyName(id);
            EXPECT_TRUE(*got == expected) << GetPropertyName(id);
        }
        // Each case starts on a fresh element, so longhands from an earlier shorthand can't stand
        // in for missing ones.
        document->RemoveChild(e);
    }
    EXPECT_EQ(Warnings(), 0);
}

// The colour is compared when ok is true; rows with a refused text leave it empty.
struct ColourCase {
    const char* text;
    bool ok;
    Colourb colour;
};

TEST_F(SheetTest, ColourForms) {
    // Short hex digits are doubled, so #f0c8 is ff 00 cc 88, or 255, 0, 204, 136. Eight digits are
    // read in the order red, green, blue, alpha. Channels outside the range are clamped: 300
    // becomes 255 and -5 becomes 0. Fractions are cut, so 50% of 255 is 127. Five digits fit no
    // form, rgb needs three values and rgba four.
    const ColourCase cases[] = {
        {"#f0c", true, {255, 0, 204, 255}},
        {"#f0c8", true, {255, 0, 204, 136}},
        {"#ff800080", true, {255, 128, 0, 128}},
        {"#12345", false, {}},
        {"#ggg", false, {}},
        {"rgb(255, 128, 0)", true, {255, 128, 0, 255}},
        {"rgb(100%, 50%, 0%)", true, {255, 127, 0, 255}},
        {"rgb(300, -5, 0)", true, {255, 0, 0, 255}},
        {"rgba(255, 0, 0, 0.5)", true, {255, 0, 0, 127}},
        {"rgba(255, 0, 0, 50%)", true, {255, 0, 0, 127}},
        {"rgba(1, 2, 3)", false, {}},
        {"rgb(1, 2)", false, {}},
        {"rgb 1 2 3", false, {}},
        {"", false, {}},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.text);
        Colourb got;
        // The return value is compared for refused texts too, and a mismatch ends the test before
        // the colour is looked at.
        ASSERT_EQ(ParseColourForm(c.text, got), c.ok);
        if (c.ok) {
            EXPECT_EQ(got, c.colour);
        }
    }
    Property p;
    // Named colours are read through the property's parser and match in any case. A name outside
    // the known set is refused, even one that CSS defines.
    EXPECT_TRUE(StyleSheetSpecification::ParsePropertyValue(PropertyId::Color, "WhiteSmoke", p));
    EXPECT_EQ(p.Get<Colourb>(), (Colourb{245, 245, 245, 255}));
    EXPECT_FALSE(StyleSheetSpecification::ParsePropertyValue(PropertyId::Color, "cornflowerblue", p));
}

// Each digit at the ends of its range and the characters beside them, which are not digits.
TEST(HexDigitTest, DigitsOfEitherCaseAndTheirNeighbours) {
    // In ASCII '/' and ':' stand just outside the digits, '@' and 'G' outside A to F, '`' and 'g'
    // outside a to f. 0xC1 is 'A' with the top bit set and is negative where char is signed, so
    // masking to seven bits would wrongly give 10.
    const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},   {'a', 10}, {'f', 15},       {'A', 10}, {'F', 15},
                                          {'/', -1}, {':', -1},  {'`', -1}, {'g', -1},       {'@', -1}, {'G', -1},
                                          {' ', -1}, {'\0', -1}, {'x', -1}, {char(0xC1), -1}};
    for (const auto& [c, value] : cases) {
        // Traced as a number because '\0' and 0xC1 don't print readably.
        SCOPED_TRACE(int(c));
        EXPECT_EQ(HexDigit(c), value);
    }
}

// One faulty sheet, the exact number of warnings, the number of rules left and how the first
// warning must begin. The name becomes part of the test's name, so it has to be unique and hold
// just letters, digits and underscores.
struct BadSheetCase {
    const char* name;
    const char* text;
    int warnings;
    size_t rules;
    const char* first_warning_prefix;
};

class BadSheetTest : public quarndoc_testing::DocFixture, public ::testing::WithParamInterface<BadSheetCase> {};

// Bad input is read as far as it goes, with one warning per problem naming source and line.
TEST_P(BadSheetTest, ParsesAsFarAsItGoes) {
    const BadSheetCase& c = GetParam();
    // The source name given here is what the warning prefixes in the cases start with.
    auto sheet = Factory::InstanceStyleSheetString(c.text, "bad.rcss");
    // Even an empty or wholly refused sheet gives an object, with no rules in it.
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Warnings(), c.warnings);
    EXPECT_EQ(sheet->GetNumRules(), c.rules);
    if (c.warnings > 0) {
        // Guards the index below, which would otherwise read past an empty list.
        ASSERT_FALSE(system.messages.empty());
        EXPECT_THAT(system.messages[0].second, ::testing::StartsWith(c.first_warning_prefix));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSheetTest,
    ::testing::Values(
        BadSheetCase{"unknown_property", "div {\n  colr: red;\n  width: 1px;\n}", 1, 1, "bad.rcss:2: unknown"},
        BadSheetCase{"refused_unit", "div { width: 10em; height: 2px }", 1, 1, "bad.rcss:1: invalid"},
        BadSheetCase{"bare_number_length", "div { width: 10 }", 1, 1, "bad.rcss:1: invalid"},
        BadSheetCase{"unknown_pseudo_class", "div:first-child { width: 1px }\np { width: 2px }", 1, 1,
                     "bad.rcss:1: unsupported pseudo-class"},
        BadSheetCase{"sibling_combinator", "a + b { width: 1px }", 1, 0, "bad.rcss:1: unsupported selector"},
        BadSheetCase{"attribute_value", "\n[a=b] { width: 1px }", 1, 0, "bad.rcss:2: attribute values"},
        BadSheetCase{"one_bad_selector_drops_the_list", "p, a ~ b { width: 1px }", 1, 0, "bad.rcss:1:"},
        BadSheetCase{"unclosed_block", "p { width: 1px;\nheight: 2px", 1, 1, "bad.rcss:1: unclosed"},
        BadSheetCase{"stray_brace", "}\np { width: 1px }", 1, 1, "bad.rcss:1: unexpected"},
        BadSheetCase{"important", "p { width: 1px !important; height: 1px }", 1, 1, "bad.rcss:1: !important"},
        BadSheetCase{"no_block", "p { width: 1px }\ndiv", 1, 1, "bad.rcss:2: text without"},
        BadSheetCase{"no_colon", "p { width 1px }", 1, 1, "bad.rcss:1: declaration without"},
        BadSheetCase{"empty_value", "p { width: ; }", 1, 1, "bad.rcss:1: empty value"},
        BadSheetCase{"bad_shorthand_count", "p { margin: 1px 2px 3px 4px 5px }", 1, 1, "bad.rcss:1: invalid"},
        BadSheetCase{"comments_are_skipped", "/* a\n b */ p { /* c */ width: 1px }\n/* open", 0, 1, ""},
        BadSheetCase{"empty", "", 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Warnings come in the order the parser meets them, which is not always the text's order (an
// unclosed block before its bad selector); each names its own line.
TEST_F(SheetTest, WarningLinesFollowTheText) {
    std::string text = "p {\n  colr: 1px;\n}\n";
    for (int i = 0; i < 40; ++i) text += "div {\n  width: 1px;\n  hieght: 2px;\n}\n";
    text += "a ~\nb\n{ width: 1px;\n";
    Factory::InstanceStyleSheetString(text, "lines.rcss");
    // One warning for colr, forty for hieght and two for the last rule make 43. The ASSERT also
    // protects the indices used below.
    ASSERT_EQ(Warnings(), 43);
    EXPECT_THAT(system.messages[0].second, ::testing::StartsWith("lines.rcss:2: unknown"));
    for (int i = 0; i < 40; ++i)
        EXPECT_THAT(system.messages[size_t(1 + i)].second,
                    ::testing::StartsWith("lines.rcss:" + std::to_string(6 + 4 * i) + ": unknown"));
    EXPECT_THAT(system.messages[41].second, ::testing::StartsWith("lines.rcss:166: unclosed"));
    EXPECT_THAT(system.messages[42].second, ::testing::StartsWith("lines.rcss:164: unsupported selector"));
}

// What matters is that parsing ends, warns and still yields a rule. The exact counts are left
// open, so recovery from nested braces may change without breaking this.
TEST_F(SheetTest, NestedBracesDoNotLoop) {
    auto sheet = Factory::InstanceStyleSheetString("div { p { width: 1px } } a { width: 2px }", "nested.rcss");
    EXPECT_GT(Warnings(), 0);
    EXPECT_GE(sheet->GetNumRules(), 1u);
}

TEST_F(SheetTest, ReplacedColourParserDrivesEveryColourProperty) {
    // Must come before SetSheet, since the sheet's values are parsed with whatever parser is
    // registered at that moment.
    StyleSheetSpecification::RegisterParser("color", std::make_unique<ThemeColourParser>());
    // The name is spelt in three ways, and colours are reached both through shorthands
    // (border-color, background) and directly, so a property still tied to the old parser would
    // warn or keep another colour.
    SetSheet("div { border-color: ThemeColour; border-left-color: themecolour; color: THEMECOLOUR; "
             "background: themecolour; image-color: themecolour; }");
    Element* e = Append(document, "div");
    const ComputedValues& v = e->GetComputedValues();
    const Colourb expected{1, 2, 3, 255};
    for (PropertyId id :
         {PropertyId::BorderTopColor, PropertyId::BorderRightColor, PropertyId::BorderBottomColor,
          PropertyId::BorderLeftColor, PropertyId::Color, PropertyId::BackgroundColor, PropertyId::ImageColor})
        EXPECT_EQ(v.Get(id).colour, expected) << GetPropertyName(id);
    EXPECT_EQ(Warnings(), 0);
}

// Both rules have the same specificity, so the later one in the container decides the colour, and
// the colour shows the order of the rules.
TEST_F(SheetTest, MergeAndCombineKeepTheirOrder) {
    auto red = Factory::InstanceStyleSheetString("div { color: red }");
    auto blue = Factory::InstanceStyleSheetString("div { color: blue }");
    Element* e = Append(document, "div");

    // The result is a new container holding both rules, and blue still has its one.
    auto combined = blue->CombineStyleSheetContainer(*red); // blue first, red wins
    EXPECT_EQ(combined->GetNumRules(), 2u);
    EXPECT_EQ(blue->GetNumRules(), 1u) << "combining leaves the original alone";
    document->SetStyleSheetContainer(combined);
    EXPECT_EQ(e->GetComputedValues().color(), (Colourb{255, 0, 0, 255}));

    // Unlike combining, this changes red itself: its own rule stays first and the one from blue is
    // added after it.
    red->MergeStyleSheetContainer(*blue); // appended rules win at equal specificity
    // The document was using the combined container, so red has to be set before its merged rules
    // can show.
    document->SetStyleSheetContainer(red);
    EXPECT_EQ(e->GetComputedValues().color(), (Colourb{0, 0, 255, 255}));
}

// The UI's base sheet and its generated body rule, as the theme builds them.
const char* const kBodyRule = "body {\n  width: 100%;\n  height: 100%;\n  color: Text;\n  font-size: 20dp;\n"
                              "  letter-spacing: 0dp;\n  line-height: 20dp;\n  font-style: normal;\n"
                              "  font-weight: 400;\n  font-family: \"Velmiro\";\n}\n\n";

} // namespace

namespace {

// Runs the real base sheet through the parser, so a property, unit or selector in it that the
// parser doesn't support fails here.
TEST_F(SheetTest, BaseSheetAndBodyRuleParseWithoutWarnings) {
    // The body rule uses the colour name Text, which this parser knows; it must be registered
    // before the sheet is read.
    StyleSheetSpecification::RegisterParser("color", std::make_unique<ThemeColourParser>());
    auto sheet =
        Factory::InstanceStyleSheetString(std::string(kBodyRule) + quarndoc_testing::kBaseSheetText, "base.rcss");
    EXPECT_EQ(Warnings(), 0);
    // Puts the text of each message in the test output, where the count above gives just a number.
    for (const auto& m : system.messages) ADD_FAILURE() << m.second;
    // A floor and not an exact count, so rules can be added to the base sheet freely. It catches a
    // sheet that is dropped in large part without a warning.
    EXPECT_GT(sheet->GetNumRules(), 30u);
    document->SetStyleSheetContainer(sheet);
    const ComputedValues& body = document->GetComputedValues();
    // The value of "text" in ThemeColourParser, found although the rule spells it Text.
    EXPECT_EQ(body.color(), (Colourb{242, 242, 242, 255}));
    // 20dp computes to 20, so the fixture lays out at one pixel per dp.
    EXPECT_EQ(body.font_size(), 20.0f);
    // The quotes around the name in the rule are not part of the value.
    EXPECT_EQ(body.font_family(), "Velmiro");
    // kBodyRule sets no box-sizing, so this value does not come from the generated rule.
    EXPECT_EQ(body.box_sizing(), Style::BoxSizing::BorderBox);
}

} // namespace
