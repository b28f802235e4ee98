/*
 * Loads a mod's configuration through Config::load with a test that refuses a file whose mod_id is
 * another mod's.
 */
#include "quarn/config/mod_config.h"

#include <nlohmann/json.hpp>

namespace quarn::mods {

bool is_mod_config_storage(const nlohmann::json& file, const std::string& mod_id) {
    if (!file.is_object()) {
        return false;
    }
    const auto id = file.find("mod_id");
    const auto storage = file.find("storage");
    return id != file.end() && id->is_string() && id->get_ref<const std::string&>() == mod_id &&
           storage != file.end() && storage->is_object();
}

bool parse_mod_config_storage(const std::string& mod_id, config::Config& config) {
    // The lambda may hold mod_id by reference because load runs the test before it returns.
    return config.load([&mod_id](nlohmann::json& file) { return is_mod_config_storage(file, mod_id); });
}

} // namespace quarn::mods
