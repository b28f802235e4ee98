// Reverb presets: requests, preset 0 at once, the requested preset after the delay line's length
// in audio steps, and the parameter calls that apply a live array.

#include "audio_test.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "game_functions.h"
#include "quarn/overlays.h"
#include "quarniled/game_code.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t live = 0x80670000u, effect = 0x80660000u;
constexpr std::uint32_t presets = 0x800C96C0u;
constexpr std::uint32_t request_flag = 0x800CA120u, deferred_step = 0x800CA110u;

struct ParameterCall {
    std::uint32_t id, value;
    bool operator==(const ParameterCall&) const = default;
};

class Reverb : public harness::RdramTest {
protected:
    // The three doubles and the delay length fix the waiting time that the tests count out, so
    // changing one of them means changing the loop bound of 11 as well.
    Reverb() {
        quarn::store_u32(rdram, 0x800CA440u, live);
        quarn::store_u32(rdram, live, 2);        // sections
        quarn::store_u32(rdram, live + 4, 1600); // delay length
        // steps = 1.0 × 1600 / 1.0 / 160.0 + 1 = 11
        quarn::store_f64(rdram, 0x800CD430u, 1.0);
        quarn::store_f64(rdram, 0x800CD438u, 1.0);
        quarn::store_f64(rdram, 0x800CD440u, 160.0);
        // Each of the ten presets takes 264 bytes: 8 bytes of header, then 8 sections of 8 words.
        // The value encodes its own place, so a wrong stride or index shows in the comparison:
        // preset 3, section 1, parameter 2 holds 3013.
        for (std::uint32_t k = 0; k < 10; ++k)
            for (std::uint32_t i = 0; i < 8; ++i)
                for (std::uint32_t p = 0; p < 8; ++p)
                    quarn::store_u32(rdram, presets + 264 * k + 8 + 32 * i + 4 * p, 1000 * k + 10 * i + p + 1);
    }
    audio_test::GameCodeMap game_code;

    // The parameter calls one step made, then forgets them.
    std::vector<ParameterCall> step() {
        calls.clear();
        call(func_800AFB4C);
        return calls;
    }
    // Covers 2 sections although 8 are stored, because the live array announces 2. Section 1,
    // parameter 7 gets id 8 + 7 + 2 = 17.
    static std::vector<ParameterCall> preset(std::uint32_t k) {
        std::vector<ParameterCall> out;
        for (std::uint32_t i = 0; i < 2; ++i)
            for (std::uint32_t p = 0; p < 8; ++p) out.push_back({8 * i + p + 2, 1000 * k + 10 * i + p + 1});
        return out;
    }

    std::vector<ParameterCall> calls;
    harness::FakeFunction effect_of_bus{0x80007740u,
                                        [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, effect); }};
    // a3 is the address of the value, not the value, so it is read while the call is running.
    harness::FakeFunction set_parameter{
        0x800077B0u, [this](std::uint8_t* r, CpuContext* c) {
            EXPECT_EQ(quarn::gpr_u32(c, reg::a0), 0x800DF198u);
            EXPECT_EQ(quarn::gpr_u32(c, reg::a1), effect);
            calls.push_back({quarn::gpr_u32(c, reg::a2), quarn::load_u32(r, quarn::gpr_u32(c, reg::a3))});
        }};
};

TEST_F(Reverb, RequestsOutsideTheTenPresetsAreIgnored) {
    // 10 is the first number past the end; 0xFFFFFFFF is -1 when taken as signed, so a check of
    // the upper bound by a signed compare would let it through.
    for (std::uint32_t number : {10u, 0xFFFFFFFFu}) {
        call(func_800AFB28, {.a0 = number});
        EXPECT_EQ(quarn::load_u32(rdram, request_flag), 0u);
        EXPECT_TRUE(step().empty());
    }
}

TEST_F(Reverb, APresetIsAppliedTheDelayLinesLengthInStepsAfterPresetZero) {
    call(func_800AFB28, {.a0 = 3});
    EXPECT_EQ(step(), preset(0)) << "2 sections: ids 2..17";
    EXPECT_EQ(quarn::load_u32(rdram, request_flag), 0u);
    for (int s = 1; s < 11; ++s) EXPECT_TRUE(step().empty()) << s;
    EXPECT_EQ(step(), preset(3)) << "exactly 11 steps after the request was served";
    EXPECT_EQ(quarn::load_u32(rdram, deferred_step), 0u);
    EXPECT_TRUE(step().empty());
    EXPECT_EQ(quarn::load_u32(rdram, 0x800DFE54u), effect);
}

TEST_F(Reverb, PresetZeroIsReappliedOnEveryStepUntilAnotherRequest) {
    call(func_800AFB28, {.a0 = 0});
    // Contrast with request 5 below, which brings preset 0 once and then silence.
    for (int s = 0; s < 3; ++s) EXPECT_EQ(step(), preset(0)) << s;
    call(func_800AFB28, {.a0 = 5});
    EXPECT_EQ(step(), preset(0));
    EXPECT_TRUE(step().empty());
}

TEST_F(Reverb, ANewRequestWhileWaitingRestartsFromPresetZero) {
    call(func_800AFB28, {.a0 = 3});
    // One step serves the request and one waits. If the first deadline survived the new request, a
    // preset would turn up at s = 9 in the loop below, where an empty step is expected.
    step();
    step();
    call(func_800AFB28, {.a0 = 4});
    EXPECT_EQ(step(), preset(0));
    for (int s = 1; s < 11; ++s) EXPECT_TRUE(step().empty()) << s;
    EXPECT_EQ(step(), preset(4));
}

} // namespace
