// The console routines the runtime supplies, reached as translated code reaches them: through
// the function lookup of their game addresses, arguments and results in the registers.

#include "game_functions.h"
#include "game_threads_fixture.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "harness/temp_folder.h"
#include "kalvane/audio.h"
#include "kalvane/callbacks.h"
#include "kalvane/controller_pak.h"
#include "kalvane/controllers.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rom.h"
#include "quarniled/game_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace ov = quarn::overlays;
namespace gc = quarn::game_code;

// The callbacks below capture nothing, so they reach the test's state through globals. The
// constructor clears the counts but not this value, so a test that depends on it sets it first.
std::uint64_t g_device_info = 0;
std::vector<std::size_t> g_pushed_counts;

class OsEntryPoints : public harness::RdramTest {
protected:
    OsEntryPoints() {
        ov::clear_registrations();
        gc::register_game_code();
        ov::reset_function_map();
        // Lookups by address need the sections mapped first. This range starts at the first
        // section, which holds the routines called in this file.
        ov::load_overlays(0x1000, 0x80000400u, 0x100000);

        kalvane::InputCallbacks input;
        input.query_controller_info = [](int) { return g_device_info; };
        input.read_controller = [](int channel, std::uint16_t* buttons, float* x, float* y) {
            // Only port 0 has a controller; the other channels report failure and leave the
            // outputs untouched.
            if (channel != 0) return false;
            *buttons = 0x8000;
            *x = 1.0f;
            *y = 0.0f;
            return true;
        };
        kalvane::AudioCallbacks audio;
        // `count` is in 16-bit samples, not bytes: a 64-byte buffer arrives as 32.
        audio.push_audio_samples = [](const std::int16_t*, std::size_t count) { g_pushed_counts.push_back(count); };
        kalvane::set_callbacks({}, {}, audio, input, {}, {}, {}, {});
        kalvane::reset_audio_interface();
        g_pushed_counts.clear();
    }
    ~OsEntryPoints() override {
        // The callbacks, the channel count and the registrations outlive the fixture, so each is
        // put back for the next test. The count needs it because one test changes it through the
        // console routine.
        kalvane::set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
        kalvane::reset_audio_interface();
        kalvane::osContSetCh(4);
        ov::clear_registrations();
    }
    // Looks the address up anew on each call and runs on the fixture's `ctx`, so a v0 set
    // beforehand is still there if the routine doesn't write it.
    harness::Result at(std::uint32_t address, const harness::Args& args = {}) {
        return call(get_function(address), args);
    }
};

// Size zero is what marks a routine as supplied by the runtime, so the count here changes whenever
// one is added or removed.
TEST_F(OsEntryPoints, EverySuppliedRoutineHasASizeZeroEntryOfTheFirstSection) {
    const ov::SectionTableEntry& s0 = gc::game_sections()[0];
    std::vector<std::uint32_t> size_zero;
    for (std::size_t i = 0; i < s0.num_funcs; ++i) {
        if (s0.funcs[i].size == 0) size_zero.push_back(s0.ram + s0.funcs[i].offset);
    }
    EXPECT_EQ(size_zero.size(), 97u);
    for (std::uint32_t address : size_zero) {
        SCOPED_TRACE(testing::Message() << std::hex << address);
        EXPECT_FALSE(gc::is_placeholder(address));
        // An assertion rather than an expectation, because the next line dereferences the slot.
        ASSERT_NE(ov::find_slot(address), nullptr);
        EXPECT_NE(*ov::find_slot(address), nullptr);
    }
    for (std::size_t i = 1; i < gc::game_sections().size(); ++i) {
        const ov::SectionTableEntry& s = gc::game_sections()[i];
        for (std::size_t k = 0; k < s.num_funcs; ++k) EXPECT_NE(s.funcs[k].size, 0u);
    }
}

TEST_F(OsEntryPoints, ResultsAreSignOrZeroExtendedAsTheConsoleRoutinesReturnThem) {
    constexpr std::uint32_t thread = 0x80100000u;
    // Both fields are written straight into a bare thread record, with no thread created. Each has
    // its top bit set, so sign and zero extension give different 64-bit results: id 0x80000005
    // must read as 0xFFFFFFFF80000005.
    quarn::store_u32(rdram, thread + 0x04, static_cast<std::uint32_t>(-7)); // priority
    quarn::store_u32(rdram, thread + 0x14, 0x80000005u);                    // id
    struct Case {
        const char* what;
        std::uint32_t address;
        harness::Args args;
        std::uint64_t v0;
    };
    // The address cases drop the segment bits of the two direct-mapped segments, so 0x80123456
    // becomes 0x00123456, while 0xC0000000 lies outside them and comes back whole with a zero
    // upper half.
    const Case cases[] = {
        {"thread id, signed", 0x80003EC0u, {.a0 = thread}, 0xFFFFFFFF80000005ull},
        {"thread priority, signed", 0x8000D080u, {.a0 = thread}, 0xFFFFFFFFFFFFFFF9ull},
        {"cached to physical", 0x8000D5A0u, {.a0 = 0x80123456u}, 0x00123456u},
        {"uncached to physical", 0x8000D5A0u, {.a0 = 0xA0000400u}, 0x00000400u},
        {"physical stays", 0x8000D5A0u, {.a0 = 0x00001000u}, 0x00001000u},
        {"mapped stays, unsigned", 0x8000D5A0u, {.a0 = 0xC0000000u}, 0xC0000000ull},
        {"frequency, unsigned", 0x80007850u, {.a0 = 0x80005622u}, 0x80005622ull},
        {"cartridge handle, a pointer", 0x8000B4F0u, {}, 0xFFFFFFFF80800000ull},
        {"slot that returns 0", 0x8000CEB0u, {}, 0},
        {"task yielded", 0x80007C80u, {}, 0},
        {"channel count", 0x80008E20u, {.a0 = 7}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A leftover value that matches no case, so the expected zeros prove that the routine
        // wrote v0.
        ctx.gpr[reg::v0] = 0x5555;
        EXPECT_EQ(at(c.address, c.args).v0, c.v0);
    }
    // The last case asked for 7 channels and the runtime holds 4, so this check has to follow the
    // loop.
    EXPECT_EQ(kalvane::controller_channel_count(), 4);
    EXPECT_EQ(at(0x8000CD20u).v0 >> 32, 0u) << "the count is unsigned";
}

TEST_F(OsEntryPoints, RoutinesWithoutAResultLeaveV0Alone) {
    for (std::uint32_t address :
         {0x8000CE00u, 0x80003C30u, 0x8000CED0u, 0x80003D90u, 0x80003EE0u, 0x8000CD40u, 0x8000CDC0u, 0x8000CDE0u,
          0x80011350u, 0x80007D10u, 0x80008260u, 0x8000B190u, 0x80007A20u, 0x80007C60u}) {
        SCOPED_TRACE(testing::Message() << std::hex << address);
        // Taken anew for each address, so a stray write to memory is pinned to the routine that
        // made it.
        harness::RdramSnapshot before(rdram);
        ctx.gpr[reg::v0] = 0x12345678;
        EXPECT_EQ(at(address, {.a0 = 1, .a1 = 0x80100000u, .f12 = 1.5f}).v0, 0x12345678u);
        EXPECT_TRUE(before.diff().empty()) << harness::describe(before.diff());
    }
}

TEST_F(OsEntryPoints, TimeTakesAndGivesSixtyFourBitsAsRegisterPairs) {
    at(0x80004280u, {.a0 = 0x00000012u, .a1 = 0x34567890u}); // osSetTime(0x1234567890)
    // The high word travels in a0 and comes back in v0, the low word in a1 and v1. Even a full
    // second later the low word is only 0x3721BA08, so nothing carries into v0 and 0x12 can be
    // checked exactly.
    const harness::Result r = at(0x8000D0A0u);
    EXPECT_EQ(r.v0, 0x12u);
    EXPECT_GE(r.v1, 0x34567890u);
    EXPECT_LT(r.v1, 0x34567890u + 46'875'000u) << "less than a second of counts later";
}

TEST_F(OsEntryPoints, CartridgeDmaForcesTheCartridgeDomain) {
    std::vector<std::uint8_t> image(0x2000);
    // Neighbouring bytes differ, so a copy from a shifted offset fails the comparison.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13);
    quarn::set_loaded_rom(image);
    // The same cartridge offset without and with the domain's base address: both must read the
    // image from 0x1000.
    for (std::uint32_t device : {0x00001000u, 0x10001000u}) {
        SCOPED_TRACE(testing::Message() << std::hex << device);
        // Clears the previous round's copy, which would otherwise satisfy the second round by
        // itself.
        quarn::fill_rdram(rdram, 0x80300000u, 0, 16);
        EXPECT_EQ(at(0x8000BB80u, {.a2 = 0, .a3 = device, .stack = {0x80300000u, 16, 0}}).v0, 0u);
        for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(quarn::load_u8(rdram, 0x80300000u + i), image[0x1000 + i]);
    }
    quarn::set_loaded_rom({});
}

TEST_F(OsEntryPoints, ControllersAndRumble) {
    g_device_info = 1;
    constexpr std::uint32_t pads = 0x80100000u;
    at(0x800087F0u, {.a0 = 0x80200000u}); // start read
    at(0x80008878u, {.a0 = pads});
    EXPECT_EQ(quarn::load_u16(rdram, pads), 0x8000);
    // The callback's stick value of 1.0 arrives as 82, in the signed byte after the two button
    // bytes.
    EXPECT_EQ(quarn::load_s8(rdram, pads + 2), 82);

    struct Case {
        std::uint64_t info;
        std::uint64_t v0;
    };
    // The low word tells whether a controller is connected and the high word which pak it holds: 1
    // is a rumble pak and succeeds, 0 is no pak, and 2 is another kind.
    for (const Case c : {Case{1 | 1ull << 32, 0}, Case{1, 1}, Case{0, 4}, Case{1 | 2ull << 32, 11}}) {
        g_device_info = c.info;
        EXPECT_EQ(at(0x8000AC20u, {.a0 = 0x80200000u, .a1 = 0x80110000u, .a2 = 0}).v0, c.v0) << std::hex << c.info;
    }
    // Rests on the loop ending with a case that fails, since every case initialises the same
    // record.
    EXPECT_EQ(at(0x8000AA60u, {.a0 = 0x80110000u}).v0, 5u) << "the last init found no rumble pak";
}

TEST_F(OsEntryPoints, AudioBuffersAndTheirBounds) {
    EXPECT_EQ(at(0x80007980u, {.a0 = 0xA0100000u, .a1 = 64}).v0, 0u);
    testing::internal::CaptureStderr();
    // The buffer would end at 0x80800001, one byte past the 8 MB of RDRAM.
    at(0x80007980u, {.a0 = 0x807FFFF0u, .a1 = 17});
    // Out of bounds too, but the expected output holds only the 17-byte line: the message is
    // printed once, not for each refused buffer.
    at(0x80007980u, {.a0 = 0x807FFFF0u, .a1 = 18});
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "kalvane: a sound buffer outside RDRAM (0x807FFFF0, 17 bytes) isn't played\n");
    EXPECT_EQ(g_pushed_counts, std::vector<std::size_t>{32});
    EXPECT_EQ(at(0x80007840u).v0, 0u) << "no frames callback: 100 bytes, less than a retrace";
}

TEST_F(OsEntryPoints, ControllerPakThroughItsSlots) {
    harness::TempFolder folder;
    kalvane::controller_paks().reset();
    // The second hook holds `folder` by reference, so the hooks are removed again before the
    // folder goes out of scope.
    kalvane::controller_paks().set_hooks({[] { return true; }, [&] { return folder.path(); }});
    constexpr std::uint32_t pfs = 0x80100000u;
    // Fills the pak record at `pfs` that the calls below pass on, so it has to come first.
    EXPECT_EQ(at(0x8000A320u, {.a0 = 0, .a1 = pfs, .a2 = 0}).v0, 0u);
    EXPECT_EQ(at(0x8000A110u, {.a0 = pfs, .a1 = 0x80100100u}).v0, 0u);
    // A new pak's free space: 123 pages of 256 bytes.
    EXPECT_EQ(quarn::load_u32(rdram, 0x80100100u), 31488u);
    quarn::write_string(rdram, 0x80100200u, "NAME");
    EXPECT_EQ(
        at(0x80008E80u, {.a0 = pfs, .a1 = 1, .a2 = 2, .a3 = 0x80100200u, .stack = {0x80100220u, 300, 0x80100104u}}).v0,
        0u);
    // Offset 16 is not a multiple of the pak's 32-byte block, though the size of 32 is, so the
    // access is refused as invalid.
    EXPECT_EQ(at(0x80009910u, {.a0 = pfs, .a1 = 0, .a2 = 0, .a3 = 16, .stack = {32, 0x80110000u}}).v0, 5u);
    // Word 8 of the record is the channel; changing it points the same record at the second port.
    quarn::store_u32(rdram, pfs + 8, 1);
    EXPECT_EQ(at(0x8000A110u, {.a0 = pfs, .a1 = 0x80100100u}).v0, 1u) << "port 2 has no pak";
    kalvane::controller_paks().set_hooks({});
    kalvane::controller_paks().reset();
}

} // namespace

// Thread routines on a real game thread, where thread 0 names the caller.
namespace {

class OsThreadEntryPoints : public kalvane_test::GameThreadTest {
protected:
    OsThreadEntryPoints() {
        ov::clear_registrations();
        gc::register_game_code();
        ov::reset_function_map();
        ov::load_overlays(0x1000, 0x80000400u, 0x100000);
    }
    ~OsThreadEntryPoints() override { ov::clear_registrations(); }
};

TEST_F(OsThreadEntryPoints, ThreadZeroMeansTheCaller) {
    // Never started, so its empty body doesn't run; it only gives the lookups a thread other than
    // the caller, with priority 3 and id 77.
    const std::uint32_t other = create(3, 77, [] {});
    // The negative id shows the sign extension: zero-extended, it would be traced as 4294967254.
    const std::uint32_t root = create_root(10, -42, [&, this] {
        CpuContext c;
        auto at = [&](std::uint32_t address, harness::Args args) {
            return harness::call(get_function(address), rdram, c, args);
        };
        trace("id " + std::to_string(static_cast<std::int64_t>(at(0x80003EC0u, {.a0 = 0}).v0)));
        trace("other id " + std::to_string(static_cast<std::int64_t>(at(0x80003EC0u, {.a0 = other}).v0)));
        at(0x8000D430u, {.a0 = 0, .a1 = 12}); // set the caller's priority
        trace("priority " + std::to_string(static_cast<std::int64_t>(at(0x8000D080u, {.a0 = 0}).v0)));
        trace("other priority " + std::to_string(static_cast<std::int64_t>(at(0x8000D080u, {.a0 = other}).v0)));
        // Signals the host before idling, as nothing placed after the idle call would run.
        finish();
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    // The trace is read only once the game thread has signalled, so its four entries are complete
    // by then.
    ASSERT_TRUE(wait_finished());
    // The caller's priority went from 10 to 12 while the other thread kept 3, so 0 named the
    // caller alone.
    EXPECT_EQ(trace_, (std::vector<std::string>{"id -42", "other id 77", "priority 12", "other priority 3"}));
}

} // namespace
