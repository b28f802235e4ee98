#pragma once
// What the boot tests share: the game's fatal stop as a recorded exception, and helpers for
// texts and bytes in game memory.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "kalvane/controller_pak.h"
#include "kalvane/error_handling.h"
#include "quarn/overlays.h"
#include "quarn/rom.h"
#include "quarniled/game_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace boot_test {

inline constexpr std::uint32_t game_stop_address = 0x8008F86Cu;

// Fills the function lookup with the boot segment and code section 1 at their load addresses,
// for code that calls through it (thread entries, jumps by address).
inline void map_boot_and_code_sections() {
    namespace ov = quarn::overlays;
    ov::clear_registrations();
    quarn::game_code::register_game_code();
    ov::reset_function_map();
    ov::load_overlays(0x1000, 0x80000400u, 0x17990);
    ov::load_overlays(0x1DCC0, 0x80025C50u, 0xC5BF0 - 0x1DCC0);
}

class BootTest : public harness::RdramTest {
protected:
    ~BootTest() override { quarn::set_loaded_rom({}); }

    std::vector<std::uint8_t> bytes(std::uint32_t address, std::uint32_t count) const {
        std::vector<std::uint8_t> out(count);
        quarn::copy_from_rdram(out.data(), rdram, address, count);
        return out;
    }
    void put_bytes(std::uint32_t address, const std::vector<std::uint8_t>& b) {
        quarn::copy_to_rdram(rdram, address, b.data(), b.size());
    }
    // A note on the runtime's pak through its pak record `pfs`: `name` in pak codes (to 16),
    // `extension` its first extension code. Test data sits at 0x80610100-0x8061014F.
    void add_pak_note(std::uint32_t pfs, std::uint32_t company, std::uint32_t game, std::vector<std::uint8_t> name,
                      std::uint8_t extension, std::uint32_t size) {
        name.push_back(0);
        put_bytes(0x80610100u, name);
        put_bytes(0x80610120u, {extension, 0, 0, 0});
        ASSERT_EQ(
            call(kalvane::osPfsAllocateFile_quarn,
                 {.a0 = pfs, .a1 = company, .a2 = game, .a3 = 0x80610100u, .stack = {0x80610120u, size, 0x80610140u}})
                .v0,
            0u);
    }

    // True when the call ended in the game's fatal stop.
    template <typename Body>
    bool stops(Body&& body) {
        const std::size_t before = game_stop.call_count();
        try {
            body();
        } catch (const harness::FatalError& e) {
            return e.message == "game stop" && game_stop.call_count() == before + 1;
        }
        return false;
    }

    harness::FakeFunction game_stop{game_stop_address, [](std::uint8_t*, CpuContext*) {
                                        kalvane::fatal_exit(kalvane::FatalStream::standard_error,
                                                            kalvane::ExitKind::quick, 1, "game stop");
                                    }};
};

} // namespace boot_test
