// The cascade, computed values, visibility, and the change classes the next Update acts on.
#include <quarndoc_testing/doc_fixture.h>

#include <gmock/gmock.h>

namespace {

using namespace quarndoc;

// Checks which value an element ends up with and how much work a change causes. Tests of values
// build a few elements under the fixture's document and mostly read the computed values straight
// after a change, with no Update between, because they must be current at once. Tests of work
// follow a fixed order: build, Update so that the first layout is done, ResetStats, make the
// change, Update again, then compare the counters. Leaving out the first Update would mix the cost
// of building into the result.
const Colourb kRed{255, 0, 0, 255};
// The named colour green of CSS is half bright, (0, 128, 0), not (0, 255, 0).
const Colourb kGreen{0, 128, 0, 255};
const Colourb kBlue{0, 0, 255, 255};
// The text colour computed when no rule sets one; the cases expecting it are those where nothing
// may match.
const Colourb kWhite{255, 255, 255, 255};

class CascadeTest : public quarndoc_testing::DocFixture {};

// One div and the colour it must compute. The sheet applies to a document holding a section with
// this div inside; an empty id or class string stands for none, and local_blue also sets the
// colour on the element itself.
struct CascadeCase {
    const char* name;
    const char* sheet;
    const char* classes;
    const char* id;
    bool local_blue;
    Colourb expected;
};

class CascadeTableTest : public quarndoc_testing::DocFixture, public ::testing::WithParamInterface<CascadeCase> {};

// Runs one row of the table. The sheet is set before the elements exist and the class is given
// after the div is attached, so the result must take in both. The last check means a sheet in the
// table must parse without a warning.
TEST_P(CascadeTableTest, PicksTheWinningValue) {
    const CascadeCase& c = GetParam();
    SetSheet(c.sheet);
    // The section between body and div gives the combinator cases something to tell apart and the
    // inheritance case a parent to inherit from.
    Element* outer = Append(document, "section", "outer");
    Element* e = Append(outer, "div", c.id);
    e->SetAttribute("class", c.classes);
    if (c.local_blue) e->SetProperty(PropertyId::Color, Property(kBlue, Unit::COLOUR));
    EXPECT_EQ(e->GetComputedValues().color(), c.expected);
    EXPECT_EQ(Warnings(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CascadeTableTest,
    ::testing::Values(
        CascadeCase{"local_beats_rule", "#x { color: red }", "", "x", true, kBlue},
        CascadeCase{"id_beats_class_beats_type", "#x { color: red } .c { color: green } div { color: blue }", "c", "x",
                    false, kRed},
        CascadeCase{"id_wins_in_any_order", "div { color: blue } .c { color: green } #x { color: red }", "c", "x",
                    false, kRed},
        CascadeCase{"class_beats_type", "div { color: blue } .c { color: green }", "c", "", false, kGreen},
        CascadeCase{"class_beats_later_type", ".c { color: green } div { color: blue }", "c", "", false, kGreen},
        CascadeCase{"later_rule_wins", "div { color: red } div { color: blue }", "", "", false, kBlue},
        CascadeCase{"compound_beats_class", "div.c { color: red } .c { color: blue }", "c", "", false, kRed},
        CascadeCase{"child_combinator", "section > div { color: red } body > div { color: blue }", "", "", false, kRed},
        CascadeCase{"descendant_combinator", "body div { color: red }", "", "", false, kRed},
        CascadeCase{"not_excludes", "div:not(.c) { color: red }", "c", "", false, kWhite},
        CascadeCase{"not_matches", "div:not(.d) { color: red }", "c", "", false, kRed},
        CascadeCase{"attribute_presence", "[title] { color: red } div { color: blue }", "", "", false, kBlue},
        CascadeCase{"before_never_matches", "*:before { color: red }", "", "", false, kWhite},
        CascadeCase{"inherited_from_parent", "section { color: green }", "", "", false, kGreen},
        CascadeCase{"refused_value_falls_through", "div { color: red }", "", "", false, kRed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CascadeTest, TextNodesInheritColour) {
    SetSheet("div { color: red }");
    Element* e = Append(document, "div");
    e->SetInnerRML("hello <span>there</span>");
    // The markup gives two children: the text before the span, then the span, whose own text is
    // its child 0. The second is two levels below the coloured div.
    EXPECT_EQ(e->GetChild(0)->GetTagName(), "#text");
    EXPECT_EQ(e->GetChild(0)->GetComputedValues().color(), kRed);
    EXPECT_EQ(e->GetChild(1)->GetChild(0)->GetComputedValues().color(), kRed);
    // A change on the parent reaches the text without any Update in between.
    e->SetProperty(PropertyId::Color, Property(kBlue, Unit::COLOUR));
    EXPECT_EQ(e->GetChild(1)->GetChild(0)->GetComputedValues().color(), kBlue);
}

// A value with a unit the property does not accept is kept and can be read back, but the cascade
// passes over it to the next candidate. The div then gets 30 from its rule, and the p, which no
// rule matches, gets the default auto.
TEST_F(CascadeTest, UnitTheDefinitionRefusesIsStoredButIgnored) {
    SetSheet("div { width: 30px }");
    Element* e = Append(document, "div");
    Element* bare = Append(document, "p");
    ASSERT_TRUE(e->SetProperty(PropertyId::Width, Property(50.0f, Unit::UNKNOWN)));
    ASSERT_TRUE(bare->SetProperty(PropertyId::Width, Property(50.0f, Unit::UNKNOWN)));
    const Property* stored = e->GetLocalProperty(PropertyId::Width);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->unit, Unit::UNKNOWN);
    EXPECT_EQ(stored->Get<float>(), 50.0f);
    EXPECT_EQ(e->GetComputedValues().Get(PropertyId::Width).number, 30.0f) << "the rule applies";
    EXPECT_TRUE(bare->GetComputedValues().Get(PropertyId::Width).IsKeyword(Style::kAuto));
    // Unlike a bad unit, an invalid property id is refused outright, and the return value says so.
    EXPECT_FALSE(e->SetProperty(PropertyId::Invalid, Property(1.0f, Unit::PX)));
}

// The ratio is applied when the value is computed: 10dp is 10px at ratio 1 and 20px at ratio 2,
// with no new SetProperty. A percentage stays one, as it needs a size that only layout knows.
TEST_F(CascadeTest, DpResolvesToPixelsAtTheContextRatio) {
    Element* e = Append(document, "div");
    e->SetProperty(PropertyId::Width, Property(10.0f, Unit::DP));
    e->SetProperty(PropertyId::Height, Property(50.0f, Unit::PERCENT));
    EXPECT_EQ(e->GetComputedValues().Get(PropertyId::Width).number, 10.0f);
    context->SetDensityIndependentPixelRatio(2.0f);
    const ComputedValue& w = e->GetComputedValues().Get(PropertyId::Width);
    EXPECT_EQ(w.unit, Unit::PX);
    EXPECT_EQ(w.number, 20.0f);
    EXPECT_EQ(e->GetComputedValues().Get(PropertyId::Height).unit, Unit::PERCENT);
}

// With false, IsVisible judges the element by its own computed values; with true, the ancestors
// count as well. The two differ for display: none on a parent, which is not inherited but still
// hides the child. No Update runs after the first, so the answers must follow the properties
// directly.
TEST_F(CascadeTest, VisibilityIsCurrentWithoutUpdate) {
    Element* parent = Append(document, "div");
    Element* child = Append(parent, "div");
    context->Update();
    EXPECT_TRUE(child->IsVisible(false));
    child->SetProperty(PropertyId::Display, Property(int(Style::Display::None), Unit::KEYWORD));
    EXPECT_FALSE(child->IsVisible(false));
    child->RemoveProperty(PropertyId::Display);
    EXPECT_TRUE(child->IsVisible(false));
    parent->SetProperty(PropertyId::Visibility, Property(int(Style::Visibility::Hidden), Unit::KEYWORD));
    EXPECT_FALSE(child->IsVisible(false)) << "visibility is inherited";
    // Visibility is restored before display is changed, so the next checks see the effect of
    // display alone.
    parent->RemoveProperty(PropertyId::Visibility);
    parent->SetProperty(PropertyId::Display, Property(int(Style::Display::None), Unit::KEYWORD));
    EXPECT_TRUE(child->IsVisible(false)) << "display is not inherited";
    EXPECT_FALSE(child->IsVisible(true));
    parent->RemoveProperty(PropertyId::Display);
    EXPECT_TRUE(child->IsVisible(true));
    document->Hide();
    EXPECT_FALSE(child->IsVisible(true)) << "a hidden document shows nothing";
}

TEST_F(CascadeTest, HoverRuleAppliesOnlyWhileHovered) {
    SetSheet("div:hover { color: red }");
    Element* e = Append(document, "div");
    EXPECT_EQ(e->GetComputedValues().color(), kWhite);
    // The state is set by enum and read back by name, so this also checks that the two agree.
    e->SetPseudoClass(PseudoClass::Hover, true);
    EXPECT_TRUE(e->IsPseudoClassSet("hover"));
    EXPECT_EQ(e->GetComputedValues().color(), kRed);
    e->SetPseudoClass(PseudoClass::Hover, false);
    EXPECT_EQ(e->GetComputedValues().color(), kWhite);
}

// Walks a sliderbar through the four combinations of hover and active against the real base sheet.
// The hover rule holds only while not active, so hovered and active together give 0.3, the same as
// active alone.
TEST_F(CascadeTest, SliderbarOpacityFollowsHoverAndActive) {
    document->SetStyleSheetContainer(Factory::InstanceStyleSheetString(quarndoc_testing::kBaseSheetText, "base"));
    Element* box = Append(document, "div");
    Element* bar = box->AppendChild(document->CreateElement("scrollbarvertical"), false);
    Element* slider = bar->AppendChild(document->CreateElement("sliderbar"));
    struct Case {
        bool hover, active;
        float opacity;
    } cases[] = {{false, false, 0.1f}, {true, false, 0.2f}, {true, true, 0.3f}, {false, true, 0.3f}};
    for (const Case& c : cases) {
        slider->SetPseudoClass(PseudoClass::Hover, c.hover);
        slider->SetPseudoClass(PseudoClass::Active, c.active);
        EXPECT_FLOAT_EQ(slider->GetComputedValues().opacity(), c.opacity) << c.hover << c.active;
    }
    // The sheet says 12dp, which is 12 pixels at the ratio of 1 in use here.
    EXPECT_EQ(bar->GetComputedValues().Get(PropertyId::Width).number, 12.0f);
    // The base sheet's colour name is not a built-in colour: one warning per use, nothing else.
    EXPECT_EQ(Warnings(), 2);
}

// Setting things to what they already are must cost nothing in the next frame. The first Update
// absorbs the work of building and styling; after the reset, the equal calls below are the only
// input.
TEST_F(CascadeTest, FrameWithNoChangeDoesNoWork) {
    SetSheet("div { color: red } .c { width: 10px }");
    Element* e = Append(document, "div", "e");
    e->SetAttribute("class", "c");
    e->SetProperty(PropertyId::BackgroundColor, Property(kBlue, Unit::COLOUR));
    context->Update();
    context->ResetStats();

    // Equal values of every kind leave all counters at 0.
    e->SetProperty(PropertyId::BackgroundColor, Property(kBlue, Unit::COLOUR));
    e->SetAttribute("class", "c");
    e->SetId("e");
    e->SetClass("c", true);
    e->SetPseudoClass(PseudoClass::Hover, false);
    context->SetDensityIndependentPixelRatio(1.0f);
    context->SetDimensions({1000, 1000});
    context->Update();
    context->Render();
    Stats expected;
    // The one SetProperty call is counted even though its value is equal; the attribute, id, class
    // and context calls are not property sets. Comparing the whole Stats makes an unexpected rise
    // in another counter fail too.
    expected.property_sets = 1;
    EXPECT_EQ(context->GetStats(), expected);
}

// One property change on a settled element and the work it may cause. The last four numbers are
// the exact counter values after one Update, not upper limits.
struct ChangeCase {
    const char* name;
    PropertyId id;
    Property value;
    int position; // keyword of the element's position
    // Geometry is rebuilt for boxes whose size or paint changed; a box that only moves keeps it.
    int layouts, position_updates, transform_updates, geometry_builds;
};

class ChangeClassTest : public quarndoc_testing::DocFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeClassTest, SchedulesTheLeastWork) {
    const ChangeCase& c = GetParam();
    SetSheet("div { display: block }");
    // The changed element sits inside another div, so work that spreads to the parent would show
    // in the geometry count.
    Element* e = Append(Append(document, "div"), "div");
    // Set before the first Update, so the cost of changing the position is not counted with the
    // change under test.
    e->SetProperty(PropertyId::Position, Property(c.position, Unit::KEYWORD));
    context->Update();
    context->ResetStats();
    e->SetProperty(c.id, c.value);
    context->Update();
    const Stats& s = context->GetStats();
    EXPECT_EQ(s.layouts, c.layouts);
    EXPECT_EQ(s.position_updates, c.position_updates);
    EXPECT_EQ(s.transform_updates, c.transform_updates);
    EXPECT_EQ(s.geometry_builds, c.geometry_builds);
    // The same in all cases, even where nothing visible follows: the element's style is worked out
    // once, and only the comparison with the old values shows what else is needed.
    EXPECT_EQ(s.style_resolutions, 1);
}

// Keyword numbers of the position property, passed below as Unit::KEYWORD values, so they must
// match the order in which that property defines its keywords.
const int kStatic = 0, kRelative = 1, kAbsolute = 2;

// The same property can fall into different classes. Left on a static box has no effect, on a
// relative box it only shifts it, and on an absolute box it needs a layout but no new geometry, as
// the size stays the same. Width needs both. A transform rebuilds neither layout nor geometry.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeClassTest,
    ::testing::Values(
        ChangeCase{"color_is_paint", PropertyId::Color, Property(Colourb{1, 2, 3, 255}, Unit::COLOUR), kStatic, 0, 0, 0,
                   1},
        ChangeCase{"opacity_is_paint", PropertyId::Opacity, Property(0.5f, Unit::NUMBER), kStatic, 0, 0, 0, 1},
        ChangeCase{"width_is_layout", PropertyId::Width, Property(10.0f, Unit::PX), kStatic, 1, 0, 0, 1},
        ChangeCase{"width_in_absolute_box_lays_out_only_it", PropertyId::Width, Property(10.0f, Unit::PX), kAbsolute, 1,
                   0, 0, 1},
        ChangeCase{"left_of_relative_is_position", PropertyId::Left, Property(5.0f, Unit::PERCENT), kRelative, 0, 1, 0,
                   0},
        ChangeCase{"left_of_absolute_is_layout", PropertyId::Left, Property(5.0f, Unit::PX), kAbsolute, 1, 0, 0, 0},
        ChangeCase{"left_of_static_does_nothing", PropertyId::Left, Property(5.0f, Unit::PX), kStatic, 0, 0, 0, 0},
        ChangeCase{"tab_index_is_none", PropertyId::TabIndex, Property(1, Unit::KEYWORD), kStatic, 0, 0, 0, 0},
        ChangeCase{
            "transform_is_transform", PropertyId::Transform,
            Property(std::make_shared<Transform>(std::vector<TransformPrimitive>{Rotate2D{45}}), Unit::TRANSFORM),
            kStatic, 0, 0, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CascadeTest, EqualTransformContentIsNoChange) {
    Element* e = Append(document, "div");
    // Each call makes a separate Transform object, so the two properties are equal only if their
    // primitives are compared, not their pointers.
    auto make = [] {
        return Property(
            std::make_shared<Transform>(std::vector<TransformPrimitive>{Translate2D{10, 0, Unit::PX}, Rotate2D{45}}),
            Unit::TRANSFORM);
    };
    e->SetProperty(PropertyId::Transform, make());
    context->Update();
    context->ResetStats();
    e->SetProperty(PropertyId::Transform, make());
    context->Update();
    Stats expected;
    expected.property_sets = 1;
    EXPECT_EQ(context->GetStats(), expected);
}

// The counter measures calls, not changes. The seven are two equal widths, the invalid id, the
// shorthand, the refused text and two removals, the second of which finds nothing.
TEST_F(CascadeTest, PropertySetsCountEveryCallUntilReset) {
    Element* e = Append(document, "div");
    context->Update();
    context->ResetStats();
    e->SetProperty(PropertyId::Width, Property(10.0f, Unit::PX));
    e->SetProperty(PropertyId::Width, Property(10.0f, Unit::PX));  // equal: still a call
    e->SetProperty(PropertyId::Invalid, Property(1.0f, Unit::PX)); // refused: still a call
    e->SetProperty("margin", "1px 2px");                           // a shorthand counts once
    e->SetProperty("width", "nonsense");                           // text the parser refuses
    e->RemoveProperty(PropertyId::Width);
    e->RemoveProperty(PropertyId::Width); // nothing to remove
    EXPECT_EQ(context->GetStats().property_sets, 7);
    // With two values, the first is for top and bottom and the second for left and right, so
    // margin-left is 2. One call set four properties yet counted once.
    EXPECT_EQ(e->GetLocalProperty(PropertyId::MarginLeft)->Get<float>(), 2.0f);
    EXPECT_EQ(e->GetLocalProperty(PropertyId::Width), nullptr);
    context->Update();
    context->Render();
    EXPECT_EQ(context->GetStats().property_sets, 7) << "the frame itself sets nothing";

    // An element outside any document has no context to count in.
    ElementPtr loose = document->CreateElement("div");
    loose->SetProperty(PropertyId::Width, Property(5.0f, Unit::PX));
    loose->RemoveProperty(PropertyId::Width);
    EXPECT_EQ(context->GetStats().property_sets, 7);

    context->ResetStats();
    EXPECT_EQ(context->GetStats(), Stats{});
    // AppendChild hands the element to the document. From here its calls are counted, while those
    // made when it was loose are not added afterwards, so the next set makes 1.
    Element* adopted = document->AppendChild(std::move(loose));
    adopted->SetProperty(PropertyId::Height, Property(5.0f, Unit::PX));
    EXPECT_EQ(context->GetStats().property_sets, 1);
}

// Checks how far a class change spreads. If the sheet tests the class only on the element itself,
// that element is matched again and its children follow only when an inherited value changed; if
// an ancestor's class is tested, the descendants must be matched too.
TEST_F(CascadeTest, ClassChangeOnlyRestylesWhatTheSheetNeeds) {
    // No rule tests state outside its rightmost compound: a class change re-matches one element.
    SetSheet(".on { color: red } div p { width: 1px }");
    Element* parent = Append(document, "div");
    for (int i = 0; i < 5; ++i) Append(parent, "p");
    context->Update();
    context->ResetStats();
    parent->SetClass("on", true);
    context->Update();
    // The parent, then its children for the inherited colour.
    EXPECT_EQ(context->GetStats().style_resolutions, 6);
    EXPECT_EQ(context->GetStats().layouts, 0);

    context->ResetStats();
    // No rule mentions focus, so the parent is resolved once, ends with the same values, and the
    // spread stops there.
    parent->SetPseudoClass(PseudoClass::Focus, true);
    context->Update();
    EXPECT_EQ(context->GetStats().style_resolutions, 1) << "no value changed, so the children stay";

    // A rule that tests an ancestor's class makes the change reach the subtree.
    SetSheet(".on p { color: red }");
    Element* child = parent->GetChild(0);
    EXPECT_EQ(child->GetComputedValues().color(), kRed);
    parent->SetClass("on", false);
    EXPECT_EQ(child->GetComputedValues().color(), kWhite);
}

} // namespace

namespace {

// Input in dp and the expected result in pixels for the minimum font size. The line height and
// letter spacing are part of it because they grow by the same factor as the font.
struct MinimumFontCase {
    const char* name;
    float minimum; // px; 0 sets none
    float dp_ratio;
    float font_dp; // set in dp on the parent, with the line height and letter spacing below
    float line_dp;
    float spacing_dp;
    float font_px, line_px, spacing_px; // computed on the parent
};

class MinimumFontTest : public quarndoc_testing::DocFixture, public ::testing::WithParamInterface<MinimumFontCase> {};

// The font size is first turned into pixels. If that is above 0 but below the minimum, it becomes
// the minimum, and line height and letter spacing are multiplied by minimum / size.
TEST_P(MinimumFontTest, RaisesSmallTextAndItsLinesInProportion) {
    const MinimumFontCase& c = GetParam();
    context->SetMinimumFontSize(c.minimum);
    context->SetDensityIndependentPixelRatio(c.dp_ratio);
    Element* parent = Append(document, "div");
    parent->SetProperty(PropertyId::FontSize, Property(c.font_dp, Unit::DP));
    parent->SetProperty(PropertyId::LineHeight, Property(c.line_dp, Unit::DP));
    parent->SetProperty(PropertyId::LetterSpacing, Property(c.spacing_dp, Unit::DP));
    // Sets nothing itself, so its values are inherited ones, already in pixels.
    Element* child = Append(parent, "span");
    const auto& values = parent->GetComputedValues();
    EXPECT_FLOAT_EQ(values.font_size(), c.font_px);
    EXPECT_FLOAT_EQ(values.Get(PropertyId::LineHeight).number, c.line_px);
    EXPECT_FLOAT_EQ(values.Get(PropertyId::LetterSpacing).number, c.spacing_px);
    // Inherited values were raised where they were set: never twice.
    EXPECT_FLOAT_EQ(child->GetComputedValues().font_size(), c.font_px);
    EXPECT_FLOAT_EQ(child->GetComputedValues().Get(PropertyId::LineHeight).number, c.line_px);
}

// At a ratio of 0.25 a 20dp font is 5px; raised to 14 the factor is 2.8, so a 5px line becomes 14
// and 0.5px spacing 1.4. At 0.5 the font is 10px, the factor 1.4, and a 15px line becomes 21. A
// size of 0 means no text and is not raised, which also avoids dividing by 0.
INSTANTIATE_TEST_SUITE_P(Cases, MinimumFontTest,
                         ::testing::Values(MinimumFontCase{"none", 0, 0.25f, 20, 20, 2, 5, 5, 0.5f},
                                           MinimumFontCase{"raised_at_a_quarter", 14, 0.25f, 20, 20, 2, 14, 14, 1.4f},
                                           MinimumFontCase{"roomy_lines_stay_roomy", 14, 0.5f, 20, 30, 0, 14, 21, 0},
                                           MinimumFontCase{"at_the_minimum", 14, 0.7f, 20, 20, 0, 14, 14, 0},
                                           MinimumFontCase{"larger_stays", 14, 1.0f, 20, 24, 1, 20, 24, 1},
                                           MinimumFontCase{"no_text_stays_none", 14, 1.0f, 0, 0, 0, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<MinimumFontCase>& info) {
                             return std::string(info.param.name);
                         });

// The minimum also applies to a size given in px, and it changes only the computed value: the 10px
// set on the element survives, so clearing the minimum with 0 brings it back.
TEST_F(CascadeTest, ChangingTheMinimumFontSizeRestylesWhatIsShown) {
    Element* e = Append(document, "div");
    e->SetProperty(PropertyId::FontSize, Property(10.0f, Unit::PX));
    context->Update();
    EXPECT_FLOAT_EQ(e->GetComputedValues().font_size(), 10.0f);
    context->SetMinimumFontSize(16.0f);
    context->Update();
    EXPECT_FLOAT_EQ(e->GetComputedValues().font_size(), 16.0f);
    context->SetMinimumFontSize(0.0f);
    context->Update();
    EXPECT_FLOAT_EQ(e->GetComputedValues().font_size(), 10.0f);
}

} // namespace
