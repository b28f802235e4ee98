// A settings tab's page over its configuration.
#include "quarnui/config_page_options.h"

#include "quarnui/modal.h"
#include "quarnui/theme.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace quarnui {

namespace {

// The pages built now, by configuration (one per configuration: one modal shows one tab).
std::unordered_map<const quarn::config::Config*, ConfigPageOptionsMenu*>& shown_pages() {
    // Built on the first call, so static initialization order does not matter. The map owns
    // nothing: the page's constructor enters a raw pointer and its destructor takes it out.
    static std::unordered_map<const quarn::config::Config*, ConfigPageOptionsMenu*> pages;
    return pages;
}

// Starts at the element itself and climbs the parents. Null means no modal is above, and
// update_apply_state then binds no action.
Modal* owning_modal(Element* element) {
    for (Element* e = element; e != nullptr; e = e->get_parent()) {
        if (auto* modal = dynamic_cast<Modal*>(e)) return modal;
    }
    return nullptr;
}

} // namespace

// Null when no page is built for the configuration. Callbacks that can outlive a page look it up
// here at the time they run instead of keeping a page pointer.
ConfigPageOptionsMenu* get_shown_options_page(const quarn::config::Config* config) {
    auto it = shown_pages().find(config);
    return it != shown_pages().end() ? it->second : nullptr;
}

ConfigPageOptionsMenu::ConfigPageOptionsMenu(ResourceId id, Element* parent, quarn::config::Config* config,
                                             std::function<void(quarn::config::Config&)> before_update)
    : ConfigPage(id, parent, event_bit(EventType::Update)), config_(config), before_update_(std::move(before_update)) {
    ContextId context = get_current_context();
    shown_pages()[config_] = this;
    // Runs before the rows are built, so they read what the callback has just changed, and before
    // the queue is cleared, so those changes are not drawn a second time.
    if (before_update_) before_update_(*config_);
    // What was queued before the page existed is drawn by building the rows.
    config_->clear_option_updates();

    Element* left = get_body()->get_left();
    left->set_as_navigation_container(NavigationType::VerticalList);
    // A row's change goes through the page, not straight to the configuration, so every row that
    // the change affects is redrawn within the same call.
    const auto changed = [this](const std::string& option_id, quarn::config::ConfigValue value) {
        set_option_value(option_id, value);
    };
    const auto focused = [this](const std::string& option_id) { describe(option_id); };
    const auto& options = config_->get_config_schema().options;
    // The index is the option's place in the schema, the same numbering process_option_updates
    // uses to turn an update back into an option id.
    for (size_t index = 0; index < options.size(); ++index) {
        const quarn::config::ConfigOption& option = options[index];
        ConfigOptionElement* row = nullptr;
        switch (option.type) {
        case quarn::config::ConfigOptionType::Enum:
            row = context.create_element<ConfigOptionEnum>(left, option.id, index, config_, changed, focused);
            static_cast<ConfigOptionEnum*>(row)->update_disabled_text();
            break;
        case quarn::config::ConfigOptionType::Number:
            row = context.create_element<ConfigOptionNumber>(left, option.id, index, config_, changed, focused);
            break;
        case quarn::config::ConfigOptionType::String:
            row = context.create_element<ConfigOptionString>(left, option.id, index, config_, changed, focused);
            break;
        case quarn::config::ConfigOptionType::Bool:
            row = context.create_element<ConfigOptionBool>(left, option.id, index, config_, changed, focused);
            break;
        }
        // An option whose type matches no case gets no row, and a later update for it ends in the
        // printed message of process_option_updates.
        if (row == nullptr) continue;
        // The queue was cleared above, so no update will bring the starting state: each row takes
        // its disabled and hidden state from the configuration here.
        row->update_disabled();
        row->update_visibility();
        rows_.push_back(row);
    }
    if (!rows_.empty()) context.set_autofocus_element(rows_.front());

    description_ = context.create_element<Label>(get_body()->get_right(), LabelStyle::Normal);
    description_->set_padding(16, Unit::Dp);
    // describe writes into the label, so the label has to exist first. The first option's text
    // stands until another option is described.
    if (!options.empty()) describe(options.front().id);

    if (config_->get_requires_confirmation()) {
        ConfigHeaderFooter* footer = show_footer();
        apply_button_ = context.create_element<Button>(footer->get_right(), "Apply", ButtonStyle::Primary);
        apply_button_->add_pressed_callback([this] { apply(); });
    }
    // Must come before update_apply_state, which returns without binding the modal's action while
    // modal_ is null.
    modal_ = owning_modal(this);
    update_apply_state();
    // Asks for the first Update. process_event asks again each time, which keeps the page
    // following its configuration.
    queue_update();
}

ConfigPageOptionsMenu::~ConfigPageOptionsMenu() {
    auto it = shown_pages().find(config_);
    // A newer page for the same configuration may already have replaced this entry. Erasing by key
    // alone would make that page unreachable for get_shown_options_page.
    if (it != shown_pages().end() && it->second == this) shown_pages().erase(it);
}

ConfigOptionElement* ConfigPageOptionsMenu::get_option_element(const std::string& option_id) const {
    for (ConfigOptionElement* row : rows_) {
        if (row->get_option_id() == option_id) return row;
    }
    return nullptr;
}

// Processes the queue at once, so the redraw and the Apply state do not wait for the next Update.
void ConfigPageOptionsMenu::set_option_value(const std::string& option_id, const quarn::config::ConfigValue& value) {
    config_->set_option_value(option_id, value);
    process_option_updates();
}

void ConfigPageOptionsMenu::process_option_updates() {
    // A copy: redrawing may not queue, but a callback of the configuration could.
    const std::vector<quarn::config::OptionUpdate> updates = config_->get_option_updates();
    // Cleared before the loop, not after it: an update queued while the copy is worked through
    // stays for the next call instead of being lost.
    config_->clear_option_updates();
    const auto& options = config_->get_config_schema().options;
    for (const quarn::config::OptionUpdate& update : updates) {
        const std::string option_id = update.option_index < options.size() ? options[update.option_index].id : "";
        ConfigOptionElement* row = get_option_element(option_id);
        if (row == nullptr) {
            std::printf("Failed to update conf option: '%s'\n", option_id.c_str());
            continue;
        }
        for (quarn::config::OptionUpdateKind kind : update.updates) {
            switch (kind) {
            case quarn::config::OptionUpdateKind::Disabled:
            case quarn::config::OptionUpdateKind::EnumValueDisabled: row->update_disabled(); break;
            case quarn::config::OptionUpdateKind::Hidden: row->update_visibility(); break;
            case quarn::config::OptionUpdateKind::StatusText:
                // Only enum rows have this text. For other rows the cast gives null and the update
                // is passed over.
                if (auto* enum_row = dynamic_cast<ConfigOptionEnum*>(row)) enum_row->update_disabled_text();
                break;
            case quarn::config::OptionUpdateKind::Value: row->update_value(); break;
            case quarn::config::OptionUpdateKind::Description:
                // Only the option now described needs redrawing, as describe reads the text anew
                // whenever another one is chosen.
                if (described_ == option_id) describe(option_id);
                break;
            }
        }
    }
    update_apply_state();
}

// The footer's button and the modal's action both come here. Processing after the save redraws the
// rows and brings the button and action up to date.
void ConfigPageOptionsMenu::apply() {
    config_->save();
    process_option_updates();
}

void ConfigPageOptionsMenu::process_event(const Event& event) {
    if (event.type != EventType::Update) return;
    if (before_update_) before_update_(*config_);
    process_option_updates();
    // Changes may come from outside the page (the renderer's reports, a toggle from the game's
    // window): look again at the next frame.
    queue_update();
}

void ConfigPageOptionsMenu::describe(const std::string& option_id) {
    // Recorded before the lookup, so a later Description update for this id is recognised even if
    // the lookup throws and the label is emptied.
    described_ = option_id;
    try {
        // The configurations' own texts, which may hold line breaks and emphasis.
        description_->set_text_unsafe(config_->get_option_by_id(option_id).description);
    } catch (const std::out_of_range&) {
        description_->set_text("");
    }
}

// With confirmation required and a first change pending, enabled turns true and the action is
// bound. Further calls only set the button again and return early. Once nothing is pending,
// enabled turns false and an empty callback removes the action.
void ConfigPageOptionsMenu::update_apply_state() {
    const bool enabled = config_->get_requires_confirmation() && config_->has_pending_changes();
    if (apply_button_ != nullptr) apply_button_->set_enabled(enabled);
    // Rebinding rebuilds the modal's prompts: only when the state changes (the first call binds).
    if (modal_ == nullptr || apply_action_enabled_ == enabled) return;
    apply_action_enabled_ = enabled;
    if (!enabled) {
        modal_->set_menu_action_callback(MenuAction::Apply, {}, "");
        return;
    }
    // The modal outlives the page: its action reaches the page through the configuration.
    quarn::config::Config* config = config_;
    modal_->set_menu_action_callback(
        MenuAction::Apply,
        [config] {
            // Checked when pressed, not when bound: the changes may have been saved or reverted
            // since, before the page's next Update.
            if (!config->has_pending_changes()) return;
            if (ConfigPageOptionsMenu* page = get_shown_options_page(config)) {
                page->apply();
            } else {
                // With no page built there are no rows to redraw, so saving is enough.
                config->save();
            }
        },
        "Apply");
}

} // namespace quarnui
