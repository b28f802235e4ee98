/*
 * Checks the signal processor's lookup tables against a slow direct computation, and the way a
 * task is loaded and run. A stub microcode, handed out by a stub lookup, copies data memory when
 * it is called and returns a chosen exit reason. The tests compare that copy, or the text printed
 * on failure, with the task record they built in game memory.
 */
#include "kalvane/rsp.h"

#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using kalvane::rsp::dmem;
using kalvane::rsp::inverse_sqrt_table;
using kalvane::rsp::reciprocal_table;

TEST(RspTables, MatchTheirFormulas) {
    kalvane::rsp::constants_init();

    // Entry 0 is checked by value alone: the formula below would give 0x20000 for it, which is 0
    // in 16 bits. For k = 1, 2^34 / 513 + 1 is 33489024, and its bits from 8 up are 0x1FF00,
    // stored as 0xFF00.
    EXPECT_EQ(reciprocal_table[0], 0xFFFF);
    EXPECT_EQ(reciprocal_table[1], 0xFF00);
    EXPECT_EQ(reciprocal_table[2], 0xFE01);
    EXPECT_EQ(reciprocal_table[511], 0x0040);
    EXPECT_EQ(inverse_sqrt_table[0], 0x6A09);
    EXPECT_EQ(inverse_sqrt_table[1], 0xFFFF);
    EXPECT_EQ(inverse_sqrt_table[2], 0x6955);
    EXPECT_EQ(inverse_sqrt_table[511], 0x6A64);

    // Every entry against the definitions, computed the slow way.
    for (std::uint64_t k = 1; k < 512; ++k) {
        const std::uint64_t q = (1ull << 34) / (512 + k) + 1;
        ASSERT_EQ(reciprocal_table[k], static_cast<std::uint16_t>((q & 0xFFFFFFFF) >> 8)) << k;
    }
    // The search stops at the first b where a * (b + 2)^2 reaches 2^44. For i = 0, a is 512 and b
    // stops at 185362; half of 185363 is 0x16A09, stored as 0x6A09. Odd entries use half the
    // mantissa, so i = 1 has a = 256.
    for (std::uint64_t i = 0; i < 512; ++i) {
        const std::uint64_t a = (i & 1) ? (512 + i) / 2 : 512 + i;
        std::uint64_t b = 0x1FFFF;
        while (a * (b + 2) * (b + 2) < (1ull << 44)) ++b;
        ASSERT_EQ(inverse_sqrt_table[i], static_cast<std::uint16_t>((b + 1) / 2)) << i;
    }
}

// The microcode the lookup hands out, and what it saw.
struct UcodeProbe {
    int exit_reason = 1;
    std::vector<std::uint32_t> called_with;
    std::array<std::uint8_t, kalvane::rsp::dmem_size> dmem_seen{};
};
UcodeProbe g_probe;

// Copies data memory on entry, so the tests see what was loaded before the microcode ran.
int probe_ucode(std::uint8_t*, std::uint32_t ucode) {
    g_probe.called_with.push_back(ucode);
    g_probe.dmem_seen = dmem;
    return g_probe.exit_reason;
}
kalvane::rsp::UcodeFunction lookup_audio_only(const kalvane::OSTask& task) {
    return task.type == kalvane::task_type_audio ? probe_ucode : nullptr;
}

class RspRunTaskTest : public harness::RdramTest {
protected:
    static constexpr std::uint32_t task = 0x80200000;
    static constexpr std::uint32_t data = 0x80300000;

    RspRunTaskTest() {
        g_probe = {};
        kalvane::rsp::set_ucode_lookup(lookup_audio_only);
        for (std::uint32_t i = 0; i < 0x1000; ++i)
            quarn::store_u8(rdram, data + i, static_cast<std::uint8_t>(i * 7 + 1));
        // Gives each word of the record a different value, so a word copied to the wrong place
        // shows. The fields that matter are then overwritten.
        for (std::uint32_t w = 0; w < 16; ++w) quarn::store_u32(rdram, task + 4 * w, 0x1000 * w + w);
        quarn::store_u32(rdram, task + 0x00, kalvane::task_type_audio);
        quarn::store_u32(rdram, task + 0x10, 0x80001234); // microcode
        // Physical address 0x300005 rounds down to 0x300000, which is where the test data starts.
        quarn::store_u32(rdram, task + 0x18, 0xA0300005); // microcode data: uncached window, not 8-aligned
    }
    ~RspRunTaskTest() override { kalvane::rsp::set_ucode_lookup(nullptr); }

    bool run() { return kalvane::rsp::run_task(rdram, quarn::host_pointer(rdram, task)); }
};

TEST_F(RspRunTaskTest, LoadsDataMemoryAndRunsTheMicrocode) {
    ASSERT_TRUE(run());
    ASSERT_EQ(g_probe.called_with, std::vector<std::uint32_t>{0x80001234});
    // Data from the physical address, rounded down to 8 bytes, byte for byte in RDRAM order.
    for (std::uint32_t i = 0; i < kalvane::rsp::dmem_data_size; ++i) {
        // The copy keeps each 32-bit word in host byte order, so game byte 0 sits at index 3 and
        // byte 1 at index 2.
        ASSERT_EQ(g_probe.dmem_seen[i ^ 3], quarn::load_u8(rdram, data + i)) << i;
    }
    // The task record, word for word, in the last 64 bytes.
    std::uint32_t words[16];
    std::memcpy(words, g_probe.dmem_seen.data() + kalvane::rsp::dmem_task_offset, sizeof words);
    for (std::uint32_t w = 0; w < 16; ++w) EXPECT_EQ(words[w], quarn::load_u32(rdram, task + 4 * w)) << w;
}

// Type 7 gets no microcode from the lookup, so its exit reason plays no part. Type 2 does run, and
// both 0 and -3 count as failures where 1 is success.
TEST_F(RspRunTaskTest, FailsWithAMessage) {
    struct Case {
        std::uint32_t type;
        int exit_reason;
        const char* message;
    };
    const Case cases[] = {
        {7, 1, "No registered RSP ucode for 7 (returned `nullptr`)\n"},
        {2, 0, "RSP ucode 2 exited unexpectedly. exit_reason: 0\n"},
        {2, -3, "RSP ucode 2 exited unexpectedly. exit_reason: -3\n"},
    };
    for (const Case& c : cases) {
        quarn::store_u32(rdram, task, c.type);
        g_probe.exit_reason = c.exit_reason;
        ::testing::internal::CaptureStderr();
        const bool ran = run();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_FALSE(ran);
    }
}

} // namespace
