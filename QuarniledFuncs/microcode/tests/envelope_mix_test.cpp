// The envelope mixer: ramps, clamps, gains and the state carried between calls.

#include "microcode_fixture.h"

#include "quarn/rdram.h"

namespace microcode_test {
namespace {

// Buffers (offsets): input, dry left/right, wet left/right, each 0x140 bytes.
constexpr std::uint32_t in_off = 0x000, dl_off = 0x140, dr_off = 0x280, wl_off = 0x3C0, wr_off = 0x500;
constexpr std::uint32_t buffers_bytes = 0x640;

struct Envelope {
    std::int16_t left = 0x2000, right = 0x7000;
    std::int16_t left_target = 0x7FFF, right_target = 0x1000;
    std::uint32_t left_rate = 0x00012000, right_rate = 0x0000E000;
    std::int16_t dry = 0x6000, wet = 0x2000;
};

class EnvelopeMixTest : public MicrocodeTest {
protected:
    // All buffers come from RDRAM and go back there after the mix.
    CommandList mix(std::uint32_t flags, std::uint32_t count, const Envelope& e, std::uint32_t first_group = 0) {
        CommandList list;
        list.buffers(0, 0, buffers_bytes).cmd(op_load, 0, 0, sound_address & 0xFFFFFF);
        if (flags & 0x01) {
            list.cmd(op_set_volume, 0x06, static_cast<std::uint16_t>(e.left), 0)
                .cmd(op_set_volume, 0x04, static_cast<std::uint16_t>(e.right), 0)
                .cmd(op_set_volume, 0x02, static_cast<std::uint16_t>(e.left_target), e.left_rate)
                .cmd(op_set_volume, 0x00, static_cast<std::uint16_t>(e.right_target), e.right_rate)
                .cmd(op_set_volume, 0x08, static_cast<std::uint16_t>(e.dry), static_cast<std::uint16_t>(e.wet));
        }
        const std::uint32_t skip = 16 * first_group;
        list.buffers(in_off + skip, dl_off + skip, count)
            .aux_buffers(dr_off + skip, wl_off + skip, wr_off + skip)
            .cmd(op_envelope, flags, 0, state_address & 0xFFFFFF)
            .buffers(0, 0, buffers_bytes)
            .cmd(op_save, 0, 0, output_address & 0xFFFFFF);
        return list;
    }
    std::vector<std::int16_t> output(std::uint32_t offset, std::size_t n = 160) {
        return read_samples(output_address + offset, n);
    }
};

TEST_F(EnvelopeMixTest, MatchesTheReference) {
    struct Case {
        std::uint32_t flags;
        std::uint32_t count;
        Envelope e;
    };
    const Case cases[] = {
        {0x09, 320, {}},
        {0x08, 320, {}},
        {0x01, 160, {-0x3000, 0x7FFF, -0x7000, 0x7FFF, 0x00008000, 0x0001F000, 0x7FFF, -0x8000}},
        {0x09, 0, {0x7FFF, 0x7FFF, 0, 0, 0x0000FF00, 0x0000FFFF, 0x4000, 0x4000}},
        {0x09, 33, {0x100, 0x100, 0x7FFF, 0x7FFF, 0x7FFF0000, 0x00030000, -0x8000, 0x7FFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " count " << c.count);
        std::uniform_int_distribution<int> d(0, 65535);
        for (auto& f : data.fractions) f = static_cast<std::uint16_t>(d(rng));
        data.k[6] = static_cast<std::int16_t>(d(rng));
        write_samples(sound_address, random_samples(buffers_bytes / 2));
        write_samples(state_address, random_samples(40));
        plant(mix(c.flags, c.count, c.e));
        expect_matches_reference();
    }
}

// Buffers that share lines (a pair on one line, the input among the outputs) and an input off its
// line, with full-scale samples, volumes and gains and both signs of the constant, against the
// reference.
TEST_F(EnvelopeMixTest, SharedAndUnalignedBuffersMatchTheReference) {
    struct Layout {
        const char* name;
        std::uint32_t in, dl, dr, wl, wr;
    } layouts[] = {
        {"apart", in_off, dl_off, dr_off, wl_off, wr_off},
        {"dry pair on one line", in_off, dl_off, dl_off, wl_off, wr_off},
        {"wet pair on one line", in_off, dl_off, dr_off, wl_off, wl_off},
        {"input is the dry left", dl_off, dl_off, dr_off, wl_off, wr_off},
        {"every buffer on one line", dl_off, dl_off, dl_off, dl_off, dl_off},
        {"input off its line", in_off + 6, dl_off, dr_off, wl_off, wr_off},
    };
    for (const Layout& l : layouts) {
        for (const std::int16_t k6 : {std::int16_t{-0x8000}, std::int16_t{0x7FFF}}) {
            SCOPED_TRACE(testing::Message() << l.name << ", k6 " << k6);
            data.k[6] = k6;
            std::vector<std::int16_t> samples = random_samples(buffers_bytes / 2);
            for (std::size_t i = 0; i < samples.size(); i += 2) samples[i] = -0x8000;
            write_samples(sound_address, samples);
            write_samples(state_address, random_samples(40));
            for (const std::uint32_t flags : {0x09u, 0x08u}) {
                CommandList list;
                list.buffers(0, 0, buffers_bytes)
                    .cmd(op_load, 0, 0, sound_address & 0xFFFFFF)
                    .cmd(op_set_volume, 0x06, 0x7FFF, 0)
                    .cmd(op_set_volume, 0x04, 0x8000, 0)
                    .cmd(op_set_volume, 0x02, 0x7FFF, 0x00012000)
                    .cmd(op_set_volume, 0x00, 0x8000, 0x0000E000)
                    .cmd(op_set_volume, 0x08, 0x7FFF, 0x8000)
                    .buffers(l.in, l.dl, 160)
                    .aux_buffers(l.dr, l.wl, l.wr)
                    .cmd(op_envelope, flags, 0, state_address & 0xFFFFFF)
                    .buffers(0, 0, buffers_bytes)
                    .cmd(op_save, 0, 0, output_address & 0xFFFFFF);
                plant(list);
                expect_matches_reference();
            }
        }
    }
}

// Ramps on either side of where a step can saturate: a rising rate whose clamped volumes just fit
// or just pass 32 bits, volumes or targets below zero growing without bound, rates of -1.0 and
// just above, each for a first call and for the calls that continue it. The other channel of
// each case cannot saturate.
TEST_F(EnvelopeMixTest, RampsAtTheEdgeOfSaturationMatchTheReference) {
    struct Case {
        const char* name;
        Envelope e;
    };
    const Case cases[] = {
        {"rising to a target that just fits", {0x3F00, 0x7FFF, 0x3FFF, 0x7FFF, 0x00020000, 0x00010000}},
        {"rising just past fitting", {0x3F00, 0x7FFF, 0x3FFF, 0x7FFF, 0x00020001, 0x0000FFFF}},
        {"rising by the least step past 1.0", {0x1000, 0x7FFF, 0x7FFF, 0x7FFF, 0x0000C000, 0x00010001}},
        {"volumes below zero, rising rate", {-0x4000, 0x100, 0x3FFF, 0x7FFF, 0x00018000, 0x0000FFFF}},
        {"target below zero", {0x7FFF, 0x2000, -0x100, 0x7FFF, 0x00018000, 0x0000F000}},
        {"a rate of -1.0", {-0x8000, 0x2000, -0x8000, 0x7FFF, 0xFFFF0000, 0x0000F000}},
        {"rates just above -1.0 and at 1.0", {-0x8000, -0x8000, -0x8000, -0x8000, 0xFFFF0001, 0x00010000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uniform_int_distribution<int> d(0, 65535);
        for (auto& f : data.fractions) f = static_cast<std::uint16_t>(d(rng));
        data.fractions[0] = 0; // lane 0 starts at the volume itself
        write_samples(sound_address, random_samples(buffers_bytes / 2));
        plant(mix(0x09, 320, c.e));
        expect_matches_reference();
        for (int call = 0; call < 2; ++call) {
            plant(mix(0x08, 320, c.e));
            expect_matches_reference();
        }
    }
}

TEST_F(EnvelopeMixTest, AContinuedCallCarriesOnTheRampOfOneLongCall) {
    const Envelope e;
    write_samples(sound_address, random_samples(buffers_bytes / 2));
    plant(mix(0x09, 320, e));
    ASSERT_EQ(run_task(), 1);
    const std::vector<std::int16_t> whole = output(0, buffers_bytes / 2);
    const std::vector<std::int16_t> whole_state = read_samples(state_address, 40);

    plant(mix(0x09, 128, e)); // groups 0-7
    ASSERT_EQ(run_task(), 1);
    // The second call starts from the first's output, at group 8.
    quarn::copy_within_rdram(rdram, sound_address, output_address, buffers_bytes);
    plant(mix(0x08, 192, e, 8));
    ASSERT_EQ(run_task(), 1);
    EXPECT_EQ(output(0, buffers_bytes / 2), whole);
    EXPECT_EQ(read_samples(state_address, 40), whole_state);
}

TEST_F(EnvelopeMixTest, RampsStopAtTheirTargetsAndStayThere) {
    // Left falls by 3/4 per group toward 0x0800; right has a rate of exactly 1.0, which holds and
    // counts as rising, so a volume above its target is brought down to it.
    Envelope e;
    e.left = 0x7000;
    e.left_target = 0x0800;
    e.left_rate = 0x0000C000;
    e.right = 0x3000;
    e.right_target = 0x1000;
    e.right_rate = 0x00010000;
    e.dry = 0x7FFF;
    for (auto& f : data.fractions) f = 0;
    data.k[6] = 0; // outputs show the gain alone
    std::vector<std::int16_t> buffers(buffers_bytes / 2, 0);
    for (int i = 0; i < 160; ++i) buffers[i] = 0x7FFF; // input at full scale
    write_samples(sound_address, buffers);

    plant(mix(0x09, 320, e));
    ASSERT_EQ(run_task(), 1);
    const auto gain = [](int v) { return (2 * v * 0x7FFF + 0x8000) >> 16; };
    const std::vector<std::int16_t> dry_left = output(dl_off), dry_right = output(dr_off);
    std::int64_t level = 0x7000LL << 16;
    for (int g = 0; g < 20; ++g) {
        if (g > 0) level = (level * 0xC000) >> 16;
        if ((level >> 16) < 0x0800) level = (0x0800LL << 16) | (level & 0xFFFF);
        const int expected = static_cast<int>(gain(gain(static_cast<int>(level >> 16))));
        for (int k = 0; k < 8; ++k) ASSERT_EQ(dry_left[8 * g + k], expected) << g;
        for (int k = 0; k < 8; ++k) ASSERT_EQ(dry_right[8 * g + k], gain(gain(0x1000))) << g;
    }
    // The next call continues at the target.
    write_samples(sound_address, buffers);
    plant(mix(0x08, 32, e));
    ASSERT_EQ(run_task(), 1);
    EXPECT_EQ(output(dl_off, 16), std::vector<std::int16_t>(16, static_cast<std::int16_t>(gain(gain(0x0800)))));
}

TEST_F(EnvelopeMixTest, WithoutAuxTheWetBuffersAreLeftAlone) {
    const Envelope e;
    write_samples(sound_address, random_samples(buffers_bytes / 2));
    plant(mix(0x09, 320, e));
    ASSERT_EQ(run_task(), 1);
    const std::vector<std::int16_t> with_aux = output(0, buffers_bytes / 2);
    const std::vector<std::int16_t> original = read_samples(sound_address, buffers_bytes / 2);

    plant(mix(0x01, 320, e));
    ASSERT_EQ(run_task(), 1);
    const std::vector<std::int16_t> without = output(0, buffers_bytes / 2);
    const std::size_t wet = wl_off / 2;
    EXPECT_TRUE(std::equal(without.begin(), without.begin() + wet, with_aux.begin()));
    EXPECT_TRUE(std::equal(without.begin() + wet, without.end(), original.begin() + wet));
}

TEST_F(EnvelopeMixTest, FullVolumeAndFullDryGainMakeAGainOf0x7FFE) {
    Envelope e;
    e.left = e.right = e.left_target = e.right_target = 0x7FFF;
    e.left_rate = e.right_rate = 0x00010000;
    e.dry = 0x7FFF;
    data.k[6] = 0;
    std::vector<std::int16_t> buffers(buffers_bytes / 2, 0);
    buffers[0] = 0x7FFF; // y = (2 x 0x7FFF x g + 0x8000) >> 16 with g = 0x7FFE
    write_samples(sound_address, buffers);
    plant(mix(0x09, 16, e));
    ASSERT_EQ(run_task(), 1);
    EXPECT_EQ(output(dl_off, 1)[0], (2 * 0x7FFF * 0x7FFE + 0x8000) >> 16);
    EXPECT_EQ(output(dl_off, 1)[0], 0x7FFD);
}

} // namespace
} // namespace microcode_test
