// The settings page frame: header and footer bars, the two-column body and the page.
#include "quarnui/config_page.h"

namespace quarnui {

ConfigHeaderFooter::ConfigHeaderFooter(ResourceId id, Element* parent, bool is_header)
    : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height_auto();
    set_as_navigation_container(NavigationType::HorizontalList);
    set_padding(20, Unit::Dp);
    // The page's body takes what the header and footer leave; they keep their content's height.
    set_flex_shrink(0);
    set_background_color(ThemeColor::BGShadow);
    if (is_header) {
        set_border_bottom_width(theme::border_width, Unit::Dp);
        set_border_bottom_color(ThemeColor::BorderSoft);
    } else {
        set_border_top_width(theme::border_width, Unit::Dp);
        set_border_top_color(ThemeColor::BorderSoft);
        set_border_bottom_left_radius(theme::border_radius_lg, Unit::Dp);
        set_border_bottom_right_radius(theme::border_radius_lg, Unit::Dp);
    }
    ContextId context = get_current_context();
    const auto side = [&](JustifyContent justify) {
        auto* c = context.create_element<Container>(this, FlexDirection::Row, justify, 0u);
        c->set_align_items(AlignItems::Center);
        c->set_width_auto();
        c->set_height_auto();
        c->set_flex_basis_auto();
        // May be narrower than what it holds (a tab bar that scrolls), never wider than the bar.
        c->set_min_width(0, Unit::Dp);
        c->set_gap(8, Unit::Dp);
        c->set_as_navigation_container(NavigationType::HorizontalList);
        return c;
    };
    left_ = side(JustifyContent::FlexStart);
    right_ = side(JustifyContent::FlexEnd);
}

ConfigBody::ConfigBody(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_grow(1);
    set_flex_shrink(1);
    set_flex_basis_auto();
    // The body takes what the header and footer leave, however tall its rows: they scroll inside.
    set_min_height(0, Unit::Dp);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    // Shrinks to the room between header and footer whatever it holds: its columns scroll.
    set_min_height(0, Unit::Dp);
    set_min_width(0, Unit::Dp);
    ContextId context = get_current_context();
    const auto column = [&] {
        auto* c = context.create_element<Element>(this, 0u, std::string("div"), false);
        c->set_flex_grow(1);
        c->set_flex_shrink(1);
        c->set_flex_basis(100, Unit::Percent);
        c->set_width_auto();
        c->set_height_auto();
        c->set_min_width(0, Unit::Dp);
        c->set_padding(16, Unit::Dp);
        // Rows taller or wider than a small window scroll inside the column rather than spill over
        // the footer or the other column.
        c->set_overflow(Overflow::Auto);
        return c;
    };
    left_ = column();
    right_ = column();
}

ConfigPage::ConfigPage(ResourceId id, Element* parent, uint32_t events_enabled)
    : Element(id, parent, events_enabled, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_grow(1);
    set_flex_shrink(1);
    set_flex_basis(100, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    // As small as the modal's body, whatever the columns hold: they scroll.
    set_min_width(0, Unit::Dp);
    set_min_height(0, Unit::Dp);
    ContextId context = get_current_context();
    header_ = context.create_element<ConfigHeaderFooter>(this, true);
    header_->set_display(Display::None);
    body_ = context.create_element<ConfigBody>(this);
    set_border_bottom_left_radius(theme::border_radius_lg, Unit::Dp);
    set_border_bottom_right_radius(theme::border_radius_lg, Unit::Dp);
    footer_ = context.create_element<ConfigHeaderFooter>(this, false);
    footer_->set_display(Display::None);
}

ConfigHeaderFooter* ConfigPage::show_header() {
    header_->set_display(Display::Flex);
    return header_;
}

void ConfigPage::hide_header() { header_->set_display(Display::None); }

ConfigHeaderFooter* ConfigPage::show_footer() {
    footer_->set_display(Display::Flex);
    set_border_bottom_left_radius(0, Unit::Dp);
    set_border_bottom_right_radius(0, Unit::Dp);
    return footer_;
}

void ConfigPage::hide_footer() {
    footer_->set_display(Display::None);
    set_border_bottom_left_radius(theme::border_radius_lg, Unit::Dp);
    set_border_bottom_right_radius(theme::border_radius_lg, Unit::Dp);
}

} // namespace quarnui
