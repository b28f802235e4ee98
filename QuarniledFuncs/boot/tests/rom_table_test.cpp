#include "game_functions.h"
#include "harness/rdram_fixture.h"
#include "quarn/rdram.h"
#include "quarn/rom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class RomTableRoutine : public harness::RdramTest {
protected:
    ~RomTableRoutine() override { quarn::set_loaded_rom({}); }
};

// The routine fills the records at a0 from the loaded cartridge image.
TEST_F(RomTableRoutine, FillsTheRecordsAtA0) {
    std::vector<std::uint8_t> image(0x1000, 0);
    image[0xB70] = 0xFF; // the first 13-bit value of the stream: all ones
    image[0xB71] = 0xF8;
    quarn::set_loaded_rom(image);
    quarn::store_u8(rdram, 0x801009E0u, 1); // group 1: record 1, one record
    quarn::store_u8(rdram, 0x801009E1u, 1);
    const std::uint32_t table = 0x80250000u;
    harness::RdramSnapshot before(rdram);
    call(func_800F7960, {.a0 = table});
    EXPECT_EQ(quarn::load_u32(rdram, 0x801013B0u), table);
    EXPECT_EQ(quarn::load_u16(rdram, table + 32 + 4), 0x1FFFu);
    EXPECT_EQ(quarn::load_u16(rdram, table + 32 + 6), 0u);
    EXPECT_TRUE(before.diff_outside({{table, 1664}, {0x801013B0u, 4}}).empty());
}

} // namespace
