// Style setters: the program's enumerations, units and theme indices as library properties.
#include "quarnui/style.h"

#include "quarnui/element.h"

namespace quarnui {

using quarndoc::Property;
using quarndoc::PropertyId;
using PU = quarndoc::Unit;

namespace {

// Translates the program's unit into the library's by name, so the two enumerations need not share
// numbering. A value outside the three cases falls past the switch and gives UNKNOWN; a unit added
// to the program's enumeration needs a case here too.
PU library_unit(Unit unit) {
    switch (unit) {
    case Unit::Px: return PU::PX;
    case Unit::Dp: return PU::DP;
    case Unit::Percent: return PU::PERCENT;
    }
    return PU::UNKNOWN;
}

// Half-open test for enumeration values already cast to a signed integer: with a count of 4, 0 to
// 3 pass while 4 and -1 fail. The setters below use it in two ways, either ignoring a bad value or
// replacing it with a fallback keyword.
bool in_range(int32_t value, int32_t count) { return value >= 0 && value < count; }

// Display values 0 to 13 count as valid. set_display and get_display both test against this
// number, so what one accepts the other can read back.
constexpr int kDisplayCount = 14;

} // namespace

Style::Style(ResourceId id) : resource_id_(id) {}
Style::~Style() = default;

// The setters in this file all end here, directly or through the helpers below. An id holds one
// value, so a later call for the same id replaces the earlier one.
void Style::set_property(PropertyId id, const Property& property) { properties_[id] = property; }

// Erasing an id that was never set does nothing. Clearing Display leaves saved_display_ as it was,
// so a later show still writes the remembered value.
void Style::clear_property(PropertyId id) { properties_.erase(id); }

PropertyId Style::nav_property(NavDirection direction) {
    switch (direction) {
    case NavDirection::Up: return PropertyId::NavUp;
    case NavDirection::Right: return PropertyId::NavRight;
    case NavDirection::Down: return PropertyId::NavDown;
    case NavDirection::Left: return PropertyId::NavLeft;
    }
    return PropertyId::Invalid;
}

// For the navigation ids keyword 1 means auto and 0 means none. set_auto stores 0, so it can't
// stand in for this call.
void Style::set_nav_auto(NavDirection direction) { set_keyword(nav_property(direction), 1); }
void Style::set_nav_none(NavDirection direction) { set_keyword(nav_property(direction), 0); }
// Builds an id selector from the target, for example "#ok" for an element whose id is "ok". The
// target is dereferenced, so it must not be null, and its id is read now: renaming the element
// later doesn't update the stored string.
void Style::set_nav(NavDirection direction, Element* target) {
    set_property(nav_property(direction), Property("#" + target->get_id(), PU::STRING));
}
// Stores the string exactly as given. Unlike set_nav it adds no "#", so a caller who wants an id
// selector must include it.
void Style::set_nav_manual(NavDirection direction, const std::string& target) {
    set_property(nav_property(direction), Property(target, PU::STRING));
}

// Common path for a number with a unit; the program's unit is converted here, so callers never
// handle library units.
void Style::set_length(PropertyId id, float value, Unit unit) { set_property(id, Property(value, library_unit(unit))); }
// Expands a shorthand into one entry per id. No shorthand is stored, so the last call wins side by
// side: set_padding followed by set_padding_left changes the left only, while the reverse order
// overwrites the left as well.
void Style::set_lengths(std::initializer_list<PropertyId> ids, float value, Unit unit) {
    for (PropertyId id : ids) set_length(id, value, unit);
}
// For sizes, margins and the flex basis, auto is keyword 0. It replaces any length held under the
// same id, because both share one entry.
void Style::set_auto(PropertyId id) { set_property(id, Property(int64_t{0}, PU::KEYWORD)); }
void Style::set_keyword(PropertyId id, int index) { set_property(id, Property(index, PU::KEYWORD)); }
void Style::set_colour(PropertyId id, const Color& c) {
    set_property(id, Property(quarndoc::Colourb{c.r, c.g, c.b, c.a}, PU::COLOUR));
}
// Looks the theme colour up now and stores plain RGBA, so a later theme change reaches this style
// only when the setter runs again. An alpha of -1 keeps the theme's own alpha; other values use
// their low 8 bits, so 128 stays 128 and 256 becomes 0. The lookup result is dereferenced
// unchecked and must not be null.
void Style::set_theme_colour(PropertyId id, ThemeColor color, int alpha) {
    const ThemeRGBA& t = *get_theme_color(color);
    set_colour(id, Color{t.r, t.g, t.b, alpha == -1 ? t.a : static_cast<uint8_t>(alpha & 0xFF)});
}

// A value other than 0 or 1 is ignored and the previous setting stays, unlike the setters that
// fall back to keyword 0.
void Style::set_visibility(Visibility v) {
    if (in_range(int32_t(v), 2)) set_keyword(PropertyId::Visibility, int(v));
}
// Mapped by name rather than cast, so the library's numbering may differ from the program's. Any
// other value leaves the property untouched.
void Style::set_position(Position p) {
    if (p == Position::Absolute) set_keyword(PropertyId::Position, int(quarndoc::Style::Position::Absolute));
    if (p == Position::Relative) set_keyword(PropertyId::Position, int(quarndoc::Style::Position::Relative));
}
void Style::set_left(float v, Unit u) { set_length(PropertyId::Left, v, u); }
void Style::set_top(float v, Unit u) { set_length(PropertyId::Top, v, u); }
void Style::set_right(float v, Unit u) { set_length(PropertyId::Right, v, u); }
void Style::set_bottom(float v, Unit u) { set_length(PropertyId::Bottom, v, u); }
void Style::set_inset(float v, Unit u) {
    set_lengths({PropertyId::Top, PropertyId::Left, PropertyId::Right, PropertyId::Bottom}, v, u);
}
void Style::set_width(float v, Unit u) { set_length(PropertyId::Width, v, u); }
void Style::set_height(float v, Unit u) { set_length(PropertyId::Height, v, u); }
void Style::set_width_auto() { set_auto(PropertyId::Width); }
void Style::set_height_auto() { set_auto(PropertyId::Height); }
void Style::set_min_width(float v, Unit u) { set_length(PropertyId::MinWidth, v, u); }
void Style::set_min_height(float v, Unit u) { set_length(PropertyId::MinHeight, v, u); }
void Style::set_max_width(float v, Unit u) { set_length(PropertyId::MaxWidth, v, u); }
void Style::set_max_height(float v, Unit u) { set_length(PropertyId::MaxHeight, v, u); }
void Style::set_padding(float v, Unit u) {
    set_lengths({PropertyId::PaddingLeft, PropertyId::PaddingTop, PropertyId::PaddingRight, PropertyId::PaddingBottom},
                v, u);
}
void Style::set_padding_left(float v, Unit u) { set_length(PropertyId::PaddingLeft, v, u); }
void Style::set_padding_top(float v, Unit u) { set_length(PropertyId::PaddingTop, v, u); }
void Style::set_padding_right(float v, Unit u) { set_length(PropertyId::PaddingRight, v, u); }
void Style::set_padding_bottom(float v, Unit u) { set_length(PropertyId::PaddingBottom, v, u); }
void Style::set_margin(float v, Unit u) {
    set_lengths({PropertyId::MarginLeft, PropertyId::MarginTop, PropertyId::MarginRight, PropertyId::MarginBottom}, v,
                u);
}
void Style::set_margin_left(float v, Unit u) { set_length(PropertyId::MarginLeft, v, u); }
void Style::set_margin_top(float v, Unit u) { set_length(PropertyId::MarginTop, v, u); }
void Style::set_margin_right(float v, Unit u) { set_length(PropertyId::MarginRight, v, u); }
void Style::set_margin_bottom(float v, Unit u) { set_length(PropertyId::MarginBottom, v, u); }
void Style::set_margin_auto() {
    for (PropertyId id :
         {PropertyId::MarginLeft, PropertyId::MarginTop, PropertyId::MarginRight, PropertyId::MarginBottom})
        set_auto(id);
}
void Style::set_margin_left_auto() { set_auto(PropertyId::MarginLeft); }
void Style::set_margin_top_auto() { set_auto(PropertyId::MarginTop); }
void Style::set_margin_right_auto() { set_auto(PropertyId::MarginRight); }
void Style::set_margin_bottom_auto() { set_auto(PropertyId::MarginBottom); }
void Style::set_border_width(float v, Unit u) {
    set_lengths({PropertyId::BorderTopWidth, PropertyId::BorderBottomWidth, PropertyId::BorderLeftWidth,
                 PropertyId::BorderRightWidth},
                v, u);
}
void Style::set_border_left_width(float v, Unit u) { set_length(PropertyId::BorderLeftWidth, v, u); }
void Style::set_border_top_width(float v, Unit u) { set_length(PropertyId::BorderTopWidth, v, u); }
void Style::set_border_right_width(float v, Unit u) { set_length(PropertyId::BorderRightWidth, v, u); }
void Style::set_border_bottom_width(float v, Unit u) { set_length(PropertyId::BorderBottomWidth, v, u); }
void Style::set_border_radius(float v, Unit u) {
    set_lengths({PropertyId::BorderTopLeftRadius, PropertyId::BorderTopRightRadius, PropertyId::BorderBottomLeftRadius,
                 PropertyId::BorderBottomRightRadius},
                v, u);
}
void Style::set_border_top_left_radius(float v, Unit u) { set_length(PropertyId::BorderTopLeftRadius, v, u); }
void Style::set_border_top_right_radius(float v, Unit u) { set_length(PropertyId::BorderTopRightRadius, v, u); }
void Style::set_border_bottom_left_radius(float v, Unit u) { set_length(PropertyId::BorderBottomLeftRadius, v, u); }
void Style::set_border_bottom_right_radius(float v, Unit u) { set_length(PropertyId::BorderBottomRightRadius, v, u); }

void Style::set_background_color(const Color& c) { set_colour(PropertyId::BackgroundColor, c); }
void Style::set_background_color(ThemeColor c, int a) { set_theme_colour(PropertyId::BackgroundColor, c, a); }
namespace {
// The four sides that both set_border_color overloads write, kept in one list so that they can't
// drift apart.
constexpr PropertyId kBorderColours[] = {PropertyId::BorderTopColor, PropertyId::BorderBottomColor,
                                         PropertyId::BorderLeftColor, PropertyId::BorderRightColor};
}
void Style::set_border_color(const Color& c) {
    for (PropertyId id : kBorderColours) set_colour(id, c);
}
void Style::set_border_color(ThemeColor c, int a) {
    for (PropertyId id : kBorderColours) set_theme_colour(id, c, a);
}
void Style::set_border_left_color(const Color& c) { set_colour(PropertyId::BorderLeftColor, c); }
void Style::set_border_left_color(ThemeColor c, int a) { set_theme_colour(PropertyId::BorderLeftColor, c, a); }
void Style::set_border_top_color(const Color& c) { set_colour(PropertyId::BorderTopColor, c); }
void Style::set_border_top_color(ThemeColor c, int a) { set_theme_colour(PropertyId::BorderTopColor, c, a); }
void Style::set_border_bottom_color(const Color& c) { set_colour(PropertyId::BorderBottomColor, c); }
void Style::set_border_bottom_color(ThemeColor c, int a) { set_theme_colour(PropertyId::BorderBottomColor, c, a); }
void Style::set_border_right_color(const Color& c) { set_colour(PropertyId::BorderRightColor, c); }
void Style::set_color(const Color& c) { set_colour(PropertyId::Color, c); }
void Style::set_color(ThemeColor c, int a) { set_theme_colour(PropertyId::Color, c, a); }
void Style::set_image_color(ThemeColor c, int a) { set_theme_colour(PropertyId::ImageColor, c, a); }

void Style::set_cursor(Cursor cursor) {
    if (cursor == Cursor::None) set_property(PropertyId::Cursor, Property(std::string(), PU::STRING));
    if (cursor == Cursor::Pointer) set_property(PropertyId::Cursor, Property(std::string("pointer"), PU::STRING));
}
// Stored as a plain number with no clamping here, so a value outside 0 to 1 is passed on as it is.
void Style::set_opacity(float opacity) { set_property(PropertyId::Opacity, Property(opacity, PU::NUMBER)); }

// Writes the keyword and remembers the value for show. An out-of-range value is written as keyword
// 1 but remembered raw: 20 stores 1 while saved_display_ becomes 20, and show then runs 20 through
// this same check and writes 1 again.
void Style::set_display(Display display) {
    const int32_t value = int32_t(display);
    set_keyword(PropertyId::Display, in_range(value, kDisplayCount) ? value : 1);
    // Setting none never overwrites what show brings back; the value itself is kept, unclamped.
    if (value != 0) saved_display_ = value;
}

// Reads the display back from the stored property. With no entry the answer is Block. Integers and
// floats are both accepted, as set_property can store either; any other storage type reads as
// None, which also makes hide return early.
Display Style::get_display() const {
    auto it = properties_.find(PropertyId::Display);
    if (it == properties_.end()) return Display::Block;
    const auto& storage = it->second.value.GetStorage();
    int value;
    if (const int* i = std::get_if<int>(&storage)) {
        value = *i;
    } else if (const float* f = std::get_if<float>(&storage)) {
        value = static_cast<int>(*f);
    } else {
        return Display::None;
    }
    // Only the low 8 bits are judged, so 256 reads as 0, which is None, while -1 becomes 255,
    // fails the range test and reads as Block.
    const uint8_t cut = static_cast<uint8_t>(value);
    return cut < kDisplayCount ? Display(cut) : Display::Block;
}

// Saves the current display, then writes keyword 0 directly. With no Display entry the saved value
// is Block, so a following show sets Block explicitly instead of removing the entry.
void Style::hide() {
    const Display current = get_display();
    // Without this return a second hide would save None over the remembered value, and show could
    // no longer bring the element back.
    if (current == Display::None) return;
    saved_display_ = int32_t(current);
    set_keyword(PropertyId::Display, 0);
}

// Doesn't check whether the style is hidden. If Display was changed through set_property, which
// doesn't update saved_display_, calling this replaces that value with the older remembered one.
void Style::show() { set_display(Display(saved_display_)); }

// An out-of-range value is written as keyword 0 rather than ignored, so the call always replaces
// the earlier setting: 5 is kept, 6 becomes 0.
void Style::set_justify_content(JustifyContent j) {
    set_keyword(PropertyId::JustifyContent, in_range(int32_t(j), 6) ? int(j) : 0);
}
void Style::set_flex_grow(float v) { set_property(PropertyId::FlexGrow, Property(v, PU::NUMBER)); }
void Style::set_flex_shrink(float v) { set_property(PropertyId::FlexShrink, Property(v, PU::NUMBER)); }
void Style::set_flex_basis(float v, Unit u) { set_length(PropertyId::FlexBasis, v, u); }
void Style::set_flex_basis_auto() { set_auto(PropertyId::FlexBasis); }
// Also resets the basis to auto, so a basis set earlier is lost. Call set_flex_basis afterwards,
// or use the overload below, to keep a length.
void Style::set_flex(float grow, float shrink) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis_auto();
}
void Style::set_flex(float grow, float shrink, float basis, Unit unit) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis(basis, unit);
}
// Mapped by name because the numbering may differ between the two enumerations. An unlisted value
// matches no case and leaves the property as it was.
void Style::set_flex_direction(FlexDirection d) {
    using LD = quarndoc::Style::FlexDirection;
    switch (d) {
    case FlexDirection::Row: set_keyword(PropertyId::FlexDirection, int(LD::Row)); break;
    case FlexDirection::Column: set_keyword(PropertyId::FlexDirection, int(LD::Column)); break;
    case FlexDirection::RowReverse: set_keyword(PropertyId::FlexDirection, int(LD::RowReverse)); break;
    case FlexDirection::ColumnReverse: set_keyword(PropertyId::FlexDirection, int(LD::ColumnReverse)); break;
    }
}
void Style::set_align_items(AlignItems a) { set_keyword(PropertyId::AlignItems, in_range(int32_t(a), 5) ? int(a) : 0); }
// The two axes are separate properties, so a later call for one axis overrides only that axis.
void Style::set_overflow(Overflow o) {
    set_overflow_x(o);
    set_overflow_y(o);
}
void Style::set_overflow_x(Overflow o) { set_keyword(PropertyId::Overflow_X, in_range(int32_t(o), 4) ? int(o) : 0); }
void Style::set_overflow_y(Overflow o) { set_keyword(PropertyId::Overflow_Y, in_range(int32_t(o), 4) ? int(o) : 0); }
void Style::set_font_size(float v, Unit u) { set_length(PropertyId::FontSize, v, u); }
void Style::set_letter_spacing(float v, Unit u) { set_length(PropertyId::LetterSpacing, v, u); }
void Style::set_line_height(float v, Unit u) { set_length(PropertyId::LineHeight, v, u); }
void Style::set_font_style(FontStyle s) {
    if (in_range(int32_t(s), 2)) set_keyword(PropertyId::FontStyle, int(s));
}
// Keeps the low 16 bits: 700 stays 700, and 65936 becomes 400.
void Style::set_font_weight(uint32_t weight) { set_keyword(PropertyId::FontWeight, int(weight & 0xFFFF)); }

// Copies the preset's five values into separate properties, so individual overrides must come
// after this call or they are overwritten. The preset pointer is dereferenced unchecked and must
// not be null.
void Style::set_typography(ThemeTypography typography) {
    const ThemeTypographyPreset& p = *get_theme_typography(typography);
    set_font_size(p.font_size, Unit::Dp);
    set_letter_spacing(p.letter_spacing, Unit::Dp);
    set_line_height(p.line_height, Unit::Dp);
    set_keyword(PropertyId::FontWeight, int(p.font_weight & 0xFFFF));
    // set_font_style ignores anything but 0 and 1, so with another value in the preset the earlier
    // font style remains.
    set_font_style(FontStyle(p.font_style));
}

void Style::set_text_align(TextAlign a) { set_keyword(PropertyId::TextAlign, in_range(int32_t(a), 4) ? int(a) : 0); }
void Style::set_white_space(WhiteSpace w) { set_keyword(PropertyId::WhiteSpace, in_range(int32_t(w), 5) ? int(w) : 0); }
void Style::set_text_transform(TextTransform t) {
    set_keyword(PropertyId::TextTransform, in_range(int32_t(t), 4) ? int(t) : 0);
}
void Style::set_gap(float v, Unit u) {
    set_length(PropertyId::RowGap, v, u);
    set_length(PropertyId::ColumnGap, v, u);
}
void Style::set_row_gap(float v, Unit u) { set_length(PropertyId::RowGap, v, u); }
void Style::set_column_gap(float v, Unit u) { set_length(PropertyId::ColumnGap, v, u); }
void Style::set_drag(Drag d) { set_keyword(PropertyId::Drag, in_range(int32_t(d), 5) ? int(d) : 0); }
// Only Auto gives keyword 1; any other value, including an out-of-range one, counts as none.
void Style::set_tab_index(TabIndex t) { set_keyword(PropertyId::TabIndex, t == TabIndex::Auto ? 1 : 0); }
void Style::set_tab_index_auto() { set_keyword(PropertyId::TabIndex, 1); }
void Style::set_tab_index_none() { set_keyword(PropertyId::TabIndex, 0); }
void Style::set_focusable(bool focusable) { set_keyword(PropertyId::Focus, focusable ? 1 : 0); }
// Copies the characters into a string of its own, so the caller's buffer need not outlive the
// call.
void Style::set_font_family(std::string_view family) {
    set_property(PropertyId::FontFamily, Property(std::string(family), PU::UNKNOWN));
}
void Style::set_pointer_events(PointerEvents p) {
    if (in_range(int32_t(p), 2)) set_keyword(PropertyId::PointerEvents, int(p));
}

// Returns null both when no transform is set and when the entry holds another type. The pointer
// refers to the stored object itself, so changing it through the result would change this style
// too.
quarndoc::TransformPtr Style::get_transform() const {
    auto it = properties_.find(PropertyId::Transform);
    if (it == properties_.end()) return nullptr;
    if (const auto* t = std::get_if<quarndoc::TransformPtr>(&it->second.value.GetStorage())) return *t;
    return nullptr;
}

// Builds a new transform instead of editing the current one, which callers of get_transform may
// still hold. Replacing in place matters because transforms depend on order: after a translation
// and then a rotation, a new translation stays ahead of the rotation.
void Style::merge_transform(const quarndoc::TransformPrimitive& primitive) {
    // One primitive of each kind: a new one replaces its kind in place, or is appended.
    auto merged = std::make_shared<quarndoc::Transform>();
    bool replaced = false;
    if (quarndoc::TransformPtr current = get_transform()) {
        for (const auto& p : current->GetPrimitives()) {
            // Compares only the kind of primitive, not its values or units, so a translation in
            // percent replaces one in pixels. If the list already holds two of the same kind, both
            // are replaced.
            if (p.index() == primitive.index()) {
                merged->AddPrimitive(primitive);
                replaced = true;
            } else {
                merged->AddPrimitive(p);
            }
        }
    }
    // Covers the first transform on a style, where there was nothing to copy, as well as a kind
    // not yet in the list.
    if (!replaced) merged->AddPrimitive(primitive);
    set_property(PropertyId::Transform, Property(quarndoc::TransformPtr(std::move(merged)), PU::TRANSFORM));
}

// Sets the offset rather than adding to it: 10 followed by 5 leaves 5. Both axes share one unit,
// and any scale or rotation already set is kept.
void Style::set_translate_2d(float x, float y, Unit unit) {
    merge_transform(quarndoc::Translate2D{x, y, library_unit(unit)});
}
void Style::set_scale_2d(float x, float y) { merge_transform(quarndoc::Scale2D{x, y}); }
// Replaces the earlier angle, so repeated calls don't accumulate: 30 followed by 45 gives 45
// degrees.
void Style::set_rotation(float degrees) { merge_transform(quarndoc::Rotate2D{degrees}); }

} // namespace quarnui
