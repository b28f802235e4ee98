// A small synthetic level loaded through the real resource loader, boot heap, level loading
// and actor creation, with the graphics, sound and resource builders of other areas faked.

#include "actor_fixture.h"
#include "level_fixture.h"

#include "small_level.h"

#include "quarn/rom.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

using namespace quarniled::globals;

namespace {

using actor_test::common_id;
using actor_test::guard_id;
using actor_test::player_id;

class LevelOnTheRealLoader : public actor_test::ActorTest {
protected:
    LevelOnTheRealLoader() {
        next = 0x80600000u; // the bump allocator above the boot heap
        boot_test::prepare_boot_memory(rdram, &ctx);
        set(0x8001F5D4u, 0x80100000u);
        set(0x8001A0C0u, 0x1000);
        fake({0x8008FAF8u, 0x80099178u, 0x800BBBC8u, 0x800261D0u, 0x800A6C90u, 0x8006D54Cu, 0x800A8F44u, 0x800A76ECu,
              0x8008E7DCu, 0x800953D4u, 0x80094CE8u, 0x8008EF6Cu, 0x800AA36Cu, 0x80091018u, 0x80085598u, 0x80087D18u,
              0x80087334u, 0x8008767Cu, 0x80042190u, 0x80091104u, 0x800A8EE0u, 0x800AFD84u, 0x80100438u, 0x800888C0u,
              0x8003B3B0u, 0x800FA240u, 0x800FA430u, 0x80042040u, 0x80088A40u, 0x80036058u, 0x8003F550u});
        fakes.at(0x8008EF6Cu)->returns(0);
        behaviours[0x800AA36Cu] = [this](std::uint8_t*, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, make_node(1));
        };
        behaviours[0x80100438u] = [this](std::uint8_t*, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, make_node(5));
        };
        behaviours[0x800A8EE0u] = [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, alloc(88)); };
        behaviours[0x80091018u] = [this](std::uint8_t* r, CpuContext* c) {
            quarn::store_u32(r, quarn::gpr_u32(c, reg::a0), alloc(0x20));
        };
        behaviours[0x800FA240u] = [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, alloc(0x20)); };
        behaviours[0x80042040u] = [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0); };
        behaviours[0x80036058u] = [this](std::uint8_t* r, CpuContext* c) {
            quarn::store_u32(r, quarn::gpr_u32(c, reg::a0) + 0x20, alloc(8));
        };
        actor_test::install_small_level();
    }

    ~LevelOnTheRealLoader() override { quarn::set_loaded_rom({}); }

    void load(const char* name) {
        const std::uint32_t text = alloc(32);
        for (std::uint32_t i = 0; name[i] != 0; ++i) set_b(text + i, static_cast<std::uint8_t>(name[i]));
        call(func_800FADC8, {.a0 = text, .a1 = 0x00010000});
    }
};

TEST_F(LevelOnTheRealLoader, LoadsTheLevelAndCreatesItsActors) {
    call(func_80001EC0); // the first start of the loader, as the boot does
    call(func_80002388);
    const std::uint32_t top = w(heap_top);
    load("MARSH");
    EXPECT_TRUE(codes().empty());
    EXPECT_EQ(w(heap_top), top); // every boot block is freed

    const std::uint32_t active = w(active_root);
    const std::vector<std::uint32_t> placed = children(active);
    ASSERT_EQ(placed.size(), 2u);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const std::uint32_t n = placed[i];
        EXPECT_EQ(w(n), 2u);
        const std::uint32_t actor = w(n + 4), base = w(actor + 4), record = w(actor);
        EXPECT_EQ(w(base + 4), i == 0 ? player_id : guard_id);
        EXPECT_EQ(w(base + 8), n); // the base record knows its node
        EXPECT_EQ(w(n + 0x20), record + 0x18);
        EXPECT_EQ(w(base + 0x10), i == 0 ? 5u : 0u); // activity kinds of flag bits 2 and 3
    }
    EXPECT_EQ(w(placed[0] + 0x30), 0x40u); // bit 5 of the placement's flag word is cleared
    EXPECT_EQ(quarn::load_f32(rdram, placed[0] + 0x38), 2.0f);
    // The first actor starts at the start point and is the player.
    EXPECT_EQ(w(w(player_record) + 4), placed[0]);
    EXPECT_EQ(w(player_record + 8), 1u);
    // The common actor is a template, resident for the whole game.
    const std::uint32_t common = w(w(0x800C6F08u) + 16);
    EXPECT_EQ(w(w(common + 4) + 4), common_id);
    EXPECT_EQ(b(w(common + 4) + 0x25) & 0x10, 0x10u);
    EXPECT_EQ(w(0x800C6F10u), 1u);
    // Scene roots: the active and parked roots and the part's tree under the scene root.
    EXPECT_EQ(children(w(0x800E1114u)), (std::vector<std::uint32_t>{active, w(parked_root), w(0x800E5C80u)}));
}

} // namespace
