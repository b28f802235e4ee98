// The set-up commands: buffers, volumes, loop address, codebook, DMA, clear, move, interleave.

#include "microcode_fixture.h"

#include "quarn/rdram.h"

namespace microcode_test {
namespace {

using BufferCommandsTest = MicrocodeTest;

// Bytes 0, 1, 2, ... at `address`.
void write_ramp(std::uint8_t* rdram, std::uint32_t address, std::uint32_t n, std::uint8_t start = 0) {
    // The cast wraps the value modulo 256, but no ramp here gets that far: the highest starts at
    // 0x80 and runs 32 bytes, ending at 0x9F.
    for (std::uint32_t i = 0; i < n; ++i) quarn::store_u8(rdram, address + i, static_cast<std::uint8_t>(start + i));
}

// Each case loads the 64-byte ramp to DMEM 0x5C0, runs one command on it in the same task and
// compares all 64 bytes, so a block too many or too few shows up as a wrong ramp value.
TEST_F(BufferCommandsTest, ClearAndMoveWorkInWhole16ByteBlocks) {
    struct Case {
        const char* name;
        CommandList tail;
        std::vector<std::uint8_t> expected; // DMEM 0x5C0.. after the commands
    };
    std::vector<std::uint8_t> ramp(64);
    for (int i = 0; i < 64; ++i) ramp[i] = static_cast<std::uint8_t>(i);
    // Builds an expected buffer by laying pieces over a copy of the ramp. The copy is not
    // bounds-checked, so offset plus length must stay within 64; the furthest piece here ends at 8
    // + 32 = 40.
    auto with = [&](std::initializer_list<std::pair<int, std::vector<std::uint8_t>>> pieces) {
        std::vector<std::uint8_t> v = ramp;
        for (const auto& [at, bytes] : pieces) std::copy(bytes.begin(), bytes.end(), v.begin() + at);
        return v;
    };
    const std::vector<std::uint8_t> zeros16(16, 0), zeros32(32, 0);
    // Expected bytes from offset 8 on after moving 32 bytes from 0 to 8 in ascending 16-byte
    // blocks. Block 0 writes bytes 8-23, so when block 1 reads bytes 16-31 the first eight already
    // hold 8-15 and the last eight still hold 24-31. Neither a memmove nor a byte-by-byte copy
    // would give this pattern.
    std::vector<std::uint8_t> smear(32);
    for (int i = 0; i < 16; ++i) smear[i] = static_cast<std::uint8_t>(i);          // block 0 from 0x00
    for (int i = 0; i < 8; ++i) smear[16 + i] = static_cast<std::uint8_t>(8 + i);  // already overwritten
    for (int i = 0; i < 8; ++i) smear[24 + i] = static_cast<std::uint8_t>(24 + i); // untouched source
    // Clear takes an offset and a byte count; move takes the source offset, then the destination
    // in the upper half and the count in the lower half. Counts round up to 16 and blocks start at
    // the given offset, aligned or not: clearing 3 bytes at 4 zeroes bytes 4-19, and moving 17
    // bytes copies 32. A count of 0 does nothing.
    const Case cases[] = {
        {"clear 1", CommandList{}.cmd(op_clear, 0, 0x000, 1), with({{0, zeros16}})},
        {"clear 16", CommandList{}.cmd(op_clear, 0, 0x000, 16), with({{0, zeros16}})},
        {"clear 17", CommandList{}.cmd(op_clear, 0, 0x000, 17), with({{0, zeros32}})},
        {"clear 0", CommandList{}.cmd(op_clear, 0, 0x000, 0), ramp},
        {"clear unaligned", CommandList{}.cmd(op_clear, 0, 0x004, 3), with({{4, zeros16}})},
        {"move overlapping", CommandList{}.cmd(op_move, 0, 0x000, 0x008 << 16 | 32), with({{8, smear}})},
        {"move 0", CommandList{}.cmd(op_move, 0, 0x000, 0x008 << 16 | 0), ramp},
        {"move down", CommandList{}.cmd(op_move, 0, 0x020, 0x000 << 16 | 17),
         with({{0, std::vector<std::uint8_t>(ramp.begin() + 32, ramp.begin() + 64)}})},
    };
    // One write serves every case, because the commands under test change only DMEM and each list
    // loads the ramp again.
    write_ramp(rdram, sound_address, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandList list;
        list.buffers(0x000, 0x000, 64).cmd(op_load, 0, 0, sound_address & 0xFFFFFF);
        // The command under test is appended to the load's list because it must run in the same
        // task, on the DMEM contents the load has just left.
        list.words.insert(list.words.end(), c.tail.words.begin(), c.tail.words.end());
        plant(list);
        ASSERT_EQ(run_task(), 1);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(dmem_u8(0x5C0 + i), c.expected[i]) << i;
        EXPECT_EQ(dmem_u8(0x5C0 + 64), 0); // nothing past the buffer
    }
}

TEST_F(BufferCommandsTest, LoadAndSaveMoveCountBytesAndRoundTheRdramSideDownTo8) {
    write_ramp(rdram, sound_address, 32, 0x40);
    // 0x...05 reads from 0x...00; 13 bytes exactly; the save lands 8-aligned as well.
    plant(CommandList{}
              .buffers(0x100, 0x100, 13)
              .cmd(op_load, 0, 0, (sound_address + 5) & 0xFFFFFF)
              .cmd(op_save, 0, 0, (output_address + 7) & 0xFFFFFF));
    ASSERT_EQ(run_task(), 1);
    // Offset 0x100 is DMEM 0x5C0 + 0x100 = 0x6C0. The first byte is 0x40 rather than 0x45, which
    // shows that the 5 was dropped from the RDRAM address.
    for (int i = 0; i < 13; ++i) EXPECT_EQ(dmem_u8(0x6C0 + i), 0x40 + i) << i;
    EXPECT_EQ(dmem_u8(0x6C0 + 13), 0);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(quarn::load_u8(rdram, output_address + i), 0x40 + i) << i;
    EXPECT_EQ(quarn::load_u8(rdram, output_address + 13), 0);
}

TEST_F(BufferCommandsTest, AuxBuffersLeaveTheCountAlone) {
    write_ramp(rdram, sound_address, 64, 1);
    // The load comes after the auxiliary buffers are set, so its landing at 0x5C0 with 24 bytes
    // shows that the main input and count are still in force.
    plant(CommandList{}
              .buffers(0x000, 0x040, 24)
              .aux_buffers(0x100, 0x200, 0x300)
              .cmd(op_load, 0, 0, sound_address & 0xFFFFFF));
    ASSERT_EQ(run_task(), 1);
    // Offsets are stored with the 0x5C0 buffer base already added, for example 0x040 as 0x600 and
    // 0x300 as 0x8C0; the count is stored as given.
    EXPECT_EQ(dmem_u16(0x360), 0x5C0);
    EXPECT_EQ(dmem_u16(0x362), 0x600);
    EXPECT_EQ(dmem_u16(0x364), 24);
    EXPECT_EQ(dmem_u16(0x36A), 0x6C0);
    EXPECT_EQ(dmem_u16(0x36C), 0x7C0);
    EXPECT_EQ(dmem_u16(0x36E), 0x8C0);
    EXPECT_EQ(dmem_u8(0x5C0 + 23), 24);
    EXPECT_EQ(dmem_u8(0x5C0 + 24), 0);
}

TEST_F(BufferCommandsTest, SetVolumeFlagsChooseOneField) {
    struct Case {
        std::uint32_t flags;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> fields; // DMEM address, value
    };
    // Flag 8 is decided first and selects the gains; otherwise flag 4 selects volume over rate,
    // and flag 2 left over right. The second word 0x00018000 splits into 0x0001 and 0x8000, and
    // the gains take just its lower half. In the last case the zero at 0x366 proves that the
    // volume bits were ignored.
    const Case cases[] = {
        {0x06, {{0x366, 0x1234}}},                                     // volume, left
        {0x04, {{0x368, 0x1234}}},                                     // volume, right
        {0x02, {{0x370, 0x1234}, {0x372, 0x0001}, {0x374, 0x8000}}},   // rate, left
        {0x00, {{0x376, 0x1234}, {0x378, 0x0001}, {0x37A, 0x8000}}},   // rate, right
        {0x08, {{0x37C, 0x1234}, {0x37E, 0x8000}}},                    // gains
        {0x0E, {{0x37C, 0x1234}, {0x37E, 0x8000}, {0x366, 0x0000}}},   // aux wins over the rest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        plant(CommandList{}.cmd(op_set_volume, c.flags, 0x1234, 0x00018000));
        ASSERT_EQ(run_task(), 1);
        for (const auto& [address, value] : c.fields) EXPECT_EQ(dmem_u16(address), value) << std::hex << address;
        // Nothing else in the parameter block moved (the data block has zeros there).
        for (std::uint32_t a = 0x366; a < 0x380; a += 2) {
            // This relies on the parameter block starting afresh for each task: the second case
            // expects 0 at 0x366, where the first one wrote 0x1234.
            bool named = false;
            for (const auto& f : c.fields) named = named || f.first == a;
            if (!named) {
                EXPECT_EQ(dmem_u16(a), 0) << std::hex << a;
            }
        }
    }
}

TEST_F(BufferCommandsTest, LoopAddressSharesItsWordWithTheLeftTarget) {
    // Segment 1's base, planted directly in the data block's table at 0x320 + 4 x 1. The loop
    // address then resolves to 0x00100000 + 0x340 before it is stored.
    quarn::store_u32(rdram, data_address + 0x324, 0x00100000);
    plant(CommandList{}.cmd(op_set_loop, 0, 0, 1u << 24 | 0x000340));
    ASSERT_EQ(run_task(), 1);
    EXPECT_EQ(dmem_u16(0x370) << 16 | dmem_u16(0x372), 0x00100340u);

    // The later command wins: the left rate overwrites both halves of the loop address, so a list
    // that needs both must use one before setting the other.
    plant(CommandList{}.cmd(op_set_loop, 0, 0, 0x000340).cmd(op_set_volume, 0x02, 0x7ABC, 0x0002C000));
    ASSERT_EQ(run_task(), 1);
    EXPECT_EQ(dmem_u16(0x370) << 16 | dmem_u16(0x372), 0x7ABC0002u);
}

TEST_F(BufferCommandsTest, InterleaveDoublesTheCount) {
    const std::vector<std::int16_t> left = random_samples(184), right = random_samples(184);
    write_samples(sound_address, left);
    write_samples(sound_address + 0x400, right);
    // The count is in bytes per input: 184 samples are 368 bytes, or 23 groups of 16. Interleaving
    // writes twice that, so the count has to be set to 736 before the save. The output ends at
    // offset 0x2E0, below the left input at 0x400, so no input is overwritten before it is read.
    plant(CommandList{}
              .buffers(0x400, 0x000, 368)
              .cmd(op_load, 0, 0, sound_address & 0xFFFFFF)
              .buffers(0x580, 0x000, 368)
              .cmd(op_load, 0, 0, (sound_address + 0x400) & 0xFFFFFF)
              .buffers(0x000, 0x000, 368)
              .cmd(op_interleave, 0, 0, 0x400u << 16 | 0x580)
              .buffers(0x000, 0x000, 736)
              .cmd(op_save, 0, 0, output_address & 0xFFFFFF));
    ASSERT_EQ(run_task(), 1);
    const std::vector<std::int16_t> out = read_samples(output_address, 368);
    for (int i = 0; i < 184; ++i) {
        ASSERT_EQ(out[2 * i], left[i]) << i;
        ASSERT_EQ(out[2 * i + 1], right[i]) << i;
    }
    // 23 groups: 736 bytes written, the byte after them untouched.
    EXPECT_EQ(dmem_u16(0x5C0 + 736), 0);
}

TEST_F(BufferCommandsTest, UnalignedInterleaveInputsKeepTheRegistersOtherLanes) {
    // The left input starts 8 bytes into a line: each group reads the four samples up to the
    // line's end (samples 0-3, then 8-11) and keeps the register's upper four lanes, zero at task
    // start.
    const std::vector<std::int16_t> left = random_samples(16), right = random_samples(16);
    write_samples(sound_address, left);
    write_samples(sound_address + 0x40, right);
    plant(CommandList{}
              .buffers(0x108, 0x000, 32)
              .cmd(op_load, 0, 0, sound_address & 0xFFFFFF)
              .buffers(0x200, 0x000, 32)
              .cmd(op_load, 0, 0, (sound_address + 0x40) & 0xFFFFFF)
              .buffers(0x000, 0x000, 32)
              .cmd(op_interleave, 0, 0, 0x108u << 16 | 0x200));
    ASSERT_EQ(run_task(), 1);
    // The second group starts 16 bytes after the first, at sample 8, so samples 4-7 are skipped
    // altogether. The right input is aligned and comes through whole.
    const std::int16_t expected_left[16] = {left[0], left[1], left[2],  left[3],  0,        0,        0,        0,
                                            left[8], left[9], left[10], left[11],  0,        0,        0,        0};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(dmem_s16(0x5C0 + 4 * i), expected_left[i]) << i;
        EXPECT_EQ(dmem_s16(0x5C2 + 4 * i), right[i]) << i;
    }
}

TEST_F(BufferCommandsTest, BufferOffsetsWrapPastTheEndOfDmem) {
    // Offset 0xA30 is DMEM 0xFF0: a 32-byte load runs on into the constants at 0x000.
    write_ramp(rdram, sound_address, 32, 0x80);
    plant(CommandList{}.buffers(0xA30, 0x000, 32).cmd(op_load, 0, 0, sound_address & 0xFFFFFF));
    ASSERT_EQ(run_task(), 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dmem_u8(0xFF0 + i), 0x80 + i);
    // The 16 bytes up to 0xFFF take the ramp's first half, so address 0 continues it at 0x90.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dmem_u8(0x000 + i), 0x90 + i);

    // A clear at 0xA40 lands on the constants at 0x000.
    plant(CommandList{}.cmd(op_clear, 0, 0xA40, 16));
    ASSERT_EQ(run_task(), 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dmem_u8(i), 0) << i;
}

TEST_F(BufferCommandsTest, DmaNeverLeavesTheFirst16MiB) {
    // A state address with a junk top byte and an offset near the top of the 24-bit space: the
    // transfer wraps to the bottom of RDRAM instead of running into other memory.
    write_ramp(rdram, 0x80FFFFF8, 8, 0x10);
    write_ramp(rdram, 0x80000000, 8, 0x18);
    // Segment 1 becomes 0x7F000000, and adding 0xFFFFF8 gives 0x7FFFFFF8. Its low 24 bits start
    // the transfer 8 bytes below the 16 MiB limit, so the other 8 bytes come from address 0. The
    // two ramps join at 0x18, which lets one loop check both parts.
    quarn::store_u32(rdram, data_address + 0x324, 0x7F000000);
    plant(CommandList{}.buffers(0x000, 0x000, 16).cmd(op_load, 0, 0, 1u << 24 | 0xFFFFF8));
    ASSERT_EQ(run_task(), 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dmem_u8(0x5C0 + i), 0x10 + i) << i;
}

TEST_F(BufferCommandsTest, SegmentsAbove15UseTheWordsAfterTheTable) {
    // Segment 16 is the word at 0x360: in and out of the parameter block.
    plant(CommandList{}.segment(16, 0x00ABCD));
    ASSERT_EQ(run_task(), 1);
    // The entry's address is 0x320 + 4 x 16 = 0x360. The word 0x0000ABCD is stored upper half
    // first, so the input field becomes 0 and the output field 0xABCD.
    EXPECT_EQ(dmem_u16(0x360), 0x0000);
    EXPECT_EQ(dmem_u16(0x362), 0xABCD);
}

TEST_F(BufferCommandsTest, CodebookLoadsAtItsArea) {
    write_ramp(rdram, sound_address, 40, 3);
    // The length comes from the command itself, as no buffer count is set here. 40 bytes are
    // copied without rounding up to a whole block, and the second load, of length 0, must leave
    // them as they are.
    plant(CommandList{}.cmd(op_load_book, 0, 40, sound_address & 0xFFFFFF).cmd(op_load_book, 0, 0, 0));
    ASSERT_EQ(run_task(), 1);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(dmem_u8(0x4C0 + i), 3 + i) << i;
    EXPECT_EQ(dmem_u8(0x4C0 + 40), 0);
}

TEST_F(BufferCommandsTest, AMixedListMatchesTheReference) {
    write_samples(sound_address, random_samples(1024));
    CommandList list;
    // Odd offsets and counts that are not multiples of 16 are chained so that each command works
    // on what earlier ones left. The rate command follows the loop address on purpose, since they
    // share a word, and the save from 0x3F1 takes in the start of the interleaved output at 0x405.
    list.segment(1, sound_address & 0xFFFFFF)
        .buffers(0x013, 0x100, 300)
        .cmd(op_load, 0, 0, 1u << 24 | 0x11)
        .cmd(op_move, 0, 0x013, 0x203u << 16 | 200)
        .cmd(op_clear, 0, 0x0F7, 33)
        .buffers(0x000, 0x405, 150)
        .cmd(op_interleave, 0, 0, 0x107u << 16 | 0x209)
        .cmd(op_load_book, 0, 77, 1u << 24 | 0x100)
        .cmd(op_set_loop, 0, 0, 1u << 24 | 0x40)
        .cmd(op_set_volume, 0x02, 0x1111, 0x00012222)
        .buffers(0x000, 0x3F1, 512)
        .cmd(op_save, 0, 0, (output_address + 3) & 0xFFFFFF);
    plant(list);
    expect_matches_reference();
}

} // namespace
} // namespace microcode_test
