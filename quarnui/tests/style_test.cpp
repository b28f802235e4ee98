// Style setters: what each stores, the display memory and the transform merge.
#include "quarnui/style.h"

#include <quarndoc/style_sheet.h>
#include <quarndoc_testing/doc_fixture.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using quarndoc::Property;
using quarndoc::PropertyId;
using PU = quarndoc::Unit;
using quarnui::Style;
using quarnui::Unit;
namespace q = quarnui;

// Keyword values are held as int, not float. AutoKeywordsAreIntegers checks that the setters do
// the same, so a float here would describe a value they do not store.
Property kw(int i) { return Property(i, PU::KEYWORD); }
// Integer literals in the rows convert to float here, so len(3, PU::PX) holds 3.0f.
Property len(float v, PU u) { return Property(v, u); }
Property num(float v) { return Property(v, PU::NUMBER); }
// All four channels are spelled out, alpha last, because several rows differ from each other only
// in alpha.
Property col(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Property(quarndoc::Colourb{r, g, b, a}, PU::COLOUR); }
// The std::string is built explicitly so that the value holds owned text and not a char pointer.
Property str(const char* s) { return Property(std::string(s), PU::STRING); }

using Expected = std::vector<std::pair<PropertyId, Property>>;

// One case of the setter table: set runs on a new style, and expected is the complete list of
// entries it must leave behind. An empty list means the call stored nothing. The order counts as
// well, because the lists are compared as vectors: entries must be listed as get_properties()
// iterates them, not in the order the setters are called.
struct SetterRow {
    const char* name;
    std::function<void(Style&)> set;
    Expected expected;
};

// Used only for the failure message, where it shows ids, values and raw unit numbers. A value that
// cannot be read as a string prints as "?", so a odd entry still gets its line.
std::string describe(const Expected& props) {
    std::string s;
    for (const auto& [id, p] : props) {
        s += std::string(quarndoc::GetPropertyName(id)) + "=" + p.value.Get<std::string>("?") + " unit " +
             std::to_string(int(p.unit)) + "; ";
    }
    return s;
}

// Covers single setters, the shorthands that fan out to several properties, and out-of-range
// arguments. Because the whole property list is compared, a setter that writes one entry too many
// fails just like one that writes a wrong value.
TEST(Style, EverySetterStoresItsProperties) {
    using P = PropertyId;
    // Primary with its own alpha, which the colour setters use when the alpha argument is -1. Any
    // other alpha in the rows replaces it and keeps the low 8 bits: 128 stays 128, while 300
    // becomes 300 - 256 = 44.
    const auto primary = col(29, 93, 226, 255);
    // Casts such as q::Position(7) make enum values with no matching case, and the setters differ
    // in how they treat them. Visibility, position, cursor, flex direction, font style and pointer
    // events then store nothing. Justify, align items, overflow, text align, white space, text
    // transform, drag and tab index fall back to keyword 0, and display falls back to 1, block.
    // Keep this split when changing a setter. Font weight is cut to 16 bits instead: 0x10000 + 700
    // is stored as 700.
    const SetterRow rows[] = {
        {"visibility hidden", [](Style& s) { s.set_visibility(q::Visibility::Hidden); }, {{P::Visibility, kw(1)}}},
        {"visibility 2 left alone", [](Style& s) { s.set_visibility(q::Visibility(2)); }, {}},
        {"position absolute", [](Style& s) { s.set_position(q::Position::Absolute); }, {{P::Position, kw(2)}}},
        {"position relative", [](Style& s) { s.set_position(q::Position::Relative); }, {{P::Position, kw(1)}}},
        {"position 7 left alone", [](Style& s) { s.set_position(q::Position(7)); }, {}},
        {"left px", [](Style& s) { s.set_left(3, Unit::Px); }, {{P::Left, len(3, PU::PX)}}},
        {"top dp", [](Style& s) { s.set_top(4, Unit::Dp); }, {{P::Top, len(4, PU::DP)}}},
        {"right percent", [](Style& s) { s.set_right(50, Unit::Percent); }, {{P::Right, len(50, PU::PERCENT)}}},
        {"bottom", [](Style& s) { s.set_bottom(1, Unit::Dp); }, {{P::Bottom, len(1, PU::DP)}}},
        {"width unit 3 has no unit", [](Style& s) { s.set_width(50, Unit(3)); }, {{P::Width, len(50, PU::UNKNOWN)}}},
        {"inset",
         [](Style& s) { s.set_inset(2, Unit::Dp); },
         {{P::Left, len(2, PU::DP)}, {P::Top, len(2, PU::DP)}, {P::Right, len(2, PU::DP)}, {P::Bottom, len(2, PU::DP)}}},
        {"height", [](Style& s) { s.set_height(7, Unit::Px); }, {{P::Height, len(7, PU::PX)}}},
        {"width auto", [](Style& s) { s.set_width_auto(); }, {{P::Width, kw(0)}}},
        {"height auto", [](Style& s) { s.set_height_auto(); }, {{P::Height, kw(0)}}},
        {"min/max sizes",
         [](Style& s) {
             // Four different numbers, so that a setter writing to a neighbouring property shows
             // up as a wrong value.
             s.set_min_width(1, Unit::Dp);
             s.set_min_height(2, Unit::Dp);
             s.set_max_width(3, Unit::Dp);
             s.set_max_height(4, Unit::Dp);
         },
         {{P::MinWidth, len(1, PU::DP)}, {P::MinHeight, len(2, PU::DP)}, {P::MaxWidth, len(3, PU::DP)},
          {P::MaxHeight, len(4, PU::DP)}}},
        {"padding",
         [](Style& s) { s.set_padding(6.9f, Unit::Dp); },
         {{P::PaddingTop, len(6.9f, PU::DP)}, {P::PaddingRight, len(6.9f, PU::DP)},
          {P::PaddingBottom, len(6.9f, PU::DP)}, {P::PaddingLeft, len(6.9f, PU::DP)}}},
        {"padding sides",
         [](Style& s) {
             // Left is set first but listed last in the expected entries, which shows that
             // iteration order does not follow call order.
             s.set_padding_left(1, Unit::Px);
             s.set_padding_top(2, Unit::Px);
             s.set_padding_right(3, Unit::Px);
             s.set_padding_bottom(4, Unit::Px);
         },
         {{P::PaddingTop, len(2, PU::PX)}, {P::PaddingRight, len(3, PU::PX)}, {P::PaddingBottom, len(4, PU::PX)},
          {P::PaddingLeft, len(1, PU::PX)}}},
        {"margin auto",
         [](Style& s) { s.set_margin_auto(); },
         {{P::MarginTop, kw(0)}, {P::MarginRight, kw(0)}, {P::MarginBottom, kw(0)}, {P::MarginLeft, kw(0)}}},
        {"margin sides and auto sides",
         [](Style& s) {
             // The shorthand has to come first, since it writes all four sides and the later calls
             // overwrite single ones. Left and bottom become auto, top becomes 5 px, and only
             // right still holds the 1 dp written here.
             s.set_margin(1, Unit::Dp);
             s.set_margin_left_auto();
             s.set_margin_top(5, Unit::Px);
             s.set_margin_bottom_auto();
         },
         {{P::MarginTop, len(5, PU::PX)}, {P::MarginRight, len(1, PU::DP)}, {P::MarginBottom, kw(0)},
          {P::MarginLeft, kw(0)}}},
        {"border width",
         [](Style& s) { s.set_border_width(1.1f, Unit::Dp); },
         {{P::BorderTopWidth, len(1.1f, PU::DP)}, {P::BorderRightWidth, len(1.1f, PU::DP)},
          {P::BorderBottomWidth, len(1.1f, PU::DP)}, {P::BorderLeftWidth, len(1.1f, PU::DP)}}},
        {"border bottom width", [](Style& s) { s.set_border_bottom_width(2, Unit::Dp); },
         {{P::BorderBottomWidth, len(2, PU::DP)}}},
        {"border radius",
         [](Style& s) { s.set_border_radius(8, Unit::Dp); },
         {{P::BorderTopLeftRadius, len(8, PU::DP)}, {P::BorderTopRightRadius, len(8, PU::DP)},
          {P::BorderBottomRightRadius, len(8, PU::DP)}, {P::BorderBottomLeftRadius, len(8, PU::DP)}}},
        {"one corner", [](Style& s) { s.set_border_bottom_left_radius(3, Unit::Px); },
         {{P::BorderBottomLeftRadius, len(3, PU::PX)}}},
        {"background rgba", [](Style& s) { s.set_background_color(q::Color{1, 2, 3, 4}); },
         {{P::BackgroundColor, col(1, 2, 3, 4)}}},
        {"background theme own alpha", [](Style& s) { s.set_background_color(q::ThemeColor::PrimaryA50, -1); },
         {{P::BackgroundColor, col(29, 93, 226, 128)}}},
        {"background theme alpha 128", [](Style& s) { s.set_background_color(q::ThemeColor::Primary, 128); },
         {{P::BackgroundColor, col(29, 93, 226, 128)}}},
        {"theme alpha keeps the low 8 bits", [](Style& s) { s.set_color(q::ThemeColor::Primary, 300); },
         {{P::Color, col(29, 93, 226, 44)}}},
        {"border colour theme",
         [](Style& s) { s.set_border_color(q::ThemeColor::Primary, -1); },
         {{P::BorderTopColor, primary}, {P::BorderRightColor, primary}, {P::BorderBottomColor, primary},
          {P::BorderLeftColor, primary}}},
        {"border sides",
         [](Style& s) {
             // Mixes the theme overload, which takes an alpha, with the plain colour overload on
             // separate sides. Transparent with -1 keeps its own alpha of 0, so the bottom entry
             // is 0, 0, 0, 0.
             s.set_border_left_color(q::ThemeColor::Primary, -1);
             s.set_border_top_color(q::Color{1, 1, 1, 1});
             s.set_border_bottom_color(q::ThemeColor::Transparent, -1);
             s.set_border_right_color(q::Color{2, 2, 2, 2});
         },
         {{P::BorderTopColor, col(1, 1, 1, 1)}, {P::BorderRightColor, col(2, 2, 2, 2)},
          {P::BorderBottomColor, col(0, 0, 0, 0)}, {P::BorderLeftColor, primary}}},
        {"image colour", [](Style& s) { s.set_image_color(q::ThemeColor::White, 51); },
         {{P::ImageColor, col(255, 255, 255, 51)}}},
        {"cursor pointer", [](Style& s) { s.set_cursor(q::Cursor::Pointer); }, {{P::Cursor, str("pointer")}}},
        {"cursor default", [](Style& s) { s.set_cursor(q::Cursor::None); }, {{P::Cursor, str("")}}},
        {"cursor 5 left alone", [](Style& s) { s.set_cursor(q::Cursor(5)); }, {}},
        {"opacity", [](Style& s) { s.set_opacity(0.5f); }, {{P::Opacity, num(0.5f)}}},
        {"justify", [](Style& s) { s.set_justify_content(q::JustifyContent::SpaceEvenly); },
         {{P::JustifyContent, kw(5)}}},
        {"justify 9 is flex-start", [](Style& s) { s.set_justify_content(q::JustifyContent(9)); },
         {{P::JustifyContent, kw(0)}}},
        {"flex grow shrink basis",
         [](Style& s) { s.set_flex(1, 0, 100, Unit::Percent); },
         {{P::FlexGrow, num(1)}, {P::FlexShrink, num(0)}, {P::FlexBasis, len(100, PU::PERCENT)}}},
        {"flex grow shrink auto",
         [](Style& s) { s.set_flex(2, 1); },
         {{P::FlexGrow, num(2)}, {P::FlexShrink, num(1)}, {P::FlexBasis, kw(0)}}},
        {"flex basis auto", [](Style& s) { s.set_flex_basis_auto(); }, {{P::FlexBasis, kw(0)}}},
        {"flex direction column", [](Style& s) { s.set_flex_direction(q::FlexDirection::Column); },
         {{P::FlexDirection, kw(2)}}},
        {"flex direction row-reverse", [](Style& s) { s.set_flex_direction(q::FlexDirection::RowReverse); },
         {{P::FlexDirection, kw(1)}}},
        {"flex direction 4 left alone", [](Style& s) { s.set_flex_direction(q::FlexDirection(4)); }, {}},
        {"align items stretch", [](Style& s) { s.set_align_items(q::AlignItems::Stretch); }, {{P::AlignItems, kw(4)}}},
        {"align items 7 is flex-start", [](Style& s) { s.set_align_items(q::AlignItems(7)); },
         {{P::AlignItems, kw(0)}}},
        {"overflow", [](Style& s) { s.set_overflow(q::Overflow::Auto); },
         {{P::Overflow_X, kw(2)}, {P::Overflow_Y, kw(2)}}},
        {"overflow 9 is visible", [](Style& s) { s.set_overflow_y(q::Overflow(9)); }, {{P::Overflow_Y, kw(0)}}},
        {"font size and spacing",
         [](Style& s) {
             // These are the same three entries that the "typography 5" row expects from a single
             // call, which also writes font style and font weight.
             s.set_font_size(20, Unit::Dp);
             s.set_letter_spacing(2.8f, Unit::Dp);
             s.set_line_height(20, Unit::Dp);
         },
         {{P::FontSize, len(20, PU::DP)}, {P::LetterSpacing, len(2.8f, PU::DP)}, {P::LineHeight, len(20, PU::DP)}}},
        {"font style italic", [](Style& s) { s.set_font_style(q::FontStyle::Italic); }, {{P::FontStyle, kw(1)}}},
        {"font style 3 left alone", [](Style& s) { s.set_font_style(q::FontStyle(3)); }, {}},
        {"font weight low 16 bits", [](Style& s) { s.set_font_weight(0x10000 + 700); }, {{P::FontWeight, kw(700)}}},
        {"typography 5",
         [](Style& s) { s.set_typography(q::ThemeTypography(5)); },
         {{P::FontSize, len(20, PU::DP)}, {P::FontStyle, kw(0)}, {P::FontWeight, kw(700)},
          {P::LetterSpacing, len(2.8f, PU::DP)}, {P::LineHeight, len(20, PU::DP)}}},
        {"text align 7 is left", [](Style& s) { s.set_text_align(q::TextAlign(7)); }, {{P::TextAlign, kw(0)}}},
        {"white space pre-line", [](Style& s) { s.set_white_space(q::WhiteSpace::PreLine); }, {{P::WhiteSpace, kw(4)}}},
        {"white space 6 is normal", [](Style& s) { s.set_white_space(q::WhiteSpace(6)); }, {{P::WhiteSpace, kw(0)}}},
        {"text transform uppercase", [](Style& s) { s.set_text_transform(q::TextTransform::Uppercase); },
         {{P::TextTransform, kw(2)}}},
        {"text transform 8 is none", [](Style& s) { s.set_text_transform(q::TextTransform(8)); },
         {{P::TextTransform, kw(0)}}},
        {"gap", [](Style& s) { s.set_gap(8, Unit::Dp); }, {{P::RowGap, len(8, PU::DP)}, {P::ColumnGap, len(8, PU::DP)}}},
        {"column gap", [](Style& s) { s.set_column_gap(4, Unit::Px); }, {{P::ColumnGap, len(4, PU::PX)}}},
        {"drag clone", [](Style& s) { s.set_drag(q::Drag::Clone); }, {{P::Drag, kw(4)}}},
        {"drag 5 is none", [](Style& s) { s.set_drag(q::Drag(5)); }, {{P::Drag, kw(0)}}},
        {"tab index auto", [](Style& s) { s.set_tab_index(q::TabIndex::Auto); }, {{P::TabIndex, kw(1)}}},
        {"tab index 2 is none", [](Style& s) { s.set_tab_index(q::TabIndex(2)); }, {{P::TabIndex, kw(0)}}},
        {"tab index none", [](Style& s) { s.set_tab_index_none(); }, {{P::TabIndex, kw(0)}}},
        {"focusable", [](Style& s) { s.set_focusable(true); }, {{P::Focus, kw(1)}}},
        {"not focusable", [](Style& s) { s.set_focusable(false); }, {{P::Focus, kw(0)}}},
        {"font family has no unit", [](Style& s) { s.set_font_family("Velmiro"); },
         {{P::FontFamily, Property(std::string("Velmiro"), PU::UNKNOWN)}}},
        {"pointer events none", [](Style& s) { s.set_pointer_events(q::PointerEvents::None); },
         {{P::PointerEvents, kw(0)}}},
        {"pointer events 2 left alone", [](Style& s) { s.set_pointer_events(q::PointerEvents(2)); }, {}},
        {"display 20 is block", [](Style& s) { s.set_display(q::Display(20)); }, {{P::Display, kw(1)}}},
        {"nav auto", [](Style& s) { s.set_nav_auto(q::NavDirection::Down); }, {{P::NavDown, kw(1)}}},
        {"nav none", [](Style& s) { s.set_nav_none(q::NavDirection::Left); }, {{P::NavLeft, kw(0)}}},
        {"nav manual", [](Style& s) { s.set_nav_manual(q::NavDirection::Up, "#other"); }, {{P::NavUp, str("#other")}}},
        {"nav direction 4 under the invalid id", [](Style& s) { s.set_nav_auto(q::NavDirection(4)); },
         {{P::Invalid, kw(1)}}},
    };
    for (const SetterRow& row : rows) {
        // All rows share one loop, so the row name is the only thing that tells which case a
        // failure belongs to.
        SCOPED_TRACE(row.name);
        // A new style for each row keeps entries from one row out of the next. The rows that
        // expect an empty list also rely on a new style having no entries at all.
        Style style(quarnui::kNoResource);
        row.set(style);
        // Copying into a vector gives the same type as expected, so == compares length, order and
        // content at once. The two iterators come from separate get_properties() calls and
        // therefore must refer to the same container.
        Expected got(style.get_properties().begin(), style.get_properties().end());
        // EXPECT rather than ASSERT, so one bad row does not hide the results of the rows after
        // it.
        EXPECT_EQ(got, row.expected) << describe(got);
    }
}

// Looks at the type held inside the value, which the unit alone does not show: a keyword must be
// an int for code that reads it back as one.
TEST(Style, AutoKeywordsAreIntegers) {
    Style style(quarnui::kNoResource);
    style.set_width_auto();
    // at() throws if the setter stored no width, so a missing entry fails the test as well. The
    // reference points into the style's own entry and is valid only while style lives and keeps
    // that entry.
    const auto& value = style.get_properties().at(PropertyId::Width).value.GetStorage();
    EXPECT_TRUE(std::holds_alternative<int>(value));
}

// A style keeps two things: the Display entry that get_display() reads, and a remembered value
// that show() writes back. Hiding changes the entry but must leave the remembered value alone,
// otherwise show() would have nothing to restore. The remembered value starts as block.
TEST(Style, DisplayHideAndShowKeepTheSavedValue) {
    using q::Display;
    // steps may call several setters in sequence; only the display that is left at the end is
    // compared.
    struct Row {
        const char* name;
        std::function<void(Style&)> steps;
        Display expected;
    };
    const Row rows[] = {
        {"flex, hide, show",
         [](Style& s) {
             // Flex is both stored and remembered, hide() turns the entry into none, and show()
             // brings flex back.
             s.set_display(Display::Flex);
             s.hide();
             s.show();
         },
         Display::Flex},
        {"hide twice keeps flex",
         [](Style& s) {
             // The second hide() finds the entry already none. If it remembered that current
             // value, the show() below would restore none instead of flex.
             s.set_display(Display::Flex);
             s.hide();
             s.hide();
             s.show();
         },
         Display::Flex},
        {"none after flex hides",
         [](Style& s) {
             // Without a show() afterwards, the entry itself must read none, whatever is
             // remembered.
             s.set_display(Display::Flex);
             s.set_display(Display::None);
         },
         Display::None},
        {"none does not overwrite the saved flex",
         [](Style& s) {
             // Setting none acts like hide(): the entry changes to none but flex stays remembered,
             // so show() returns flex.
             s.set_display(Display::Flex);
             s.set_display(Display::None);
             s.show();
         },
         Display::Flex},
        {"new style shows block", [](Style& s) { s.show(); }, Display::Block},
        {"display 20 saves 20, show gives block",
         [](Style& s) {
             // The setter table expects block from this call alone; this row checks that going
             // through hide() and show() ends at block too.
             s.set_display(Display(20));
             s.hide();
             s.show();
         },
         Display::Block},
        {"hide without an entry", [](Style& s) { s.hide(); }, Display::None},
        {"hide without an entry then show",
         [](Style& s) {
             // hide() creates a none entry even though no display was ever set, and show() then
             // falls back to the initial block.
             s.hide();
             s.show();
         },
         Display::Block},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The remembered value lives in the style, so reusing one object would let an earlier
        // row's flex leak into the rows that expect block.
        Style style(quarnui::kNoResource);
        row.steps(style);
        EXPECT_EQ(style.get_display(), row.expected);
    }
    // An entry that holds no integer reads as none, and hiding it changes nothing.
    Style odd(quarnui::kNoResource);
    // set_property() stores the entry directly, which is how a string can end up where
    // set_display() would put an integer keyword.
    odd.set_property(PropertyId::Display, Property(std::string("flex"), PU::STRING));
    EXPECT_EQ(odd.get_display(), Display::None);
    // The entry already reads as none, yet hide() must not replace it with a real none keyword;
    // the next check finds the string still in place.
    odd.hide();
    EXPECT_EQ(odd.get_properties().at(PropertyId::Display), Property(std::string("flex"), PU::STRING));
}

// The order of primitives matters, because translating and then rotating gives a different result
// from rotating and then translating. Setting a kind again must therefore keep its slot.
TEST(Style, TransformKeepsOnePrimitiveOfEachKindInPlace) {
    Style style(quarnui::kNoResource);
    style.set_translate_2d(10, 0, Unit::Px);
    style.set_rotation(45);
    // Replaces the first translation completely: the result is 20, 5 and not the sum 30, 5, and it
    // stays in front of the rotation instead of moving to the end.
    style.set_translate_2d(20, 5, Unit::Px);
    const auto transform = style.get_transform();
    // ASSERT stops the test here, since the lines below dereference the pointer.
    ASSERT_NE(transform, nullptr);
    // The comparison covers kind, numbers and order, so an extra translation or a swapped pair
    // fails.
    const std::vector<quarndoc::TransformPrimitive> expected{quarndoc::Translate2D{20, 5, PU::PX},
                                                             quarndoc::Rotate2D{45}};
    EXPECT_EQ(transform->GetPrimitives(), expected);
    // No scale is present yet, so this one goes at the end and the two earlier primitives stay as
    // they were.
    style.set_scale_2d(2, 3);
    const std::vector<quarndoc::TransformPrimitive> appended{quarndoc::Translate2D{20, 5, PU::PX},
                                                             quarndoc::Rotate2D{45}, quarndoc::Scale2D{2, 3}};
    // The transform is fetched again, so the check does not depend on whether the earlier pointer
    // sees the new primitive.
    EXPECT_EQ(style.get_transform()->GetPrimitives(), appended);
    // The whole list sits in a single Transform entry with its own unit, not in one entry per
    // primitive.
    EXPECT_EQ(style.get_properties().at(PropertyId::Transform).unit, PU::TRANSFORM);
}

// The library's sheet parser and the setters store the same keyword numbers.
class StyleKeywords : public quarndoc_testing::DocFixture {};

// Each row goes two ways, text through the sheet parser and an enum or number through the setter,
// and both must give an equal property. If the numbering changes on one side only, the row fails.
TEST_F(StyleKeywords, SheetKeywordsEqualTheSettersValues) {
    // The setter in a row must write the same id as the row names, because the result is looked up
    // under that id.
    struct Row {
        PropertyId id;
        const char* text;
        std::function<void(Style&)> set;
    };
    // Bold shows that keyword numbers need not be small indexes: the parsed text must equal the
    // entry from set_font_weight(700), which the setter table expects as keyword 700.
    const Row rows[] = {
        {PropertyId::Display, "flex", [](Style& s) { s.set_display(q::Display::Flex); }},
        {PropertyId::Position, "absolute", [](Style& s) { s.set_position(q::Position::Absolute); }},
        {PropertyId::FlexDirection, "column", [](Style& s) { s.set_flex_direction(q::FlexDirection::Column); }},
        {PropertyId::JustifyContent, "space-between",
         [](Style& s) { s.set_justify_content(q::JustifyContent::SpaceBetween); }},
        {PropertyId::WhiteSpace, "nowrap", [](Style& s) { s.set_white_space(q::WhiteSpace::Nowrap); }},
        {PropertyId::FontWeight, "bold", [](Style& s) { s.set_font_weight(700); }},
        {PropertyId::TabIndex, "auto", [](Style& s) { s.set_tab_index_auto(); }},
        {PropertyId::Width, "auto", [](Style& s) { s.set_width_auto(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Property parsed;
        // parsed is filled by this call, so a failed parse ends the test at once and the remaining
        // rows do not run; comparing an unfilled property would say nothing about the setter.
        ASSERT_TRUE(quarndoc::StyleSheetSpecification::ParsePropertyValue(row.id, row.text, parsed));
        Style style(quarnui::kNoResource);
        row.set(style);
        // at() throws when the setter stored nothing under this id, so a skipped write cannot pass
        // unnoticed.
        EXPECT_EQ(style.get_properties().at(row.id), parsed);
    }
}

} // namespace
