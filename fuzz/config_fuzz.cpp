// A configuration file, and its backup, as the load finds them: whatever they hold, the load
// either takes values of each option's own kind and range or keeps the current ones, and a save
// afterwards writes a file that loads again.
//
// Input: one byte of mode (bit 0: a mod's configuration, bit 1: with confirmation), then the
// main file's bytes up to the first NUL, then the backup's (none when there is no NUL).

#include "quarn/config/config.h"
#include "quarn/config/mod_config.h"
#include "quarn/config_path.h"
#include "quarn/safe_file.h"

#include "fuzz_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <variant>

namespace {

namespace fs = std::filesystem;
using quarn::config::Config;
using quarn::config::ConfigValue;

const fs::path& folder() {
    static const fs::path path = [] {
        // Memory-backed where there is such a folder: every save syncs its file to the disk.
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path p = base / ("quarn-config-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(p / "mod_config");
        quarn::set_config_path(p);
        return p;
    }();
    return path;
}

void add_options(Config& config) {
    config.add_enum_option("aa", "Anti-aliasing", "", {{0, "None"}, {1, "MSAA2X"}, {2, "MSAA4X"}}, 1);
    config.add_number_option("fov", "Field of view", "", 30, 120, 0.5, 1, false, 70.5);
    config.add_number_option("fps", "Frame cap", "", 20, 240, 1, 0, false, 60);
    config.add_percent_option("volume", "Volume", "", 80);
    config.add_string_option("name", "Name", "", "player");
    config.add_bool_option("vsync", "V-sync", "", true);
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every value is of its option's kind, and every number inside its option's range.
void check_values(const Config& config) {
    for (const quarn::config::ConfigOption& option : config.get_config_schema().options) {
        const ConfigValue value = config.get_option_value(option.id);
        if (value.index() != static_cast<std::size_t>(option.type)) fuzz::fail("a value of another kind was loaded");
        if (const auto* data = std::get_if<quarn::config::NumberOptionData>(&option.data)) {
            const double number = std::get<double>(value);
            if (!(number >= data->min && number <= data->max)) fuzz::fail("a number outside its range was loaded");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool mod = (data[0] & 1) != 0;
    const bool confirm = (data[0] & 2) != 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = rest.find('\0');

    (void)folder();
    Config config = mod ? Config() : Config("General", "general", confirm);
    if (mod) config.set_mod_id("fuzz_mod");
    add_options(config);
    const fs::path path = config.get_file_path();
    std::error_code ignored;
    fs::remove(quarn::backup_path_of(path), ignored);
    fs::remove(quarn::temp_path_of(path), ignored);
    write_file(path, rest.substr(0, split));
    if (split != std::string::npos) write_file(quarn::backup_path_of(path), rest.substr(split + 1));

    const bool loaded = mod ? quarn::mods::parse_mod_config_storage("fuzz_mod", config) : config.load();
    check_values(config);
    if (!loaded) return 0;
    if (!config.save()) fuzz::fail("a loaded configuration cannot be saved");
    Config again = mod ? Config() : Config("General", "general", confirm);
    if (mod) again.set_mod_id("fuzz_mod");
    add_options(again);
    const bool reloaded = mod ? quarn::mods::parse_mod_config_storage("fuzz_mod", again) : again.load();
    if (!reloaded) fuzz::fail("a saved configuration does not load again");
    check_values(again);
    return 0;
}
