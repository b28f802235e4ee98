// The call check of test builds: what it reports of a caller and a callee that disagree, and
// what it leaves alone. Routines here are plain functions called the way a slot's call is.

#include "quarn/call_check.h"
#include "quarn/rdram.h"

#include "harness/call_check.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using quarn::call_check::SlotCall;

// Takes the check's reports for the length of a test; the harness's handling comes back after.
class CallCheck : public harness::RdramTest {
protected:
    harness::CallCheckReports reports;
    const std::vector<std::string>& reported = reports.messages();
    // Calls `body` as a call through the slot of the game function at `address` would.
    template <typename Body>
    void call_as(std::uint32_t address, Body&& body) {
        SlotCall call(&ctx, address);
        body();
    }
};

constexpr std::uint32_t caller = 0x80010000u, first = 0x80020000u, second = 0x80030000u;

TEST_F(CallCheck, AReadOfAnArgumentAfterACallNamesTheReaderAndTheCall) {
    call_as(caller, [&] {
        quarn::set_gpr_u32(&ctx, reg::a0, 0x80100000u);
        call_as(first, [] {});
        (void)quarn::gpr_u32(&ctx, reg::a0);
    });
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "func_80010000 reads a0 after its call of func_80020000, which may overwrite every "
                           "argument register");
}

TEST_F(CallCheck, ACalleeReadingAnArgumentItsCallerLeftNamesAllThree) {
    call_as(caller, [&] {
        call_as(first, [] {});
        quarn::set_gpr_u32(&ctx, reg::a0, 1);
        quarn::set_fpr_f32(&ctx, 12, 2.0f);
        call_as(second, [&] {
            EXPECT_EQ(quarn::gpr_u32(&ctx, reg::a0), 1u);
            EXPECT_EQ(quarn::fpr_f32(&ctx, 12), 2.0f);
            (void)quarn::gpr_s32(&ctx, reg::a1);
            (void)quarn::fpr_f32(&ctx, 14);
        });
    });
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], "func_80030000 reads a1, which its caller func_80010000 did not set: the register still "
                           "holds what the return of func_80020000 left");
    EXPECT_EQ(reported[1], "func_80030000 reads f14, which its caller func_80010000 did not set: the register "
                           "still holds what the return of func_80020000 left");
}

// Every argument register, the float ones too, is clobbered by a call: a read after it fails.
TEST_F(CallCheck, EachArgumentRegisterReadAfterACallIsReported) {
    struct Case {
        const char* name;
        void (*set)(CpuContext*);
        void (*read)(CpuContext*);
    };
    const Case cases[] = {
        {"a0", [](CpuContext* c) { quarn::set_gpr_u32(c, reg::a0, 1); },
         [](CpuContext* c) { (void)quarn::gpr_u32(c, reg::a0); }},
        {"a3", [](CpuContext* c) { quarn::set_gpr_u32(c, reg::a3, 1); },
         [](CpuContext* c) { (void)quarn::gpr_s32(c, reg::a3); }},
        {"f12", [](CpuContext* c) { quarn::set_fpr_f32(c, 12, 1.0f); },
         [](CpuContext* c) { (void)quarn::fpr_f32(c, 12); }},
        {"f14", [](CpuContext* c) { quarn::set_fpr_f32(c, 14, 1.0f); },
         [](CpuContext* c) { (void)quarn::fpr_f32(c, 14); }},
    };
    for (const Case& k : cases) {
        reports.clear();
        call_as(caller, [&] {
            k.set(&ctx);
            call_as(first, [] {});
            k.read(&ctx);
        });
        ASSERT_EQ(reported.size(), 1u) << k.name;
        EXPECT_EQ(reported[0], std::string("func_80010000 reads ") + k.name +
                                   " after its call of func_80020000, which may overwrite every argument register");
    }
}

// f0 holds a result only where the callee wrote one: a caller reading it after a callee that
// wrote none (or whose own callee came after its write), or a routine reading it before writing
// it, is reported; a float returned and read back is not.
TEST_F(CallCheck, AFloatResultIsReadOnlyWhereTheCalleeWroteOne) {
    struct Case {
        const char* name;
        std::function<void()> callee;
        const char* reported; // nullptr: nothing
    };
    const Case cases[] = {
        {"a float returned", [&] { quarn::set_fpr_f32(&ctx, 0, 3.0f); }, nullptr},
        {"a float returned by the callee's own callee",
         [&] { call_as(second, [&] { quarn::set_fpr_f32(&ctx, 0, 3.0f); }); }, nullptr},
        {"no float returned", [] {},
         "func_80010000 reads f0 after its call of func_80020000, which returned no float there"},
        {"the callee's float overwritten by its own call",
         [&] {
             quarn::set_fpr_f32(&ctx, 0, 3.0f);
             call_as(second, [] {});
         },
         "func_80010000 reads f0 after its call of func_80020000, which returned no float there"},
        {"f0 read before it is written", [&] { (void)quarn::fpr_f32(&ctx, 0); },
         "func_80020000 reads f0 before writing it: no call of its own returned a float there"},
    };
    for (const Case& k : cases) {
        reports.clear();
        call_as(caller, [&] {
            quarn::set_fpr_f32(&ctx, 0, 1.0f); // the caller's own f0 is no result of the call
            call_as(first, k.callee);
            const float f0 = quarn::fpr_f32(&ctx, 0);
            if (!k.reported) {
                EXPECT_EQ(f0, 3.0f) << k.name;
            }
        });
        if (!k.reported) {
            EXPECT_TRUE(reported.empty()) << k.name << ": " << reported[0];
        } else {
            ASSERT_FALSE(reported.empty()) << k.name;
            EXPECT_EQ(reported[0], k.reported) << k.name;
        }
    }
}

// What the check must not report: arguments set after the call, a register another layer wrote
// directly, the test's own reads, and registers that are not arguments.
TEST_F(CallCheck, ArgumentsGivenAfterACallAndReadsOutsideGameCodeAreNotReported) {
    call_as(caller, [&] {
        call_as(first, [] {});
        quarn::set_gpr_u32(&ctx, reg::a0, 5);
        ctx.gpr[reg::a1] = quarn::sign_extend(6); // a runtime or mod layer writing the register file
        quarn::set_fpr_f32(&ctx, 12, 0.5f);
        ctx.fpr[14].d = 0.25; // a double argument, the whole register
        call_as(second, [&] {
            EXPECT_EQ(quarn::gpr_u32(&ctx, reg::a0), 5u);
            EXPECT_EQ(quarn::gpr_u32(&ctx, reg::a1), 6u);
            EXPECT_EQ(quarn::fpr_f32(&ctx, 12), 0.5f);
            (void)quarn::fpr_f32(&ctx, 14);
            (void)quarn::fpr_f32(&ctx, 2);
            (void)quarn::gpr_u32(&ctx, reg::v0);
            (void)quarn::gpr_u32(&ctx, reg::s0);
        });
    });
    (void)quarn::gpr_u32(&ctx, reg::a2); // the test itself, after the outermost call
    EXPECT_TRUE(reported.empty()) << reported[0];
}

TEST_F(CallCheck, EachFaultIsReportedOnceUntilTheFaultsAreCleared) {
    auto read_after_call = [&] {
        call_as(caller, [&] {
            call_as(first, [] {});
            (void)quarn::gpr_u32(&ctx, reg::a3);
        });
    };
    read_after_call();
    read_after_call();
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(quarn::call_check::faults().size(), 1u);
    quarn::call_check::clear_faults();
    read_after_call();
    EXPECT_EQ(reported.size(), 2u);
}

// A routine reading its own frame, or a callee reading a stack argument, is reported where
// nothing wrote the bytes; a callee copying its caller's buffer is not.
TEST_F(CallCheck, AStackWordNothingWroteIsReportedWhereWrittenOnesAreNot) {
    const std::uint32_t low = harness::test_stack_pointer - 0x20;
    call_as(caller, [&] {
        quarn::call_check::frame_opened(low, 0x20);
        quarn::store_u32(rdram, low + 0x10, 7);           // an outgoing stack argument
        quarn::copy_to_rdram(rdram, low + 0x14, "ab", 2); // half a word by a byte copy
        EXPECT_EQ(quarn::load_u32(rdram, low + 0x10), 7u);
        EXPECT_EQ(quarn::load_u8(rdram, low + 0x15), 'b');
        quarn::fill_rdram(rdram, low + 0x18, 0, 4);
        EXPECT_EQ(quarn::load_u32(rdram, low + 0x18), 0u);
        EXPECT_TRUE(reported.empty()) << reported[0];
        call_as(first, [&] {
            quarn::call_check::stack_argument_loaded(low + 0x10);
            (void)quarn::load_u16(rdram, low + 0x16); // a copy of the caller's buffer
            quarn::call_check::stack_argument_loaded(low + 0x1C);
        });
        (void)quarn::load_u8(rdram, low + 0x0F);
        quarn::call_check::frame_closed(low);
        (void)quarn::load_u32(rdram, low + 0x08); // the frame has closed
    });
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], "func_80020000 reads 4 bytes at 0x807FFBFC, offset 0x1C of the stack frame of "
                           "func_80010000, which nothing wrote");
    EXPECT_EQ(reported[1], "func_80010000 reads 1 byte at 0x807FFBEF, offset 0xF of the stack frame of "
                           "func_80010000, which nothing wrote");
}

// A load counts every byte it reads: a word whose stores covered part of it is reported at its
// first byte nothing wrote, wherever that lies in the word.
TEST_F(CallCheck, ALoadOverAPartlyStoredWordIsReportedAtItsFirstUnwrittenByte) {
    const std::uint32_t low = harness::test_stack_pointer - 0x20, word = low + 0x10;
    struct Case {
        const char* name;
        void (*store)(std::uint8_t*, std::uint32_t);
        std::uint32_t (*load)(const std::uint8_t*, std::uint32_t);
        int unwritten; // offset in the word of the byte reported, or -1 for none
    };
    const Case cases[] = {
        {"a byte, then the word", [](std::uint8_t* r, std::uint32_t a) { quarn::store_u8(r, a, 1); },
         [](const std::uint8_t* r, std::uint32_t a) { return quarn::load_u32(r, a); }, 1},
        {"its last byte, then the word", [](std::uint8_t* r, std::uint32_t a) { quarn::store_u8(r, a + 3, 1); },
         [](const std::uint8_t* r, std::uint32_t a) { return quarn::load_u32(r, a); }, 0},
        {"its high half, then the word", [](std::uint8_t* r, std::uint32_t a) { quarn::store_u16(r, a, 1); },
         [](const std::uint8_t* r, std::uint32_t a) { return quarn::load_u32(r, a); }, 2},
        {"a byte, then a halfword", [](std::uint8_t* r, std::uint32_t a) { quarn::store_u8(r, a + 1, 1); },
         [](const std::uint8_t* r, std::uint32_t a) { return std::uint32_t{quarn::load_u16(r, a)}; }, 0},
        {"both halves, then the word",
         [](std::uint8_t* r, std::uint32_t a) {
             quarn::store_u16(r, a, 1);
             quarn::store_u16(r, a + 2, 2);
         },
         [](const std::uint8_t* r, std::uint32_t a) { return quarn::load_u32(r, a); }, -1},
    };
    for (const Case& k : cases) {
        reports.clear();
        call_as(caller, [&] {
            quarn::call_check::frame_opened(low, 0x20);
            k.store(rdram, word);
            (void)k.load(rdram, word);
            quarn::call_check::frame_closed(low);
        });
        if (k.unwritten < 0) {
            EXPECT_TRUE(reported.empty()) << k.name << ": " << reported[0];
            continue;
        }
        ASSERT_EQ(reported.size(), 1u) << k.name;
        char offset[16];
        std::snprintf(offset, sizeof offset, "0x%X", 0x10 + k.unwritten);
        EXPECT_NE(reported[0].find(std::string("offset ") + offset + " of the stack frame of func_80010000"),
                  std::string::npos)
            << k.name << ": " << reported[0];
    }
}

} // namespace
