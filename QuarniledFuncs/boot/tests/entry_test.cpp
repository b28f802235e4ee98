// The game's entry and its boot threads, booted on real game threads of the OS layer over
// synthetic memory and a sparse cartridge; the routines of later start-up steps are fakes that
// record where the boot got to.

#include "boot_fixture.h"
#include "game_functions.h"
#include "game_threads_fixture.h"
#include "harness/cartridge.h"
#include "kalvane/threads.h"
#include "quarn/game.h"
#include "quarn/overlays.h"
#include "quarniled/game_code.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ov = quarn::overlays;

std::string hex(std::uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%08llX", static_cast<unsigned long long>(v));
    return buffer;
}

class GameEntry : public boot_test::BootTest {
protected:
    GameEntry() { boot_test::map_boot_and_code_sections(); }
    ~GameEntry() override { ov::clear_registrations(); }
};

TEST_F(GameEntry, ClearsTheBootDataAndGoesOnOnTheBootStack) {
    quarn::fill_rdram(rdram, 0x8001D000u, 0xAA, 0x80025D00u - 0x8001D000u);
    harness::FakeFunction boot(0x80000450u, [](std::uint8_t* r, CpuContext*) {
        for (std::uint32_t a = 0x8001D0C0u; a < 0x80025C50u; a += 4) {
            if (quarn::load_u32(r, a) != 0) ADD_FAILURE() << "not cleared at " << hex(a);
        }
    });
    call(func_80000400);
    ASSERT_EQ(boot.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(boot.calls()[0].sp), 0x80021808u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x8001D0BFu), 0xAA);
    EXPECT_EQ(quarn::load_u8(rdram, 0x80025C50u), 0xAA);
}

// The video-mode records of the boot data, each 80 bytes of bits 4-11 of its own address.
constexpr std::uint32_t mode_records[] = {0x8001A440u, 0x8001A8A0u, 0x8001AD00u, 0x8001B0E0u, 0x8001B180u, 0x8001B220u};

class Boot : public kalvane_test::GameThreadTest {
protected:
    static constexpr std::uint32_t idle = 0x800253F8u, reset = 0x80025A88u, main = 0x800250C8u;
    static constexpr std::uint32_t reset_queue = 0x8001D0D4u;
    static constexpr std::uint32_t start_record = 0x80480000u;

    void SetUp() override {
        GameThreadTest::SetUp();
        boot_test::map_boot_and_code_sections();
        other_entries_ = &quarn::run_thread_entry;

        for (std::uint32_t record : mode_records) {
            quarn::fill_rdram(rdram, record, static_cast<std::uint8_t>(record >> 4), 80);
        }
        quarn::store_u8(rdram, 0x8001A0B4u, 1);
        harness::CartridgeImage image;
        image.put(0x1DCC0, std::vector<std::uint8_t>{0xC0, 0xDE, 1, 2});
        image.install(0xD0A20);

        // Halfwords +6, +8, +0x14 and +0x16 of the start record name the four tables.
        quarn::store_u16(rdram, start_record + 6, 0x11);
        quarn::store_u16(rdram, start_record + 8, 0x22);
        quarn::store_u16(rdram, start_record + 0x14, 0x33);
        quarn::store_u16(rdram, start_record + 0x16, 0x44);

        for (std::uint32_t t : {idle, reset, main}) adopt(t);
    }
    void TearDown() override {
        GameThreadTest::TearDown();
        fakes_.clear();
        quarn::set_loaded_rom({});
        ov::clear_registrations();
    }

    // A fake that traces its name and arguments (and the game thread's id).
    harness::FakeFunction& traced(std::uint32_t address, std::string name, int args,
                                  std::function<void(std::uint8_t*, CpuContext*)> then = {}) {
        fakes_.push_back(std::make_unique<harness::FakeFunction>(
            address, [this, name, args, then](std::uint8_t* r, CpuContext* ctx) {
                std::string line = name;
                for (int n = 0; n < args; ++n) line += ' ' + hex(quarn::gpr_u32(ctx, reg::a0 + n));
                trace(line + " @" + std::to_string(kalvane::osGetThreadId(r, 0)));
                if (then) then(r, ctx);
            }));
        return *fakes_.back();
    }

    // Fakes of everything past this boot's own steps; the game initialisation ends the scenario.
    void fake_later_steps() {
        traced(0x80002B60u, "boot memory", 0);
        // The overlay's read is the cartridge tests' (its area holds the fixture's thread records).
        traced(0x80000B20u, "read overlay", 0);
        traced(0x800F7C60u, "refuse PAL", 1);
        traced(0x800025D8u, "boot heap", 0);
        traced(0x80001EC0u, "start loader", 0);
        traced(0x80001A70u, "directory", 1);
        traced(0x80001E48u, "load", 3).returns(start_record);
        traced(0x80002578u, "free", 1);
        traced(0x8000223C, "tables A", 2);
        traced(0x8000227C, "tables B", 2);
        traced(0x800F69EC, "overlay start-up", 2);
        traced(0x800080A0u, "set mode", 1);
        traced(0x800085F0u, "black", 1, [this](std::uint8_t* r, CpuContext*) {
            if (kalvane::osGetThreadId(r, 0) == 14) finish();
        });
        traced(0x80025D30u, "game initialisation", 0, [this](std::uint8_t* r, CpuContext*) {
            finish();
            kalvane::idle_forever(r);
        });
    }

    // The root stands for the runtime's start thread: it calls the entry, then waits for good.
    void boot() {
        const std::uint32_t never = make_queue(1);
        start_from_host(create_root(100, 50, [this, never] {
            CpuContext ctx;
            ctx.gpr[reg::sp] = 0x80700000u;
            func_80000400(rdram, &ctx);
            trace("entry returned @" + std::to_string(kalvane::osGetThreadId(rdram, 0)));
            kalvane::osRecvMesg(rdram, never, 0, kalvane::mesg_block);
        }));
    }

    std::vector<std::string> lines_starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : trace_) {
            if (line.starts_with(prefix)) out.push_back(line);
        }
        return out;
    }
    const harness::FakeFunction& fake(std::uint32_t address) const {
        for (const auto& f : fakes_) {
            if (f->address() == address) return *f;
        }
        throw std::logic_error("no such fake");
    }

    std::vector<std::unique_ptr<harness::FakeFunction>> fakes_;
};

TEST_F(Boot, RunsIdleResetAndMainUpToTheGameInitialisation) {
    fake_later_steps();
    traced(0x8000A320u, "pak probe", 3, [](std::uint8_t* r, CpuContext* ctx) {
        for (std::uint32_t i = 0; i < 32; ++i) quarn::store_u8(r, quarn::gpr_u32(ctx, reg::a1) + 0x0C + i, 0x40 + i);
        quarn::set_gpr_u32(ctx, reg::v0, 0);
    });
    quarn::store_u32(rdram, 0x80000300u, 1);
    boot();
    ASSERT_TRUE(wait_finished());

    // The entry returns once the idle thread is started; the idle thread then starts reset and
    // main, and main runs the start-up steps in order.
    const std::vector<std::string> expected_order = {"entry returned @50",
                                                     "boot memory @1",
                                                     "black 00000001 @3",
                                                     "refuse PAL",
                                                     "boot heap @3",
                                                     "start loader @3",
                                                     "directory FFFFFFFF @3",
                                                     "load 00000000 00008000 00000024 @3",
                                                     "free 80480000 @3",
                                                     "tables A 00000011 00000033 @3",
                                                     "tables B 00000022 00000044 @3",
                                                     "overlay start-up",
                                                     "pak probe",
                                                     "set mode 8001B0E0 @3",
                                                     "black 00000001 @3",
                                                     "game initialisation @3"};
    std::vector<std::string> order;
    for (const std::string& line : trace_) {
        for (const std::string& step : expected_order) {
            if (line.starts_with(step)) {
                order.push_back(step);
                break;
            }
        }
    }
    EXPECT_EQ(order, expected_order) << testing::PrintToString(trace_);

    struct Created {
        std::uint32_t record;
        std::int32_t id, priority;
        std::uint32_t stack_top;
    };
    for (const Created& t :
         {Created{idle, 1, 0, 0x800250A8u}, Created{reset, 14, 14, 0x80021E38u}, Created{main, 3, 8, 0x80024ED8u}}) {
        SCOPED_TRACE(hex(t.record));
        EXPECT_EQ(quarn::load_u32(rdram, t.record + kalvane::os_thread::id), static_cast<std::uint32_t>(t.id));
        EXPECT_EQ(quarn::load_u32(rdram, t.record + kalvane::os_thread::priority),
                  static_cast<std::uint32_t>(t.priority));
        EXPECT_EQ(quarn::load_u32(rdram, t.record + kalvane::os_thread::stack), t.stack_top - 16);
    }

    // The retrace and SI queues live on the main thread's stack and go to the overlay.
    const auto& startup = fake(0x800F69EC).calls().at(0);
    const auto& pal = fake(0x800F7C60u).calls().at(0);
    EXPECT_EQ(pal.a0, startup.a1);
    for (std::uint32_t queue : {static_cast<std::uint32_t>(startup.a0), static_cast<std::uint32_t>(startup.a1)}) {
        EXPECT_GT(queue, 0x80024ED8u - 0x100u);
        EXPECT_LT(queue, 0x80024ED8u);
    }
    EXPECT_EQ(fake(0x8000A320u).calls().at(0).a0, startup.a0);

    EXPECT_EQ(quarn::load_u32(rdram, 0x8001A0B0u), 22050u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80021ED0u), 0x80025C50u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80025C50u), 0xC0DE0102u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x8001A0B4u), 0);
    for (std::uint32_t i = 0; i < 32; ++i) EXPECT_EQ(quarn::load_u8(rdram, 0x80021E52u + i), 0x40 + i);
    // The idle thread's copy of the NTSC record.
    EXPECT_EQ(quarn::load_u8(rdram, 0x80024EDCu), 0x44);
    EXPECT_EQ(quarn::load_u8(rdram, 0x80024EDCu + 79), 0x44);
}

// TV type 3 is none of the three: the idle thread copies nothing, main and reset take the MPAL
// records. The reset thread ignores a message other than 555.
TEST_F(Boot, UnknownTvTypeFallsBackAndResetWaitsFor555) {
    fake_later_steps();
    traced(0x8000A320u, "pak probe", 3, [](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 1); });
    quarn::store_u32(rdram, 0x80000300u, 3);
    boot();
    ASSERT_TRUE(wait_finished());
    EXPECT_EQ(lines_starting("set mode"), std::vector<std::string>{"set mode 8001B220 @3"});
    EXPECT_EQ(quarn::load_u8(rdram, 0x80024EDCu), 0);
    // No pak: the probe byte and the identity stay.
    EXPECT_EQ(quarn::load_u8(rdram, 0x8001A0B4u), 1);
    EXPECT_EQ(quarn::load_u8(rdram, 0x80021E52u), 0);

    kalvane::enqueue_external_message(reset_queue, 554, false, kalvane::MessageSource::timer);
    kalvane::enqueue_external_message(reset_queue, 555, false, kalvane::MessageSource::timer);
    ASSERT_TRUE(wait_finished());
    EXPECT_EQ(lines_starting("set mode"), (std::vector<std::string>{"set mode 8001B220 @3", "set mode 8001AD00 @14"}));
    EXPECT_EQ(lines_starting("black 00000001 @14").size(), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x80024EDCu), 0xD0);
    EXPECT_EQ(quarn::load_u8(rdram, 0x80024EDCu + 79), 0xD0);
    // Had 554 ended the wait, 555 would still sit in the queue.
    EXPECT_EQ(quarn::load_u32(rdram, reset_queue + kalvane::os_mesg_queue::valid_count), 0u);
}

} // namespace
