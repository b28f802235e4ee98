// The property table: ids, keyword indices, change classes, and the flat computed values.
#pragma once

#include <quarndoc/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace quarndoc {

// X(Id, "name"). Only the properties the UI sets or its style sheets use.
#define QUARNDOC_PROPERTIES(X)                                                                                         \
    X(Visibility, "visibility")                                                                                        \
    X(Position, "position")                                                                                            \
    X(Left, "left")                                                                                                    \
    X(Top, "top")                                                                                                      \
    X(Right, "right")                                                                                                  \
    X(Bottom, "bottom")                                                                                                \
    X(Width, "width")                                                                                                  \
    X(Height, "height")                                                                                                \
    X(MinWidth, "min-width")                                                                                           \
    X(MinHeight, "min-height")                                                                                         \
    X(MaxWidth, "max-width")                                                                                           \
    X(MaxHeight, "max-height")                                                                                         \
    X(PaddingTop, "padding-top")                                                                                       \
    X(PaddingRight, "padding-right")                                                                                   \
    X(PaddingBottom, "padding-bottom")                                                                                 \
    X(PaddingLeft, "padding-left")                                                                                     \
    X(MarginTop, "margin-top")                                                                                         \
    X(MarginRight, "margin-right")                                                                                     \
    X(MarginBottom, "margin-bottom")                                                                                   \
    X(MarginLeft, "margin-left")                                                                                       \
    X(BorderTopWidth, "border-top-width")                                                                              \
    X(BorderRightWidth, "border-right-width")                                                                          \
    X(BorderBottomWidth, "border-bottom-width")                                                                        \
    X(BorderLeftWidth, "border-left-width")                                                                            \
    X(BorderTopColor, "border-top-color")                                                                              \
    X(BorderRightColor, "border-right-color")                                                                          \
    X(BorderBottomColor, "border-bottom-color")                                                                        \
    X(BorderLeftColor, "border-left-color")                                                                            \
    X(BorderTopLeftRadius, "border-top-left-radius")                                                                   \
    X(BorderTopRightRadius, "border-top-right-radius")                                                                 \
    X(BorderBottomRightRadius, "border-bottom-right-radius")                                                           \
    X(BorderBottomLeftRadius, "border-bottom-left-radius")                                                             \
    X(BackgroundColor, "background-color")                                                                             \
    X(Color, "color")                                                                                                  \
    X(ImageColor, "image-color")                                                                                       \
    X(Opacity, "opacity")                                                                                              \
    X(Cursor, "cursor")                                                                                                \
    X(Display, "display")                                                                                              \
    X(BoxSizing, "box-sizing")                                                                                         \
    X(Overflow_X, "overflow-x")                                                                                        \
    X(Overflow_Y, "overflow-y")                                                                                        \
    X(FlexGrow, "flex-grow")                                                                                           \
    X(FlexShrink, "flex-shrink")                                                                                       \
    X(FlexBasis, "flex-basis")                                                                                         \
    X(FlexDirection, "flex-direction")                                                                                 \
    X(JustifyContent, "justify-content")                                                                               \
    X(AlignItems, "align-items")                                                                                       \
    X(RowGap, "row-gap")                                                                                               \
    X(ColumnGap, "column-gap")                                                                                         \
    X(FontFamily, "font-family")                                                                                       \
    X(FontSize, "font-size")                                                                                           \
    X(FontStyle, "font-style")                                                                                         \
    X(FontWeight, "font-weight")                                                                                       \
    X(LetterSpacing, "letter-spacing")                                                                                 \
    X(LineHeight, "line-height")                                                                                       \
    X(TextAlign, "text-align")                                                                                         \
    X(TextTransform, "text-transform")                                                                                 \
    X(WhiteSpace, "white-space")                                                                                       \
    X(Transform, "transform")                                                                                          \
    X(PointerEvents, "pointer-events")                                                                                 \
    X(Drag, "drag")                                                                                                    \
    X(TabIndex, "tab-index")                                                                                           \
    X(Focus, "focus")                                                                                                  \
    X(NavUp, "nav-up")                                                                                                 \
    X(NavRight, "nav-right")                                                                                           \
    X(NavDown, "nav-down")                                                                                             \
    X(NavLeft, "nav-left")

// Ids number the table's rows from 1 in order, with 0 kept for Invalid: Visibility is 1, Position
// is 2 and NavLeft is 67, which leaves NumDefinedIds at 68. Adding or moving a row renumbers the
// rows after it. The one-byte base type caps the numbering at 255, NumDefinedIds included.
enum class PropertyId : uint8_t {
    Invalid = 0,
// Takes the id of a row and drops its text, so the enum follows the table by itself and a new
// property needs no second edit here.
#define QUARNDOC_ENUM(id, name) id,
    QUARNDOC_PROPERTIES(QUARNDOC_ENUM)
#undef QUARNDOC_ENUM
        NumDefinedIds,
};

// Counts the Invalid slot as well: 68 for 67 properties. An array of this size can therefore be
// indexed by an id directly, without subtracting one, and a loop over the real properties starts
// at 1.
constexpr size_t kNumProperties = static_cast<size_t>(PropertyId::NumDefinedIds);

// Keyword indices. The sheet parser stores the same numbers, so a keyword parsed from a sheet and
// one set by code compare equal.
namespace Style {
// Four bytes wide, where the other keywords take one: the UI's setter takes a mod's 32-bit value
// as it came and judges its range itself, so no value wraps into another keyword.
enum class Display : int32_t {
    // Layout creates no scrollbars for such an element or its subtree, and leaves it out when it
    // measures its parent's content extent.
    None = 0,
    Block,
    Inline,
    InlineBlock,
    FlowRoot,
    Flex,
    InlineFlex,
    Table,
    InlineTable,
    TableRow,
    TableRowGroup,
    TableColumn,
    TableColumnGroup,
    TableCell,
};
// Relative shifts a box after its place in the flow is settled, so its siblings do not move. Left
// wins over right and top over bottom: left 10 with right 30 shifts by +10, while right 30 alone
// shifts by -30.
enum class Position : uint8_t { Static = 0, Relative, Absolute, Fixed };
// The direction also decides a flex container's intrinsic width. Both row values add up the items
// and the column gaps, the column values take the widest item: items of 40 and 60 with a gap of 10
// give 110 in a row and 60 in a column.
enum class FlexDirection : uint8_t { Row = 0, RowReverse, Column, ColumnReverse };
enum class JustifyContent : uint8_t { FlexStart = 0, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
// Agrees with JustifyContent up to index 2 and parts from it at 3, which is Baseline here and
// SpaceBetween there. An index means something only together with its property.
enum class AlignItems : uint8_t { FlexStart = 0, FlexEnd, Center, Baseline, Stretch };
// Scroll reserves room for its bar before the content is laid out. Auto starts without one and
// takes the room only when the content exceeds the client area by more than half a pixel, after
// which the content is laid out again in what is left.
enum class Overflow : uint8_t { Visible = 0, Hidden, Auto, Scroll };
enum class WhiteSpace : uint8_t { Normal = 0, Pre, Nowrap, Prewrap, Preline };
enum class TextAlign : uint8_t { Left = 0, Right, Center, Justify };
enum class TextTransform : uint8_t { None = 0, Capitalize, Uppercase, Lowercase };
enum class Drag : uint8_t { None = 0, Drag, DragDrop, Block, Clone };
enum class Visibility : uint8_t { Visible = 0, Hidden };
enum class FontStyle : uint8_t { Normal = 0, Italic };
enum class BoxSizing : uint8_t { ContentBox = 0, BorderBox };
enum class PointerEvents : uint8_t { None = 0, Auto };
enum class TabIndex : uint8_t { None = 0, Auto };
enum class Focus : uint8_t { None = 0, Auto };
// Shared by the four nav properties. They can also hold the name of a target as an interned
// string, so the unit has to be tested before the value is read as one of these.
enum class Nav : uint8_t { None = 0, Auto, Horizontal, Vertical };
// The keyword "auto" of sizes, insets, margins and flex-basis, and "none" of max sizes.
constexpr int kAuto = 0;
// Same number as kAuto, so the property decides which of the two is meant. Unit::KEYWORD is what
// tells either of them from a length of 0.
constexpr int kNone = 0;
} // namespace Style

// What a changed value costs in the next Update. Ordered by cost; the bits of several changes are
// collected in a mask.
enum class ChangeClass : uint8_t { None = 0, Paint, Transform, Position, Layout };

// Maps Paint, Transform, Position and Layout to 1, 2, 4 and 8, so Paint with Position gives the
// mask 5. None is handled first because it would otherwise shift by -1, which is undefined. The
// one-byte result has room for eight classes besides None.
constexpr uint8_t ChangeBit(ChangeClass c) { return c == ChangeClass::None ? 0 : uint8_t(1u << (uint8_t(c) - 1)); }

// Static facts about one property, used on both sides of the cascade: the parser list turns sheet
// text into a Property, and the unit mask says whether a Property's unit is acceptable.
struct PropertyDefinition {
    PropertyId id = PropertyId::Invalid;
    // Not owned, so the text must outlive the definition, as the table's string literals do.
    const char* name = "";
    bool inherited = false;
    // Left at None, a change of this property adds no bit to the mask of pending work.
    ChangeClass change = ChangeClass::None;
    // Held in declared form, a Variant with its unit, and not as a ComputedValue. It can therefore
    // carry a unit such as dp that still has to be resolved.
    Property initial;
    // Parsers tried in order for sheet text, each by its registry name, with its keyword list.
    std::vector<std::pair<String, ParameterMap>> parsers;
    // Bit (1 << Unit) for every unit the cascade accepts for this property.
    uint32_t accepted_units = 0;

    // Shifts the unit's bit down to bit 0. With PX (2) and PERCENT (4) accepted the mask is 4 + 16
    // = 20: PX gives 20 >> 2 = 5, whose low bit is set, and KEYWORD (5) gives 20 >> 5 = 0. Unit
    // numbers must stay below 32 for the shift to be defined.
    bool Accepts(Unit unit) const { return (accepted_units >> unsigned(unit)) & 1u; }
};

const PropertyDefinition* GetPropertyDefinition(PropertyId id);
PropertyId GetPropertyId(std::string_view name);
const char* GetPropertyName(PropertyId id);

// One resolved value: dp resolved to px, percentages kept, keywords as their index, strings as an
// index into the library's string pool. Eight bytes, so an element's values stay small.
struct ComputedValue {
    // The unit says which member is live, so write both together. Each member takes four bytes;
    // the one-byte unit and its padding make up the eight. A transform does not fit here and is
    // held by ComputedValues instead.
    union {
        float number;
        int keyword;
        Colourb colour;
        uint32_t string;
    };
    // UNKNOWN marks a value nobody has filled in yet.
    Unit unit = Unit::UNKNOWN;

    // Has to be written out: Colourb has default member initialisers, so the union has no default
    // constructor of its own and one member must be chosen to start with.
    ComputedValue() : number(0.0f) {}
    // The unit test comes first because index 0 is a real keyword (auto, none). A length of 0 px,
    // or a value never filled in, must not pass for it.
    bool IsKeyword(int k) const { return unit == Unit::KEYWORD && keyword == k; }
    // Cannot be defaulted as in the other value types, since the language deletes a defaulted
    // comparison for a class with an anonymous union.
    friend bool operator==(const ComputedValue& a, const ComputedValue& b);
};

// Strings held by computed values (font-family, cursor, nav targets) are interned once.
uint32_t InternString(std::string_view s);
// Pass only an index that InternString returned. As equal strings are interned once, two computed
// strings can be compared by index without reading their text.
const String& GetInternedString(uint32_t index);

// An element's resolved values in one flat array, so reading a property is a plain index with no
// search. The named accessors pick a union member by property and do not look at the unit; whoever
// fills the values must store the kind that the accessor reads.
class ComputedValues {
public:
    // No bounds check: NumDefinedIds is one past the end, and Invalid reads slot 0, which belongs
    // to no property.
    const ComputedValue& Get(PropertyId id) const { return values_[size_t(id)]; }
    // Gives direct write access and records no change. The caller has to compare the old and new
    // value itself and collect the ChangeBit.
    ComputedValue& Mutable(PropertyId id) { return values_[size_t(id)]; }

    // The cast keeps all 32 bits, so an unlisted number such as 256 stays unlisted. The accessors
    // with one-byte enums keep the low eight bits, where 256 would read as 0; their keywords must
    // be in range when stored.
    Style::Display display() const { return Style::Display(Get(PropertyId::Display).keyword); }
    Style::Visibility visibility() const { return Style::Visibility(Get(PropertyId::Visibility).keyword); }
    Style::Position position() const { return Style::Position(Get(PropertyId::Position).keyword); }
    Style::Focus focus() const { return Style::Focus(Get(PropertyId::Focus).keyword); }
    Style::TabIndex tab_index() const { return Style::TabIndex(Get(PropertyId::TabIndex).keyword); }
    Style::PointerEvents pointer_events() const { return Style::PointerEvents(Get(PropertyId::PointerEvents).keyword); }
    Style::Drag drag() const { return Style::Drag(Get(PropertyId::Drag).keyword); }
    // The axes are stored apart, but layout reads them together in one place: what spills out of a
    // child counts towards its parent's extent only when both are Visible.
    Style::Overflow overflow_x() const { return Style::Overflow(Get(PropertyId::Overflow_X).keyword); }
    Style::Overflow overflow_y() const { return Style::Overflow(Get(PropertyId::Overflow_Y).keyword); }
    Style::FlexDirection flex_direction() const { return Style::FlexDirection(Get(PropertyId::FlexDirection).keyword); }
    Style::JustifyContent justify_content() const {
        return Style::JustifyContent(Get(PropertyId::JustifyContent).keyword);
    }
    Style::AlignItems align_items() const { return Style::AlignItems(Get(PropertyId::AlignItems).keyword); }
    Style::WhiteSpace white_space() const { return Style::WhiteSpace(Get(PropertyId::WhiteSpace).keyword); }
    Style::TextAlign text_align() const { return Style::TextAlign(Get(PropertyId::TextAlign).keyword); }
    Style::TextTransform text_transform() const { return Style::TextTransform(Get(PropertyId::TextTransform).keyword); }
    Style::FontStyle font_style() const { return Style::FontStyle(Get(PropertyId::FontStyle).keyword); }
    Style::BoxSizing box_sizing() const { return Style::BoxSizing(Get(PropertyId::BoxSizing).keyword); }
    // A plain integer kept in the keyword member; reading it through number would give nonsense.
    int font_weight() const { return Get(PropertyId::FontWeight).keyword; }
    float font_size() const { return Get(PropertyId::FontSize).number; }
    float opacity() const { return Get(PropertyId::Opacity).number; }
    Colourb color() const { return Get(PropertyId::Color).colour; }
    Colourb background_color() const { return Get(PropertyId::BackgroundColor).colour; }
    Colourb image_color() const { return Get(PropertyId::ImageColor).colour; }
    // Refers to the pooled string and makes no copy. The index is used without a unit test, so the
    // property must already hold an interned string.
    const String& font_family() const { return GetInternedString(Get(PropertyId::FontFamily).string); }
    const String& cursor() const { return GetInternedString(Get(PropertyId::Cursor).string); }
    // Null until a transform has been set, so test it before use.
    const TransformPtr& transform() const { return transform_; }
    // Stores the pointer and not a copy of the primitives, so edits made through another holder of
    // the same Transform show up here too. Nothing is compared or marked as changed.
    void set_transform(TransformPtr t) { transform_ = std::move(t); }

private:
    // Slot 0 is the unused one of Invalid. At eight bytes each, the 68 slots come to 544 bytes per
    // set of values.
    std::array<ComputedValue, kNumProperties> values_{};
    // Copying the values shares this transform between the copies, while the array beside it is
    // duplicated.
    TransformPtr transform_;
};

} // namespace quarndoc
