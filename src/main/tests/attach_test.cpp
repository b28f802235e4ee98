#include "hooks/attach.h"
#include "hooks/fatal_stop.h"
#include "hooks/game_routines.h"
#include "hooks/mouse_camera.h"
#include "hooks/seams.h"
#include "hooks/widescreen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Every slot of the record, whatever its signature, as an address.
constexpr std::size_t slot_count = sizeof(quarniled::PortHooks) / sizeof(void (*)());
static_assert(sizeof(quarniled::PortHooks) == slot_count * sizeof(void (*)()), "the record holds only slots");
std::array<std::uintptr_t, slot_count> slots(const quarniled::PortHooks& hooks) {
    std::array<std::uintptr_t, slot_count> out;
    std::memcpy(out.data(), &hooks, sizeof hooks);
    return out;
}

// At start the program fills every hook slot of the game code, a slot added later included, and
// the hooks are the port's own.
TEST(AttachGameHooks, FillsEverySlotWithThePortsHook) {
    const quarniled::PortHooks before = quarniled::port_hooks();
    t2::attach_game_hooks();
    const quarniled::PortHooks attached = quarniled::port_hooks();
    quarniled::set_port_hooks(before);

    const auto filled = slots(attached);
    for (std::size_t i = 0; i < slot_count; ++i) EXPECT_NE(filled[i], 0u) << "slot " << i << " is empty";
    EXPECT_EQ(filled, slots(t2::game_hooks()));
    EXPECT_EQ(attached.unpack_rom_table, &t2::patch_unpack_rom_table);
    EXPECT_EQ(attached.report_game_check, &t2::patch_report_game_check);
    EXPECT_EQ(attached.fix_degenerate_ranges, &t2::patch_fix_degenerate_ranges);
    EXPECT_EQ(attached.record_rectangle, &t2::patch_record_rectangle);
    EXPECT_EQ(attached.widen_texture_rectangle, &t2::patch_widen_texture_rectangle);
    EXPECT_EQ(attached.begin_bounds, &t2::patch_begin_bounds);
    EXPECT_EQ(attached.widen_x_positions, &t2::patch_widen_x_positions);
    EXPECT_EQ(attached.mouse_camera, &t2::patch_mouse_camera);
    EXPECT_EQ(attached.fit_rectangle, &t2::patch_fit_texture_rectangle);
    EXPECT_EQ(attached.wait_for_framebuffer, &t2::patch_wait_framebuffer_swap);
    EXPECT_EQ(attached.view_mode, &t2::patch_set_widescreen_flag);
    EXPECT_EQ(attached.report_unbuilt_function, &t2::patch_report_unbuilt_function);
}

} // namespace
