// The fakes under the call check: a stand-in leaves the registers as a real callee may, whether a
// call reaches it through its slot or not, and counts as written only the frame bytes its
// arguments reach.

#include "game_functions.h"
#include "quarn/call_check.h"
#include "quarn/rdram.h"

#include "harness/call_check.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using harness::FakeFunction;
using quarn::call_check::SlotCall;

constexpr std::uint32_t caller = 0x80010000u, stood_for = 0x80004700u;

class FakesUnderTheCallCheck : public harness::RdramTest {
protected:
    void SetUp() override {
        if (!quarn::call_check::enabled()) GTEST_SKIP() << "a build without the call check";
    }
    harness::CallCheckReports reports;
    const std::vector<std::string>& reported = reports.messages();
};

// How the caller reaches the stand-in: through the slot's call, or by its native function, as
// get_function gives a routine that add_loaded_function mapped.
enum class Reached { through_the_slot, without_the_slot };

void call_stand_in(std::uint8_t* rdram, CpuContext* ctx, const FakeFunction& fake, Reached reached) {
    if (reached == Reached::through_the_slot) {
        func_80004700(rdram, ctx);
    } else {
        fake.native()(rdram, ctx);
    }
}

TEST_F(FakesUnderTheCallCheck, ACallerReadingAnArgumentOrAMissingFloatResultAfterAStandInIsReported) {
    struct Case {
        const char* name;
        void (*set)(CpuContext*);
        void (*read)(CpuContext*);
        const char* reported;
    };
    const Case cases[] = {
        {"a1", [](CpuContext* c) { quarn::set_gpr_u32(c, reg::a1, 1); },
         [](CpuContext* c) { (void)quarn::gpr_u32(c, reg::a1); },
         "func_80010000 reads a1 after its call of func_80004700, which may overwrite every argument register"},
        {"f12", [](CpuContext* c) { quarn::set_fpr_f32(c, 12, 1.0f); },
         [](CpuContext* c) { (void)quarn::fpr_f32(c, 12); },
         "func_80010000 reads f12 after its call of func_80004700, which may overwrite every argument register"},
        {"f0", [](CpuContext* c) { quarn::set_fpr_f32(c, 0, 1.0f); }, [](CpuContext* c) { (void)quarn::fpr_f32(c, 0); },
         "func_80010000 reads f0 after its call of func_80004700, which returned no float there"},
    };
    FakeFunction fake(stood_for);
    for (const Reached reached : {Reached::through_the_slot, Reached::without_the_slot}) {
        for (const Case& k : cases) {
            reports.clear();
            {
                SlotCall call(&ctx, caller);
                k.set(&ctx);
                call_stand_in(rdram, &ctx, fake, reached);
                k.read(&ctx);
            }
            const std::string where = std::string(k.name) + (reached == Reached::through_the_slot ? " (slot)" : "");
            ASSERT_EQ(reported.size(), 1u) << where;
            EXPECT_EQ(reported[0], k.reported) << where;
        }
    }
}

TEST_F(FakesUnderTheCallCheck, AFloatTheStandInReturnsIsRead) {
    FakeFunction fake(stood_for);
    fake.returns_float(2.5f);
    for (const Reached reached : {Reached::through_the_slot, Reached::without_the_slot}) {
        SlotCall call(&ctx, caller);
        call_stand_in(rdram, &ctx, fake, reached);
        EXPECT_EQ(quarn::fpr_f32(&ctx, 0), 2.5f);
    }
    EXPECT_TRUE(reported.empty()) << reported[0];
}

// The caller's frame is [low, low + 0x30); its stack arguments start at low + 0x10. A word the
// stand-in's arguments reach (at a pointer given or above it in that frame) may have been
// written by the routine it stands for; a word below every pointer given could not have been.
TEST_F(FakesUnderTheCallCheck, OnlyTheFrameBytesItsArgumentsReachCountAsWritten) {
    const std::uint32_t low = harness::test_stack_pointer - 0x30;
    struct Case {
        const char* name;
        std::function<void(std::uint8_t*, CpuContext*)> give;
        std::uint32_t loaded;
        bool reported;
    };
    const Case cases[] = {
        {"the word given in a1", [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::a1, low + 0x20); },
         0x20, false},
        {"a word above the one given",
         [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::a3, low + 0x20); }, 0x2C, false},
        {"a word below the one given",
         [&](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::a0, low + 0x20); }, 0x1C, true},
        {"the word given as a stack argument",
         [&](std::uint8_t* r, CpuContext*) { quarn::store_u32(r, low + 0x14, low + 0x24); }, 0x24, false},
        {"a word of a frame no argument reaches",
         [](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::a0, 0x80100000u); }, 0x20, true},
    };
    FakeFunction fake(stood_for);
    for (const Case& k : cases) {
        reports.clear();
        {
            SlotCall call(&ctx, caller);
            quarn::set_gpr_u32(&ctx, reg::sp, low);
            quarn::call_check::frame_opened(low, 0x30);
            for (int n = reg::a0; n <= reg::a3; ++n) quarn::set_gpr_u32(&ctx, n, 0);
            quarn::store_u32(rdram, low + 0x10, 0);
            quarn::store_u32(rdram, low + 0x14, 0);
            k.give(rdram, &ctx);
            func_80004700(rdram, &ctx);
            (void)quarn::load_u32(rdram, low + k.loaded);
            quarn::call_check::frame_closed(low);
            quarn::set_gpr_u32(&ctx, reg::sp, harness::test_stack_pointer);
        }
        EXPECT_EQ(!reported.empty(), k.reported) << k.name << (reported.empty() ? "" : ": " + reported[0]);
    }
}

} // namespace
