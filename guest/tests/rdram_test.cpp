#include "quarn/cpu_context.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"
#include "harness/rdram_fixture.h"
#include "platform/virtual_memory.h"
#include "word_swap.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Where the accesses' loads go, so that none is left out.
volatile std::uint64_t g_sink = 0;

using harness::RdramTest;

class Rdram : public RdramTest {};

TEST_F(Rdram, ByteOrderRule) {
    quarn::store_u8(rdram, 0x80000000u, 0xAB);
    EXPECT_EQ(rdram[3], 0xAB);
    EXPECT_EQ(rdram[0], 0);

    quarn::store_u16(rdram, 0x80000002u, 0x1234);
    EXPECT_EQ(rdram[0], 0x34);
    EXPECT_EQ(rdram[1], 0x12);

    quarn::store_u32(rdram, 0x80000004u, 0x11223344u);
    EXPECT_EQ(rdram[4], 0x44);
    EXPECT_EQ(rdram[5], 0x33);
    EXPECT_EQ(rdram[6], 0x22);
    EXPECT_EQ(rdram[7], 0x11);

    // The byte of the word at the lowest game address is its most significant one.
    EXPECT_EQ(quarn::load_u8(rdram, 0x80000004u), 0x11);
    EXPECT_EQ(quarn::load_u8(rdram, 0x80000007u), 0x44);
    EXPECT_EQ(quarn::load_u16(rdram, 0x80000004u), 0x1122);
    EXPECT_EQ(quarn::load_u16(rdram, 0x80000006u), 0x3344);
}

TEST_F(Rdram, SignExtendedAddressesReachTheSameOffset) {
    quarn::store_u32(rdram, 0xFFFFFFFF80000400ull, 0xCAFEBABEu);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80000400u), 0xCAFEBABEu);
    EXPECT_EQ(quarn::host_pointer(rdram, 0xFFFFFFFF80000400ull), rdram + 0x400);
    EXPECT_EQ(quarn::host_pointer(rdram, 0x80000400u), rdram + 0x400);
}

TEST_F(Rdram, SixtyFourBitValuesKeepTheHighWordFirst) {
    quarn::store_u64(rdram, 0x80001000u, 0x0102030405060708ull);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80001000u), 0x01020304u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80001004u), 0x05060708u);
    EXPECT_EQ(quarn::load_u64(rdram, 0x80001000u), 0x0102030405060708ull);
    quarn::store_f64(rdram, 0x80001008u, 1.5);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80001008u), 0x3FF80000u);
    EXPECT_EQ(quarn::load_f64(rdram, 0x80001008u), 1.5);
    quarn::store_f32(rdram, 0x80001010u, -2.0f);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80001010u), 0xC0000000u);
    EXPECT_EQ(quarn::load_s16(rdram, 0x80001010u), -16384);
    EXPECT_EQ(quarn::load_s8(rdram, 0x80001010u), -64);
}

// Byte streams at every phase and length agree with the byte-at-a-time rule, both ways.
TEST_F(Rdram, ByteStreamCopiesFollowTheRuleAtEveryAlignment) {
    std::vector<std::uint8_t> source(67);
    std::iota(source.begin(), source.end(), 1);
    for (std::uint32_t phase = 0; phase < 4; ++phase) {
        for (std::size_t length : {0u, 1u, 3u, 4u, 5u, 8u, 66u, 67u}) {
            const std::uint32_t base = 0x80010000u + phase;
            quarn::fill_rdram(rdram, 0x80010000u, 0xEE, 96);
            quarn::copy_to_rdram(rdram, base, source.data(), length);
            for (std::size_t i = 0; i < length; ++i) {
                ASSERT_EQ(quarn::load_u8(rdram, base + i), source[i]) << "phase " << phase << " length " << length;
            }
            if (phase > 0) {
                EXPECT_EQ(quarn::load_u8(rdram, base - 1), 0xEE);
            }
            EXPECT_EQ(quarn::load_u8(rdram, base + length), 0xEE);

            std::vector<std::uint8_t> back(length);
            quarn::copy_from_rdram(back.data(), rdram, base, length);
            EXPECT_TRUE(std::equal(back.begin(), back.end(), source.begin()));
        }
    }
}

// Every form of the word swap gives the plain byte reversal, at every alignment of either side
// and at lengths around each form's block sizes.
TEST(WordSwap, EveryKernelReversesEachWord) {
    std::vector<std::uint8_t> source(4 * 80 + 64), out(4 * 80 + 64), expected(4 * 80 + 64);
    std::iota(source.begin(), source.end(), 7);
    for (const quarn::detail::SwapKernel& kernel : quarn::detail::swap_kernels()) {
        if (!kernel.available) continue;
        for (std::size_t from_phase = 0; from_phase < 4; ++from_phase) {
            for (std::size_t to_phase : {0u, 1u, 4u, 36u}) {
                for (std::size_t words : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 31u, 32u, 33u, 47u, 80u}) {
                    std::fill(out.begin(), out.end(), 0xEE);
                    expected = out;
                    for (std::size_t i = 0; i < 4 * words; ++i) {
                        expected[to_phase + i] = source[from_phase + (i & ~std::size_t{3}) + 3 - (i & 3)];
                    }
                    kernel.swap(out.data() + to_phase, source.data() + from_phase, words);
                    ASSERT_EQ(out, expected)
                        << kernel.name << " from +" << from_phase << " to +" << to_phase << ", " << words << " words";
                }
            }
        }
    }
}

// Ranges that cross the top of the 32-bit space continue at its bottom, as the console's
// addresses wrap, and never touch host memory past the 4 GiB block.
class RdramAtTheTop : public RdramTest {
protected:
    RdramAtTheTop() {
        if (!platform::commit_memory(rdram + top_page, 0x1000)) throw std::runtime_error("cannot commit the top page");
    }
    static constexpr std::uint32_t top_page = 0xFFFFF000u;

    // Marks 64 bytes on either side of the top, so a test can tell which bytes it changed.
    void mark() {
        for (std::uint32_t i = 0; i < 128; ++i) quarn::store_u8(rdram, 0x7FFFFFC0u + i, 0xEE);
    }
    void expect_marked_except(std::uint32_t first, std::size_t length) {
        for (std::uint32_t i = 0; i < 128; ++i) {
            const std::uint32_t a = 0x7FFFFFC0u + i;
            if (static_cast<std::uint32_t>(a - first) < length) continue;
            EXPECT_EQ(quarn::load_u8(rdram, a), 0xEE) << std::hex << "byte at 0x" << a;
        }
    }
};

TEST_F(RdramAtTheTop, ByteStreamsWrapToTheBottom) {
    std::vector<std::uint8_t> source(40);
    std::iota(source.begin(), source.end(), 1);
    for (std::uint32_t start : {0x7FFFFFF8u, 0x7FFFFFF9u, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x7FFFFFE1u}) {
        for (std::size_t length : {2u, 16u, 33u}) {
            char where[48];
            std::snprintf(where, sizeof where, "at 0x%08X, %zu bytes", start, length);
            mark();
            quarn::copy_to_rdram(rdram, start, source.data(), length);
            for (std::size_t i = 0; i < length; ++i) {
                ASSERT_EQ(quarn::load_u8(rdram, start + i), source[i]) << where;
            }
            expect_marked_except(start, length);
            std::vector<std::uint8_t> back(length);
            quarn::copy_from_rdram(back.data(), rdram, start, length);
            EXPECT_TRUE(std::equal(back.begin(), back.end(), source.begin())) << where;

            mark();
            quarn::fill_rdram(rdram, start, 0x42, length);
            for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(quarn::load_u8(rdram, start + i), 0x42) << where;
            expect_marked_except(start, length);
        }
    }
}

TEST_F(RdramAtTheTop, CopyWithinAndStringsWrap) {
    // Source and destination each across the top, in the same and in another word phase.
    for (std::uint32_t destination : {0x7FFFFFF4u, 0x7FFFFFF5u}) {
        mark();
        quarn::write_string(rdram, 0x80001000u, "Skelmoor marsh");
        quarn::copy_within_rdram(rdram, 0x7FFFFFE0u, 0x80001000u, 15);
        quarn::copy_within_rdram(rdram, destination, 0x7FFFFFE0u, 15);
        EXPECT_EQ(quarn::read_string(rdram, destination), "Skelmoor marsh");
        mark();
        quarn::copy_within_rdram(rdram, 0x80001000u, destination - 8, 15);
        quarn::write_string(rdram, destination, "Tovrin");
        EXPECT_EQ(quarn::read_string(rdram, destination), "Tovrin");
        expect_marked_except(destination, 7);
    }
}

// A word read at an unaligned address at the very top reaches past the 32-bit space: it faults
// in the pages that follow the block instead of reading host memory.
TEST_F(RdramAtTheTop, UnalignedWordAtTheTopFaultsInsideTheReservation) {
    EXPECT_EQ(quarn::load_u32(rdram, 0x7FFFFFFCu), 0u);
    EXPECT_DEATH(
        {
            volatile std::uint32_t word = quarn::load_u32(rdram, 0x7FFFFFFDu);
            (void)word;
        },
        "");
}

// Whatever address game code computes, an access that faults faults inside the reservation, which
// is how a stop tells a game's stray access from a crash of the program: every accessor at every
// address whose bytes cross the top of the 32-bit space (the top page committed, so only what
// lies past it can fault), and at addresses where no memory is committed.
TEST_F(RdramAtTheTop, EveryAccessThatFaultsFaultsInsideTheReservation) {
    quarn::set_game_memory_block(block);
    struct Case {
        const char* name;
        void (*access)(std::uint8_t* rdram, std::uint32_t address);
    };
    const Case cases[] = {
        {"load_u32", [](std::uint8_t* r, std::uint32_t a) { g_sink = quarn::load_u32(r, a); }},
        {"store_u32", [](std::uint8_t* r, std::uint32_t a) { quarn::store_u32(r, a, 1); }},
        {"load_u64", [](std::uint8_t* r, std::uint32_t a) { g_sink = quarn::load_u64(r, a); }},
        {"store_f64", [](std::uint8_t* r, std::uint32_t a) { quarn::store_f64(r, a, 1.0); }},
        {"load_u16", [](std::uint8_t* r, std::uint32_t a) { g_sink = quarn::load_u16(r, a); }},
        {"store_u8", [](std::uint8_t* r, std::uint32_t a) { quarn::store_u8(r, a, 1); }},
        {"fill_rdram", [](std::uint8_t* r, std::uint32_t a) { quarn::fill_rdram(r, a, 1, 9); }},
        {"copy_from_rdram", [](std::uint8_t* r, std::uint32_t a) {
             std::uint8_t bytes[9];
             quarn::copy_from_rdram(bytes, r, a, sizeof bytes);
             g_sink = bytes[0];
         }},
    };
    for (const Case& c : cases) {
        for (const std::uint32_t address : {0x7FFFFFFCu, 0x7FFFFFFDu, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x20000000u, 0x3FFFFFFDu}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(address));
            EXPECT_EXIT(
                {
                    struct sigaction action {};
                    action.sa_sigaction = [](int, siginfo_t* info, void*) {
                        _exit(quarn::game_memory_block().contains(info->si_addr) ? 3 : 4);
                    };
                    action.sa_flags = SA_SIGINFO;
                    sigaction(SIGSEGV, &action, nullptr);
                    sigaction(SIGBUS, &action, nullptr);
                    c.access(rdram, address);
                    _exit(3); // no fault: nothing past the reservation was reached either
                },
                ::testing::ExitedWithCode(3), "");
        }
    }
    quarn::clear_game_memory_block();
}

TEST_F(Rdram, CopyWithinAndStrings) {
    quarn::write_string(rdram, 0x80020001u, "Skelmoor");
    EXPECT_EQ(quarn::read_string(rdram, 0x80020001u), "Skelmoor");
    quarn::copy_within_rdram(rdram, 0x80020102u, 0x80020001u, 9);
    EXPECT_EQ(quarn::read_string(rdram, 0x80020102u), "Skelmoor");
    quarn::copy_within_rdram(rdram, 0x80020201u, 0x80020001u, 9);
    EXPECT_EQ(quarn::read_string(rdram, 0x80020201u), "Skelmoor");
    EXPECT_EQ(quarn::read_string(rdram, 0x80020001u, 4), "Skel");
}

TEST_F(Rdram, RuntimeCommitsHalfAGigabyte) {
    quarn::store_u32(rdram, 0x9FFFFFFCu, 0x12345678u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x9FFFFFFCu), 0x12345678u);
}

TEST(CpuContext, StatusWriteSwitchesOddFloatRegisters) {
    CpuContext ctx;
    quarn::reset_context(ctx);
    auto* slot0 = reinterpret_cast<std::uint8_t*>(&ctx.fpr[0]);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(ctx.odd_float_base), slot0 + 4);

    // FR = 0: odd register 1 is the high word of slot 0.
    ctx.fpr[0].u64 = 0x4000000000000000ull;
    EXPECT_EQ(*quarn::fpr_word(&ctx, 1), 0x40000000u);

    quarn::cop0_status_write(&ctx, 0x04000001u);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(ctx.odd_float_base), slot0 + 8);
    EXPECT_EQ(ctx.fr_mode, 1);
    EXPECT_EQ(ctx.cop0_status, 0x04000001u);
    ctx.fpr[1].u32l = 0x3F800000u;
    EXPECT_EQ(quarn::fpr_f32(&ctx, 1), 1.0f);

    // The same FR bit again changes only the status word.
    quarn::cop0_status_write(&ctx, 0x04000003u);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(ctx.odd_float_base), slot0 + 8);
    EXPECT_EQ(ctx.cop0_status, 0x04000003u);

    quarn::cop0_status_write(&ctx, 0x00000003u);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(ctx.odd_float_base), slot0 + 4);
    EXPECT_EQ(ctx.fr_mode, 0);
}

TEST(CpuContext, StatusReadSignExtends) {
    CpuContext ctx;
    quarn::reset_context(ctx);
    quarn::cop0_status_write(&ctx, 0x80000000u);
    EXPECT_EQ(quarn::cop0_status_read(&ctx), 0xFFFFFFFF80000000ull);
}

} // namespace
