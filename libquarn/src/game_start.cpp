#include "quarn/game_start.h"

#include "platform/threads.h"

#include "quarn/game.h"
#include "quarn/game_registry.h"
#include "quarn/heap.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rom.h"
#include "quarn/save_memory.h"

#include "kalvane/error_handling.h"
#include "kalvane/init.h"
#include "kalvane/threads.h"

#include <mutex>
#include <optional>
#include <string>

namespace quarn {

std::atomic<GameState> game_state{GameState::Waiting};
std::atomic<std::uint8_t> exit_requested{0};

namespace {

// The current-game lock, taken before the mod-context lock.
std::mutex current_game_mutex;
std::optional<std::string> current_game_id;
std::string current_game_mode_id;

void set_state(GameState state) {
    game_state.exchange(state);
    game_state.notify_all();
}

// The boot words the console's boot code leaves for the game: memory size, TV type, reset type
// and cartridge base as the console sets them for a cold start.
void write_boot_words(std::uint8_t* rdram) {
    store_u32(rdram, 0x80000300u, 1);           // TV type: NTSC
    store_u32(rdram, 0x80000308u, 0xB0000000u); // cartridge base
    store_u32(rdram, 0x8000030Cu, 0);           // reset type: cold
    store_u32(rdram, 0x80000318u, 0x800000u);   // memory size: 8 MiB
}

// A start that cannot go on: says why and waits for the next request.
bool abandon_start(const std::string& message) {
    kalvane::report_error(message);
    set_state(GameState::Waiting);
    return false;
}

} // namespace

bool is_exit_requested() { return (exit_requested.load() & 1) != 0; }

void start_game(const std::string& game_id, const std::string& game_mode_id) {
    std::lock_guard lock(current_game_mutex);
    current_game_mode_id = game_mode_id;
    current_game_id = game_id;
    set_state(GameState::Started);
    std::lock_guard mods_lock(mods::mod_context_mutex());
    mods::mod_context().set_latest_game_mode_id(game_mode_id);
}

bool is_game_started() { return game_state.load() != GameState::Waiting; }

void quit() {
    exit_requested.exchange(1);
    GameState expected = GameState::Waiting;
    game_state.compare_exchange_strong(expected, GameState::Quitting);
    game_state.notify_all();
    std::lock_guard lock(current_game_mutex);
    current_game_id.reset();
}

std::string get_started_game_id() {
    std::lock_guard lock(current_game_mutex);
    return current_game_id.value();
}

std::string mod_load_error_message(const std::vector<mods::ModLoadErrorDetails>& errors) {
    std::string message = "Error loading mods:\n\n";
    for (const mods::ModLoadErrorDetails& error : errors) {
        std::optional<mods::ModDetails> details;
        {
            std::lock_guard lock(mods::mod_context_mutex());
            details = mods::mod_context().get_details_for_mod(error.mod_id);
        }
        message += details ? details->display_name : error.mod_id;
        message += ": ";
        message += mods::load_error_to_string(error.error);
        if (!error.error_param.empty()) message += " (" + error.error_param + ")";
        message += "\n";
    }
    return message;
}

void game_start_thread(std::uint8_t* rdram, HostWindow window) {
    kalvane::init(rdram, window);
    CpuContext ctx;
    while (!wait_for_game_start(rdram, &ctx)) {
    }
}

bool wait_for_game_start(std::uint8_t* rdram, CpuContext* ctx) {
    game_state.wait(GameState::Waiting);
    if (game_state.load() != GameState::Started) return true;

    // A quit between the start request and this read has forgotten the game: end without loading.
    std::string game_id, game_mode_id;
    {
        std::lock_guard lock(current_game_mutex);
        if (!current_game_id) return true;
        game_id = *current_game_id;
        game_mode_id = current_game_mode_id;
    }

    // Nothing is copied from an image that did not load: the start is abandoned instead. The
    // image's check (the one Load ROM makes) holds its size: an image it takes holds the boot code.
    const GameEntry* game = registered_game(game_id);
    const char* not_loaded = "Error opening stored ROM! Please restart this program.";
    if (game == nullptr || !load_stored_image(game_id)) return abandon_start(not_loaded);

    overlays::reset_function_map();
    overlays::load_overlays(boot_code_rom, game->entrypoint_address, boot_code_size);
    if (!copy_cartridge_to_rdram(rdram, game->entrypoint_address, boot_code_cartridge_address, boot_code_size))
        return abandon_start(not_loaded);
    overlays::copy_patch_data(rdram, patch_data_address);

    ctx->fr_mode = 0;
    ctx->odd_float_base = ctx->odd_float_position();
    write_boot_words(rdram);

    if (game->init_callback) game->init_callback(rdram, ctx);

    std::uint32_t mod_ram_used = 0;
    if (!game->mod_game_id.empty()) {
        std::vector<mods::ModLoadErrorDetails> errors;
        {
            std::lock_guard lock(mods::mod_context_mutex());
            errors = mods::mod_context().load_mods(*game, game_mode_id, rdram, mod_load_address, mod_ram_used);
            // From here on the game runs with this set: only runtime-toggleable mods may change.
            if (errors.empty()) mods::mod_context().set_game_running(true);
        }
        if (!errors.empty()) return abandon_start(mod_load_error_message(errors));
    }

    init_heap(rdram, mod_load_address + mod_ram_used);
    set_started_game(game); // also the running save type
    init_saving(rdram);

    try {
        game->entrypoint(rdram, ctx);
    } catch (const kalvane::thread_terminated&) {
    }
    return true;
}

void reset_game_state() {
    exit_requested.store(0);
    game_state.store(GameState::Waiting);
    std::lock_guard lock(current_game_mutex);
    current_game_id.reset();
    current_game_mode_id.clear();
}

} // namespace quarn
