/*
 * Connects texture packs in the mod system with the renderer. Registration hands the mod system
 * callbacks that pass enabling, disabling and reordering on to the renderer, while the hooks let
 * the renderer ask for a mod's file and its switch. Those questions can arrive inside an enabling
 * callback, so the context in use is kept per thread and switch_of picks it up there.
 */
#include "texture_packs.h"

#include <mutex>

namespace t2 {

namespace {

// The content callbacks run with the mod-context lock held and are handed the context; the
// renderer's enabling asks for the pack's switch from inside that call, so it reads the same
// context instead of taking the lock a second time.
thread_local quarn::mods::ModContext* g_calling_context = nullptr;

struct CallingContext {
    explicit CallingContext(quarn::mods::ModContext& context) : previous(g_calling_context) {
        g_calling_context = &context;
    }
    // Puts back the earlier pointer rather than null, so a nested callback does not hide the outer
    // one's context, and an exception cannot leave a stale pointer behind.
    ~CallingContext() { g_calling_context = previous; }
    quarn::mods::ModContext* previous;
};

void on_texture_pack_enabled(quarn::mods::ModContext& context, const std::string& mod_id) {
    CallingContext calling(context);
    quarnui::renderer::enable_texture_pack(mod_id);
}

void on_texture_pack_disabled(quarn::mods::ModContext&, const std::string& mod_id) {
    quarnui::renderer::disable_texture_pack(mod_id);
}

void on_texture_packs_reordered(quarn::mods::ModContext&) { quarnui::renderer::trigger_texture_pack_update(); }

std::optional<quarnui::renderer::TexturePackSwitch> switch_of(const std::string& mod_id) {
    if (g_calling_context != nullptr) return texture_pack_switch(*g_calling_context, mod_id);
    // Outside an enabling callback the lock is taken here and held until the result has been
    // built.
    std::lock_guard lock(quarn::mods::mod_context_mutex());
    return texture_pack_switch(quarn::mods::mod_context(), mod_id);
}

} // namespace

quarn::mods::ModContentTypeId register_texture_pack_content() {
    quarn::mods::ModContentType type;
    type.file_name = "lumo.json";
    type.runtime_toggleable = true;
    type.on_enabled = &on_texture_pack_enabled;
    type.on_disabled = &on_texture_pack_disabled;
    type.on_reordered = &on_texture_packs_reordered;
    // The type is registered first because the container is declared with its id.
    const quarn::mods::ModContentTypeId id = quarn::mods::register_mod_content_type(std::move(type));
    quarn::mods::register_mod_container_type("lmz", {id}, false);
    return id;
}

void fill_texture_pack_hooks(quarnui::renderer::ContextHooks& hooks) {
    hooks.modFilename = [](const std::string& mod_id) { return quarn::mods::get_mod_filename(mod_id).string(); };
    hooks.texturePackSwitch = &switch_of;
}

std::optional<quarnui::renderer::TexturePackSwitch> texture_pack_switch(quarn::mods::ModContext& context,
                                                                        const std::string& mod_id) {
    namespace config = quarn::config;
    const config::ConfigSchema& schema = context.get_mod_config_schema(mod_id);
    const auto found = schema.options_by_id.find("_quarn_texture_pack_enabled");
    // No option is told apart from an option that is off, which gives a result with value 0.
    if (found == schema.options_by_id.end()) return std::nullopt;
    const config::ConfigOption& option = schema.options[found->second];
    const config::ConfigValue value = context.get_mod_config_value(mod_id, option.id);

    quarnui::renderer::TexturePackSwitch result;
    if (option.type == config::ConfigOptionType::Bool) {
        result.type = quarnui::renderer::ModOptionType::Bool;
        // A value that does not hold a bool gives null here and counts as off.
        const bool* on = std::get_if<bool>(&value);
        result.value = on != nullptr && *on ? 1 : 0;
    } else if (option.type == config::ConfigOptionType::Enum) {
        const auto& options = std::get<config::EnumOptionData>(option.data).options;
        result.type = quarnui::renderer::ModOptionType::Enum;
        result.enumValueCount = options.size();
        const std::uint32_t* current = std::get_if<std::uint32_t>(&value);
        if (current != nullptr) {
            const auto it = config::find_enum_option_by_value(options, *current);
            // The renderer gets the position in the option list, not the option's own value: with
            // options valued 5 and 9, a current 9 gives 1. A value not in the list leaves the
            // result's default.
            if (it != options.end()) result.value = static_cast<std::uint32_t>(it - options.begin());
        }
    }
    return result;
}

} // namespace t2
