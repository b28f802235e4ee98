/*
 * Gives the runtime one game record and can start that game by itself. The record's callback,
 * init_game_code, keeps the memory base and then maps the game's code sections. The automatic
 * start is a small state machine behind one mutex: a request is stored, repeated update_boot calls
 * wait out its delay without sleeping, and a single attempt follows.
 */
#include "game.h"

#include "command_line.h"

#include "quarn/game_registry.h"
#include "quarn/game_start.h"
#include "quarn/overlays.h"
#include "game_functions.h"
#include "quarniled/game_code.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

#ifdef T2_ACCEPTS_TEST_IMAGE
namespace t2_test {
std::uint64_t synthetic_image_hash();
}
#endif

namespace t2 {

namespace {

// The one value of the overlay index list: no section is an overlay by index.
constexpr std::size_t overlays_by_index[] = {0xFFFFFFFF};

std::atomic<std::uint8_t*> kept_rdram{nullptr};

// Guards the request, its origin, the done flag and the launcher callback, which are set and
// polled through separate functions.
std::mutex boot_mutex;
BootRequest boot_request;
// Empty until update_boot first sees a request, so the delay counts from that poll and not from
// set_boot_request.
std::optional<std::chrono::steady_clock::time_point> boot_origin;
bool boot_done = false;
void (*hide_launcher_callback)() = nullptr;

#ifdef T2_ACCEPTS_TEST_IMAGE
// The test program's variant accepts the synthetic cartridge image of the tests instead.
std::uint64_t accepted_rom_hash() { return t2_test::synthetic_image_hash(); }
#else
std::uint64_t accepted_rom_hash() { return expected_rom_hash; }
#endif

} // namespace

std::span<const quarn::GameEntry> port_games() {
    // Built once, on the first call; the span handed out stays valid because the array is static.
    static const quarn::GameEntry games[] = {[] {
        quarn::GameEntry game;
        game.rom_hash = accepted_rom_hash();
        game.internal_name = "Tovrin 2";
        game.display_name = "Tovrin 2: Skelmoor";
        game.game_id = "tovrin2.n64.us.1.0";
        game.mod_game_id = "tovrin2";
        game.save_type = 0; // progress lives on the controller pak of port 1
        game.uses_controller_pak = true;
        game.entrypoint_address = entry_point_vram;
        game.entrypoint = func_80000400;
        game.init_callback = init_game_code;
        return game;
    }()};
    return games;
}

void register_port_games() {
    for (const quarn::GameEntry& game : port_games()) quarn::register_game(game);
}

void register_game_overlays() {
    const std::span<quarn::overlays::SectionTableEntry> sections = quarn::game_code::game_sections();
    quarn::overlays::register_overlays(sections.data(), sections.size(), quarn::game_code::game_section_count(),
                                       overlays_by_index, std::size(overlays_by_index));
    quarn::overlays::register_slot_table(&quarn::game_code::game_slot_table());
}

void init_game_code(std::uint8_t* rdram, CpuContext*) {
    kept_rdram.store(rdram);
    load_code_overlays();
}

// The unload has to come first: it covers 0x8001D0C0 up to 0x800CFE20, and the first load ends at
// 0x800CDB80, inside that range, so a later unload would drop it again.
void load_code_overlays() {
    // The boot segment's loader reads sections 1 and 2 over the end of the first megabyte.
    quarn::overlays::unload_overlays(0x8001D0C0u, 732512);
    quarn::overlays::load_overlays(0x1DCC0u, 0x80025C50u, 687920);
    // Continues where the first load stopped in the cartridge: 0x1DCC0 + 687920 = 0xC5BF0.
    quarn::overlays::load_overlays(0xC5BF0u, 0x800F64A0u, 44592);
}

std::uint8_t* game_rdram() { return kept_rdram.load(); }

void set_boot_request(const BootRequest& request) {
    std::lock_guard lock(boot_mutex);
    boot_request = request;
}

void set_hide_launcher(void (*hide_launcher)()) {
    std::lock_guard lock(boot_mutex);
    hide_launcher_callback = hide_launcher;
}

bool update_boot(std::chrono::steady_clock::time_point now) {
    void (*hide)() = nullptr;
    {
        std::lock_guard lock(boot_mutex);
        if (!boot_request.requested || boot_done) return false;
        if (!boot_origin) boot_origin = now;
        // With a delay of 2.5 and a first poll at 10.0 s, a poll at 12.4 s still waits and one at
        // 12.5 s goes on; with a delay of 0 the first poll goes on at once.
        if (std::chrono::duration<double>(now - *boot_origin).count() < boot_request.delay_seconds) return false;
        // Set before the image is checked, so a refused start is not tried again and its message
        // is printed once.
        boot_done = true;
        hide = hide_launcher_callback;
    }
    const quarn::GameEntry& game = port_games().front();
    if (!quarn::is_rom_valid(game.game_id)) {
        std::fprintf(stderr,
                     "%s--boot is not honoured: no valid cartridge image is stored, so the launcher stays open (choose "
                     "the image with Load ROM, or drop it on the window)\n",
                     line_prefix().c_str());
        return false;
    }
    quarn::start_game(game.game_id, "");
    // Called after the lock is released, so the callback may itself use the functions that take
    // boot_mutex.
    if (hide) hide();
    return true;
}

void reset_boot() {
    std::lock_guard lock(boot_mutex);
    boot_request = {};
    boot_origin.reset();
    boot_done = false;
    hide_launcher_callback = nullptr;
}

} // namespace t2
