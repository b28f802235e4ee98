// The controls page of the settings.
#include "quarnui/config_page_controls.h"

#include "quarnui/assign_players_modal.h"
#include "quarnui/config_tabs.h"
#include "quarnui/input_routing.h"
#include "quarnui/theme.h"

#include "menu_context.h"

#include "quarn/config/config.h"
#include "quarninput/game_inputs.h"
#include "quarninput/profiles.h"
#include "quarninput/profiles_file.h"
#include "quarninput/scanning.h"

#include <quarndoc/element.h>
#include <quarndoc/font.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarnui {

namespace {

namespace qi = quarninput;

// Guarded by the UI mutex: the page is built and destroyed with its context open.
ConfigPageControls* g_page = nullptr;

// After the description of the inputs whose clear button stays disabled.
constexpr const char* kNotClearable =
    " It cannot be cleared: without a binding the menus could not be opened or answered. It can be "
    "rebound or reset.";

constexpr int kController = int(qi::InputDevice::Controller);
constexpr int kKeyboard = int(qi::InputDevice::Keyboard);

// The profile kind a committed player slot uses: its controller, else the keyboard; none (2)
// for a slot without a device.
int player_kind(int player) {
    const int kind = qi::get_player_device_kind(player, false);
    return kind == qi::no_device ? qi::no_device : kind;
}

} // namespace

std::atomic<uint32_t> ConfigPageControls::players_changed_{0};

void ConfigPageControls::mark_players_changed() { players_changed_.fetch_add(1, std::memory_order_acq_rel); }

ConfigPageControls* ConfigPageControls::get_instance() { return g_page; }

ConfigPageControls::ConfigPageControls(ResourceId id, Element* parent) : ConfigPage(id, parent, 0) {
    ContextId context = get_current_context();
    players_seen_ = players_changed_.load(std::memory_order_acquire);

    ConfigHeaderFooter* header = show_header();
    if (qi::is_single_player_mode()) {
        context.create_element<Label>(header->get_left(), "Profile", LabelStyle::Large);
        device_toggle_ =
            context.create_element<IconToggle>(header->get_left(), "icons/Cont.svg", "icons/Keyboard.svg", true);
        // Unchecked is the controller side.
        device_toggle_->set_checked(!is_controller_input_active());
        device_toggle_->add_checked_callback([this](bool) {
            choose_profile();
            refresh_rows();
        });
    } else {
        assign_button_ = context.create_element<Button>(header->get_left(), "Assign Players", ButtonStyle::Primary);
        assign_button_->add_pressed_callback([] {
            qi::start_player_assignment();
            open_assign_players_modal();
        });
    }

    Element* left = get_body()->get_left();
    left->set_display(Display::Flex);
    left->set_flex_direction(FlexDirection::Column);
    if (!qi::is_single_player_mode()) {
        cards_row_ = context.create_element<Container>(left, FlexDirection::Row, JustifyContent::FlexStart);
        cards_row_->set_as_navigation_container(NavigationType::HorizontalList);
        cards_row_->set_gap(16, Unit::Dp);
        cards_row_->set_flex_shrink(0);
        build_player_cards();
    }
    build_rows(left);

    Element* right = get_body()->get_right();
    description_title_ = context.create_element<Label>(right, "", LabelStyle::Header);
    description_label_ = context.create_element<Label>(right, "", LabelStyle::Large);
    description_label_->set_margin_top(16, Unit::Dp);

    ConfigHeaderFooter* footer = show_footer();
    reset_all_button_ = context.create_element<Button>(footer->get_right(), "Reset All", ButtonStyle::Danger);
    reset_all_button_->add_pressed_callback([this] {
        if (shown_profile_ < 0) return;
        qi::reset_profile_bindings(shown_profile_, shown_device_);
        refresh_rows();
    });

    choose_profile();
    refresh_rows();
    g_page = this;
    queue_update();
}

ConfigPageControls::~ConfigPageControls() {
    if (g_page == this) g_page = nullptr;
}

void ConfigPageControls::build_rows(Element* parent) {
    ContextId context = get_current_context();
    auto* list = context.create_element<ScrollContainer>(parent, ScrollDirection::Vertical);
    list->set_as_navigation_container(NavigationType::VerticalList);
    list->set_flex(1, 1, 100, Unit::Percent);
    // Room for the focus ring of the first and last rows' buttons, which the list clips.
    list->set_padding_top(8, Unit::Dp);
    list->set_padding_bottom(8, Unit::Dp);
    rows_.reserve(qi::game_input_count);
    for (int input = 0; input < qi::game_input_count; ++input) {
        Row row;
        row.input = input;
        row.row = context.create_element<Container>(list, FlexDirection::Row, JustifyContent::FlexStart);
        row.row->set_as_navigation_container(NavigationType::HorizontalList);
        row.row->set_align_items(AlignItems::Center);
        row.row->set_gap(8, Unit::Dp);
        row.row->set_padding_bottom(8, Unit::Dp);
        // Reached by keys, the whole row comes into view, not only the cell that has the focus.
        row.row->set_shown_whole_around_focus(true);
        row.name = context.create_element<Label>(row.row, qi::get_input_name(input), LabelStyle::Large);
        // One line each; fit_name_column gives every name the widest one's width.
        row.name->set_white_space(WhiteSpace::Nowrap);
        row.name->set_flex_grow(0);
        row.name->set_flex_shrink(0);
        row.name->set_flex_basis_auto();
        row.name->set_width_auto();
        for (int slot = 0; slot < 2; ++slot) {
            row.slots[slot] = context.create_element<BindingButton>(row.row, std::string());
            row.slots[slot]->add_pressed_callback([this, input, slot] { start_scan(input, slot); });
        }
        row.clear = context.create_element<IconButton>(row.row, "icons/Trash.svg", ButtonStyle::Elevated, 56);
        if (qi::is_input_clearable(input)) {
            row.clear->add_pressed_callback([this, input] {
                if (shown_profile_ < 0) return;
                qi::clear_input_bindings(shown_profile_, input);
                refresh_row(rows_[size_t(input)]);
            });
        } else {
            // Without a binding the menus could not be opened or answered; the row's description
            // says so.
            row.clear->set_enabled(false);
        }
        row.reset = context.create_element<IconButton>(row.row, "icons/Reset.svg", ButtonStyle::Elevated, 56);
        row.reset->add_pressed_callback([this, input] {
            if (shown_profile_ < 0) return;
            qi::reset_input_bindings(shown_profile_, shown_device_, input);
            refresh_row(rows_[size_t(input)]);
        });
        rows_.push_back(row);
    }
}

void ConfigPageControls::build_player_cards() {
    ContextId context = get_current_context();
    for (PlayerCard* card : cards_) cards_row_->remove_child(card->get_resource_id(), true);
    cards_.clear();
    for (int player = 0; player < qi::get_max_players(); ++player) {
        auto* card = context.create_element<PlayerCard>(cards_row_, player, false);
        card->profile_changed_callback = [this](int p, int profile) {
            const int kind = player_kind(p);
            if (kind == qi::no_device) return;
            qi::set_player_profile_index(p, profile, kind);
            if (p == edited_player_) {
                choose_profile();
                refresh_rows();
            }
        };
        card->edit_profile_callback = [this](int p) { edit_player(p); };
        cards_.push_back(card);
    }
    ++card_builds_;
}

void ConfigPageControls::choose_profile() {
    if (qi::is_single_player_mode()) {
        edited_player_ = 0;
        const bool keyboard = device_toggle_ != nullptr && device_toggle_->is_checked();
        shown_device_ = keyboard ? kKeyboard : kController;
        shown_profile_ = keyboard ? qi::get_sp_keyboard_profile_index() : qi::get_sp_controller_profile_index();
        return;
    }
    const int kind = player_kind(edited_player_);
    if (kind == qi::no_device) {
        shown_device_ = kController;
        shown_profile_ = -1;
        return;
    }
    shown_device_ = kind;
    shown_profile_ = qi::get_player_profile_index(edited_player_, kind);
}

void ConfigPageControls::edit_player(int player) {
    edited_player_ = player;
    choose_profile();
    refresh_rows();
    if (!rows_.empty()) rows_.front().slots[0]->focus();
}

void ConfigPageControls::refresh_row(const Row& row) {
    const bool usable = shown_profile_ >= 0;
    for (int slot = 0; slot < 2; ++slot) {
        BindingButton* button = row.slots[slot];
        button->set_is_binding(false);
        const std::string text = usable ? qi::get_binding(shown_profile_, row.input, slot).to_string() : std::string();
        if (text != button->get_binding()) button->set_binding(text);
        if (button->is_enabled() != usable) button->set_enabled(usable);
    }
    const bool clearable = usable && qi::is_input_clearable(row.input);
    if (row.clear->is_enabled() != clearable) row.clear->set_enabled(clearable);
    if (row.reset->is_enabled() != usable) row.reset->set_enabled(usable);
}

void ConfigPageControls::refresh_rows() {
    for (const Row& row : rows_) refresh_row(row);
    if (reset_all_button_ != nullptr) reset_all_button_->set_enabled(shown_profile_ >= 0);
}

void ConfigPageControls::fit_name_column() {
    // A name's line is shaped a word at a time: its width runs from the name's content edge to the
    // end of its last word, the spaces between the words included.
    float widest = 0;
    for (const Row& row : rows_) {
        quarndoc::Element* base = row.name->get_base();
        const float content_left = base->GetAbsoluteOffset(quarndoc::BoxArea::Content).x;
        for (int i = 0; i < base->GetNumChildren(); ++i) {
            auto* text = dynamic_cast<quarndoc::ElementText*>(base->GetChild(i));
            if (text == nullptr) continue;
            const float text_left = text->GetAbsoluteOffset(quarndoc::BoxArea::Border).x - content_left;
            for (const quarndoc::TextFragment& fragment : text->GetFragments()) {
                if (fragment.text) widest = std::max(widest, text_left + fragment.origin.x + fragment.text->width);
            }
        }
    }
    // Shaped at the window's scale: a resize reshapes the names and brings a new width.
    if (widest <= 0 || std::fabs(widest - name_column_width_) < 0.5f) return;
    name_column_width_ = widest;
    for (const Row& row : rows_) row.name->set_width(std::ceil(widest), Unit::Px);
}

void ConfigPageControls::start_scan(int input, int slot) {
    if (shown_profile_ < 0) return;
    // A scan started over another one replaces it: that row shows its bindings again.
    if (scanning_row_ >= 0 && scanning_row_ != input) refresh_row(rows_[size_t(scanning_row_)]);
    scanning_row_ = input;
    qi::start_scanning_input(edited_player_, input, slot, shown_device_);
    show_description(input);
    queue_update();
}

void ConfigPageControls::show_description(int input) {
    // While its binding is being chosen, a row says what the page waits for in place of its
    // description (the button itself only shows a pulsing dot).
    const bool scan = input >= 0 && input == scanning_row_;
    if (input == described_row_ && scan == described_scan_) return;
    described_row_ = input;
    described_scan_ = scan;
    description_title_->set_text(input >= 0 ? qi::get_input_name(input) : std::string());
    std::string text;
    if (scan) {
        text = shown_device_ == kKeyboard ? scan_hint_keyboard : scan_hint_controller;
    } else if (input >= 0) {
        text = qi::get_input_description(input);
        if (!qi::is_input_clearable(input)) text += kNotClearable;
    }
    description_label_->set_text(text);
}

int ConfigPageControls::focused_row() {
    Element* focused = get_current_context().get_focused_element();
    for (Element* e = focused; e != nullptr && e != this; e = e->get_parent()) {
        for (const Row& row : rows_) {
            if (e == row.row) return row.input;
        }
    }
    return -1;
}

void ConfigPageControls::process_event(const Event& event) {
    if (event.type != EventType::Update) return;
    if (scanning_row_ >= 0 && !qi::is_scanning_input()) {
        // The scan ended (a binding, Esc, or another scan's replacement): the row shows what the
        // profile holds now and the prompts follow rebound menu inputs.
        refresh_row(rows_[size_t(scanning_row_)]);
        scanning_row_ = -1;
        if (Modal* modal = menus::find_enclosing_modal(this)) modal->update_prompts();
    }
    const uint32_t players = players_changed_.load(std::memory_order_acquire);
    if (players != players_seen_) {
        players_seen_ = players;
        if (cards_row_ != nullptr) {
            build_player_cards();
            if (size_t(edited_player_) < cards_.size()) {
                cards_[size_t(edited_player_)]->focus_edit_request = true;
                cards_[size_t(edited_player_)]->queue_update();
            }
        }
        choose_profile();
        refresh_rows();
    }
    const int row = focused_row();
    if (row >= 0) show_description(row);
    fit_name_column();
    queue_update();
}

namespace config {

std::filesystem::path get_controls_file_path() { return quarn::config::get_config_directory(false) / "controls.json"; }

void create_controls_tab(const std::string& name) {
    TabEntry tab;
    tab.name = name;
    tab.id = "controls";
    tab.build = [](ContextId context, Element* body) { context.create_element<ConfigPageControls>(body); };
    tab.on_close = [](TabCloseContext) {
        const std::filesystem::path path = get_controls_file_path();
        // The safe file writing leaves the old file in place when the new one cannot be written.
        if (!quarninput::save_input_profiles(path)) {
            std::fprintf(stderr, "Failed to write the controls file %s\n", path.string().c_str());
        }
    };
    add_tab(std::move(tab));
}

} // namespace config

} // namespace quarnui
