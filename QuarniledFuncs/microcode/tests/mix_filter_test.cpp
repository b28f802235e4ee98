// Mixing with a gain, and the two-pole filter.

#include "microcode_fixture.h"

#include "quarn/rdram.h"

namespace microcode_test {
namespace {

// around supplies the load and save of the sample buffers, and pole the filter command with its
// coefficients. Results lie at output_address + 0x200, since all 0x400 bytes are stored from
// offset 0.
class MixFilterTest : public MicrocodeTest {
protected:
    // Buffers at offsets 0x000 (in) and 0x200 (out) from RDRAM, the command, both saved back.
    CommandList around(const CommandList& body) {
        CommandList list;
        // The mask clears the top byte of the address, which selects segment 0, whose base is 0
        // when a list starts.
        list.buffers(0, 0, 0x400).cmd(op_load, 0, 0, sound_address & 0xFFFFFF);
        list.words.insert(list.words.end(), body.words.begin(), body.words.end());
        // Set again because the body changes them; otherwise the save would store only the body's
        // count, from its own output address.
        list.buffers(0, 0, 0x400).cmd(op_save, 0, 0, output_address & 0xFFFFFF);
        return list;
    }
    void write_coefficients(const std::int16_t (&rows)[16]) {
        for (int i = 0; i < 16; ++i) quarn::store_u16(rdram, sound_address + 0x800 + 2 * i, static_cast<std::uint16_t>(rows[i]));
    }
    // The filter overwrites the second coefficient row in DMEM, so the list loads all 32 bytes
    // before it. The gain is cast to 16 unsigned bits so that a negative one cannot spread its
    // sign into the flags.
    CommandList pole(std::uint32_t flags, std::int16_t gain, std::uint32_t count) {
        return CommandList{}
            .cmd(op_load_book, 0, 32, (sound_address + 0x800) & 0xFFFFFF)
            .buffers(0x000, 0x200, count)
            .cmd(op_pole, flags, static_cast<std::uint16_t>(gain), state_address & 0xFFFFFF);
    }
};

TEST_F(MixFilterTest, MixMatchesTheReference) {
    for (std::int16_t gain : {std::int16_t{0x7FFF}, std::int16_t{-0x8000}, std::int16_t{0x1234}}) {
        for (std::int16_t k6 : {std::int16_t{0x7FFF}, std::int16_t{-0x8000}, std::int16_t{0x4000}}) {
            data.k[6] = k6;
            std::vector<std::int16_t> buffers = random_samples(0x200);
            // With gain and K6 both -0x8000 this is 2^31 + 2^31 + 0x8000, which shifts down to
            // 65536 and saturates to 32767.
            buffers[0] = buffers[0x100] = -0x8000; // the one sum that needs more than 32 bits
            write_samples(sound_address, buffers);
            // Mix takes both addresses from its second word; buffers only supplies the count, here
            // ten blocks of 32 bytes.
            plant(around(CommandList{}.buffers(0, 0, 320).cmd(op_mix, 0, static_cast<std::uint16_t>(gain), 0x000u << 16 | 0x200)));
            expect_matches_reference();
        }
    }
}

TEST_F(MixFilterTest, MixScalesByK6WithOneRoundingAndWorksIn32ByteBlocks) {
    // Gain 0, K6 = 0x7FFF: y x 0x7FFF/0x8000 rounded, so +-1 stay +-1; count 16 still mixes 32
    // bytes, and nothing after them.
    std::vector<std::int16_t> buffers(0x200, 0);
    for (int i = 0; i < 20; ++i) buffers[0x100 + i] = (i % 2) ? -1 : 1;
    buffers[0x101] = 0x7FFF;
    buffers[0x102] = -0x8000;
    write_samples(sound_address, buffers);
    plant(around(CommandList{}.buffers(0, 0, 16).cmd(op_mix, 0, 0, 0x000u << 16 | 0x200)));
    ASSERT_EQ(run_task(), 1);
    const std::vector<std::int16_t> out = read_samples(output_address + 0x200, 20);
    for (int i = 0; i < 20; ++i) {
        // For 0x7FFF, (2 x 32767 x 32767 + 0x8000) >> 16 = 32766. For -0x8000 the product is
        // exactly -32767 x 65536, so rounding changes nothing. For -1, (-65534 + 32768) >> 16 =
        // -1.
        const std::int16_t expected = i == 1 ? 0x7FFE : i == 2 ? -0x7FFF : (i % 2) ? -1 : 1;
        EXPECT_EQ(out[i], expected) << i;
    }
}

TEST_F(MixFilterTest, PoleFilterMatchesTheReference) {
    struct Case {
        std::uint32_t flags;
        std::int16_t gain;
        std::uint32_t count;
    };
    // The first case starts from zero, the others from the saved state. 4g is 0x3FFC for gain
    // 0x0FFF, wraps to 0 for 0x4000 and to 0xFFFC for 0x7FFF; count 17 rounds up to two groups of
    // 16 bytes.
    const Case cases[] = {{0x01, 0x2000, 320}, {0x00, 0x0FFF, 320}, {0x00, -0x1000, 64}, {0x00, 0x4000, 48},
                          {0x00, 0x7FFF, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gain " << c.gain << " count " << c.count);
        write_samples(sound_address, random_samples(0x200));
        write_samples(sound_address + 0x800, random_samples(16, 8000));
        write_samples(state_address, random_samples(4));
        plant(around(pole(c.flags, c.gain, c.count)));
        expect_matches_reference();
    }
}

TEST_F(MixFilterTest, PoleFilterFollowsItsRecursion) {
    // Two groups against the recursion written out sample by sample: the prepared row from 4g,
    // the outputs before each group, the x4 read-out, the state and the rewritten row 1.
    const std::int16_t rows[16] = {0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000,
                                   0x0800, 0x0400, 0x0200, 0x0100, 0x0080, 0x0040, 0x0020, 0x0010};
    write_coefficients(rows);
    const std::vector<std::int16_t> x = random_samples(16, 8000);
    std::vector<std::int16_t> buffers(0x200, 0);
    std::copy(x.begin(), x.end(), buffers.begin());
    write_samples(sound_address, buffers);
    // Only the last two enter the recursion: 333 is the older output, -444 the newer.
    write_samples(state_address, {11, 22, 333, -444});
    const std::int16_t gain = 0x2000;
    plant(around(pole(0x00, gain, 32)));
    ASSERT_EQ(run_task(), 1);

    std::int64_t y2 = 333, y1 = -444;
    std::vector<std::int16_t> expected;
    for (int j = 0; j < 2; ++j) {
        std::int64_t prepared[8];
        // 4g is 0x8000 here and counts as +32768, so the row is halved: 0x0800 becomes 0x0400.
        for (int i = 0; i < 8; ++i) prepared[i] = (rows[8 + i] * static_cast<std::int64_t>(4 * gain)) >> 16;
        std::int16_t group[8];
        for (int i = 0; i < 8; ++i) {
            std::int64_t t = rows[i] * y2 + rows[8 + i] * y1 + gain * static_cast<std::int64_t>(x[8 * j + i]);
            // These terms use earlier inputs of the group, not its outputs: sample 2 adds
            // prepared[1] x x[0] + prepared[0] x x[1].
            for (int k = 0; k < i; ++k) t += prepared[i - k - 1] * x[8 * j + k];
            group[i] = static_cast<std::int16_t>(std::clamp<std::int64_t>((t * 4) >> 16, -32768, 32767));
        }
        expected.insert(expected.end(), group, group + 8);
        y2 = group[6];
        y1 = group[7];
    }
    EXPECT_EQ(read_samples(output_address + 0x200, 16), expected);
    EXPECT_EQ(read_samples(state_address, 4), std::vector<std::int16_t>(expected.end() - 4, expected.end()));
    // The prepared row replaced row 1.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dmem_s16(0x4D0 + 2 * i), static_cast<std::int16_t>((rows[8 + i] * 4 * gain) >> 16)) << i;
}

TEST_F(MixFilterTest, PoleFilterGainsFrom0x4000CutTheInGroupTerms) {
    // 4g is a 16-bit lane value: 0x4000 gives 0, so row 1' is zero and each output sees only its
    // own input and the two outputs before the group.
    const std::int16_t rows[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000, 0x4000};
    write_coefficients(rows);
    std::vector<std::int16_t> buffers(0x200, 0);
    buffers[0] = 1000;
    write_samples(sound_address, buffers);
    plant(around(pole(0x01, 0x4000, 16)));
    ASSERT_EQ(run_task(), 1);
    const std::vector<std::int16_t> out = read_samples(output_address + 0x200, 8);
    // (0x4000 x 1000 x 4) >> 16 = 1000, so this gain passes the input unchanged. Had 4g stayed
    // 0x10000, the prepared row would be 0x4000 and the next outputs would be 1000 too.
    EXPECT_EQ(out[0], 1000);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(out[i], 0) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dmem_s16(0x4D0 + 2 * i), 0) << i;
}

TEST_F(MixFilterTest, PoleFilterWithCountZeroDoesNothing) {
    write_samples(state_address, {1, 2, 3, 4});
    write_samples(sound_address + 0x800, random_samples(16));
    // The filter runs without around, whose save would write to RDRAM and show up in the snapshot
    // comparison.
    plant(pole(0x01, 0x2000, 0));
    harness::RdramSnapshot before(rdram, {{world_begin, world_end - world_begin}});
    ASSERT_EQ(run_task(), 1);
    EXPECT_EQ(before.diff(), std::vector<harness::RdramSnapshot::Change>{});
    EXPECT_EQ(dmem_s16(0x4D0), quarn::load_s16(rdram, sound_address + 0x810)); // row 1 as loaded
}

TEST_F(MixFilterTest, PoleFilterWithInitOverwritesTheState) {
    write_samples(sound_address, random_samples(0x200, 4000));
    write_samples(sound_address + 0x800, random_samples(16, 4000));
    write_samples(state_address, random_samples(4));
    plant(around(pole(0x01, 0x1000, 32)));
    ASSERT_EQ(run_task(), 1);
    const std::vector<std::int16_t> first = read_samples(output_address + 0x200, 16);
    // New state, same list: equal output shows that the init flag ignores it. The list reloads the
    // coefficients, so the row replaced by the first run does not carry over.
    write_samples(state_address, random_samples(4));
    ASSERT_EQ(run_task(), 1);
    EXPECT_EQ(read_samples(output_address + 0x200, 16), first);
    EXPECT_EQ(read_samples(state_address, 4), std::vector<std::int16_t>(first.end() - 4, first.end()));
}

} // namespace
} // namespace microcode_test
