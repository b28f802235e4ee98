// The mod menu's details panel.
#include "quarnui/mod_details.h"

#include "quarnui/theme.h"

#include <quarn/mod_install.h>

namespace quarnui {

namespace {

// Builds the panel that shows one mod: a fixed header with thumbnail, name and version, a
// scrolling body with authors and description, and a fixed footer with the enable toggle, a status
// line and the configure button. The constructor creates the elements once, and set_mod_details
// later refills them for whichever mod is to be shown. User input goes the other way: the toggle
// and the button call the two callbacks given by the owner, which the panel looks up at the moment
// of the press.
constexpr float kBorder = 1.1f;

} // namespace

// Header and footer neither grow nor shrink, so the body between them absorbs any change in the
// panel's height.
ModDetailsPanel::ModDetailsPanel(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_flex(1, 1, 200, Unit::Percent);
    set_height(100, Unit::Percent);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color(ThemeColor::BGOverlay);

    ContextId context = get_current_context();
    header_ = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    header_->set_flex_grow(0);
    header_->set_flex_shrink(0);
    header_->set_padding(16, Unit::Dp);
    header_->set_gap(16, Unit::Dp);
    header_->set_background_color(ThemeColor::BGShadow);
    header_->set_border_bottom_width(kBorder, Unit::Dp);
    header_->set_border_bottom_color(ThemeColor::BorderSoft);

    thumbnail_box_ = context.create_element<Container>(header_, FlexDirection::Column, JustifyContent::SpaceEvenly);
    thumbnail_box_->set_flex_grow(0);
    thumbnail_box_->set_flex_shrink(0);
    thumbnail_ = context.create_element<Image>(thumbnail_box_, "");
    thumbnail_->set_width(100, Unit::Dp);
    thumbnail_->set_height(100, Unit::Dp);
    thumbnail_->set_background_color(ThemeColor::BGOverlay);

    header_text_ = context.create_element<Container>(header_, FlexDirection::Column, JustifyContent::SpaceEvenly);
    // A full-width basis that may shrink: the thumbnail box keeps its size and the text column
    // gets the rest of the row.
    header_text_->set_flex(1, 1, 100, Unit::Percent);
    header_text_->set_text_align(TextAlign::Left);
    name_label_ = context.create_element<Label>(header_text_, LabelStyle::Header);
    version_label_ = context.create_element<Label>(header_text_, LabelStyle::Large);

    body_ = context.create_element<ScrollContainer>(this, ScrollDirection::Vertical);
    body_->set_text_align(TextAlign::Left);
    body_->set_padding(16, Unit::Dp);
    authors_label_ = context.create_element<Label>(body_, LabelStyle::Large);
    authors_label_->set_margin_bottom(16, Unit::Dp);
    description_label_ = context.create_element<Label>(body_, LabelStyle::Large);

    footer_ = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::SpaceBetween);
    footer_->set_as_navigation_container(NavigationType::HorizontalList);
    footer_->set_flex_grow(0);
    footer_->set_flex_shrink(0);
    footer_->set_padding(16, Unit::Dp);
    footer_->set_border_top_width(kBorder, Unit::Dp);
    footer_->set_border_top_color(ThemeColor::BorderSoft);
    footer_->set_background_color(ThemeColor::BGShadow);

    footer_left_ = context.create_element<Container>(footer_, FlexDirection::Row, JustifyContent::FlexStart);
    footer_left_->set_align_items(AlignItems::Center);
    footer_left_->set_gap(16, Unit::Dp);
    enable_toggle_ = context.create_element<Toggle>(footer_left_, true);
    enable_toggle_->add_checked_callback([this](bool checked) {
        // The member is read at each change, so the owner may set or replace the callback after
        // construction; while it is empty the change goes nowhere.
        if (mod_toggled_callback_) mod_toggled_callback_(checked);
    });
    status_label_ = context.create_element<Label>(footer_left_, "", LabelStyle::Small);
    status_label_->set_color(ThemeColor::Primary);

    configure_button_ = context.create_element<Button>(footer_, "Configure", ButtonStyle::Elevated);
    configure_button_->add_pressed_callback([this] {
        if (configure_pressed_callback_) configure_pressed_callback_();
    });
}

// Joins the names into one line: {"A", "B"} gives "Authors: A, B". An empty list gives an empty
// string, without the "Authors:" prefix.
std::string ModDetailsPanel::authors_text(const std::vector<std::string>& authors) {
    if (authors.empty()) return {};
    std::string text = "Authors:";
    for (size_t i = 0; i < authors.size(); ++i) {
        text += i == 0 ? " " : ", ";
        text += authors[i];
    }
    return text;
}

// Every field is set on every call, so nothing visible remains from the mod shown before. For
// example, enabled true, toggle_usable false, show_status true and block_reason 0 show a checked
// toggle that can't be changed, with the text about another mod requiring this one.
void ModDetailsPanel::set_mod_details(const quarn::mods::ModDetails& details, std::string thumbnail, bool enabled,
                                      bool toggle_usable, bool show_status, bool configure_usable, int block_reason) {
    details_ = details;
    thumbnail_->set_src(thumbnail);
    name_label_->set_text(details_.display_name);
    version_label_->set_text(details_.version.to_string());
    authors_label_->set_text(authors_text(details_.authors));
    // A mod without authors has no line for them.
    authors_label_->set_display(details_.authors.empty() ? Display::None : Display::Block);
    description_label_->set_text(details_.description);
    enable_toggle_->set_checked(enabled);
    enable_toggle_->set_enabled(toggle_usable);
    configure_button_->set_enabled(configure_usable);
    status_label_->set_display(show_status ? Display::Block : Display::None);
    if (show_status) {
        // A block_reason of 0 means no block, which leaves a dependent mod as the reason to show.
        // When show_status is false the old text stays in the label, hidden.
        status_label_->set_text(block_reason != 0 ? quarn::mods::get_mod_block_reason_text(block_reason)
                                                  : "A currently enabled mod requires this mod");
    }
}

// Lasts until the next set_mod_details, which sets the toggle's state again from toggle_usable.
void ModDetailsPanel::disable_toggle() { enable_toggle_->set_enabled(false); }

// Holds one callback: a second call replaces the first.
void ModDetailsPanel::set_mod_toggled_callback(std::function<void(bool)> callback) {
    mod_toggled_callback_ = std::move(callback);
}

void ModDetailsPanel::set_mod_configure_pressed_callback(std::function<void()> callback) {
    configure_pressed_callback_ = std::move(callback);
}

} // namespace quarnui
