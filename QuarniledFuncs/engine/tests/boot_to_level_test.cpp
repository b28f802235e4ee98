// The game booted from its entry on real game threads of the OS layer, through the engine loop's
// level start, into loading the small synthetic level: the boot, the resource loader, the boot
// heap, level loading and actor creation are the real ones. This is the fast, narrow boot of the
// engine's own areas; the whole program (every area, the runtime start, the renderer and the
// audio microcode, the game initialisation and the title) is booted by
// src/main/tests/boot/whole_program_boot_test.cpp.
//
// What it fakes, and why:
// - every placeholder does nothing: this test links only the engine, boot, data and sdk areas, so
//   every routine of the other areas is a placeholder here, whether or not it has a body;
// - the overlay's read and wipe, the console and pak start-up and the frame wait: the overlay's
//   area holds the fixture's thread records, and no scheduler or pak runs without the other areas;
// - the boot memory places only the boot heap, and the game initialisation stands in with the
//   engine loop in the restart state: their memory and the title need the graphics and audio
//   areas;
// - the records the level load asks of the graphics and utility areas (blocks, nodes) are plain
//   zeroed blocks, since those areas' heaps are not set up;
// - the level's first frame (and any report under the threshold) ends the scenario.
#include "small_level.h"

#include "game_functions.h"
#include "game_threads_fixture.h"
#include "harness/fakes.h"
#include "kalvane/threads.h"
#include "quarn/game.h"
#include "quarn/overlays.h"
#include "quarn/rom.h"
#include "quarniled/game_code.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace quarniled::globals;

namespace {

constexpr std::uint32_t idle = 0x800253F8u, reset = 0x80025A88u, main_thread = 0x800250C8u;
constexpr std::uint32_t start_word = 0x800E60B4u;
constexpr std::uint32_t active_root = 0x800F5C40u;

void does_nothing(std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 0); }

class BootToLevel : public kalvane_test::GameThreadTest {
protected:
    void SetUp() override {
        GameThreadTest::SetUp();
        namespace ov = quarn::overlays;
        ov::clear_registrations();
        quarn::game_code::register_game_code();
        ov::reset_function_map();
        for (const auto& s : quarn::game_code::game_sections()) ov::load_overlays(s.rom, s.ram, s.size);
        other_entries_ = &quarn::run_thread_entry;
        for (const std::uint32_t t : {idle, reset, main_thread}) adopt(t);
        quarn::store_u32(rdram, 0x80000300u, 1);
        quarn::store_u32(rdram, 0x80000318u, 0x800000u);
        boot_test::set_boot_data(rdram);
        // Game data of the level passes: the slot table's handlers (in code section 1's data, so
        // in the cartridge) for the behaviour state record and, doing nothing, for the other
        // records; and the matrix stack's top transform.
        actor_test::install_small_level([](harness::CartridgeImage& image) {
            constexpr std::uint32_t section_rom = 0x1DCC0u, section_ram = 0x80025C50u;
            for (std::uint32_t slot = 0; slot < 11; ++slot) {
                const std::uint32_t at = section_rom + (0x800C6DF0u - section_ram) + 24 * slot;
                image.put_u32(at, slot == 0 ? 0x8002FAACu : 0x8002FED0u);
                image.put_u32(at + 4, slot == 0 ? 0x8002FDBCu : 0x8002FED0u);
            }
        });
        quarn::store_u32(rdram, 0x800E5CC0u, 0x80580000u);

        // What no area has built yet does nothing.
        for (const std::uint32_t f : quarn::game_code::function_addresses())
            if (quarn::game_code::is_placeholder(f))
                unbuilt_.push_back(std::make_unique<harness::ScopedSlot>(f, &does_nothing));

        // The overlay's area holds the fixture's thread records: it is neither read nor wiped,
        // and its console and pak start-up is not run.
        for (const std::uint32_t f :
             {0x80000B20u, 0x80000B54u, 0x800F7C60u, 0x800F69ECu, 0x8000A320u, 0x800261D0u, 0x800386DCu, 0x8008FAF8u})
            fake(f);
        // The boot memory places the boot heap (the entry clears its words before).
        fake(0x80002B60u, [](std::uint8_t* r, CpuContext*) { boot_test::set_boot_heap_bounds(r); });
        fake(0x80025D30u, [this](std::uint8_t* r, CpuContext* c) {
            // The engine loop from the restart state, for the level named in the level words.
            const char name[] = "marsh";
            for (std::uint32_t i = 0; i < sizeof name; ++i) quarn::store_u8(r, current_level_name + i, name[i]);
            quarn::store_u32(r, start_word, 0x00010000u);
            quarn::store_u32(r, engine_state, 5);
            quarn::store_u32(r, 0x8001F5D4u, 0x80100000u + 0x8000u);
            quarn::store_u32(r, 0x8001A0C0u, 0x1000);
            func_80026B08(r, c);
        });
        // The level runs from here on: the scenario ends.
        fake(0x8003E118u, [this](std::uint8_t* r, CpuContext*) {
            finish();
            kalvane::idle_forever(r);
        });
        fake(0x80082C8Cu, [this](std::uint8_t* r, CpuContext* c) {
            reports_.push_back(quarn::gpr_u32(c, reg::a3));
            if ((quarn::gpr_u32(c, reg::a3) & 0xFFFF) < (quarn::gpr_u32(c, reg::a0) & 0xFFFF)) {
                finish();
                kalvane::idle_forever(r);
            }
        });
        // Records the level load asks for, as plain zeroed blocks.
        fake(0x8002F578u, [this](std::uint8_t* r, CpuContext* c) { block(r, c, quarn::gpr_u32(c, reg::a0)); });
        fake(0x80089308u, [this](std::uint8_t* r, CpuContext* c) { block(r, c, quarn::gpr_u32(c, reg::a0)); });
        fake(0x8008AD94u, [this](std::uint8_t* r, CpuContext* c) { block(r, c, quarn::gpr_u32(c, reg::a0)); });
        fake(0x800A8EE0u, [this](std::uint8_t* r, CpuContext* c) { block(r, c, 88); });
        fake(0x800FA240u, [this](std::uint8_t* r, CpuContext* c) { block(r, c, 0x20); });
        fake(0x800FA430u, [this](std::uint8_t* r, CpuContext* c) { block(r, c, 0x20); });
        fake(0x80091018u, [this](std::uint8_t* r, CpuContext* c) {
            quarn::store_u32(r, quarn::gpr_u32(c, reg::a0), allocate(r, 0x20));
        });
        fake(0x800AA36Cu, [this](std::uint8_t* r, CpuContext* c) { node(r, c); });
        fake(0x80100438u, [this](std::uint8_t* r, CpuContext* c) { node(r, c); });
    }
    void TearDown() override {
        GameThreadTest::TearDown();
        fakes_.clear();
        unbuilt_.clear();
        quarn::set_loaded_rom({});
        quarn::overlays::clear_registrations();
    }

    void fake(std::uint32_t address, harness::FakeFunction::Behaviour behaviour = {}) {
        fakes_.push_back(std::make_unique<harness::FakeFunction>(address, std::move(behaviour)));
    }
    std::uint32_t allocate(std::uint8_t* r, std::uint32_t size) {
        const std::uint32_t b = next_;
        quarn::fill_rdram(r, b, 0, size);
        next_ += (size + 7) & ~7u;
        return b;
    }
    void block(std::uint8_t* r, CpuContext* c, std::uint32_t size) {
        quarn::set_gpr_u32(c, reg::v0, allocate(r, size));
    }
    void node(std::uint8_t* r, CpuContext* c) {
        const std::uint32_t n = allocate(r, 60);
        quarn::store_u32(r, n, 1);
        quarn::store_u32(r, n + 0x20, allocate(r, 88));
        quarn::store_u32(r, n + 0x24, allocate(r, 88));
        quarn::set_gpr_u32(c, reg::v0, n);
    }

    void boot() {
        const std::uint32_t never = make_queue(1);
        start_from_host(create_root(100, 50, [this, never] {
            CpuContext ctx;
            ctx.gpr[reg::sp] = 0x80700000u;
            func_80000400(rdram, &ctx);
            kalvane::osRecvMesg(rdram, never, 0, kalvane::mesg_block);
        }));
    }

    std::vector<std::unique_ptr<harness::ScopedSlot>> unbuilt_;
    std::vector<std::unique_ptr<harness::FakeFunction>> fakes_;
    std::vector<std::uint32_t> reports_;
    std::uint32_t next_ = 0x80600000u;
};

TEST_F(BootToLevel, TheEntryBootsIntoTheLevelAndItsActors) {
    boot();
    ASSERT_TRUE(wait_finished());
    EXPECT_TRUE(reports_.empty()) << testing::PrintToString(reports_);
    EXPECT_EQ(quarn::load_u32(rdram, engine_state), 9u); // the level is running

    const std::uint32_t active = quarn::load_u32(rdram, active_root);
    std::vector<std::uint32_t> placed;
    for (std::uint32_t c = quarn::load_u32(rdram, active + 0x08); c != 0; c = quarn::load_u32(rdram, c + 0x14))
        placed.push_back(c);
    ASSERT_EQ(placed.size(), 2u);
    const std::uint32_t ids[2] = {actor_test::player_id, actor_test::guard_id};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::uint32_t actor = quarn::load_u32(rdram, placed[i] + 4);
        EXPECT_EQ(quarn::load_u32(rdram, placed[i]), 2u);
        EXPECT_EQ(quarn::load_u32(rdram, quarn::load_u32(rdram, actor + 4) + 4), ids[i]);
    }
    EXPECT_EQ(quarn::load_u32(rdram, quarn::load_u32(rdram, player_record) + 4), placed[0]);
    const std::uint32_t common = quarn::load_u32(rdram, quarn::load_u32(rdram, 0x800C6F08u) + 16);
    EXPECT_EQ(quarn::load_u32(rdram, quarn::load_u32(rdram, common + 4) + 4), actor_test::common_id);
}

} // namespace
