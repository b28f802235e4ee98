// The resampler against the scalar reference, and its state carried across calls.

#include "microcode_fixture.h"

#include "quarn/rdram.h"

namespace microcode_test {
namespace {

constexpr std::uint32_t input_offset = 0x100; // 24 bytes of room in front for history and splice
constexpr std::uint32_t output_offset = 0x600;

class ResampleTest : public MicrocodeTest {
protected:
    // Loads `input_bytes` of samples from `source` to the input, resamples, saves the output.
    CommandList resample(std::uint32_t flags, std::uint32_t pitch, std::uint32_t count, std::uint32_t source,
                         std::uint32_t input_bytes, std::uint32_t destination, std::uint32_t in = input_offset) {
        CommandList list;
        list.buffers(in, 0, input_bytes)
            .cmd(op_load, 0, 0, source & 0xFFFFFF)
            .buffers(in, output_offset, count)
            .cmd(op_resample, flags, pitch, state_address & 0xFFFFFF)
            .buffers(0, output_offset, count <= 16 ? 16 : (count + 15) / 16 * 16)
            .cmd(op_save, 0, 0, destination & 0xFFFFFF);
        return list;
    }
    void randomise_filter() {
        std::uniform_int_distribution<int> d(-32768, 32767);
        for (auto& row : data.filter)
            for (auto& c : row) c = static_cast<std::int16_t>(d(rng));
    }
};

TEST_F(ResampleTest, MatchesTheReference) {
    struct Case {
        std::uint32_t flags;
        std::uint32_t pitch;
        std::uint32_t count;
        std::int16_t bias; // C60(0)
    };
    const Case cases[] = {
        {0x01, 0x8000, 320, 0}, {0x00, 0x5A3C, 320, 0}, {0x00, 0xFFFF, 160, 0},      {0x02, 0x1234, 64, 0},
        {0x00, 0xC001, 0, 0},   {0x01, 0x9000, 17, 0},  {0x00, 0x7000, 100, 0x0400}, {0x03, 0x8001, 48, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " pitch " << c.pitch << " count " << c.count);
        randomise_filter();
        data.c60[0] = c.bias;
        write_samples(sound_address, random_samples(400));
        std::vector<std::int16_t> state = random_samples(16);
        state[4] = static_cast<std::int16_t>(rng() & 0xFFFF);  // phase
        state[5] = static_cast<std::int16_t>(2 * (rng() % 8)); // splice length, even
        write_samples(state_address, state);
        plant(resample(c.flags, c.pitch, c.count, sound_address, 800, output_address));
        expect_matches_reference();
    }
}

TEST_F(ResampleTest, FullScaleSamplesAndCoefficientsMatchTheReference) {
    // -32768 x -32768 is the one product whose rounding saturates; tables with and without
    // -32768 among the coefficients, over inputs crowded with the extremes.
    for (const bool with_minimum : {true, false}) {
        SCOPED_TRACE(with_minimum ? "table with -32768" : "table without -32768");
        const std::int16_t extremes[] = {-32768, -32767, -1, 0, 1, 32767};
        std::uniform_int_distribution<int> pick(0, 7), any(with_minimum ? -32768 : -32767, 32767);
        const auto draw = [&] {
            const int k = pick(rng);
            const std::int16_t v = k < 6 ? extremes[k] : static_cast<std::int16_t>(any(rng));
            return with_minimum || v != -32768 ? v : std::int16_t{-32767};
        };
        for (auto& row : data.filter)
            for (auto& c : row) c = draw();
        std::vector<std::int16_t> input(400);
        for (auto& v : input) v = with_minimum ? draw() : extremes[pick(rng) % 6];
        write_samples(sound_address, input);
        std::vector<std::int16_t> state(16);
        for (auto& v : state) v = draw();
        state[4] = static_cast<std::int16_t>(rng() & 0xFFFF); // phase
        write_samples(state_address, state);
        for (const std::uint32_t pitch : {0x8000u, 0x6F3Bu}) {
            plant(resample(0x00, pitch, 320, sound_address, 800, output_address));
            expect_matches_reference();
        }
    }
}

TEST_F(ResampleTest, MatchesTheReferenceWithOtherMultipliersAndWrappingTaps) {
    // Multipliers other than the usual ones, an odd input address, and taps that run past the
    // end of DMEM (input at 0xF00, 1.5 samples per output) take the general per-lane walk.
    struct Case {
        const char* what;
        std::int16_t step;        // C40(j) = step x (j + 1)
        std::int16_t unit;        // C50
        std::int16_t sample_step; // C60(5)
        std::int16_t row_step;    // C60(4)
        std::uint32_t in;
        std::uint32_t input_bytes;
        std::uint32_t pitch;
        std::uint32_t count;
    };
    const Case cases[] = {
        {"odd position steps", 3, 1, 2, 8, input_offset, 800, 0x6000, 160},
        {"four-byte samples", 2, 1, 4, 8, input_offset, 800, 0x5000, 160},
        {"sixteen-byte rows", 2, 1, 2, 16, input_offset, 800, 0x7000, 160},
        {"unit 2", 2, 2, 2, 8, input_offset, 800, 0x4000, 96},
        {"odd input address", 2, 1, 2, 8, input_offset + 1, 800, 0x8000, 64},
        {"taps past the end of DMEM", 2, 1, 2, 8, 0x940, 128, 0xC000, 208},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        randomise_filter();
        for (int j = 0; j < 8; ++j) {
            data.c40[j] = static_cast<std::int16_t>(c.step * (j + 1));
            data.c50[j] = c.unit;
        }
        data.c60[4] = c.row_step;
        data.c60[5] = c.sample_step;
        write_samples(sound_address, random_samples(400));
        std::vector<std::int16_t> state = random_samples(16);
        state[4] = static_cast<std::int16_t>(rng() & 0xFFFF); // phase
        write_samples(state_address, state);
        plant(resample(0x00, c.pitch, c.count, sound_address, c.input_bytes, output_address, c.in));
        expect_matches_reference();
    }
}

TEST_F(ResampleTest, CountsBelow17MakeOneGroupAndEachGroupAdvancesTheStream) {
    // At pitch 1.0 each output moves one input sample: the phase stays 0 and the saved history is
    // the four samples just before the next input, 8 or 16 outputs on.
    write_samples(sound_address, random_samples(64));
    const std::vector<std::int16_t> input = read_samples(sound_address, 64);
    struct Case {
        std::uint32_t count;
        int outputs;
    };
    for (const Case c : {Case{0, 8}, Case{16, 8}, Case{17, 16}, Case{32, 16}}) {
        SCOPED_TRACE(c.count);
        write_samples(state_address, std::vector<std::int16_t>(16, 0x5555));
        plant(resample(0x01, 0x8000, c.count, sound_address, 128, output_address));
        ASSERT_EQ(run_task(), 1);
        const std::vector<std::int16_t> state = read_samples(state_address, 6);
        // Positions count from four history samples in front of the input.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(state[k], input[c.outputs - 4 + k]) << k;
        EXPECT_EQ(state[4], 0);
        EXPECT_EQ(state[5], 0); // block-aligned: no splice
        // Nothing past the last group was written.
        EXPECT_EQ(dmem_u16(0x5C0 + output_offset + 2 * c.outputs), 0);
    }
}

TEST_F(ResampleTest, TwoCallsSplicedWithTheLoopFlagEqualOneLongCall) {
    randomise_filter();
    const std::uint32_t pitch = 0x6C3F; // below 1.0: the next position lands mid-block
    write_samples(sound_address, random_samples(400));
    const std::vector<std::int16_t> stream = read_samples(sound_address, 400);

    // One call of 160 outputs.
    write_samples(state_address, std::vector<std::int16_t>(16, 0));
    plant(resample(0x01, pitch, 320, sound_address, 400, output_address));
    ASSERT_EQ(run_task(), 1);
    const std::vector<std::int16_t> whole = read_samples(output_address, 160);

    // 96 outputs, then 64 more from a fresh input that carries on after the saved block.
    plant(resample(0x01, pitch, 192, sound_address, 400, output_address + 0x1000));
    ASSERT_EQ(run_task(), 1);
    const std::int32_t next_integer = static_cast<std::int32_t>((2ull * pitch * 96) >> 16);
    const std::uint16_t splice = quarn::load_u16(rdram, state_address + 0x0A);
    ASSERT_EQ(splice % 2, 0u);
    const std::size_t resume = static_cast<std::size_t>(next_integer) + splice / 2;
    ASSERT_NE(splice, 0u) << "the case should exercise a splice";
    write_samples(sound_address + 0x1000, std::vector<std::int16_t>(stream.begin() + resume, stream.end()));
    plant(resample(0x02, pitch, 128, sound_address + 0x1000, 300, output_address + 0x1000 + 192));
    ASSERT_EQ(run_task(), 1);
    EXPECT_EQ(read_samples(output_address + 0x1000, 160), whole);
}

TEST_F(ResampleTest, InitIgnoresTheOldState) {
    write_samples(sound_address, random_samples(64));
    write_samples(state_address, random_samples(16));
    plant(resample(0x01, 0x8000, 32, sound_address, 128, output_address));
    ASSERT_EQ(run_task(), 1);
    const std::vector<std::int16_t> first = read_samples(output_address, 16);
    write_samples(state_address, random_samples(16));
    plant(resample(0x01, 0x8000, 32, sound_address, 128, output_address));
    ASSERT_EQ(run_task(), 1);
    EXPECT_EQ(read_samples(output_address, 16), first);
}

} // namespace
} // namespace microcode_test
