#pragma once
// The runtime's side of the mod system: the one context object that knows the mods, reached only
// under the mod-context lock (`mod_context_mutex`). The context opens the mods of the mods folder
// (zip packages ".nqm", containers of registered types such as texture packs, loose folders holding
// "mod.json"), keeps their details and the enabled set and order of "mods.json", and tells content
// types when a mod's state changes. Tests install a context of their own to script what the mod
// system answers.
//
// Content-type callbacks run with the lock held and receive the context: they use it directly and
// never call the free functions below that take the lock.

#include "quarn/config/config.h"
#include "quarn/version.h"

#include "quarn/version.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarn {
struct GameEntry;
}

namespace quarn::mods {

struct Dependency {
    std::string mod_id;
    Version version;       // the minimum version
    bool optional = false; // not enabled with the dependent, not required to load it
};

struct ModDetails {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;
    bool runtime_toggleable = false; // may be enabled or disabled while a game runs
    bool custom_gamemode = false;    // the mod offers a game mode of its own
};

// Why a mod of the set did not load; one text each (load_error_to_string). The numbers are
// fixed: code 10 is the missing base-game function of a call.
enum class ModLoadError {
    Good = 0,
    InvalidGame = 1,
    MinimumRuntimeVersionNotMet = 2,
    MissingDependency = 3,
    WrongDependencyVersion = 4,
    DependencyCycle = 5,
    DependencyFailed = 6,
    FailedToParseSymbols = 7,
    MissingCodeFile = 8,
    UnknownSymbolDependency = 9,
    InvalidReferenceSymbol = 10,
    ModsDoNotFit = 11,
    FailedToTranslate = 12,
    InvalidImport = 13,
    InvalidCallbackEvent = 14,
    InvalidFunctionReplacement = 15,
    ReplacedPatchedFunction = 16,
    ConflictingFunctionReplacement = 17,
    InvalidHook = 18,
    FailedToLoadNativeLibrary = 19,
    FailedToLoadCode = 20,
};

// The launcher's text of a load error.
std::string load_error_to_string(ModLoadError error);

struct ModLoadErrorDetails {
    std::string mod_id;
    ModLoadError error = ModLoadError::Good;
    std::string error_param; // detail text; may be empty
};

// Why a mod could not be opened; the text is printed with a detail naming the field or file.
enum class ModOpenError {
    NotAZip,
    DamagedArchive,
    NoManifest,
    ManifestTooLarge,
    InvalidJson,
    InvalidManifest,
    InvalidVersion,
    InvalidId,
    InvalidGame,
    InvalidConfigSchema,
    DuplicateMod,
};
std::string open_error_to_string(ModOpenError error);

struct ModOpenErrorDetails {
    std::filesystem::path file;
    ModOpenError error = ModOpenError::NotAZip;
    std::string detail;
};

// A file of the mods folder that a scan leaves alone, and why; printed as "Skipping <file>: <reason>".
struct ModSkippedFile {
    std::filesystem::path file;
    std::string reason;
};

// Files of an opened mod: a loose folder or a zip package. Names are plain root names ("mod.json").
class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;
    // The member's bytes; nullopt (and `why` set) when absent, unreadable or not its stated size.
    virtual std::optional<std::vector<std::uint8_t>> read(const std::string& name, std::string* why = nullptr) = 0;
    virtual bool exists(const std::string& name) = 0;
    // The member's size as stored (declared, for a zip); 0 when absent.
    virtual std::uint64_t size(const std::string& name) = 0;
};

// Enabled or disabled mod of a content type, or the order changed.
using ModContentCallback = std::function<void(class ModContext& context, const std::string& mod_id)>;
using ModReorderedCallback = std::function<void(class ModContext& context)>;
using ModContentTypeId = std::size_t;

struct ModContentType {
    std::string file_name; // a mod has the content when this file lies at its root
    bool runtime_toggleable = false;
    ModContentCallback on_enabled;
    ModContentCallback on_disabled;
    ModReorderedCallback on_reordered;
};

struct ModConfigStore;

class ModContext {
public:
    ModContext();
    virtual ~ModContext();
    ModContext(const ModContext&) = delete;
    ModContext& operator=(const ModContext&) = delete;

    // A game the mods can target, by its mod game id.
    virtual void register_game(const std::string& mod_game_id);
    const std::vector<std::string>& registered_games() const { return games_; }

    ModContentTypeId register_mod_content_type(ModContentType type);
    // False for an empty extension, one holding a dot or a separator, one already registered
    // ("nqm" included), or an unknown content type id.
    bool register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                     bool requires_manifest);
    // The registered container extensions, each with whether its files must hold "mod.json".
    std::map<std::string, bool> container_types() const;

    // Files an installation has staged (".new") and not yet committed or discarded: a scan keeps
    // them and removes every other ".new" file as the leftover of an installation that ended.
    void add_staged_file(const std::filesystem::path& file);
    void remove_staged_file(const std::filesystem::path& file);

    // Where mods.json and the mod configurations are kept (initialize_mods sets them).
    void set_mods_json_path(const std::filesystem::path& path) { mods_json_path_ = path; }
    void set_mod_config_folder(const std::filesystem::path& path) { mod_config_folder_ = path; }

    // Opens every mod of the folder (closing those open before), prints one line per failure,
    // then applies mods.json and runs the enabled callbacks of every enabled mod with content.
    void scan_mods(const std::filesystem::path& mods_folder);
    // Closes every opened mod so that its files can be replaced; details are forgotten too.
    void close_mods();
    const std::vector<ModOpenErrorDetails>& get_open_errors() const { return open_errors_; }
    const std::vector<ModSkippedFile>& get_skipped_files() const { return skipped_files_; }

    // Every mod of the game, in mod order.
    virtual std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id);
    virtual std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);
    virtual bool is_mod_enabled(const std::string& mod_id);
    // Enabled only because an enabled mod depends on it.
    virtual bool is_mod_auto_enabled(const std::string& mod_id);
    // The mod's file or folder; empty when unknown.
    std::filesystem::path get_mod_filename(const std::string& mod_id) const;
    // The id of the opened mod whose file this is; empty when none.
    std::string get_mod_id_from_filename(const std::filesystem::path& file) const;
    bool mod_has_content(const std::string& mod_id, ModContentTypeId type) const;
    // The bytes of "thumb.dds" or "thumb.png"; empty when the mod has none, or when the first of
    // them it has is larger than `max_thumbnail_size` (said with a line on standard error).
    std::vector<std::uint8_t> get_mod_thumbnail(const std::string& mod_id);
    static constexpr std::size_t max_thumbnail_size = std::size_t{16} << 20;
    // The schema from the mod's manifest; an empty one for an unknown mod.
    const config::ConfigSchema& get_mod_config_schema(const std::string& mod_id) const;
    // The mod's configuration built from its schema and loaded from mod_config; nullptr when unknown.
    // Its values are read and changed only under the config lock.
    config::Config* get_mod_config(const std::string& mod_id);

    // The config lock: the values of every opened mod's configuration are read and changed only
    // under it. Game threads take it, through the config exports, without the mod-context lock, so
    // that they never wait for a lock the Game Start Thread or the UI holds for long; nothing waits
    // for the mod-context lock while holding it.
    std::mutex& config_mutex();
    // The option's current value; empty for an unknown mod or option. Takes the config lock only.
    config::ConfigValue get_mod_config_value(const std::string& mod_id, const std::string& option_id);
    // A change from the mod menu: sets the value under the config lock and queues the mod's
    // configuration for the mod configuration thread to write. False for an unknown mod or option.
    bool set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                              const config::ConfigValue& value);
    // Writes the mod's configuration now on the caller's thread: its content is copied under the
    // config lock and written outside it. False for an unknown mod or a failed write; the values
    // in memory stay as they are either way.
    bool save_mod_config(const std::string& mod_id);

    // Enabling a mod enables its required dependencies too; false when refused (blocked, unknown,
    // required by another enabled mod, or not runtime-toggleable while a game runs).
    bool enable_mod(const std::string& mod_id, bool enabled);
    std::vector<std::string> get_mod_order(const std::string& mod_game_id) const;
    // Puts the listed mods of the game in this order (others keep their places after them).
    void set_mod_order(const std::string& mod_game_id, const std::vector<std::string>& ids);
    // Mods on a cycle of required dependencies.
    bool is_mod_on_dependency_cycle(const std::string& mod_id) const;
    void set_game_running(bool running) { game_running_ = running; }
    bool game_running() const { return game_running_; }

    // Loads the enabled mods of the game's mod game id into RDRAM from `load_address` and sets
    // `ram_used` to the bytes they take; returns the errors (empty when every mod loaded).
    virtual std::vector<ModLoadErrorDetails> load_mods(const GameEntry& game, const std::string& game_mode_id,
                                                       std::uint8_t* rdram, std::uint32_t load_address,
                                                       std::uint32_t& ram_used);

    // The game mode last started; setting it queues a save of mods.json.
    virtual void set_latest_game_mode_id(const std::string& mode_id);
    std::string latest_game_mode_id() const { return latest_game_mode_id_; }
    std::string get_latest_game_mode_id() const { return latest_game_mode_id_; }

    // Reads mods.json (its `.bak`, then defaults when damaged); writes it now.
    void load_mods_json();
    bool save_mods_json();

    struct OpenedMod;

private:
    void apply_order();
    void recompute_enabled();
    void run_state_callbacks(const std::set<std::string>& before, bool runtime_only);
    const OpenedMod* find(const std::string& mod_id) const;
    void queue_save();
    nlohmann::json mods_json_content() const;

    std::vector<std::string> games_;
    std::string latest_game_mode_id_;
    std::vector<ModContentType> content_types_;
    std::map<std::string, std::pair<std::vector<ModContentTypeId>, bool>> container_types_;
    std::filesystem::path mods_json_path_;
    std::filesystem::path mod_config_folder_;
    std::vector<std::unique_ptr<OpenedMod>> mods_; // in mod order
    // The opened mods' configurations by id and the config lock; shared with queued saves, which
    // may outlive a closing of the mods.
    std::shared_ptr<ModConfigStore> config_store_;
    std::vector<ModOpenErrorDetails> open_errors_;
    std::vector<ModSkippedFile> skipped_files_;
    std::vector<std::string> enabled_list_; // "enabled_mods": explicitly enabled, installed or not
    std::vector<std::string> saved_order_;  // "mod_order", installed or not
    std::set<std::string> effective_enabled_;
    std::set<std::string> auto_enabled_;
    std::set<std::string> cycle_mods_;
    bool game_running_ = false;
    bool mods_json_loaded_ = false;
    std::set<std::filesystem::path> staged_files_;
};

// The mod-context lock: held around every call into the context object.
std::mutex& mod_context_mutex();
// The process's context object.
ModContext& mod_context();
// Puts another context in place (tests); returns the previous one.
std::unique_ptr<ModContext> replace_mod_context(std::unique_ptr<ModContext> context);

// These take the mod-context lock themselves.
bool is_mod_auto_enabled(const std::string& mod_id);
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);
std::filesystem::path get_mod_filename(const std::string& mod_id);
// These two go through the process's installer (quarn/mod_install.h), which asks this context.
std::string get_mod_id_from_filename(const std::string& file_name);
void close_mods();
ModContentTypeId register_mod_content_type(ModContentType type);
bool register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& content_types,
                                 bool requires_manifest);

// Block reasons of mods known to break the game: 0 when the mod is not blocked.
std::uint32_t get_mod_block_reason(const std::string& mod_id, const Version& version);
std::string get_mod_block_reason_text(int reason);
// Tests: adds an entry (versions from `min` to `max` inclusive) to the otherwise empty table.
void add_mod_block_entry_for_tests(const std::string& mod_id, const Version& min, const Version& max,
                                   std::uint32_t reason);
void clear_mod_block_entries_for_tests();

// Whether the text can be a mod id: 1 to 64 of A-Z a-z 0-9 _ - ., not starting with '.', no "..".
bool is_valid_mod_id(const std::string& id);

// Prepares the decoder of mod code, creates "mods" and "mod_config" under the config path and tells
// the context where they are; false when a folder cannot be made.
bool initialize_mods();
// Opens the mods of the mods folder and applies mods.json.
void scan_mods();
// The mod configuration thread writes mods' configurations and mods.json after changes. It is
// started by initialize_mods; this writes everything still queued, then ends and joins it. The
// runtime start calls it at shutdown, after joining the saving thread. Saves queued with no
// thread running are written at once on the queuing thread.
void join_mod_config_thread();

// Registers the exports through which a return-hook callback reads and replaces the hooked
// function's result (the "quarnhook_" functions).
void register_hook_exports();

} // namespace quarn::mods

namespace quarn {
// Registers the exports that read the calling mod's configuration, the program's version, and
// change or name the save file.
void register_config_exports();
} // namespace quarn
