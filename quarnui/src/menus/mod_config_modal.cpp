// The settings modal of one mod.
#include "quarnui/mod_config_modal.h"

#include "quarnui/containers.h"
#include "quarnui/label_button.h"

#include "quarnui/scoped_context.h"

#include "menu_context.h"

#include "lumo/context_configuration.h"
#include "lumo/lumo_context.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <set>

namespace quarnui {

namespace {

namespace qm = quarn::mods;
namespace qc = quarn::config;

// Edits a mod's configuration through a private copy, so the rows never read the mod system's own
// object. Opening takes that copy under the mod system's locks, then fills one reusable modal with
// a row per option. A changed row goes through change_value, which writes the copy, passes the
// value to the mod system, redraws the rows and, for a texture pack's switch, turns the pack on or
// off. Everything shares g_modal, whose rows point into its copy, so the two are replaced
// together.
struct ModConfigModal {
    Modal* modal = nullptr;
    Label* title = nullptr;
    Element* rows_box = nullptr;
    Label* description = nullptr;
    std::string mod_id;
    std::unique_ptr<qc::Config> copy;
    std::vector<ConfigOptionElement*> rows;
    bool texture_pack_mod = false;
    // Mods whose texture-pack option was checked with its message this run.
    std::set<std::string> checked_switches;
};
ModConfigModal g_modal;
TexturePackHooks g_hooks;

// An installed hook takes the call in place of the renderer; a null one falls back to it.
// secondary_disable chooses the same way.
void secondary_enable(const std::string& mod_id) {
    if (g_hooks.secondary_enable != nullptr) {
        g_hooks.secondary_enable(mod_id);
    } else {
        renderer::secondary_enable_texture_pack(mod_id);
    }
}

void secondary_disable(const std::string& mod_id) {
    if (g_hooks.secondary_disable != nullptr) {
        g_hooks.secondary_disable(mod_id);
    } else {
        renderer::secondary_disable_texture_pack(mod_id);
    }
}

// Whether the option is the mod's texture-pack switch; a misshapen one is shown in the message
// box when `show_errors`.
bool is_texture_pack_switch(const qc::ConfigOption& option, bool show_errors) {
    renderer::ModOptionType type = renderer::ModOptionType::Other;
    size_t values = 0;
    if (option.type == qc::ConfigOptionType::Bool) type = renderer::ModOptionType::Bool;
    if (option.type == qc::ConfigOptionType::Enum) {
        type = renderer::ModOptionType::Enum;
        // Read for an Enum only, since std::get throws when the variant holds another alternative;
        // for other types the count stays 0.
        values = std::get<qc::EnumOptionData>(option.data).options.size();
    }
    // Left empty unless errors are wanted, so the check made on a value change opens no message
    // box.
    std::function<void(const std::string&)> report;
    if (show_errors) report = [](const std::string& text) { message_box(text); };
    return renderer::isTexturePackEnableOption(option.id, type, values, report);
}

// A Bool's value, or an Enum's value at a position other than the first.
bool switch_is_on(const qc::ConfigOption& option, const qc::ConfigValue& value) {
    if (const bool* on = std::get_if<bool>(&value)) return *on;
    const std::uint32_t* current = std::get_if<std::uint32_t>(&value);
    if (current == nullptr || option.type != qc::ConfigOptionType::Enum) return false;
    const auto& options = std::get<qc::EnumOptionData>(option.data).options;
    const auto found = qc::find_enum_option_by_value(options, *current);
    // With option values 5 and 9, a current 9 is at position 1 and counts as on; 5 is first and
    // counts as off, and so does a value missing from the list.
    return found != options.end() && found != options.begin();
}

void build_modal() {
    Modal* modal = nullptr;
    {
        // The new context is opened and closed on this thread.
        menus::ScopedNoContext none;
        modal = Modal::create(ModalType::Default);
    }
    // The elements below are created in the modal's own context, which has to be current until the
    // function ends.
    ScopedContext open(modal->get_context());
    ContextId context = get_current_context();
    g_modal.modal = modal;
    g_modal.title = context.create_element<Label>(modal->get_header()->get_left(), "", LabelStyle::Header);
    auto* list = context.create_element<ScrollContainer>(modal->get_body(), ScrollDirection::Vertical);
    list->set_flex(1, 1, 100, Unit::Percent);
    list->set_padding(16, Unit::Dp);
    list->set_as_navigation_container(NavigationType::VerticalList);
    g_modal.rows_box = list;
    auto* side = context.create_element<Container>(modal->get_body(), FlexDirection::Column, JustifyContent::FlexStart);
    // Same grow, shrink and basis as the list, so neither column is favoured when the body is
    // divided.
    side->set_flex(1, 1, 100, Unit::Percent);
    side->set_padding(16, Unit::Dp);
    g_modal.description = context.create_element<Label>(side, "", LabelStyle::Large);
}

// The rows show the copy again: a change may disable or hide other options.
void redraw_rows() {
    for (ConfigOptionElement* row : g_modal.rows) {
        row->update_visibility();
        row->update_disabled();
        row->update_value();
    }
    g_modal.copy->clear_option_updates();
}

// Runs from a row's callback, so a copy exists. The copy is written first because redraw_rows
// makes the rows read it again.
void change_value(const std::string& option_id, const qc::ConfigValue& value) {
    qc::Config& copy = *g_modal.copy;
    copy.set_option_value(option_id, value);
    // Under the config lock only, which nothing holds for long: the mod system takes the value and
    // queues the file's write for its configuration thread. A mod closed since the modal opened
    // takes nothing; the row keeps what the user chose.
    qm::mod_context().set_mod_config_value(g_modal.mod_id, option_id, value);
    redraw_rows();
    // The id is compared first, so changes to other options skip the shape check. A matching id
    // alone is not enough: the option must also be accepted as a switch.
    if (g_modal.texture_pack_mod && option_id == renderer::TexturePackOptionId &&
        is_texture_pack_switch(copy.get_option_by_id(option_id), false)) {
        if (switch_is_on(copy.get_option_by_id(option_id), value)) {
            secondary_enable(g_modal.mod_id);
        } else {
            secondary_disable(g_modal.mod_id);
        }
    }
}

void show_description(const std::string& option_id) {
    // There is no copy before the first successful open or after forget_mod_config_modal.
    if (g_modal.copy == nullptr) return;
    g_modal.description->set_text(g_modal.copy->get_option_by_id(option_id).description);
}

ConfigOptionElement* make_row(const qc::ConfigOption& option, size_t index) {
    ContextId context = get_current_context();
    const qc::Config* copy = g_modal.copy.get();
    // The callbacks capture nothing and reach the state through g_modal, so they hold no pointer
    // to a particular copy.
    ConfigValueChanged changed = [](const std::string& id, qc::ConfigValue value) { change_value(id, value); };
    ConfigOptionFocused focused = [](const std::string& id) { show_description(id); };
    switch (option.type) {
    case qc::ConfigOptionType::Enum:
        return context.create_element<ConfigOptionEnum>(g_modal.rows_box, option.id, index, copy, changed, focused);
    case qc::ConfigOptionType::Number:
        return context.create_element<ConfigOptionNumber>(g_modal.rows_box, option.id, index, copy, changed, focused);
    case qc::ConfigOptionType::String:
        return context.create_element<ConfigOptionString>(g_modal.rows_box, option.id, index, copy, changed, focused);
    case qc::ConfigOptionType::Bool:
        return context.create_element<ConfigOptionBool>(g_modal.rows_box, option.id, index, copy, changed, focused);
    }
    // Reached for a type without a row element; the caller leaves such an option out of the list.
    return nullptr;
}

} // namespace

void set_texture_pack_hooks(const TexturePackHooks& hooks) { g_hooks = hooks; }

// Returns false, with the modal and its state untouched, when the mod system is busy or has no
// configuration or details for the mod. What the modal needs is gathered into locals first, so the
// interface is built after the lock is released.
bool open_mod_config_modal(const std::string& mod_id) {
    std::unique_ptr<qc::Config> copy;
    std::string name;
    bool texture_pack = false;
    {
        // Tries once instead of waiting, so a long mod load cannot stall the caller.
        std::unique_lock lock(qm::mod_context_mutex(), std::try_to_lock);
        if (!lock.owns_lock()) return false;
        qm::ModContext& mods = qm::mod_context();
        qc::Config* config = mods.get_mod_config(mod_id);
        const std::optional<qm::ModDetails> details = mods.get_details_for_mod(mod_id);
        if (config == nullptr || !details) return false;
        {
            // change_value sets values without the mod context mutex, so holding that one alone
            // would not keep them still while they are copied.
            std::lock_guard values(mods.config_mutex());
            copy = std::make_unique<qc::Config>(*config);
        }
        // The rows' working copy acts on nothing: what the mod system hangs on its configuration
        // runs when the change reaches the configuration itself.
        for (const qc::ConfigOption& option : copy->get_config_schema().options) {
            copy->set_option_change_callback(option.id, {});
        }
        copy->set_loaded_callback({});
        copy->set_saved_callback({});
        name = details->display_name;
        texture_pack = g_hooks.content_type && mods.mod_has_content(mod_id, *g_hooks.content_type);
    }
    if (g_modal.modal == nullptr) build_modal();
    ScopedContext open(g_modal.modal->get_context());
    // The old rows hold a pointer to the old copy, which the move below destroys, so they go
    // first.
    g_modal.rows_box->clear_children();
    g_modal.rows.clear();
    g_modal.copy = std::move(copy);
    g_modal.mod_id = mod_id;
    g_modal.texture_pack_mod = texture_pack;
    g_modal.title->set_text(name);
    g_modal.description->set_text("");
    const std::vector<qc::ConfigOption>& options = g_modal.copy->get_config_schema().options;
    for (size_t i = 0; i < options.size(); ++i) {
        // The index passed is the option's place in the schema, which can differ from the row's
        // place in rows once an option has been skipped.
        if (ConfigOptionElement* row = make_row(options[i], i)) g_modal.rows.push_back(row);
    }
    g_modal.copy->clear_option_updates();
    if (texture_pack && !g_modal.checked_switches.contains(mod_id)) {
        // Recorded before the check, so a mod reports a misshapen switch once however often its
        // settings are opened.
        g_modal.checked_switches.insert(mod_id);
        const auto found = g_modal.copy->get_config_schema().options_by_id.find(renderer::TexturePackOptionId);
        if (found != g_modal.copy->get_config_schema().options_by_id.end()) {
            // options_by_id maps an id to a position in the options vector, hence the second
            // lookup.
            is_texture_pack_switch(options[found->second], true);
        }
    }
    g_modal.modal->open();
    return true;
}

Modal* get_mod_config_modal() { return g_modal.modal; }
const std::string& get_mod_config_modal_mod() { return g_modal.mod_id; }
// Null until the first successful open. The next one destroys this copy, so a caller must not keep
// the pointer across it.
const quarn::config::Config* get_mod_config_copy() { return g_modal.copy.get(); }
const std::vector<ConfigOptionElement*>& get_mod_config_rows() { return g_modal.rows; }

// Drops the pointers without deleting the modal, frees the copy and empties the set of checked
// mods; the next open builds a new modal. The installed hooks are kept apart in g_hooks and
// survive.
void forget_mod_config_modal() { g_modal = ModConfigModal{}; }

} // namespace quarnui
