#include "hooks/attach.h"
#include "hooks/fatal_stop.h"
#include "hooks/game_routines.h"
#include "hooks/mouse_camera.h"
#include "hooks/seams.h"
#include "hooks/widescreen.h"
#include "hooks_fixture.h"
#include "quarn/rom.h"
#include "quarniled/port_hooks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Every slot of the record, whatever its signature, as an address.
constexpr std::size_t slot_count = sizeof(quarniled::PortHooks) / sizeof(void (*)());
static_assert(sizeof(quarniled::PortHooks) == slot_count * sizeof(void (*)()), "the record holds only slots");
std::array<std::uintptr_t, slot_count> slots(const quarniled::PortHooks& hooks) {
    std::array<std::uintptr_t, slot_count> out;
    std::memcpy(out.data(), &hooks, sizeof hooks);
    return out;
}

// At start the program fills every hook slot of the game code, a slot added later included.
TEST(AttachGameHooks, FillsEverySlot) {
    const quarniled::PortHooks before = quarniled::port_hooks();
    t2::attach_game_hooks();
    const quarniled::PortHooks attached = quarniled::port_hooks();
    quarniled::set_port_hooks(before);

    const auto filled = slots(attached);
    for (std::size_t i = 0; i < slot_count; ++i) EXPECT_NE(filled[i], 0u) << "slot " << i << " is empty";
}

class AttachedHooks : public t2_test::HooksTest {
protected:
    ~AttachedHooks() override { quarn::set_loaded_rom({}); }
};

// A call as the game code makes it (through quarniled::port) reaches the port's patch once the
// hooks are attached: each case's mark is missing while the slots are empty and there after.
TEST_F(AttachedHooks, AGameCallReachesItsPatch) {
    constexpr std::uint32_t table = 0x80250000u, table_pointer = 0x801013B0u;
    struct Case {
        const char* hook;
        std::function<bool()> call_and_check;
    };
    const Case cases[] = {
        {"fix_degenerate_ranges: an empty fog range is mended",
         [&] {
             quarn::set_fpr_f32(&ctx, 20, 5.0f);
             quarn::set_fpr_f32(&ctx, 22, 5.0f);
             quarniled::port::fix_degenerate_ranges(rdram, &ctx);
             return quarn::fpr_f32(&ctx, 22) == 6.0f;
         }},
        {"view_mode: a wide picture sets the widescreen flag",
         [&] {
             set_aspect(t2_test::aspect_16_9);
             return quarniled::port::view_mode(2) == 3u;
         }},
        {"unpack_rom_table: the boot-area table is filled from the cartridge",
         [&] {
             quarn::set_loaded_rom(std::vector<std::uint8_t>(0x1000, 0));
             quarn::fill_rdram(rdram, table, 0xFF, 1664);
             quarn::store_u32(rdram, table_pointer, 0);
             quarniled::port::unpack_rom_table(rdram, table);
             return quarn::load_u32(rdram, table_pointer) == table && quarn::load_u32(rdram, table + 32) == 0u;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        {
            const quarniled::ScopedPortHooks empty(quarniled::PortHooks{});
            EXPECT_FALSE(c.call_and_check()) << "the mark without the hook";
        }
        const quarniled::ScopedPortHooks attached(quarniled::port_hooks());
        t2::attach_game_hooks();
        EXPECT_TRUE(c.call_and_check());
    }
}

} // namespace
