#include "game_functions.h"
#include "quarn/overlays.h"
#include "quarniled/game_code.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

// A body written for one game function: it replaces that function's placeholder.
void func_80000450_body(std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 0x450); }

namespace {

namespace ov = quarn::overlays;
namespace gc = quarn::game_code;

class Slots : public harness::RdramTest {
protected:
    Slots() {
        ov::clear_registrations();
        gc::register_game_code();
        ov::reset_function_map();
    }
    ~Slots() override { ov::clear_registrations(); }
};

TEST_F(Slots, EveryListedFunctionHasASlotAndSectionEntry) {
    std::size_t listed = 0;
    for (const ov::SectionTableEntry& s : gc::game_sections()) listed += s.num_funcs;
    EXPECT_EQ(listed, gc::function_count);
    EXPECT_EQ(gc::game_slot_table().count, gc::function_count);
    // The body defined above is built, and so is every routine the runtime supplies; everything
    // else is still a placeholder.
    std::size_t supplied = 0;
    for (std::size_t i = 0; i < gc::function_count; ++i) supplied += gc::function_supplied(i) ? 1 : 0;
    EXPECT_FALSE(gc::is_placeholder(0x80000450u));
    EXPECT_TRUE(gc::is_placeholder(0x80000400u));
    EXPECT_EQ(gc::count_placeholders(), gc::function_count - 1 - supplied);
}

// Every function without a body says why; a known or supplied one gives no reason.
TEST_F(Slots, OnlyFunctionsWithoutABodyGiveAReason) {
    std::size_t unknown = 0;
    for (std::size_t i = 0; i < gc::function_count; ++i) {
        SCOPED_TRACE(gc::function_addresses()[i]);
        const char* reason = gc::function_reason(i);
        if (gc::function_known(i)) {
            EXPECT_EQ(reason, nullptr);
        } else {
            ++unknown;
            ASSERT_NE(reason, nullptr);
            EXPECT_NE(*reason, '\0');
        }
    }
    EXPECT_GT(unknown, 0u);
}

TEST_F(Slots, FunctionSizesRunToTheNextFunctionOrTheSectionEnd) {
    const ov::SectionTableEntry& s0 = gc::game_sections()[0];
    EXPECT_EQ(s0.rom, 0x1000u);
    EXPECT_EQ(s0.funcs[0].offset, 0u);
    EXPECT_EQ(s0.funcs[0].size, 0x50u); // 0x80000400 to 0x80000450
    const ov::FuncEntry& last = s0.funcs[s0.num_funcs - 1];
    EXPECT_EQ(last.offset + last.size, s0.size);
}

TEST_F(Slots, PlaceholderStopsWithItsMessage) {
    harness::FatalError e = harness::expect_fatal([&] { func_80000400(rdram, &ctx); });
    EXPECT_EQ(e.message, "game function 0x80000400 is not built\n");
    EXPECT_EQ(e.status, 1);
    // Quick: on a game thread, a normal exit would wait in static destructors for the runtime's
    // threads.
    EXPECT_EQ(e.kind, kalvane::ExitKind::quick);
    EXPECT_EQ(call(func_80000450).v0, 0x450u);
}

TEST_F(Slots, FakeTakesTheSlotAndSeesTheCallersRegisters) {
    {
        harness::FakeFunction fake(0x80000400u, [](std::uint8_t* rdram, CpuContext* c) {
            quarn::store_u32(rdram, 0x80100000u, quarn::gpr_u32(c, reg::a1));
        });
        fake.returns(77);
        harness::Result r = call(func_80000400, {.a0 = 1, .a1 = 0xDEAD, .f12 = 2.5f});
        EXPECT_EQ(r.v0, 77u);
        ASSERT_EQ(fake.call_count(), 1u);
        EXPECT_EQ(fake.calls()[0].a0, 1u);
        EXPECT_EQ(fake.calls()[0].f12, 2.5f);
        EXPECT_EQ(quarn::load_u32(rdram, 0x80100000u), 0xDEADu);

        // Direct calls and calls through the lookup of the same address reach the same fake.
        ov::load_overlays(0x1000, 0x80000400u, 0x100000);
        get_function(0x80000400u)(rdram, &ctx);
        EXPECT_EQ(fake.call_count(), 2u);
    }
    // The guard put the placeholder back.
    EXPECT_THROW(func_80000400(rdram, &ctx), harness::FatalError);
}

TEST_F(Slots, FakeOfAnAddressWithoutAFunctionIsRefused) {
    EXPECT_THROW(harness::FakeFunction(0x80000404u), std::invalid_argument);
}

TEST_F(Slots, LoadedFunctionsReplaceTheSlotUntilTheNextReset) {
    harness::FakeFunction other(0x800004C0u); // any function works as a stand-in native routine
    ov::load_overlays(0x1000, 0x80000400u, 0x100000);
    ov::add_loaded_function(0x80000450u, other.native());
    func_80000450(rdram, &ctx);
    get_function(0x80000450u)(rdram, &ctx);
    EXPECT_EQ(other.call_count(), 2u);

    ov::reset_function_map();
    EXPECT_EQ(call(func_80000450).v0, 0x450u);
}

// The port's game start: map the first megabyte with the boot code, then the initialisation
// callback moves sections 1 and 2 to their own addresses.
TEST_F(Slots, GameStartSequenceMapsEverySectionAtItsStaticAddress) {
    ov::load_overlays(0x1000, 0x80000400u, 0x100000);
    EXPECT_EQ(ov::section_load_addresses(), (std::vector<std::uint32_t>{0x80000400u, 0x8001D0C0u, 0x800C4FF0u}));
    EXPECT_EQ(ov::mapped_sections().size(), 3u);

    ov::unload_overlays(0x8001D0C0u, 732512);
    ov::load_overlays(0x1DCC0, 0x80025C50u, 687920);
    ov::load_overlays(0xC5BF0, 0x800F64A0u, 44592);

    EXPECT_EQ(ov::section_load_addresses(), (std::vector<std::uint32_t>{0x80000400u, 0x80025C50u, 0x800F64A0u}));
    EXPECT_EQ(get_function(0x80025C50u), gc::game_sections()[1].funcs[0].func);
    EXPECT_EQ(get_function(0x800F64A0u), gc::game_sections()[2].funcs[0].func);
    EXPECT_EQ(get_function(0x80000400u), gc::game_sections()[0].funcs[0].func);
    harness::FatalError e = harness::expect_fatal([] { get_function(0x8001D0C0u); });
    EXPECT_EQ(e.message, "Failed to find function at 0x8001D0C0\n");
}

TEST(SlotsDeathTest, PlaceholderEndsTheProcess) {
    EXPECT_EXIT(
        {
            CpuContext c;
            quarn::reset_context(c);
            func_80000400(nullptr, &c);
        },
        ::testing::ExitedWithCode(1), "game function 0x80000400 is not built");
}

TEST(SlotsDeathTest, MissingFunctionEndsTheProcess) {
    EXPECT_EXIT(get_function(0x8001D0C0u), ::testing::ExitedWithCode(1), "Failed to find function at 0x8001D0C0");
}

TEST(SlotsDeathTest, PartialUnloadEndsTheProcess) {
    EXPECT_EXIT(
        {
            ov::clear_registrations();
            gc::register_game_code();
            ov::reset_function_map();
            ov::load_overlays(0x1000, 0x80000400u, 0x100000);
            ov::unload_overlays(0x80000500u, 0x100);
        },
        ::testing::ExitedWithCode(1), "Cannot partially unload section\n  rom: 0x00001000 size: 0x00017990");
}

} // namespace
