// The direct paths of the channel transform and the composition against their paths through the
// slots: random keys, flags, factors and record kinds, the whole console memory and every register
// compared; and a replaced callee that is called.

#include "records_test.h"

#include "platform/virtual_memory.h"
#include "quarn/call_check.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using harness::FakeFunction;

constexpr std::uint32_t console_size = 0x800000u;
constexpr std::uint32_t s1 = 0x80500000u, s2 = 0x80501000u, s6 = 0x80502000u, s8 = 0x80503000u, s9 = 0x80504000u,
                        local = 0x8050B000u;
constexpr std::uint32_t sine_table = 0x800F06E0u;
constexpr std::uint32_t vectors = 8, rotations = 8;

class DirectPaths : public records_test::RecordsTest {
protected:
    std::mt19937 rng{66};

    float uniform_float(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); }

    DirectPaths() {
        quarn::store_u32(rdram, 0x800F6068u, s1);
        quarn::store_u32(rdram, 0x800E3DFCu, s2);
        quarn::store_u32(rdram, 0x800EF6A8u, s6);
        quarn::store_u32(rdram, 0x800F46E0u, s8);
        quarn::store_u32(rdram, 0x800F4B98u, s9);
        for (std::uint32_t i = 0; i < 8192; ++i)
            quarn::store_u16(rdram, sine_table + 2 * i,
                             static_cast<std::uint16_t>(std::lround(std::sin(i * 6.283185307179586 / 8192.0) * 32767)));
        quarn::store_u16(rdram, sine_table + 2 * 6144, 0x8000); // the far pole, -32768
        quarn::store_u16(rdram, sine_table, 0);
        quarn::store_f64(rdram, 0x800CAD80u, 0.01);
        quarn::store_f64(rdram, 0x800CAD88u, 0.02);
        quarn::store_f64(rdram, 0x800CAD90u, 0.03);
    }

    // New random tables and keys, and the kind the reset leaves.
    void randomise() {
        for (std::uint32_t v = 0; v < vectors; ++v) {
            const bool same = below(3) == 0;
            const float base = uniform_float(-3, 3);
            for (std::uint32_t i = 0; i < 3; ++i)
                quarn::store_f32(rdram, s1 + 12 * v + 4 * i, same ? base : uniform_float(-3, 3));
        }
        // The packed rotations at a word or only a halfword boundary.
        rotation_table = s2 + 2 * below(2);
        quarn::store_u32(rdram, 0x800E3DFCu, rotation_table);
        for (std::uint32_t r = 0; r < 4 * rotations; ++r)
            quarn::store_u16(rdram, rotation_table + 2 * r, static_cast<std::uint16_t>(below(65536)));
        quarn::store_u16(rdram, s6 + 4, static_cast<std::uint16_t>(below(vectors)));
        for (std::uint32_t k = 0; k < 2; ++k) {
            const std::uint32_t key = s9 + 36 * k;
            for (std::uint32_t i = 0; i < 4; ++i) quarn::store_f32(rdram, key + 4 * i, uniform_float(-5, 5));
            quarn::store_u16(rdram, key + 0x12, static_cast<std::uint16_t>(below(0x80)));
            quarn::store_u16(rdram, key + 0x14, static_cast<std::uint16_t>(below(rotations)));
            quarn::store_u16(rdram, key + 0x16, static_cast<std::uint16_t>(below(rotations)));
            quarn::store_u16(rdram, key + 0x18, static_cast<std::uint16_t>(below(vectors)));
            quarn::store_u16(rdram, key + 0x1A, static_cast<std::uint16_t>(below(vectors)));
            const std::uint16_t angles[] = {0, 491, 4096, static_cast<std::uint16_t>(below(8192))};
            quarn::store_u16(rdram, key + 0x1C, angles[below(4)]);
            quarn::store_u16(rdram, key + 0x1E, angles[below(4)]);
        }
        reset_kind = below(6); // 0 and 4 and 5 take the path through the slots
    }
    std::uint32_t reset_kind = 1;
    std::uint32_t rotation_table = s2;
    FakeFunction reset{0x80085598u, [this](std::uint8_t* r, CpuContext* c) {
                           const std::uint32_t x = quarn::gpr_u32(c, reg::a0);
                           quarn::store_u32(r, x, reset_kind);
                           for (std::uint32_t i = 4; i < 88; i += 4)
                               quarn::store_f32(r, x + i, static_cast<float>(i % 7) * 0.25f);
                       }};

    void channel(float t, std::uint32_t record = local) {
        call(func_8003B430,
             {.a0 = s9, .a1 = s9 + 36, .a2 = s6, .a3 = record, .stack = {0, std::bit_cast<std::uint32_t>(t)}});
    }

    // The page below game address 0x80000000, whose words lie at the top of the host reservation:
    // runs from there wrap to the bottom of it.
    static constexpr std::uint32_t top_page = 0x7FFFF000u;
    bool top_page_committed = false;
    void commit_top_page() {
        ASSERT_TRUE(platform::commit_memory(rdram + quarn::rdram_offset(top_page), 0x1000));
        top_page_committed = true;
    }
    std::vector<std::uint8_t> memory() const {
        std::vector<std::uint8_t> m(rdram + 0, rdram + console_size);
        if (top_page_committed) {
            const std::uint8_t* top = rdram + quarn::rdram_offset(top_page);
            m.insert(m.end(), top, top + 0x1000);
        }
        return m;
    }
    void restore(const std::vector<std::uint8_t>& m) {
        std::memcpy(rdram, m.data(), console_size);
        if (top_page_committed) std::memcpy(rdram + quarn::rdram_offset(top_page), m.data() + console_size, 0x1000);
    }

    // Runs `run` from the same memory and registers twice, directly and with `forwarded`'s slot
    // holding a forwarder to its own body, and expects the same bytes and registers.
    template <typename Run>
    void expect_same(std::uint32_t forwarded, GameFunction body, Run run) {
        const std::vector<std::uint8_t> before = memory();
        const CpuContext ctx_before = ctx;
        run();
        const std::vector<std::uint8_t> direct = memory();
        const CpuContext ctx_direct = ctx;

        restore(before);
        ctx = ctx_before;
        {
            FakeFunction forwarder{forwarded, body};
            run();
            ASSERT_EQ(forwarder.call_count() > 0, true) << "the path through the slots ran";
        }
        for (int r = 0; r < 32; ++r) {
            // Under the call check an argument register a call left holds a mark of that call,
            // which differs between the two paths: both hold nothing the caller may read.
            const bool both_clobbered =
                quarn::call_check::is_clobbered(ctx.gpr[r]) && quarn::call_check::is_clobbered(ctx_direct.gpr[r]);
            // So does a float register both paths left marked, and a float argument the calls
            // through the slots left marked where the direct path left the argument it made; a
            // float result is compared.
            const bool slots_float_clobbered = quarn::call_check::is_float_clobbered(ctx.fpr[r].u32l);
            const bool float_clobbered =
                slots_float_clobbered &&
                (r == 12 || r == 14 || quarn::call_check::is_float_clobbered(ctx_direct.fpr[r].u32l));
            ASSERT_TRUE(both_clobbered || ctx.gpr[r] == ctx_direct.gpr[r]) << "gpr " << r;
            ASSERT_TRUE(float_clobbered || std::memcmp(&ctx.fpr[r], &ctx_direct.fpr[r], sizeof ctx.fpr[r]) == 0)
                << "fpr " << r;
        }
        ASSERT_EQ(ctx.hi, ctx_direct.hi);
        ASSERT_EQ(ctx.lo, ctx_direct.lo);
        const std::vector<std::uint8_t> slots = memory();
        for (std::uint32_t i = 0; i < slots.size(); ++i)
            if (slots[i] != direct[i])
                FAIL() << std::hex << "byte 0x" << (i < console_size ? 0x80000000u + i : top_page + (i - console_size))
                       << ": direct " << int{direct[i]} << ", through the slots " << int{slots[i]};
    }
};

TEST_F(DirectPaths, TheChannelTransformLeavesWhatTheCallsLeave) {
    for (int round = 0; round < 150; ++round) {
        randomise();
        const float ts[] = {0.0f, 0.25f, uniform_float(0, 1), uniform_float(0, 1)};
        const float t = ts[below(4)];
        SCOPED_TRACE(round);
        // Forwarding the last callee sends the whole channel through the slots.
        expect_same(0x80087D18u, func_80087D18_body, [&] { channel(t); });
        if (HasFatalFailure()) return;
    }
}

// A record, and then a stack frame, whose words cross from the top of the 32-bit space to its
// bottom; the composition of records there too.
TEST_F(DirectPaths, RunsAcrossTheTopOfTheAddressSpace) {
    commit_top_page();
    constexpr std::uint32_t wrapped_record = 0x7FFFFFE0u, wrapped_stack = 0x80000050u;
    for (int round = 0; round < 60; ++round) {
        randomise();
        const float ts[] = {0.0f, 0.25f, uniform_float(0, 1)};
        const float t = ts[below(3)];
        SCOPED_TRACE(round);
        const bool wrap_record = round % 2 == 0;
        quarn::set_gpr_u32(&ctx, reg::sp, wrap_record ? harness::test_stack_pointer : wrapped_stack);
        expect_same(0x80087D18u, func_80087D18_body, [&] { channel(t, wrap_record ? wrapped_record : local); });
        if (HasFatalFailure()) return;
    }
    quarn::set_gpr_u32(&ctx, reg::sp, harness::test_stack_pointer);
    constexpr std::uint32_t b = 0x80520100u;
    for (int round = 0; round < 12; ++round) {
        for (std::uint32_t i = 4; i < 88; i += 4) {
            quarn::store_f32(rdram, wrapped_record + i, uniform_float(-2, 2));
            quarn::store_f32(rdram, b + i, uniform_float(-2, 2));
        }
        quarn::store_u32(rdram, wrapped_record, 2 + below(3));
        quarn::store_u32(rdram, b, 2 + below(3));
        const std::uint32_t a = round % 3 == 2 ? b : wrapped_record, d = round % 3 == 1 ? b : wrapped_record;
        SCOPED_TRACE(round);
        expect_same(0x800032A0u, func_800032A0_body, [&] { call(func_80086144, {.a0 = d, .a1 = a, .a2 = b}); });
        if (HasFatalFailure()) return;
    }
}

TEST_F(DirectPaths, AReplacedCalleeIsCalled) {
    randomise();
    reset_kind = 1;
    quarn::store_u16(rdram, s9 + 0x12, 0); // blend the rotation
    int slerps = 0;
    FakeFunction slerp{0x80042FB8u, [&](std::uint8_t* r, CpuContext* c) {
                           ++slerps;
                           for (std::uint32_t i = 0; i < 4; ++i)
                               quarn::store_f32(r, quarn::gpr_u32(c, reg::a0) + 4 * i, i == 3 ? 1.0f : 0.0f);
                       }};
    channel(0.5f);
    EXPECT_EQ(slerps, 2) << "the rotation and the scale rotation blend through the replacement";
    // Its unit quaternion gives the unit rotation.
    for (std::uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(quarn::load_f32(rdram, local + 0x10 + 4 * i), i % 4 == 0 ? 1.0f : 0.0f);
}

TEST_F(DirectPaths, TheCompositionLeavesWhatTheFloatMaximumLeaves) {
    constexpr std::uint32_t a = 0x80520000u, b = 0x80520100u, d = 0x80520200u;
    for (int round = 0; round < 40; ++round) {
        for (std::uint32_t i = 4; i < 88; i += 4) {
            quarn::store_f32(rdram, a + i, uniform_float(-2, 2));
            quarn::store_f32(rdram, b + i, uniform_float(-2, 2));
        }
        quarn::store_u32(rdram, a, 2 + below(3));
        quarn::store_u32(rdram, b, 2 + below(3));
        SCOPED_TRACE(round);
        expect_same(0x800032A0u, func_800032A0_body, [&] { call(func_80086144, {.a0 = d, .a1 = a, .a2 = b}); });
        if (HasFatalFailure()) return;
    }
    int maxima = 0;
    FakeFunction larger{0x800032A0u, [&](std::uint8_t*, CpuContext* c) {
                            ++maxima;
                            quarn::set_fpr_f32(c, 0, 3.0f);
                        }};
    quarn::store_u32(rdram, a, 4);
    call(func_80086144, {.a0 = d, .a1 = a, .a2 = b});
    EXPECT_EQ(maxima, 1);
    EXPECT_EQ(quarn::load_u32(rdram, d), 3u) << "the replacement's maximum";
}

} // namespace
