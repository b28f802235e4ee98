// The enabled set, the order and mods.json of the mod context.

#include "mod_config_thread.h"
#include "mod_context_state.h"
#include "quarn/safe_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace quarn::mods {

// Keeps three saved values (the listed ids, an order of ids and the latest game mode) and derives
// from them the sequence of mods_ and the sets of effectively enabled, automatically enabled and
// cyclic mods. load_mods_json fills just the saved values, so apply_order and recompute_enabled
// must run after it for the derived state to follow. A change to the list or the order edits the
// saved value, derives again, tells the content types through their callbacks and queues a save.
void ModContext::apply_order() {
    auto position = [this](const std::string& id) {
        // An id that is not in the saved order gets the position one past the end, so unknown mods
        // sort behind the known ones and among themselves by id. With a saved order of b, a and
        // mods a, d, c, b the result is b, a, c, d.
        const auto found = std::find(saved_order_.begin(), saved_order_.end(), id);
        return static_cast<std::size_t>(found - saved_order_.begin());
    };
    std::stable_sort(mods_.begin(), mods_.end(), [&](const auto& a, const auto& b) {
        const std::size_t pa = position(a->details.mod_id);
        const std::size_t pb = position(b->details.mod_id);
        if (pa != pb) return pa < pb;
        return a->details.mod_id < b->details.mod_id;
    });
    bool changed = false;
    for (const auto& mod : mods_) {
        // The size is read afresh for each mod because the list grows in this loop. Appending in
        // sorted order makes the next sort give the same sequence.
        if (position(mod->details.mod_id) == saved_order_.size()) {
            saved_order_.push_back(mod->details.mod_id);
            changed = true;
        }
    }
    if (changed) queue_save();
}

void ModContext::recompute_enabled() {
    effective_enabled_.clear();
    auto_enabled_.clear();
    cycle_mods_.clear();
    auto usable = [this](const std::string& id) -> const OpenedMod* {
        // An id that is not open or is blocked is passed over without effect on the mod that
        // requires it: that mod stays enabled here, and Loader::check_dependencies reports the gap
        // when the game loads.
        const OpenedMod* mod = find(id);
        if (!mod || get_mod_block_reason(id, mod->details.version) != 0) return nullptr;
        return mod;
    };
    std::vector<std::string> pending;
    for (const std::string& id : enabled_list_) {
        // Listed ids go in before the dependency walk, so a dependency that is listed itself is
        // not marked as automatic.
        if (usable(id) && effective_enabled_.insert(id).second) pending.push_back(id);
    }
    while (!pending.empty()) {
        const OpenedMod* mod = find(pending.back());
        pending.pop_back();
        for (const Dependency& dependency : mod->details.dependencies) {
            if (dependency.optional || !usable(dependency.mod_id)) continue;
            if (effective_enabled_.insert(dependency.mod_id).second) {
                auto_enabled_.insert(dependency.mod_id);
                pending.push_back(dependency.mod_id);
            }
        }
    }
    // A mod is on a cycle when its required dependencies lead back to it.
    for (const auto& start : mods_) {
        // visited ends the walk on a loop that does not include the start. With a needing b, b
        // needing c and c needing b, the walk from a does not come back to a, so b and c count as
        // cyclic and a does not. Disabled and blocked mods take part as well.
        std::set<std::string> visited;
        std::vector<std::string> stack{start->details.mod_id};
        bool cycle = false;
        while (!stack.empty() && !cycle) {
            const OpenedMod* mod = find(stack.back());
            stack.pop_back();
            if (!mod) continue;
            for (const Dependency& dependency : mod->details.dependencies) {
                if (dependency.optional) continue;
                if (dependency.mod_id == start->details.mod_id) cycle = true;
                if (visited.insert(dependency.mod_id).second) stack.push_back(dependency.mod_id);
            }
        }
        if (cycle) cycle_mods_.insert(start->details.mod_id);
    }
}

bool ModContext::is_mod_on_dependency_cycle(const std::string& mod_id) const { return cycle_mods_.contains(mod_id); }

void ModContext::run_state_callbacks(const std::set<std::string>& before, bool runtime_only) {
    for (const auto& mod : mods_) {
        const std::string& id = mod->details.mod_id;
        const bool was = before.contains(id);
        const bool is = effective_enabled_.contains(id);
        if (was == is) continue;
        for (ModContentTypeId type : mod->content_types) {
            const ModContentType& content = content_types_[type];
            if (runtime_only && !content.runtime_toggleable) continue;
            const ModContentCallback& callback = is ? content.on_enabled : content.on_disabled;
            if (callback) callback(*this, id);
        }
    }
}

// Returns true when the request holds afterwards, also when nothing had to change. On false the
// list and the derived sets are as they were and no callback has run.
bool ModContext::enable_mod(const std::string& mod_id, bool enabled) {
    const OpenedMod* mod = find(mod_id);
    if (!mod) return false;
    if (enabled && get_mod_block_reason(mod_id, mod->details.version) != 0) return false;
    const std::vector<std::string> previous_list = enabled_list_;
    const std::set<std::string> before = effective_enabled_;
    const auto listed = std::find(enabled_list_.begin(), enabled_list_.end(), mod_id);
    if (enabled && listed == enabled_list_.end()) enabled_list_.push_back(mod_id);
    if (!enabled && listed != enabled_list_.end()) enabled_list_.erase(listed);
    recompute_enabled();
    // A mod that another enabled mod still requires stays enabled: the change is refused. Mods on
    // a cycle that only this mod enabled go with it.
    if (!enabled && effective_enabled_.contains(mod_id)) {
        // With b enabled and requiring a, disabling a takes it off the list, but the recompute
        // brings it back as a dependency of b. A mod enabled as a dependency alone is refused the
        // same way, though it was not listed.
        enabled_list_ = previous_list;
        recompute_enabled();
        return false;
    }
    if (game_running_) {
        // Every mod whose state changes must allow it while a game runs.
        for (const auto& other : mods_) {
            const std::string& id = other->details.mod_id;
            if (before.contains(id) != effective_enabled_.contains(id) && !other->details.runtime_toggleable) {
                enabled_list_ = previous_list;
                recompute_enabled();
                return false;
            }
        }
    }
    run_state_callbacks(before, game_running_);
    if (enabled_list_ != previous_list) queue_save();
    return true;
}

std::vector<std::string> ModContext::get_mod_order(const std::string& mod_game_id) const {
    std::vector<std::string> out;
    for (const auto& mod : mods_) {
        if (mod->game == mod_game_id) out.push_back(mod->details.mod_id);
    }
    return out;
}

void ModContext::set_mod_order(const std::string& mod_game_id, const std::vector<std::string>& ids) {
    const std::vector<std::string> current = get_mod_order(mod_game_id);
    std::vector<std::string> wanted;
    // Foreign and repeated ids are dropped, and mods the caller left out follow in their current
    // order: with a, b, c current, the request c, x, c becomes c, a, b.
    for (const std::string& id : ids) {
        if (std::find(current.begin(), current.end(), id) != current.end() &&
            std::find(wanted.begin(), wanted.end(), id) == wanted.end())
            wanted.push_back(id);
    }
    for (const std::string& id : current) {
        if (std::find(wanted.begin(), wanted.end(), id) == wanted.end()) wanted.push_back(id);
    }
    if (wanted == current) return;
    // The game's mods take the places its mods held in the saved order; other ids keep theirs.
    auto next = wanted.begin();
    // Relies on apply_order having put each open mod into saved_order_ once, so that the places
    // found match wanted in number and next does not run past its end. With a saved order of a, x,
    // b, c and c, a, b wanted, the result is c, x, a, b.
    for (std::string& id : saved_order_) {
        if (std::find(current.begin(), current.end(), id) != current.end()) id = *next++;
    }
    apply_order();
    for (const ModContentType& type : content_types_) {
        if (type.on_reordered && (!game_running_ || type.runtime_toggleable)) type.on_reordered(*this);
    }
    queue_save();
}

void ModContext::set_latest_game_mode_id(const std::string& mode_id) {
    latest_game_mode_id_ = mode_id;
    queue_save();
}

namespace {

// The members of mods.json, or nullopt when the value has not its shape.
struct ModsJson {
    std::vector<std::string> enabled;
    std::vector<std::string> order;
    std::string latest_game_mode;
};

std::optional<ModsJson> parse_mods_json(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    ModsJson out;
    // A missing key leaves its list empty, while a wrong type rejects the whole document. Of
    // repeated ids the first place counts, which gives the single entry per id that set_mod_order
    // needs.
    for (const auto& [key, list] : {std::pair{"enabled_mods", &out.enabled}, std::pair{"mod_order", &out.order}}) {
        const auto found = json.find(key);
        if (found == json.end()) continue;
        if (!found->is_array()) return std::nullopt;
        for (const nlohmann::json& id : *found) {
            if (!id.is_string()) return std::nullopt;
            if (std::find(list->begin(), list->end(), id.get<std::string>()) == list->end())
                list->push_back(id.get<std::string>());
        }
    }
    const auto latest = json.find("latest_game_mode");
    if (latest != json.end()) {
        if (!latest->is_string()) return std::nullopt;
        out.latest_game_mode = latest->get<std::string>();
    }
    return out;
}

std::optional<ModsJson> read_mods_json(std::ifstream stream) {
    nlohmann::json json;
    if (!stream.is_open() || !read_json_from_stream(stream, json)) return std::nullopt;
    return parse_mods_json(json);
}

} // namespace

void ModContext::load_mods_json() {
    mods_json_loaded_ = true;
    if (mods_json_path_.empty()) return;
    std::error_code error;
    const bool main_exists = std::filesystem::exists(mods_json_path_, error);
    std::optional<ModsJson> read;
    if (main_exists) read = read_mods_json(std::ifstream(mods_json_path_, std::ios::binary));
    if (!read) {
        // A missing main file is replaced by its backup without a message; one that exists but
        // cannot be read or parsed is reported.
        const bool backup_exists = std::filesystem::exists(backup_path_of(mods_json_path_), error);
        if (backup_exists) read = read_mods_json(open_input_backup_file(mods_json_path_, std::ios::binary));
        if (main_exists) {
            std::fprintf(stderr, "The mod list %s is damaged; using %s instead\n", utf8(mods_json_path_).c_str(),
                         read ? utf8(backup_path_of(mods_json_path_)).c_str() : "the defaults");
        }
    }
    if (!read) return;
    enabled_list_ = std::move(read->enabled);
    saved_order_ = std::move(read->order);
    latest_game_mode_id_ = std::move(read->latest_game_mode);
}

nlohmann::json ModContext::mods_json_content() const {
    // These keys must match those in parse_mods_json, which ignores keys it does not know and
    // would read a renamed list as empty.
    return {{"enabled_mods", enabled_list_}, {"latest_game_mode", latest_game_mode_id_}, {"mod_order", saved_order_}};
}

bool ModContext::save_mods_json() {
    if (mods_json_path_.empty()) return false;
    return write_mods_json(mods_json_path_, mods_json_content());
}

// The content is taken now, under the mod-context lock the caller holds; the mod configuration
// thread writes it.
void ModContext::queue_save() {
    if (mods_json_path_.empty()) return;
    queue_mods_json_save({mods_json_path_, mods_json_content()});
}

} // namespace quarn::mods
