// ADPCM decoding against the formulas and against the scalar reference.

#include "microcode_fixture.h"

#include "quarn/rdram.h"

namespace microcode_test {
namespace {

constexpr std::uint32_t book_address = sound_address;           // predictors, 32 bytes each
constexpr std::uint32_t frames_address = sound_address + 0x400; // the 9-byte frames
constexpr std::uint32_t loop_address = state_address + 0x100;
constexpr std::uint32_t in_offset = 0x400, out_offset = 0x000;

class AdpcmTest : public MicrocodeTest {
protected:
    void write_book(int predictors, int limit) {
        std::uniform_int_distribution<int> d(-limit - 1, limit);
        for (int i = 0; i < predictors * 16; ++i)
            quarn::store_u16(rdram, book_address + 2 * i, static_cast<std::uint16_t>(d(rng)));
    }
    void write_random_frames(int frames, int predictors) {
        std::uniform_int_distribution<int> byte(0, 255), pred(0, predictors - 1), scale(0, 15);
        for (int f = 0; f < frames; ++f) {
            quarn::store_u8(rdram, frames_address + 9 * f, static_cast<std::uint8_t>(scale(rng) << 4 | pred(rng)));
            for (int b = 1; b < 9; ++b)
                quarn::store_u8(rdram, frames_address + 9 * f + b, static_cast<std::uint8_t>(byte(rng)));
        }
    }
    // Book, frames, a loop address, one decode, then the decoded samples saved to the output.
    CommandList decode(std::uint32_t flags, std::uint32_t count, int predictors, std::uint32_t in = in_offset) {
        CommandList list;
        list.cmd(op_load_book, 0, 32 * predictors, book_address & 0xFFFFFF)
            .buffers(in, out_offset, (count + 31) / 32 * 9)
            .cmd(op_load, 0, 0, frames_address & 0xFFFFFF)
            .cmd(op_set_loop, 0, 0, loop_address & 0xFFFFFF)
            .buffers(in, out_offset, count)
            .cmd(op_adpcm, flags, 0, state_address & 0xFFFFFF)
            .buffers(0, out_offset, 32 + (count + 31) / 32 * 32)
            .cmd(op_save, 0, 0, output_address & 0xFFFFFF);
        return list;
    }
};

TEST_F(AdpcmTest, MatchesTheReferenceOnRandomFramesAndBooks) {
    struct Case {
        std::uint32_t flags;
        std::uint32_t count;
        int predictors;
        int book_limit; // coefficient magnitude; above about 7000 the sums pass 32 bits
    };
    const Case cases[] = {
        {0x00, 320, 4, 4096}, {0x01, 320, 8, 2048},  {0x02, 288, 2, 4096}, {0x00, 1, 1, 4096},
        {0x00, 33, 3, 32767}, {0x01, 160, 8, 12000}, {0x00, 64, 16, 4096}, {0x03, 96, 2, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " count " << c.count << " book " << c.book_limit);
        write_book(c.predictors, c.book_limit);
        write_random_frames(static_cast<int>((c.count + 31) / 32), c.predictors);
        write_samples(state_address, random_samples(16));
        write_samples(loop_address, random_samples(16));
        plant(decode(c.flags, c.count, c.predictors));
        expect_matches_reference();
    }
}

TEST_F(AdpcmTest, FramesRunningOffTheTopOfDmemMatchTheReference) {
    // Four frames from just below the top of DMEM, the last wrapping to address 0 (over the
    // constants, which its bytes at K4 and K5 restore): code words that start at either parity,
    // one line before the top, across it, and after the wrap.
    for (const std::uint32_t first_frame : {0xFE6u, 0xFE7u}) {
        SCOPED_TRACE(first_frame);
        write_book(2, 4096);
        write_random_frames(4, 2);
        const std::uint8_t k4_k5[4] = {static_cast<std::uint8_t>(data.k[4] >> 8), static_cast<std::uint8_t>(data.k[4]),
                                       static_cast<std::uint8_t>(data.k[5] >> 8), static_cast<std::uint8_t>(data.k[5])};
        for (std::uint32_t a = 8; a < 12; ++a) {
            const std::uint32_t at = a + 0x1000 - first_frame;
            if (at < 36) quarn::store_u8(rdram, frames_address + at, k4_k5[a - 8]);
        }
        write_samples(state_address, random_samples(16));
        plant(decode(0x00, 128, 2, first_frame - 0x5C0));
        expect_matches_reference();
    }
}

TEST_F(AdpcmTest, EveryK4ReadsTheSumsOutAsTheReferenceDoes) {
    // Powers of two read out by a shift; the rest, negative ones and -32768 through the multiply.
    const std::int16_t k4s[] = {0x0001, 0x0020, 0x0400, 0x4000, 0x0031, 0x7FFF, -0x0020, -0x7FFF, -0x8000};
    for (const std::int16_t k4 : k4s) {
        SCOPED_TRACE(k4);
        data.k[4] = k4;
        for (const int limit : {2048, 32767}) { // 32-bit lanes, then 64-bit sums
            write_book(4, limit);
            write_random_frames(10, 4);
            write_samples(state_address, random_samples(16));
            plant(decode(0x00, 320, 4));
            expect_matches_reference();
        }
    }
}

TEST_F(AdpcmTest, WithAZeroBookTheOutputIsTheScaledCodes) {
    // No prediction: output = code << scale (scale 12 and up as 12), from K5 = 2048, K4 = 32.
    struct Case {
        int scale;
        int shift;
    };
    for (const Case c : {Case{0, 0}, Case{4, 4}, Case{11, 11}, Case{12, 12}, Case{13, 12}, Case{15, 12}}) {
        SCOPED_TRACE(c.scale);
        for (int i = 0; i < 32; ++i) quarn::store_u16(rdram, book_address + 2 * i, 0);
        quarn::store_u8(rdram, frames_address, static_cast<std::uint8_t>(c.scale << 4));
        const std::uint8_t codes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
        for (int b = 0; b < 8; ++b) quarn::store_u8(rdram, frames_address + 1 + b, codes[b]);
        plant(decode(0x01, 32, 1));
        ASSERT_EQ(run_task(), 1);
        const std::vector<std::int16_t> out = read_samples(output_address + 32, 16);
        for (int i = 0; i < 16; ++i) {
            const int code = i < 8 ? i : i - 16;
            EXPECT_EQ(out[i], std::clamp(code * (1 << c.shift), -32768, 32767)) << i;
        }
    }
}

TEST_F(AdpcmTest, PredictionSumsPastTwoToThe31SaturateRatherThanWrap) {
    // Full-scale history and weights: the exact sum is near 2^32. A 32-bit sum would wrap
    // negative; the console's 48-bit accumulator holds it and the read-out saturates.
    for (int i = 0; i < 16; ++i) quarn::store_u16(rdram, book_address + 2 * i, 0x7FFF);
    quarn::store_u8(rdram, frames_address, 0xB0); // scale 11, predictor 0
    for (int b = 1; b < 9; ++b) quarn::store_u8(rdram, frames_address + b, 0x77);
    write_samples(state_address, std::vector<std::int16_t>(16, 32767));
    plant(decode(0x00, 32, 1));
    ASSERT_EQ(run_task(), 1);
    EXPECT_EQ(read_samples(output_address + 32, 16), std::vector<std::int16_t>(16, 32767));
}

TEST_F(AdpcmTest, CountZeroWithInitWritesSilenceToTheState) {
    write_samples(state_address, random_samples(16));
    plant(CommandList{}.buffers(in_offset, out_offset, 0).cmd(op_adpcm, 0x01, 0, state_address & 0xFFFFFF));
    ASSERT_EQ(run_task(), 1);
    EXPECT_EQ(read_samples(state_address, 16), std::vector<std::int16_t>(16, 0));
}

TEST_F(AdpcmTest, TheLoopFlagStartsFromTheLoopStateAndStillWritesTheStateBlock) {
    write_book(2, 4096);
    write_random_frames(4, 2);
    const std::vector<std::int16_t> loop_state = random_samples(16);

    // Decoding from the loop state...
    write_samples(loop_address, loop_state);
    write_samples(state_address, random_samples(16));
    plant(decode(0x02, 128, 2));
    ASSERT_EQ(run_task(), 1);
    const std::vector<std::int16_t> looped = read_samples(output_address, 16 + 64);
    const std::vector<std::int16_t> state_after = read_samples(state_address, 16);

    // ...is decoding with that state in the state block.
    write_samples(state_address, loop_state);
    plant(decode(0x00, 128, 2));
    ASSERT_EQ(run_task(), 1);
    EXPECT_EQ(read_samples(output_address, 16 + 64), looped);
    EXPECT_EQ(read_samples(state_address, 16), state_after);
    EXPECT_EQ(state_after, std::vector<std::int16_t>(looped.end() - 16, looped.end()));
}

} // namespace
} // namespace microcode_test
