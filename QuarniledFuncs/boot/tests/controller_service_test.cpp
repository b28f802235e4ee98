// The controller service on real game threads: its own thread, the lock and the queues of the OS
// layer, and the controllers of the port's input callbacks.

#include "boot_fixture.h"
#include "game_functions.h"
#include "game_threads_fixture.h"
#include "harness/fakes.h"
#include "kalvane/callbacks.h"
#include "kalvane/controllers.h"
#include "quarn/game.h"
#include "quarn/overlays.h"
#include "quarniled/game_code.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace quarniled::globals;

namespace {

namespace ov = quarn::overlays;

constexpr std::uint32_t lost = 0x800C9494u;
constexpr std::uint32_t wake_queue = 0x800CF3B0u;
constexpr std::uint32_t thread_record = 0x800CF3D0u;

class ControllerService : public kalvane_test::GameThreadTest {
protected:
    void SetUp() override {
        GameThreadTest::SetUp();
        boot_test::map_boot_and_code_sections();
        other_entries_ = &quarn::run_thread_entry;
        self() = this;
        kalvane::InputCallbacks input;
        input.read_controller = [](int channel, std::uint16_t* buttons, float*, float*) {
            if (channel != 0) return false;
            ++self()->reads;
            self()->trace("read " + std::to_string(self()->reads));
            *buttons = static_cast<std::uint16_t>(0x100 * self()->reads);
            return true;
        };
        input.query_controller_info = [](int channel) -> std::uint64_t { return channel == 0 ? self()->device : 0; };
        kalvane::set_callbacks({}, {}, {}, input, {}, {}, {}, {});
        adopt(thread_record);
        quarn::store_u8(rdram, controllers_running, 1);
    }
    void TearDown() override {
        GameThreadTest::TearDown();
        kalvane::set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
        kalvane::osContSetCh(4);
        ov::clear_registrations();
        self() = nullptr;
    }

    // Runs `body` on a game thread of priority 10, with an idle thread below to deliver the
    // serial-interface completions.
    void run(std::function<void(CpuContext&)> body) {
        const std::uint32_t idle = create(0, 2, [this] { kalvane::idle_forever(rdram); });
        const std::uint32_t never = make_queue(1);
        start_from_host(create_root(10, 3, [this, body, never, idle] {
            kalvane::osStartThread(rdram, idle);
            CpuContext ctx;
            ctx.gpr[reg::sp] = 0x806F8000u;
            body(ctx);
            finish();
            kalvane::osRecvMesg(rdram, never, 0, kalvane::mesg_block);
        }));
        ASSERT_TRUE(wait_finished());
    }
    std::uint32_t at(GameFunction f, CpuContext& ctx, std::uint32_t a0 = 0) {
        quarn::set_gpr_u32(&ctx, reg::a0, a0);
        f(rdram, &ctx);
        return quarn::gpr_u32(&ctx, reg::v0);
    }
    void take(CpuContext& ctx) {
        const std::uint32_t sample = at(func_8009F38C, ctx, 0);
        char line[40];
        std::snprintf(line, sizeof line, "take %04X", quarn::load_u16(rdram, sample));
        trace(line);
    }

    // Waits for the read that the last take asked for, so the trace is complete when the
    // scenario ends.
    void settle() { kalvane::osRecvMesg(rdram, 0x800CF394u, 0, kalvane::mesg_block); }

    static ControllerService*& self() {
        static ControllerService* s = nullptr;
        return s;
    }
    int reads = 0;
    std::uint64_t device = 1; // a standard controller, nothing inserted
};

// The first sample is there at once, zeroed; every later one was read after the one before it
// was taken, and the thread reads only when asked.
TEST_F(ControllerService, OneFreshSampleAtATime) {
    run([this](CpuContext& ctx) {
        EXPECT_EQ(at(func_8009F478, ctx), 1u);
        take(ctx);
        take(ctx);
        take(ctx);
        settle();
    });
    EXPECT_EQ(trace_, (std::vector<std::string>{"take 0000", "read 1", "take 0100", "read 2", "take 0200", "read 3"}));
    EXPECT_EQ(quarn::load_u32(rdram, thread_record + kalvane::os_thread::id), 8u);
    EXPECT_EQ(quarn::load_u32(rdram, thread_record + kalvane::os_thread::priority), 8u);
}

// With input off nothing waits, nothing is asked of the thread, and the status query says no.
TEST_F(ControllerService, InputOffNeitherBlocksNorWakes) {
    run([this](CpuContext& ctx) {
        at(func_8009F478, ctx);
        quarn::store_u8(rdram, controllers_running, 0);
        quarn::store_u32(rdram, 0x800CF590u, 0x12345678u);
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t sample = at(func_8009F38C, ctx, 0);
            EXPECT_EQ(quarn::load_u32(rdram, sample), 0u);
        }
        EXPECT_EQ(quarn::load_u32(rdram, wake_queue + kalvane::os_mesg_queue::valid_count), 0u);
        EXPECT_EQ(at(func_8009F5FC, ctx, 0), 0u);
    });
    EXPECT_EQ(reads, 0);
}

TEST_F(ControllerService, LossThenRecoveryWithOneReset) {
    harness::FakeFunction reset(0x8009F6ECu);
    run([this, &reset](CpuContext& ctx) {
        at(func_8009F478, ctx);
        take(ctx);
        EXPECT_EQ(at(func_8009F5FC, ctx, 0), 1u);
        device = 0; // stops answering
        EXPECT_EQ(at(func_8009F5FC, ctx, 0), 0u);
        EXPECT_EQ(quarn::load_u8(rdram, lost), 1);
        take(ctx); // read while lost: handed over as zeros
        EXPECT_EQ(at(func_8009F5FC, ctx, 0), 0u);
        device = 1;
        EXPECT_EQ(reset.call_count(), 0u);
        EXPECT_EQ(at(func_8009F5FC, ctx, 0), 1u);
        EXPECT_EQ(quarn::load_u8(rdram, lost), 0);
        EXPECT_EQ(at(func_8009F5FC, ctx, 0), 1u);
        EXPECT_EQ(reset.call_count(), 1u);
        take(ctx);
        settle();
    });
    EXPECT_EQ(trace_, (std::vector<std::string>{"take 0000", "read 1", "take 0000", "read 2", "take 0200", "read 3"}));
}

TEST_F(ControllerService, ProbesOfOtherControllersAreNotInUse) {
    device = 1 | (std::uint64_t{2} << 32); // something inserted in controller 1
    run([this](CpuContext& ctx) {
        for (std::uint32_t n : {1u, 2u, 3u}) EXPECT_EQ(at(func_8009F898, ctx, n), 0x7FFDu) << n;
        EXPECT_EQ(quarn::load_u32(rdram, 0x800C9490u), 1u) << "the first probe started the service";
    });
}

// Pak initialisation answering 10 and the motor 0: a rumble pak.
TEST_F(ControllerService, RumblePakIsKindOneAndPortZeroAnswers11) {
    device = 1 | (std::uint64_t{1} << 32);
    harness::FakeFunction init(0x8000A320u);
    init.returns(10);
    harness::FakeFunction motor(0x8000AC20u);
    motor.returns(0);
    run([this](CpuContext& ctx) {
        at(func_8009F478, ctx);
        quarn::store_u32(rdram, 0x800CF5BCu, 2); // a controller pak before
        EXPECT_EQ(at(func_8009F898, ctx, 0), 0x7FFEu);
        EXPECT_EQ(at(func_8009F794, ctx), 11u);
    });
    EXPECT_EQ(quarn::load_u32(rdram, 0x800CF5ACu), 2u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800CF5BCu), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800CF5CCu), 1u);
    ASSERT_EQ(init.call_count(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(init.calls()[0].a1), 0x800E7048u);
    EXPECT_EQ(static_cast<std::uint32_t>(init.calls()[0].a0), 0x800CF378u);
}

// Taking the accessory out: the kind before is kept as the previous kind.
TEST_F(ControllerService, NothingInsertedClearsTheKind) {
    run([this](CpuContext& ctx) {
        at(func_8009F478, ctx);
        quarn::store_u32(rdram, 0x800CF5BCu, 2);
        EXPECT_EQ(at(func_8009F898, ctx, 0), 0x7FFEu);
    });
    EXPECT_EQ(quarn::load_u32(rdram, 0x800CF5ACu), 2u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800CF5BCu), 0u);
}

} // namespace
