#pragma once
// The mod configuration thread: it writes mods' configurations and mods.json after the changes
// the mod menu and the mod list make, so that neither the UI nor a game thread waits for a disk.

#include "quarn/config/config.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quarn::mods {

// The configurations of a context's opened mods by mod id, and the config lock, which guards their
// values and this map.
struct ModConfigStore {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<config::Config>> configs;
};

// A request to save one mod's configuration. Requests for one mod that are still queued when the
// thread comes to them make one write, of the values current at that time.
// The request holds the configuration itself, so that a save queued before the mods are closed
// still writes the values it was queued for.
struct ModConfigQueueSaveMod {
    std::shared_ptr<ModConfigStore> store;
    std::string mod_id;
    std::shared_ptr<config::Config> config;
};

// A request to save mods.json: its content as the change left it (built under the mod-context
// lock, which the thread never takes) and its path. Of several still queued the last is written.
struct ModConfigQueueSaveModsJson {
    std::filesystem::path path;
    nlohmann::json content;
};

// Copies the content with `Config::to_json` under the store's lock and writes it with
// `Config::write_json` outside it. False when the write failed.
bool write_mod_config(ModConfigStore& store, config::Config& config);
// Writes mods.json with its backups; a failure is named on standard error.
bool write_mods_json(const std::filesystem::path& path, const nlohmann::json& content);

// Starts the thread; does nothing when it runs already.
void start_mod_config_thread();
bool mod_config_thread_running();
// Hand a request to the thread; with no thread running the write is made at once.
void queue_mod_config_save(ModConfigQueueSaveMod request);
void queue_mods_json_save(ModConfigQueueSaveModsJson request);
// Returns once everything queued before the call is written (at once when no thread runs).
void flush_mod_config_thread();

// Called inside every read of a mod's option value, with the config lock held; null (the
// default) calls nothing. Tests look from there at what the lock keeps out.
using ConfigReadProbe = void (*)();
void set_config_read_probe(ConfigReadProbe probe);

} // namespace quarn::mods
