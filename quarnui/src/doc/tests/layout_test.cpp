// Box coordinates from layout, with the fake font (10 px text: 5 px per character, 12 px lines).
#include <quarndoc_testing/doc_fixture.h>

#include <gmock/gmock.h>

namespace {

using namespace quarndoc;

// Equality compares the floats exactly, so the cases use sizes whose results come out as whole
// pixels. The stream operator lets GoogleTest print both boxes when they differ.
struct Rect {
    float x, y, w, h;
    friend bool operator==(const Rect&, const Rect&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Rect& r) {
        return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
    }
};

constexpr const char* kBlockSheet = "div, p { display: block; } body { font-family: FakeSans; font-size: 10px; } ";

class LayoutTest : public quarndoc_testing::DocFixture {
protected:
    // Sets the sheet (with block divs and 10 px text) and the markup, then lays out.
    void Build(const std::string& sheet, const std::string& markup) {
        // The common rules go first, so that a test's rule of the same specificity, such as one
        // for body, wins by coming later.
        SetSheet(std::string(kBlockSheet) + sheet);
        document->SetInnerRML(markup);
        // The update runs the layout, so the boxes can be read as soon as Build returns. A test
        // that counts work must reset the stats after this call.
        context->Update();
    }
    Element* Get(const char* id) {
        Element* e = document->GetElementById(id);
        // ASSERT_NE needs a function that returns void, so a missing id is recorded with EXPECT_NE
        // and the null pointer still goes back to the caller.
        EXPECT_NE(e, nullptr) << id;
        return e;
    }
    // The position is absolute, in the context's pixels, and the size covers content, padding and
    // borders. Margins show only as an offset: a block with 5 px margins in the 1000 px document
    // reports x 5 and width 990.
    Rect BorderBox(const char* id) {
        Element* e = Get(id);
        Vector2f size = e->GetBox().GetSize(BoxArea::Border);
        return {e->GetAbsoluteLeft(), e->GetAbsoluteTop(), size.x, size.y};
    }
    // The text child of an element, with its line count (distinct baselines) and width.
    ElementText* TextOf(const char* id) { return static_cast<ElementText*>(Get(id)->GetChild(0)); }
    // A line may consist of several fragments, so the distinct baselines are counted and not the
    // fragments. The element's first child has to be its text, because TextOf casts it without a
    // check.
    int Lines(const char* id) {
        std::vector<float> baselines;
        for (const TextFragment& f : TextOf(id)->GetFragments())
            if (std::find(baselines.begin(), baselines.end(), f.origin.y) == baselines.end())
                baselines.push_back(f.origin.y);
        return int(baselines.size());
    }
};

// ---- Flex ----

struct FlexCase {
    const char* name;
    // These come after the defaults in the same rule, so a case can replace the height, as the
    // column cases do with 300px.
    const char* container; // declarations of #c, a 300x100 row unless overridden
    const char* a;
    const char* b;
    // The items have no content, so an axis with neither a declared size nor stretching or growing
    // comes out as 0.
    Rect expect_a, expect_b;
};

class FlexLayoutTest : public LayoutTest, public ::testing::WithParamInterface<FlexCase> {};

TEST_P(FlexLayoutTest, PlacesTwoItems) {
    const FlexCase& c = GetParam();
    Build(std::string("#c { display: flex; width: 300px; height: 100px; ") + c.container + " } #a { " + c.a +
              " } #b { " + c.b + " }",
          "<div id='c'><div id='a'></div><div id='b'></div></div>");
    EXPECT_EQ(BorderBox("a"), c.expect_a);
    EXPECT_EQ(BorderBox("b"), c.expect_b);
}

// The two percentage bases are 300 and 600, 600 too many; shrinking in proportion to the basis
// takes off 200 and 400. With max-width, a stops at 50 and b gets the other 250. The 20 px of
// padding is set aside before flex: 1 shares the rest: 280 / 2 = 140, and b adds its padding for
// 160. space-around splits 200 free pixels into 50 on each side of each item, space-evenly splits
// 180 into three gaps of 60. Bases of 100 and 400 are 200 over and lose 40 and 160.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlexLayoutTest,
    ::testing::Values(
        FlexCase{"grow_1_and_2", "", "flex-grow: 1", "flex-grow: 2", {0, 0, 100, 100}, {100, 0, 200, 100}},
        FlexCase{"bases_of_100_and_200_percent_shrink",
                 "",
                 "flex-basis: 100%",
                 "flex-basis: 200%",
                 {0, 0, 100, 100},
                 {100, 0, 200, 100}},
        FlexCase{"max_width_freezes_one",
                 "",
                 "flex-grow: 1; max-width: 50px",
                 "flex-grow: 1",
                 {0, 0, 50, 100},
                 {50, 0, 250, 100}},
        FlexCase{"flex_shorthand_one", "", "flex: 1", "flex: 1; padding: 0 10px", {0, 0, 140, 100}, {140, 0, 160, 100}},
        FlexCase{"justify_flex_start", "", "width: 50px", "width: 50px", {0, 0, 50, 100}, {50, 0, 50, 100}},
        FlexCase{"justify_flex_end",
                 "justify-content: flex-end",
                 "width: 50px",
                 "width: 50px",
                 {200, 0, 50, 100},
                 {250, 0, 50, 100}},
        FlexCase{"justify_center",
                 "justify-content: center",
                 "width: 50px",
                 "width: 50px",
                 {100, 0, 50, 100},
                 {150, 0, 50, 100}},
        FlexCase{"justify_space_between",
                 "justify-content: space-between",
                 "width: 50px",
                 "width: 50px",
                 {0, 0, 50, 100},
                 {250, 0, 50, 100}},
        FlexCase{"justify_space_around",
                 "justify-content: space-around",
                 "width: 50px",
                 "width: 50px",
                 {50, 0, 50, 100},
                 {200, 0, 50, 100}},
        FlexCase{"justify_space_evenly",
                 "justify-content: space-evenly",
                 "width: 60px",
                 "width: 60px",
                 {60, 0, 60, 100},
                 {180, 0, 60, 100}},
        FlexCase{"align_center_keeps_content_height",
                 "align-items: center",
                 "width: 50px; height: 20px",
                 "width: 50px",
                 {0, 40, 50, 20},
                 {50, 50, 50, 0}},
        FlexCase{"align_flex_end",
                 "align-items: flex-end",
                 "width: 50px; height: 20px",
                 "width: 50px; height: 30px",
                 {0, 80, 50, 20},
                 {50, 70, 50, 30}},
        FlexCase{"gap_8", "column-gap: 8px", "flex-grow: 1", "flex-grow: 1", {0, 0, 146, 100}, {154, 0, 146, 100}},
        FlexCase{"row_reverse",
                 "flex-direction: row-reverse",
                 "width: 50px",
                 "width: 50px",
                 {250, 0, 50, 100},
                 {200, 0, 50, 100}},
        FlexCase{"column_stretches_across",
                 "flex-direction: column; height: 300px",
                 "height: 50px",
                 "flex-grow: 1",
                 {0, 0, 300, 50},
                 {0, 50, 300, 250}},
        FlexCase{"column_reverse",
                 "flex-direction: column-reverse; height: 300px",
                 "height: 50px",
                 "height: 30px",
                 {0, 250, 300, 50},
                 {0, 220, 300, 30}},
        FlexCase{"auto_margin_pushes_to_the_end",
                 "",
                 "width: 50px",
                 "width: 50px; margin-left: auto",
                 {0, 0, 50, 100},
                 {250, 0, 50, 100}},
        FlexCase{"shrink_weighted_by_basis",
                 "",
                 "flex-basis: 100px; flex-shrink: 1",
                 "flex-basis: 400px; flex-shrink: 1",
                 {0, 0, 60, 100},
                 {60, 0, 240, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither #flexed nor #stretched declares a height. One gets it by growing along the column, the
// other by being stretched across the row, and a percentage inside either must treat that result
// as definite.
TEST_F(LayoutTest, PercentHeightResolvesThroughStretchedAndFlexedItems) {
    Build("#col { display: flex; flex-direction: column; height: 400px; }"
          "#flexed { flex: 1; } #inner { height: 100%; }"
          "#row { display: flex; height: 200px; } #half { height: 50%; width: 10px; }",
          "<div id='col'><div id='flexed'><div id='inner'></div></div></div>"
          "<div id='row'><div id='stretched'><div id='half'></div></div></div>");
    EXPECT_EQ(BorderBox("flexed"), (Rect{0, 0, 1000, 400}));
    EXPECT_EQ(BorderBox("inner"), (Rect{0, 0, 1000, 400}));
    EXPECT_EQ(BorderBox("stretched").h, 200);
    // Half of the stretched 200 px is 100. The row starts at y 400, below the column.
    EXPECT_EQ(BorderBox("half"), (Rect{0, 400, 10, 100}));
}

// The container's height depends on its content, so 50 % of it has no value yet. The box falls
// back to the height of its one text line, 12 px.
TEST_F(LayoutTest, PercentHeightWithoutDefiniteContainerActsAsAuto) {
    Build("#auto { width: 100px; } #pct { height: 50%; }", "<div id='auto'><div id='pct'>x</div></div>");
    EXPECT_EQ(BorderBox("pct").h, 12);
}

// ---- Block boxes and units ----

TEST_F(LayoutTest, AutoMarginsCentreAWindowWithMaxWidth) {
    // The automatic width would be 2000 px; the maximum cuts it to 1920, and the 80 px left over
    // are split between the two auto margins. Margins worked out before the cut would both be 0.
    Build("#parent { width: 2000px; } #window { max-width: 1920px; margin: 0 auto; height: 10px; }",
          "<div id='parent'><div id='window'></div></div>");
    EXPECT_EQ(BorderBox("window"), (Rect{40, 0, 1920, 10}));
}

TEST_F(LayoutTest, BlocksStackWithMarginsPaddingAndBorders) {
    Build("#a { height: 10px; margin: 5px; } #b { padding: 4px; border-width: 2px; height: 20px; box-sizing: "
          "border-box; }",
          "<div id='a'></div><div id='b'></div>");
    EXPECT_EQ(BorderBox("a"), (Rect{5, 5, 990, 10}));
    // The first box takes 5 + 10 + 5 px with its margins, so the second starts at 20. Its own
    // declared height of 20 already includes padding and borders.
    EXPECT_EQ(BorderBox("b"), (Rect{0, 20, 1000, 20}));
    // Of the 20 px, the borders take 2 × 2 and the padding 2 × 4. A border-width without a
    // border-style is enough to take up space here.
    EXPECT_EQ(Get("b")->GetBox().GetSize(BoxArea::Content).y, 8);
    // The client width leaves out the two borders but keeps the padding: 1000 - 4.
    EXPECT_EQ(Get("b")->GetClientWidth(), 996);
}

TEST_F(LayoutTest, DpRatioTwoDoublesDpLengths) {
    // Build is not used because it would lay out once at the default ratio. Here the ratio is set
    // before the first update.
    SetSheet(std::string(kBlockSheet) + "#a { width: 10dp; height: 5dp; margin-left: 3dp; }");
    document->SetInnerRML("<div id='a'></div>");
    context->SetDensityIndependentPixelRatio(2.0f);
    context->Update();
    EXPECT_EQ(BorderBox("a"), (Rect{6, 0, 20, 10}));
}

// An element with an intrinsic size, as images are.
class Picture : public Element {
public:
    using Element::Element;
    // Returning true tells the layout that the size counts. At 40 by 20 the ratio is 2 to 1, from
    // which the cases get the side they leave out.
    bool GetIntrinsicDimensions(Vector2f& dimensions) override {
        dimensions = {40, 20};
        return true;
    }
};

struct ReplacedCase {
    const char* name;
    const char* style;
    Rect expect;
};

class ReplacedLayoutTest : public LayoutTest, public ::testing::WithParamInterface<ReplacedCase> {};

TEST_P(ReplacedLayoutTest, KeepsTheIntrinsicRatio) {
    // The instancer has to be registered before the markup is parsed, since the tag decides there
    // which class is created.
    ElementInstancerGeneric<Picture> pictures;
    Factory::RegisterElementInstancer("picture", &pictures);
    Build(std::string("#p { ") + GetParam().style + " }", "<p>ab<picture id='p'></picture></p>");
    EXPECT_EQ(BorderBox("p"), GetParam().expect);
    // The picture is destroyed here while its instancer, a local of this body, is still alive; the
    // document itself lives on into the fixture's tear-down.
    document->SetInnerRML("");
}

// The box lands under the 12 px line of "ab" in each case. A width of 100 gives 100 / 2 = 50 for
// the height and a height of 10 gives 20 for the width; with both set the ratio no longer matters.
INSTANTIATE_TEST_SUITE_P(Cases, ReplacedLayoutTest,
                         ::testing::Values(ReplacedCase{"intrinsic", "", {0, 12, 40, 20}},
                                           ReplacedCase{"width_set", "width: 100px", {0, 12, 100, 50}},
                                           ReplacedCase{"height_set", "height: 10px", {0, 12, 20, 10}},
                                           ReplacedCase{"both_set", "width: 10px; height: 10px", {0, 12, 10, 10}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, TextFieldsDefaultTo160DpAndOneLine) {
    Build("#b { padding: 2px; } #c { width: 50px; }", "<input id='a'/><input id='b'/><input id='c'/>");
    EXPECT_EQ(BorderBox("a"), (Rect{0, 0, 160, 12}));
    // The 160 px default is the content width, so 2 px of padding on each side makes 164 by 16.
    EXPECT_EQ(BorderBox("b"), (Rect{0, 12, 164, 16}));
    EXPECT_EQ(BorderBox("c").w, 50);
    context->SetDensityIndependentPixelRatio(2.0f);
    context->Update();
    // The default is in dp, so it follows the ratio: 160 × 2. The change of ratio alone is enough
    // to make the next update lay out again.
    EXPECT_EQ(BorderBox("a").w, 320);
}

// ---- Positioning ----

struct PositionCase {
    const char* name;
    const char* child;
    Rect expect;
};

class AbsoluteLayoutTest : public LayoutTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(AbsoluteLayoutTest, PlacesInThePaddingBoxOfThePositionedAncestor) {
    // The plain div between the two is not positioned, so the insets must skip it and resolve
    // against #cb. Without borders its padding box is the whole 400 by 300 box at x 50.
    Build(std::string("#cb { position: relative; width: 400px; height: 300px; margin-left: 50px; padding: 10px; "
                      "box-sizing: border-box; } #child { position: absolute; ") +
              GetParam().child + " }",
          "<div id='cb'><div><div id='child'>aaaa</div></div></div>");
    EXPECT_EQ(BorderBox("child"), GetParam().expect);
}

// With right 10 and bottom 20 the box starts at 400 - 10 - 50 = 340 and 300 - 20 - 40 = 240 inside
// #cb. Without a width the box shrinks to its four characters, 20 px. Without insets it stays
// where the flow would put it, inside the padding: 50 + 10 and 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbsoluteLayoutTest,
    ::testing::Values(PositionCase{"inset_0", "top: 0; right: 0; bottom: 0; left: 0", {50, 0, 400, 300}},
                      PositionCase{"top_50_percent", "top: 50%; left: 0; width: 10px; height: 10px", {50, 150, 10, 10}},
                      PositionCase{"right_and_bottom",
                                   "right: 10px; bottom: 20px; width: 50px; height: 40px",
                                   {50 + 340, 240, 50, 40}},
                      PositionCase{"shrinks_to_fit_its_text", "top: 0; left: 0", {50, 0, 20, 12}},
                      PositionCase{"static_position_is_the_content_origin", "", {60, 10, 20, 12}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, RelativeOffsetMovesOnlyItsOwnBox) {
    Build("#box { width: 400px; } #rel { position: relative; left: 50%; top: 5px; height: 10px; }"
          "#after { height: 10px; }",
          "<div id='box'><div id='rel'></div><div id='after'></div></div>");
    // Half of the container's 400 px is 200. The box after it still starts at 10, as if the shift
    // had not happened.
    EXPECT_EQ(BorderBox("rel"), (Rect{200, 5, 400, 10}));
    EXPECT_EQ(BorderBox("after"), (Rect{0, 10, 400, 10}));

    // A new shift needs no layout.
    context->ResetStats();
    Get("rel")->SetProperty(PropertyId::Left, Property(25.0f, Unit::PERCENT));
    context->Update();
    EXPECT_EQ(context->GetStats().layouts, 0);
    // The percentage is resolved again against the same 400 px even though no layout ran: 25 % is
    // 100.
    EXPECT_EQ(BorderBox("rel").x, 100);
    EXPECT_EQ(BorderBox("after"), (Rect{0, 10, 400, 10}));
}

TEST_F(LayoutTest, AnAbsoluteBoxIsLaidOutAlone) {
    Build("#cb { position: relative; height: 100px; } #knob { position: absolute; width: 16px; height: 16px; }",
          "<div id='cb'><div id='knob'></div></div><div id='other'>text</div>");
    // The first layout of the whole document is left out of the counts, so what follows is the
    // cost of moving the knob.
    context->ResetStats();
    Get("knob")->SetProperty(PropertyId::Left, Property(30.0f, Unit::PX));
    context->Update();
    EXPECT_EQ(context->GetStats().layouts, 1);
    EXPECT_EQ(context->GetStats().shaping_calls, 0);
    // Only the left inset is set. With top still auto the knob keeps its static position at the
    // top of #cb.
    EXPECT_EQ(BorderBox("knob"), (Rect{30, 0, 16, 16}));
}

// ---- Text ----

struct TextCase {
    const char* name;
    const char* style; // declarations of #t
    const char* markup;
    int lines;
    // The box keeps its declared width even when the text is wider, so overflow shows only in the
    // line count.
    Rect expect; // the paragraph's border box
};

class TextLayoutTest : public LayoutTest, public ::testing::WithParamInterface<TextCase> {};

// The height follows from the line count, since the paragraph declares none: lines × 12 px, or ×
// the given line-height.
TEST_P(TextLayoutTest, BreaksAndMeasuresLines) {
    const TextCase& c = GetParam();
    Build(std::string("#t { ") + c.style + " }", std::string("<p id='t'>") + c.markup + "</p>");
    EXPECT_EQ(Lines("t"), c.lines);
    EXPECT_EQ(BorderBox("t"), c.expect);
}

// At 5 px a character "aaa bbb" takes 35 px and fits in 40, but with " ccc" it would be 55, hence
// two lines; in 60 px everything fits. With nowrap the 55 px stay on one line in a 20 px box. In
// pre the newline at the end opens no third line. The zero-width space is the only place where the
// 30 px of "aaabbb" can break.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextLayoutTest,
    ::testing::Values(TextCase{"wraps_at_spaces", "width: 40px", "aaa bbb ccc", 2, {0, 0, 40, 24}},
                      TextCase{"fits_on_one_line", "width: 60px", "aaa bbb ccc", 1, {0, 0, 60, 12}},
                      TextCase{"collapses_white_space", "width: 60px", "  aaa \n\t bbb   ccc  ", 1, {0, 0, 60, 12}},
                      TextCase{"nowrap", "width: 20px; white-space: nowrap", "aaa bbb ccc", 1, {0, 0, 20, 12}},
                      TextCase{"pre_keeps_newlines", "width: 200px; white-space: pre", "a\n  b\n", 2, {0, 0, 200, 24}},
                      TextCase{"pre_line", "width: 200px; white-space: pre-line", "a  b\nc", 2, {0, 0, 200, 24}},
                      TextCase{"zero_width_space_breaks", "width: 20px", "aaa\u200Bbbb", 2, {0, 0, 20, 24}},
                      TextCase{"line_height_in_px", "width: 200px; line-height: 20px", "a", 1, {0, 0, 200, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, BrBreaksTheLine) {
    Build("#t { width: 200px; }", "<p id='t'>a<br/>b</p>");
    EXPECT_EQ(BorderBox("t").h, 24);
    // The fragment's origin counts from the top of its own text box, not of the paragraph: the
    // baseline is 9 px down the 12 px line. The offset below places that box on the second line.
    // Child 1 is the br.
    EXPECT_EQ(static_cast<ElementText*>(Get("t")->GetChild(2))->GetFragments().at(0).origin.y, 9);
    EXPECT_EQ(Get("t")->GetChild(2)->GetOffsetTop(), 12);
}

TEST_F(LayoutTest, TextAlignsWithinTheLine) {
    Build("#c { width: 100px; text-align: center; } #r { width: 100px; text-align: right; }",
          "<p id='c'>aa</p><p id='r'>aa bb</p>");
    // The free space is 100 - 10 = 90, and half of it goes before the text.
    EXPECT_EQ(TextOf("c")->GetOffsetLeft(), 45);
    // "aa bb" is five characters with its space, 25 px, so the right-aligned text starts at 100 -
    // 25.
    EXPECT_EQ(TextOf("r")->GetOffsetLeft(), 75);
    EXPECT_EQ(TextOf("r")->GetBox().GetSize().x, 25);
}

TEST_F(LayoutTest, LetterSpacingWidensEveryCluster) {
    // Absolute boxes shrink to their text, which makes the text's width readable from the box.
    // Block paragraphs would both be as wide as the document.
    Build("#a { position: absolute; letter-spacing: 2px; } #b { position: absolute; top: 20px; }",
          "<div id='a'>abc</div><div id='b'>abc</div>");
    // The spacing follows the last letter too: 3 × (5 + 2) = 21, not 19.
    EXPECT_EQ(BorderBox("a").w, 21);
    EXPECT_EQ(BorderBox("b").w, 15);
}

TEST_F(LayoutTest, TextTransformChangesWhatIsShaped) {
    Build("#u { text-transform: uppercase; } #l { text-transform: lowercase; } #c { text-transform: capitalize; }",
          "<p id='u'>ab\xC3\xA9</p><p id='l'>AB</p><p id='c'>one two</p>");
    // The transformed strings are read from the fake engine's record, because that is the text
    // which reaches the shaper while the markup keeps its own letters.
    std::vector<String> texts;
    for (const auto& s : fonts.shaped) texts.push_back(s.second);
    // The two capitalized words are expected as separate entries: the text reaches the engine word
    // by word. Asking for a superset leaves room for other entries in any order.
    EXPECT_THAT(texts, ::testing::IsSupersetOf({String("AB\xC3\x89"), String("ab"), String("One"), String("Two")}));
}

TEST_F(LayoutTest, InlineSpansFlowWithTheirStyle) {
    Build("#t { width: 300px; } #big { font-size: 20px; }", "<p id='t'>aa <span id='big'>bb</span> cc</p>");
    // The 20 px run makes the line 24 px tall: 16 + 2 above the baseline, 4 + 2 below.
    EXPECT_EQ(BorderBox("t").h, 24);
    // Three characters of 5 px, with the space, come before the span, and its two characters are
    // 10 px wide each at the doubled size.
    EXPECT_EQ(BorderBox("big"), (Rect{15, 0, 20, 24}));
    // The 10 px words need only 9 px above the baseline, so the larger run decides where it lies:
    // 16 + 2 = 18.
    EXPECT_EQ(static_cast<ElementText*>(Get("big")->GetChild(0))->GetFragments().at(0).origin.y, 18);
}

TEST_F(LayoutTest, TextChildrenOfAFlexRowBecomeItems) {
    Build("#row { display: flex; width: 300px; } #icon { width: 20px; height: 30px; }",
          "<div id='row'>label<div id='icon'></div></div>");
    // The bare text gets an item of its own, five characters wide, and the icon starts right after
    // it.
    EXPECT_EQ(Get("row")->GetChild(0)->GetBox().GetSize().x, 25);
    EXPECT_EQ(BorderBox("icon"), (Rect{25, 0, 20, 30}));
    // The row has no height of its own, so the tallest item sets it, not the 12 px text.
    EXPECT_EQ(BorderBox("row").h, 30);
}

// ---- Documents as real sheets and markup write them: each box against what CSS gives ----

struct GeometryCase {
    const char* name;
    const char* sheet;
    const char* markup;
    // Border boxes by id; "body" is the document.
    std::vector<std::pair<const char*, Rect>> expect;
    // GoogleTest finds this through argument-dependent lookup and prints the name of a failing
    // case instead of the contents of the struct.
    friend void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }
};

class GeometryTableTest : public LayoutTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(GeometryTableTest, BoxesAreWhereCssPutsThem) {
    const GeometryCase& c = GetParam();
    Build(c.sheet, c.markup);
    for (const auto& [id, rect] : c.expect) {
        // The document is not looked up by an id, so "body" is a key of this table. Turning the id
        // into a String compares the characters and not two pointers.
        if (String(id) != "body") {
            EXPECT_EQ(BorderBox(id), rect) << id;
            continue;
        }
        // This measures the document in the same way as BorderBox, so its rectangle can be
        // compared with the others.
        const Vector2f size = document->GetBox().GetSize(BoxArea::Border);
        EXPECT_EQ((Rect{document->GetAbsoluteLeft(), document->GetAbsoluteTop(), size.x, size.y}), rect) << id;
    }
}

// In absolute_static_position y is 10 + 30 + 3 + 12 = 55, and right: 0 gives 220 - 10 = 210, as
// the padding box is 220 wide. In the column with the scroller, 20 + 300 + 40 is 260 too tall and
// only the list may give way, down to 40. In flex_grow_from_zero equal shares would be 150; a
// holds at its content's 200 and b gets 100. #s has content of 20 and a specified 40, so it stops
// shrinking at 20 and #t is left with 30. The row of 50 px boxes is 53 tall because 3 px lie below
// the baseline.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeometryTableTest,
    ::testing::Values(
        // White space between flex items is dropped: no item, so no gap around it.
        GeometryCase{"flex_row_with_white_space_between_items",
                     "#c { display: flex; width: 300px; height: 10px; gap: 20px; } #a, #b { flex: 1; }",
                     "<div id='c'>\n  <div id='a'></div>\n  <div id='b'></div>\n</div>",
                     {{"a", {0, 0, 140, 10}}, {"b", {160, 0, 140, 10}}}},
        GeometryCase{"flex_intrinsic_width_without_white_space_items",
                     "#c { position: absolute; display: flex; gap: 20px; } #a, #b { width: 30px; height: 10px; }",
                     "<div id='c'> <div id='a'></div> <div id='b'></div> </div>",
                     {{"c", {0, 0, 80, 10}}, {"b", {50, 0, 30, 10}}}},
        GeometryCase{"flex_text_with_letters_is_an_anonymous_item",
                     "#c { display: flex; width: 300px; gap: 10px; } #a { width: 20px; height: 10px; }",
                     "<div id='c'> ab <div id='a'></div>\n</div>",
                     {{"a", {20, 0, 20, 10}}, {"c", {0, 0, 300, 12}}}},
        // Flex items are blocks: inline spans take their sizes and flex.
        GeometryCase{"flex_items_are_blockified",
                     "#c { display: flex; width: 300px; } span { flex: 1; height: 20px; }",
                     "<div id='c'><span id='a'>x</span> <span id='b'></span></div>",
                     {{"a", {0, 0, 150, 20}}, {"b", {150, 0, 150, 20}}}},
        // An absolute box with auto insets sits where the flow would have put it, on both axes;
        // an inset it has still wins on its axis.
        GeometryCase{"absolute_static_position",
                     "#cb { position: relative; width: 200px; padding: 10px; } #before { height: 30px; }"
                     "#wrap { margin-left: 7px; padding: 3px; } #abs, #right { position: absolute; width: 10px; "
                     "height: 10px; } #right { right: 0; }",
                     "<div id='cb'><div id='before'></div><div id='wrap'><p>x</p><div id='abs'></div>"
                     "<div id='right'></div></div></div>",
                     {{"abs", {20, 55, 10, 10}}, {"right", {210, 55, 10, 10}}}},
        GeometryCase{
            "absolute_static_position_in_text",
            "#t { width: 40px; } #inline, #block, #deep { position: absolute; width: 5px; height: 5px; }"
            "#inline, #deep { display: inline; }",
            "<div id='t'>aaa <span id='inline'></span>bbb<div id='block'></div> ccc <span>d<span "
            "id='deep'></span></span></div>",
            {{"inline", {20, 0, 5, 5}}, {"block", {0, 12, 5, 5}}, {"deep", {25, 12, 5, 5}}, {"t", {0, 0, 40, 24}}}},
        // White space alone makes no line: an absolute block after it sits where the next block starts.
        GeometryCase{"absolute_after_white_space_text",
                     "#cb { position: relative; width: 300px; } #a, #b { height: 50px; }"
                     "#abs { position: absolute; width: 40px; height: 40px; }",
                     "<div id='cb'>\n  <div id='a'></div>\n  <div id='abs'></div>\n  <div id='b'></div>\n</div>",
                     {{"abs", {0, 50, 40, 40}}, {"b", {0, 50, 300, 50}}, {"cb", {0, 0, 300, 100}}}},
        GeometryCase{"absolute_inline_after_white_space_text",
                     "#cb { position: relative; width: 300px; } #a { height: 50px; }"
                     "#abs { position: absolute; display: inline-block; width: 40px; height: 40px; }",
                     "<div id='cb'>\n  <div id='a'></div>\n  <span id='abs'></span>\n</div>",
                     {{"abs", {0, 50, 40, 40}}, {"cb", {0, 0, 300, 50}}}},
        // A block box ends the line before it; when the words after it wrap, that is the line above.
        GeometryCase{"absolute_block_before_a_wrapped_word",
                     "#t { width: 40px; } #abs { position: absolute; width: 5px; height: 5px; }",
                     "<div id='t'>aaa bbb <div id='abs'></div>ccc</div>",
                     {{"abs", {0, 12, 5, 5}}, {"t", {0, 0, 40, 24}}}},
        // Flex items are no smaller than their content, except scroll containers.
        GeometryCase{
            "flex_column_keeps_content_and_shrinks_the_scroller",
            "#c { display: flex; flex-direction: column; width: 200px; height: 100px; }"
            "#list { overflow: auto; } .h20 { height: 20px; } .h40 { height: 40px; } .h300 { height: 300px; }",
            "<div id='c'><div id='header'><div class='h20'></div></div>"
            "<div id='list'><div class='h300'></div></div><div id='footer'><div class='h40'></div></div></div>",
            {{"header", {0, 0, 200, 20}}, {"list", {0, 20, 200, 40}}, {"footer", {0, 60, 200, 40}}}},
        GeometryCase{
            "flex_row_items_overflow_rather_than_shrink_below_content",
            "#c { display: flex; width: 100px; height: 10px; } .w80 { width: 80px; height: 10px; }",
            "<div id='c'><div id='a'><div class='w80'></div></div><div id='b'><div class='w80'></div></div></div>",
            {{"a", {0, 0, 80, 10}}, {"b", {80, 0, 80, 10}}}},
        GeometryCase{"flex_min_width_0_and_overflow_hidden_opt_out",
                     "#c { display: flex; width: 100px; height: 10px; } .w80 { width: 80px; height: 10px; }"
                     "#a { min-width: 0; } #b { overflow: hidden; }",
                     "<div id='c'><div id='a'><div class='w80'></div></div><div id='b'><div class='w80'></div></div>"
                     "<div id='d'><div class='w80'></div></div></div>",
                     {{"a", {0, 0, 10, 10}}, {"b", {10, 0, 10, 10}}, {"d", {20, 0, 80, 10}}}},
        // flex: 1 starts from 0, but its minimum is its content, which it keeps while the rest grows.
        GeometryCase{"flex_grow_from_zero_keeps_content",
                     "#c { display: flex; width: 300px; height: 10px; } #a, #b { flex: 1; } .w200 { width: 200px; }",
                     "<div id='c'><div id='a'><div class='w200'></div></div><div id='b'></div></div>",
                     {{"a", {0, 0, 200, 10}}, {"b", {200, 0, 100, 10}}}},
        // The content's minimum in a row is its longest word; a specified size smaller than the content is the minimum.
        GeometryCase{"flex_min_content_is_the_longest_word_and_at_most_the_specified_size",
                     "#c { display: flex; width: 10px; } #w { height: 30px; } #col { display: flex; flex-direction: "
                     "column; height: 50px; width: 100px; } #s { height: 40px; } #t { height: 200px; } .h20 { height: "
                     "20px; }",
                     "<div id='c'><div id='w'>aaaa bb</div></div>"
                     "<div id='col'><div id='s'><div class='h20'></div></div><div id='t'></div></div>",
                     {{"w", {0, 0, 20, 30}}, {"s", {0, 30, 100, 20}}, {"t", {0, 50, 100, 30}}}},
        // inline-block and inline-flex boxes sit on lines, shrunk to fit, on the line's baseline.
        GeometryCase{"inline_flex_and_inline_block_side_by_side",
                     "section { display: inline-flex; gap: 20px; } .item { width: 50px; height: 50px; }"
                     "span { display: inline-block; width: 50px; height: 50px; margin-right: 10px; }",
                     "<div id='sections'><section id='s1'><div class='item'></div><div class='item'></div></section>"
                     "<section id='s2'><div class='item'></div></section></div>"
                     "<div id='spans'><span id='a'></span><span id='b'></span><span id='c'></span></div>",
                     {{"s1", {0, 0, 120, 50}},
                      {"s2", {120, 0, 50, 50}},
                      {"sections", {0, 0, 1000, 53}},
                      {"a", {0, 53, 50, 50}},
                      {"b", {60, 53, 50, 50}},
                      {"c", {120, 53, 50, 50}}}},
        GeometryCase{"inline_block_text_on_the_baseline_of_the_line",
                     "#ib { display: inline-block; padding: 4px; }",
                     "<p id='t'>aa <span id='ib'>bb cc</span> dd</p>",
                     {{"ib", {15, 0, 33, 20}}, {"t", {0, 0, 1000, 20}}}},
        GeometryCase{"inline_blocks_wrap_and_shrink_to_the_line",
                     "#t { width: 100px; } .box { display: inline-block; width: 50px; height: 10px; }"
                     "#long { display: inline-block; }",
                     "<div id='t'><span id='a' class='box'></span><span id='b' class='box'></span>"
                     "<span id='c' class='box'></span><span id='long'>aaaa bbbb cccc dddd eeee</span></div>",
                     // Boxes without a baseline stand on it: 10 px above, the strut's 3 below.
                     {{"a", {0, 0, 50, 10}},
                      {"b", {50, 0, 50, 10}},
                      {"c", {0, 13, 50, 10}},
                      {"long", {0, 26, 100, 24}},
                      {"t", {0, 0, 100, 50}}}},
        // Inside an inline span the box still sits on the block's line, and the span's box covers it.
        GeometryCase{"inline_block_inside_an_inline_span",
                     "#ib { display: inline-block; width: 20px; height: 10px; }",
                     "<p id='t'>aa <span id='outer'>b<span id='ib'></span></span></p>",
                     {{"ib", {20, 0, 20, 10}}, {"outer", {15, 0, 25, 13}}, {"t", {0, 0, 1000, 13}}}},
        GeometryCase{"flow_root_and_table_lay_out_as_blocks",
                     "#a { display: flow-root; height: 10px; } #b { display: table; height: 10px; }"
                     "#c { display: inline-table; height: 10px; }",
                     "<span id='a'>x</span><span id='b'></span><span id='c'></span>",
                     {{"a", {0, 0, 1000, 10}}, {"b", {0, 10, 1000, 10}}, {"c", {0, 20, 1000, 10}}}},
        // The document element is a block in the context's box.
        GeometryCase{"document_fills_the_context",
                     "#a { height: 10px; }",
                     "<div id='a'></div>",
                     {{"body", {0, 0, 1000, 1000}}, {"a", {0, 0, 1000, 10}}}},
        GeometryCase{"document_size_and_insets",
                     "body { width: 400px; height: 300px; left: 50px; top: 20px; } #a { height: 10px; }",
                     "<div id='a'></div>",
                     {{"body", {50, 20, 400, 300}}, {"a", {50, 20, 400, 10}}}},
        GeometryCase{"document_min_and_max",
                     "body { min-width: 1200px; max-height: 500px; }",
                     "",
                     {{"body", {0, 0, 1200, 500}}}},
        GeometryCase{"document_end_insets_and_auto_margins",
                     "body { right: 100px; bottom: 200px; } #a { width: 100px; height: 10px; margin: 0 auto; }",
                     "<div id='a'></div>",
                     {{"body", {0, 0, 900, 800}}, {"a", {400, 0, 100, 10}}}},
        GeometryCase{"document_centred_by_auto_margins",
                     "body { width: 400px; height: 100px; margin: 0 auto; }",
                     "",
                     {{"body", {300, 0, 400, 100}}}},
        // A whole file as inner markup: the head's sheet is not laid out as text.
        GeometryCase{"document_file_head_is_not_laid_out",
                     "",
                     "<head><style>div { height: 50px; }</style></head><p id='a'>x</p>",
                     {{"a", {0, 0, 1000, 12}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// CSS blockifies an absolutely positioned box and a flex item (an inline-block
// computes to block there). This library keeps the declared value as the computed one and
// blockifies where the boxes are laid out: a flex item's display would otherwise depend on its
// parent's, which is not inherited, so a container that turned flex would have to compute its
// children's styles again; here only the layout runs again. The declared value also gives an
// absolutely positioned box its static position (inline-level ones on their line), as CSS's
// original display does. The test after the next checks the layout.
TEST_F(LayoutTest, DisplayReadsBackWhatWasSetWhateverItLaysOutAs) {
    // The first five ids cover a display value each. #abs and #item are the two that are laid out
    // as blocks, one for its position and the other for its flex parent, and they must still read
    // back as inline-block.
    Build("#ib { display: inline-block; } #fr { display: flow-root; } #if { display: inline-flex; }"
          "#t { display: table; } #it { display: inline-table; } #abs { display: inline-block; position: absolute; }"
          "#item { display: inline-block; } #c { display: flex; }",
          "<span id='ib'></span><span id='fr'></span><span id='if'></span><span id='t'></span><span id='it'></span>"
          "<span id='abs'></span><div id='c'><span id='item'></span></div>");
    // The computed value is read after the layout has run, so this would also catch a layout that
    // wrote the block value back into the style.
    for (const auto& [id, display] :
         std::vector<std::pair<const char*, Style::Display>>{{"ib", Style::Display::InlineBlock},
                                                             {"fr", Style::Display::FlowRoot},
                                                             {"if", Style::Display::InlineFlex},
                                                             {"t", Style::Display::Table},
                                                             {"it", Style::Display::InlineTable},
                                                             {"abs", Style::Display::InlineBlock},
                                                             {"item", Style::Display::InlineBlock}})
        EXPECT_EQ(Get(id)->GetComputedValues().display(), display) << id;
}

// Laid out as blocks where CSS blockifies them: the positioned inline-block takes no place on its
// line and is placed by its insets, and the inline-block flex item grows and is stretched to the
// container's height as a flex item.
TEST_F(LayoutTest, BoxesCssBlockifiesAreLaidOutAsBlocks) {
    Build("#abs { display: inline-block; position: absolute; left: 10px; top: 20px; width: 30px; height: 40px; }"
          "#c { display: flex; width: 300px; height: 50px; } #item { display: inline-block; flex-grow: 1; }"
          "#other { width: 100px; }",
          "<p id='p'><span id='abs'></span><span id='after'>x</span></p>"
          "<div id='c'><span id='item'></span><div id='other'></div></div>");
    // The paragraph is not positioned, so the insets count from the document. Both insets are set,
    // and the static position on the line plays no part.
    EXPECT_EQ(BorderBox("abs"), (Rect{10, 20, 30, 40}));
    EXPECT_EQ(BorderBox("after").x, 0) << "the positioned box takes no place on the line";
    // The container's place depends on the height of the paragraph above, so it is measured and
    // not written out as a number.
    const Rect container = BorderBox("c");
    // #other takes 100 of the 300 px and the item grows into the other 200. The item has no
    // height, so 50 is the stretched one.
    EXPECT_EQ(BorderBox("item"), (Rect{container.x, container.y, 200, 50}));
}

TEST_F(LayoutTest, ASecondLayoutOfUnchangedTextShapesNothing) {
    Build("", "<p>Some words to shape</p><p>and some more</p>");
    // A count above zero here shows that the counter works; without it the zero further down would
    // prove nothing.
    EXPECT_GT(context->GetStats().shaping_calls, 0);
    context->ResetStats();
    fonts.shaped.clear();
    // A new size forces a layout but leaves the text, face, font size and spacing alone, so each
    // piece of text has been shaped before.
    context->SetDimensions({800, 600});
    context->Update();
    // The layout did run, so the zero below comes from reuse and not from skipped work.
    EXPECT_EQ(context->GetStats().layouts, 1);
    EXPECT_EQ(context->GetStats().shaping_calls, 0);
    EXPECT_TRUE(fonts.shaped.empty());
}

// ---- Overflow ----

// A positioned box inside a padded one reaches only as far as its own box: the padding after
// the content is not added to it, so a bar of tabs with their underlines does not scroll.
TEST_F(LayoutTest, APositionedBoxAddsNoEndPaddingToTheScrollSize) {
    Build("#bar { display: flex; width: 300px; overflow-x: auto; } "
          "#tab { position: relative; padding: 10px 16px; } #word { width: 60px; height: 20px; } "
          "#line { position: absolute; left: 0; right: 0; bottom: 0; height: 2px; } "
          "#holder { position: relative; padding: 10px; width: 100px; height: 50px; } "
          "#far { position: absolute; left: 0; top: 0; width: 200px; height: 90px; }",
          "<div id='bar'><div id='tab'><div id='word'></div><div id='line'></div></div></div>"
          "<div id='holder'>"
          "<div id='far'></div></div>");
    // The word's 60 px and 2 × 16 of padding make 92. The underline reaches the tab's right edge,
    // and counting the padding again after it would give 108.
    EXPECT_EQ(Get("tab")->GetScrollSize().x, 92);
    // The 20 px word and 2 × 10 of padding. The underline lies on the bottom edge and adds
    // nothing.
    EXPECT_EQ(Get("tab")->GetScrollSize().y, 40);
    // The tab is narrower than the bar, so the scroll size is the bar's own width and there is
    // nothing to scroll.
    EXPECT_EQ(Get("bar")->GetScrollSize().x, 300);
    EXPECT_EQ(Get("bar")->GetClientHeight(), 40) << "no horizontal bar";
    // One that reaches past the padding counts to its own edge, not beyond.
    EXPECT_EQ(Get("holder")->GetScrollSize().x, 200);
    // The holder with its padding is only 120 by 70, so the far box decides both sizes. With the
    // end padding added they would be 210 and 100.
    EXPECT_EQ(Get("holder")->GetScrollSize().y, 90);
}

struct OverflowCase {
    const char* name;
    const char* overflow;
    float content_height;
    // This is whether a vertical bar is expected, which takes 12 px from the width of the content.
    bool bar;
};

class OverflowLayoutTest : public LayoutTest, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(OverflowLayoutTest, ShowsABarOnlyWhenNeeded) {
    const OverflowCase& c = GetParam();
    // Build would leave out the base sheet's text, so the sheet and the markup are set by hand
    // here.
    SetSheet(String(quarndoc_testing::kBaseSheetText) + kBlockSheet + "#s { width: 200px; height: 100px; overflow-y: " +
             c.overflow + "; } #content { height: " + std::to_string(int(c.content_height)) + "px; }");
    document->SetInnerRML("<div id='s'><div id='content'></div></div>");
    context->Update();
    Element* s = Get("s");
    // A bar narrows the client area to 200 - 12 = 188, and the content must be laid out at that
    // width too rather than run underneath the bar.
    EXPECT_EQ(s->GetClientWidth(), c.bar ? 188 : 200);
    EXPECT_EQ(Get("content")->GetBox().GetSize().x, c.bar ? 188 : 200);
    // The scroll height is never less than the box itself: content of 50 px still reports 100.
    EXPECT_EQ(s->GetScrollSize().y, std::max(100.0f, c.content_height));
    if (c.bar) {
        // Passing true also counts the children that are not in the markup. The bar is the last of
        // them, after #content.
        Element* bar = s->GetChild(s->GetNumChildren(true) - 1);
        EXPECT_EQ(bar->GetTagName(), "scrollbarvertical");
        EXPECT_EQ(bar->GetBox().GetSize(BoxArea::Border).x, 12);
        // The bar stands against the right edge of the box: 200 - 12.
        EXPECT_EQ(bar->GetAbsoluteLeft(), 188);
    }
}

// `scroll` shows a bar even when 50 px of content fit, `hidden` shows none for 300 px, and `auto`
// depends on the content.
INSTANTIATE_TEST_SUITE_P(Cases, OverflowLayoutTest,
                         ::testing::Values(OverflowCase{"auto_short", "auto", 50, false},
                                           OverflowCase{"auto_tall", "auto", 300, true},
                                           OverflowCase{"scroll_short", "scroll", 50, true},
                                           OverflowCase{"hidden_tall", "hidden", 300, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, SliderbarFollowsTheScrollPosition) {
    SetSheet(String(quarndoc_testing::kBaseSheetText) + kBlockSheet +
             "#s { width: 200px; height: 100px; overflow-y: auto; } #content { height: 400px; }");
    document->SetInnerRML("<div id='s'><div id='content'></div></div>");
    context->Update();
    Element* s = Get("s");
    Element* bar = s->GetChild(s->GetNumChildren(true) - 1);
    Element* thumb = nullptr;
    // The thumb is found by its tag, so the test does not depend on how many parts the bar has or
    // in which order.
    for (int i = 0; i < bar->GetNumChildren(true); ++i)
        if (bar->GetChild(i)->GetTagName() == "sliderbar") thumb = bar->GetChild(i);
    ASSERT_NE(thumb, nullptr);
    // The thumb takes the same share of the bar as the visible part does of the content: 100 / 400
    // of 100 px.
    EXPECT_EQ(thumb->GetBox().GetSize().y, 25);
    // 300 is the end of the range, 400 - 100. There is no update after it: the positions read
    // below must be right as soon as the scroll changes.
    s->SetScrollTop(300);
    // At the end the thumb has used all of its travel: 100 - 25 = 75.
    EXPECT_EQ(thumb->GetAbsoluteTop(), 75);
    EXPECT_EQ(Get("content")->GetAbsoluteTop(), -300);
    EXPECT_EQ(bar->GetAbsoluteTop(), 0) << "the bar does not scroll with the content";
}

// A scrolling column of a flex row in a flex column (a settings page's body between its header
// and footer), laid out again (a row inside it changed), keeps where it was scrolled to: the pass
// that measures the body at its content's height must not pull the column back to the top.
TEST_F(LayoutTest, AScrolledFlexItemKeepsItsPositionWhenLaidOutAgain) {
    // The six rows and the padding make 6 × 60 + 8 = 368 px in a view of 200. The zero minimum
    // sizes let the items shrink to the page; without them the body would grow to its content and
    // nothing would scroll.
    Build("#page { display: flex; flex-direction: column; width: 300px; height: 200px; }"
          " #body { display: flex; flex-direction: row; flex: 1 1 auto; min-height: 0; }"
          " #s { flex: 1 1 100%; min-width: 0; padding: 4px; overflow-y: auto; } .row { height: 60px; }",
          "<div id='page'><div id='body'><div id='s'><div class='row'></div><div class='row'></div>"
          "<div class='row'></div><div class='row'></div><div class='row' id='last'></div><div class='row'></div>"
          "</div></div></div>");
    Element* s = Get("s");
    // The test means something only if the content is clearly taller than the view: 368 against
    // 200 + 100. A scroll that had been clamped from the start would hide the loss.
    ASSERT_GT(s->GetScrollSize().y, s->GetClientHeight() + 100);
    s->SetScrollTop(110);
    // The row grows by 4 px, which forces a layout and only widens the scroll range. 110 stays
    // valid, so any other value would come from the layout passes.
    Get("last")->SetProperty(PropertyId::Height, Property(64.0f, Unit::PX));
    context->Update();
    EXPECT_EQ(s->GetScrollTop(), 110.0f);
    // A box whose content really shrinks still clamps.
    for (int i = 0; i < 4; ++i) s->RemoveChild(s->GetChild(0));
    context->Update();
    // Two rows are left, 64 + 60 + 8 = 132 px, which fit in the 200 px view, so the range is
    // empty. The small margin allows for float rounding.
    EXPECT_LE(s->GetScrollTop(), std::max(0.0f, s->GetScrollSize().y - s->GetClientHeight()) + 0.01f);
    EXPECT_LT(s->GetScrollTop(), 110.0f);
}

// A ring drawn just past a button (an absolute box outside it), within its footer's padding, spills
// out of the button but not out of the footer: nothing around them scrolls.
TEST_F(LayoutTest, ARingInsideAnAncestorsPaddingMakesNothingScroll) {
    // The button fills the space inside the padding exactly: 180 + 20 and 80 + 20 match the
    // scroller's 200 by 100. A single extra pixel would make it scroll.
    Build("#s { width: 200px; height: 100px; overflow: auto; } #footer { padding: 10px; }"
          " #button { position: relative; width: 180px; height: 80px; }"
          " #ring { position: absolute; top: -3px; left: -3px; right: -3px; bottom: -3px; }",
          "<div id='s'><div id='footer'><div id='button'><div id='ring'></div></div></div></div>");
    Element* s = Get("s");
    // The ring ends at 10 + 80 + 3 = 93, inside the footer's 100. If the 10 px of padding were
    // added after the ring, the footer would report 103.
    EXPECT_EQ(Get("footer")->GetScrollSize().y, 100.0f) << "the ring stays within the footer's padding";
    EXPECT_LE(s->GetScrollSize().y, s->GetClientHeight());
    EXPECT_LE(s->GetScrollSize().x, s->GetClientWidth());
}

struct ScrollCase {
    const char* name;
    int child;
    // `from` is the scroll position before the call and `expect` the one after it.
    float from, expect;
};

class ScrollIntoViewTest : public LayoutTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollIntoViewTest, NearestMovesTheLeastNeeded) {
    std::string markup = "<div id='s'>";
    // Ten items of 50 px make 500 px of content in a view of 100, so the scroll position can go
    // from 0 to 400.
    for (int i = 0; i < 10; ++i) markup += "<div id='c" + std::to_string(i) + "' class='item'></div>";
    Build("#s { height: 100px; overflow-y: auto; } .item { height: 50px; }", markup + "</div>");
    Element* s = Get("s");
    s->SetScrollTop(GetParam().from);
    // Adding a string to a char gives a string, so child 3 becomes "c3". The temporary lives until
    // the end of the statement, which keeps its c_str valid for the call.
    Get(('c' + std::to_string(GetParam().child)).c_str())->ScrollIntoView();
    context->Update();
    EXPECT_EQ(s->GetScrollTop(), GetParam().expect);
}

// Item 3 spans 150 to 200; from 0 its bottom edge is brought to the end of the view, 200 - 100 =
// 100. Item 1 lies above a view that starts at 200, so its top edge is used: 50. Item 2, from 100
// to 150, is already inside 80 to 180 and nothing moves. Item 9 ends at 500, which gives the end
// of the range, 400.
INSTANTIATE_TEST_SUITE_P(Cases, ScrollIntoViewTest,
                         ::testing::Values(ScrollCase{"first_visible", 0, 0, 0}, ScrollCase{"below", 3, 0, 100},
                                           ScrollCase{"above", 1, 200, 50}, ScrollCase{"inside", 2, 80, 80},
                                           ScrollCase{"last_clamped", 9, 0, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The frame's counters on the settings page ----

TEST_F(LayoutTest, SettingsPageCountersMatchTheGoals) {
    // The rule for #scroll comes last. Its fixed height makes the 60 rows of 40 px overflow.
    SetSheet(String(quarndoc_testing::kBaseSheetText) + quarndoc_testing::kSettingsPageSheet +
             "#scroll { height: 400px; overflow-y: auto; }");
    document->SetInnerRML(quarndoc_testing::SettingsPageMarkup(60));
    context->Update();
    // The first frame needs one layout although a bar appears and narrows the rows; making room
    // for it does not count as a second one.
    EXPECT_EQ(context->GetStats().layouts, 1);
    EXPECT_EQ(Get("scroll")->GetClientWidth(), 988) << "the rows overflow, so a bar shows";
    // The distance between the tops of neighbouring rows is used, so whatever stands above the
    // list does not matter.
    EXPECT_EQ(BorderBox("row-1").y - BorderBox("row-0").y, 40);
    EXPECT_EQ(BorderBox("row-1").w, 988);

    // A frame with no change does nothing.
    context->ResetStats();
    context->Update();
    // The whole struct is compared with a default one, so a counter added later is covered as
    // well.
    EXPECT_EQ(context->GetStats(), Stats{});

    // A resize lays everything out again without shaping.
    context->SetDimensions({900, 1000});
    context->Update();
    // The idle frame before left the counters at zero, so they need no reset before the resize.
    EXPECT_EQ(context->GetStats().layouts, 1);
    EXPECT_EQ(context->GetStats().shaping_calls, 0);
    // The rows follow the new width less the bar: 900 - 12.
    EXPECT_EQ(BorderBox("row-1").w, 888);

    // The toggle's knob is absolute: moving it lays out only its subtree.
    context->ResetStats();
    // The knob is reached by its place in the row: the fourth child is the toggle and the knob its
    // first child. A change in the order of the page's markup has to be followed here and for the
    // slider below.
    Element* knob = Get("row-3")->GetChild(3)->GetChild(0);
    knob->SetProperty(PropertyId::Left, Property(10.0f, Unit::PX));
    context->Update();
    // A count of one is the same as for the whole page, so it shows that the knob caused a single
    // pass; the geometry count below shows that nothing was built again.
    EXPECT_EQ(context->GetStats().layouts, 1);
    EXPECT_EQ(context->GetStats().geometry_builds, 0) << "the knob moved without changing size";

    // The slider's knob made relative moves without any layout.
    Element* slider_knob = Get("row-3")->GetChild(2)->GetChild(0);
    slider_knob->SetProperty(PropertyId::Position, Property(int(Style::Position::Relative), Unit::KEYWORD));
    context->Update();
    // Changing the position type may need a layout of its own. It is finished by the update above
    // and cleared here, so that only the move is counted.
    context->ResetStats();
    slider_knob->SetProperty(PropertyId::Left, Property(40.0f, Unit::PERCENT));
    context->Update();
    EXPECT_EQ(context->GetStats().layouts, 0);
    EXPECT_EQ(slider_knob->GetOffsetLeft(), 80) << "40 % of the 200 px slider";
}

} // namespace
