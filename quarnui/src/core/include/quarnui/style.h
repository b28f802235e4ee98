// A record of style properties for the document library, filled through typed setters. Every
// setter goes through the two virtual table operations, so an Element mirrors each change onto
// its document element while a free-standing Style only keeps it (as a conditional style).
#pragma once

#include "quarnui/theme.h"

#include <quarndoc/properties.h>
#include <quarndoc/types.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace quarnui {

// Declares a property table behind typed setters, together with the key type that names a style or
// element inside a UI context. Callers pass the program's own enumerations, lengths with a unit,
// or colours; what is kept is a quarndoc property under its quarndoc id. set_property and
// clear_property are the points a subclass overrides to see changes, and get_properties exposes
// the resulting table. The private helpers group the setters by kind of value: lengths, auto,
// keywords, colours and transforms.
class Element;

// A UI resource key (see ui_context.h for its layout); 0xFFFFFFFF is none.
struct ResourceId {
    // The default equals kNoResource. All bits are set, including bit 30 (kElementBit in
    // ui_context.h), so a test of that bit alone would take none for an element; compare with
    // kNoResource first.
    uint32_t value = 0xFFFFFFFFu;

    // The resource in the calling thread's open context; context errors 12 and 13 otherwise.
    class Style* operator->() const;
    Element* as_element() const;
    friend bool operator==(const ResourceId&, const ResourceId&) = default;
};
inline constexpr ResourceId kNoResource{0xFFFFFFFFu};

// The setters' enumerations hold the program's values; values outside the lists are handled
// per setter (left as they were, or a fixed fallback).
enum class Unit : int32_t { Px = 0, Dp = 1, Percent = 2 };
// The fixed int32_t base makes any 32-bit integer a valid value of these types, so a cast from a
// plain number is well defined even when no name matches it.
enum class Visibility : int32_t { Visible = 0, Hidden = 1 };
enum class Position : int32_t { Absolute = 0, Relative = 1 };
using Display = quarndoc::Style::Display;
enum class Cursor : int32_t { None = 0, Pointer = 1 };
// The unnumbered names count up from FlexStart: Center is 2 and SpaceEvenly is 5. A name inserted
// in the middle would renumber those after it for callers that pass plain integers.
enum class JustifyContent : int32_t { FlexStart = 0, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class FlexDirection : int32_t { Row = 0, Column = 1, RowReverse = 2, ColumnReverse = 3 };
// Not interchangeable with JustifyContent although the first three agree: 3 is Baseline here and
// SpaceBetween there.
enum class AlignItems : int32_t { FlexStart = 0, FlexEnd, Center, Baseline, Stretch };
enum class Overflow : int32_t { Visible = 0, Hidden, Auto, Scroll };
enum class FontStyle : int32_t { Normal = 0, Italic = 1 };
enum class TextAlign : int32_t { Left = 0, Right, Center, Justify };
enum class WhiteSpace : int32_t { Normal = 0, Pre, Nowrap, PreWrap, PreLine };
enum class TextTransform : int32_t { None = 0, Capitalize, Uppercase, Lowercase };
enum class Drag : int32_t { None = 0, Drag, DragDrop, Block, Clone };
enum class TabIndex : int32_t { None = 0, Auto = 1 };
enum class PointerEvents : int32_t { None = 0, Auto = 1 };
// Runs clockwise from Up. The D-pad table in input_routing.cpp runs up, down, left, right, so an
// index of one must not be cast to the other: 1 is Right here and Down there.
enum class NavDirection : int32_t { Up = 0, Right = 1, Down = 2, Left = 3 };

// Opaque black by default. Color{255, 0, 0} leaves alpha at 255 and so gives opaque red.
struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

// One record belongs to one resource id. Contexts take ownership through std::unique_ptr<Style>,
// so code elsewhere works with plain pointers or with the id.
class Style {
public:
    explicit Style(ResourceId id);
    // Deleting the copy operations also suppresses the implicit moves, so a record stays at the
    // address it was built at and its id is not duplicated by a copy.
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;

    virtual void set_property(quarndoc::PropertyId id, const quarndoc::Property& property);
    virtual void clear_property(quarndoc::PropertyId id);
    // Virtual because a context owns its resources as Style pointers, and deleting a derived
    // object through one needs it.
    virtual ~Style();
    virtual void set_nav_auto(NavDirection direction);
    virtual void set_nav_none(NavDirection direction);
    virtual void set_nav(NavDirection direction, Element* target);
    virtual void set_nav_manual(NavDirection direction, const std::string& target);
    virtual bool is_element() const { return false; }

    ResourceId get_resource_id() const { return resource_id_; }
    // A reference to the live table, valid as long as the Style is; later setters show through it.
    // Iteration follows the property ids and not the order of the calls, and removing an entry
    // while iterating invalidates the iterator at it.
    const std::map<quarndoc::PropertyId, quarndoc::Property>& get_properties() const { return properties_; }

    void set_visibility(Visibility visibility);
    void set_position(Position position);
    void set_left(float value, Unit unit);
    void set_top(float value, Unit unit);
    void set_right(float value, Unit unit);
    void set_bottom(float value, Unit unit);
    void set_inset(float value, Unit unit);
    void set_width(float value, Unit unit);
    void set_height(float value, Unit unit);
    // Unit has no member for auto, so auto sizes, margins and flex basis have setters of their
    // own.
    void set_width_auto();
    void set_height_auto();
    void set_min_width(float value, Unit unit);
    void set_min_height(float value, Unit unit);
    void set_max_width(float value, Unit unit);
    void set_max_height(float value, Unit unit);
    void set_padding(float value, Unit unit);
    void set_padding_left(float value, Unit unit);
    void set_padding_top(float value, Unit unit);
    void set_padding_right(float value, Unit unit);
    void set_padding_bottom(float value, Unit unit);
    void set_margin(float value, Unit unit);
    void set_margin_left(float value, Unit unit);
    void set_margin_top(float value, Unit unit);
    void set_margin_right(float value, Unit unit);
    void set_margin_bottom(float value, Unit unit);
    void set_margin_auto();
    void set_margin_left_auto();
    void set_margin_top_auto();
    void set_margin_right_auto();
    void set_margin_bottom_auto();
    void set_border_width(float value, Unit unit);
    void set_border_left_width(float value, Unit unit);
    void set_border_top_width(float value, Unit unit);
    void set_border_right_width(float value, Unit unit);
    void set_border_bottom_width(float value, Unit unit);
    void set_border_radius(float value, Unit unit);
    void set_border_top_left_radius(float value, Unit unit);
    void set_border_top_right_radius(float value, Unit unit);
    void set_border_bottom_left_radius(float value, Unit unit);
    void set_border_bottom_right_radius(float value, Unit unit);
    // Theme forms: alpha -1 keeps the entry's own alpha, any other value gives its low 8 bits.
    void set_background_color(const Color& color);
    // Alpha 128 stays 128, 256 becomes 0 and 300 becomes 44. Only -1 is special: -2 gives 254.
    void set_background_color(ThemeColor color, int alpha = -1);
    void set_border_color(const Color& color);
    void set_border_color(ThemeColor color, int alpha = -1);
    void set_border_left_color(const Color& color);
    void set_border_left_color(ThemeColor color, int alpha = -1);
    void set_border_top_color(const Color& color);
    void set_border_top_color(ThemeColor color, int alpha = -1);
    void set_border_bottom_color(const Color& color);
    void set_border_bottom_color(ThemeColor color, int alpha = -1);
    // Takes a Color only, unlike the other three sides. A caller with a theme colour looks it up
    // with get_theme_color and copies the four channels into a Color.
    void set_border_right_color(const Color& color);
    void set_color(const Color& color);
    void set_color(ThemeColor color, int alpha = -1);
    void set_image_color(ThemeColor color, int alpha = -1);
    void set_cursor(Cursor cursor);
    void set_opacity(float opacity);
    void set_display(Display display);
    Display get_display() const;
    void hide();
    void show();
    void set_justify_content(JustifyContent justify);
    void set_flex_grow(float grow);
    void set_flex_shrink(float shrink);
    void set_flex_basis(float basis, Unit unit);
    void set_flex_basis_auto();
    void set_flex(float grow, float shrink);
    void set_flex(float grow, float shrink, float basis, Unit unit);
    void set_flex_direction(FlexDirection direction);
    void set_align_items(AlignItems align);
    void set_overflow(Overflow overflow);
    void set_overflow_x(Overflow overflow);
    void set_overflow_y(Overflow overflow);
    void set_font_size(float size, Unit unit);
    void set_letter_spacing(float spacing, Unit unit);
    void set_line_height(float height, Unit unit);
    void set_font_style(FontStyle style);
    void set_font_weight(uint32_t weight);
    void set_typography(ThemeTypography typography);
    void set_text_align(TextAlign align);
    void set_white_space(WhiteSpace white_space);
    void set_text_transform(TextTransform transform);
    void set_gap(float gap, Unit unit);
    void set_row_gap(float gap, Unit unit);
    void set_column_gap(float gap, Unit unit);
    void set_drag(Drag drag);
    void set_tab_index(TabIndex index);
    void set_tab_index_auto();
    void set_tab_index_none();
    void set_focusable(bool focusable);
    void set_font_family(std::string_view family);
    void set_pointer_events(PointerEvents pointer_events);
    // One unit serves both axes, so a px offset across cannot be combined with a percentage down
    // in one call.
    void set_translate_2d(float x, float y, Unit unit);
    void set_scale_2d(float x, float y);
    void set_rotation(float degrees);

    // The transform of the own table; null when there is none.
    quarndoc::TransformPtr get_transform() const;

protected:
    // Changes the stored key alone. The context's resource table is not touched here, so the
    // caller has to keep the two in step.
    void set_resource_id(ResourceId id) { resource_id_ = id; }
    // The navigation property of a direction; Invalid for any other value.
    static quarndoc::PropertyId nav_property(NavDirection direction);

private:
    // These helpers are private and not virtual, so a subclass changes what happens to a value by
    // overriding set_property and not by replacing a helper.
    void set_length(quarndoc::PropertyId id, float value, Unit unit);
    // The same length for several properties, in the order given.
    void set_lengths(std::initializer_list<quarndoc::PropertyId> ids, float value, Unit unit);
    void set_auto(quarndoc::PropertyId id);
    void set_keyword(quarndoc::PropertyId id, int index);
    void set_colour(quarndoc::PropertyId id, const Color& color);
    void set_theme_colour(quarndoc::PropertyId id, ThemeColor color, int alpha);
    void merge_transform(const quarndoc::TransformPrimitive& primitive);

    // Holds at most one value per property, so setting a property again replaces its value instead
    // of adding an entry.
    std::map<quarndoc::PropertyId, quarndoc::Property> properties_;
    // Lives beside the table, so get_properties does not show it, and as a plain integer it needs
    // a cast to and from Display.
    int32_t saved_display_ = 1;
    ResourceId resource_id_;
};

} // namespace quarnui
