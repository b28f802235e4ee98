#include "game_functions.h"
#include "harness/rdram_fixture.h"
#include "quarn/rdram.h"
#include "quarniled/port_hooks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint32_t> g_tables;

class RomTableRoutine : public harness::RdramTest {
protected:
    RomTableRoutine() { g_tables.clear(); }
};

// The routine's whole work is the program's unpacker: it gets a0, the records to fill.
TEST_F(RomTableRoutine, HandsTheRecordsAtA0ToTheProgramsUnpacker) {
    const std::uint32_t table = 0x80250000u;
    harness::RdramSnapshot before(rdram);
    {
        const quarniled::ScopedPortHooks hooks(
            {.unpack_rom_table = [](std::uint8_t*, std::uint32_t t) { g_tables.push_back(t); }});
        call(func_800F7960, {.a0 = table});
    }
    EXPECT_EQ(g_tables, std::vector<std::uint32_t>{table});
    // With no program attached the table is left as it was.
    call(func_800F7960, {.a0 = table});
    EXPECT_EQ(g_tables.size(), 1u);
    EXPECT_TRUE(before.diff().empty());
}

} // namespace
