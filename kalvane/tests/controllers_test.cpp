/*
 * Exercises the controller, stick and rumble calls against a fake set of four devices. A test
 * fills g_devices, register_input installs callbacks that read that table, and the test then runs
 * the entry points and checks their results, mostly in emulated memory. Callbacks and channel
 * count outlive a test, so the fixture puts them back when one ends. Tests that look for untouched
 * bytes first fill the target with 0xEE or take a snapshot.
 */
#include "kalvane/callbacks.h"
#include "kalvane/controllers.h"
#include "kalvane/message_queue.h"
#include "kalvane/vi.h"
#include "harness/rdram_fixture.h"
#include "quarn/rdram.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace kalvane;

struct Device {
    std::uint64_t info = 0;
    bool reads = false;
    std::uint16_t buttons = 0;
    float x = 0, y = 0;
};
std::array<Device, 4> g_devices;
int g_polls = 0;
std::vector<std::pair<int, bool>> g_rumble;

// The lambdas capture nothing and reach the fake devices through globals. A false flag leaves its
// callback unset, which is how tests reach the paths with nothing to ask.
void register_input(bool with_info, bool with_read) {
    InputCallbacks input;
    input.poll_devices = [] { ++g_polls; };
    input.set_rumble_state = [](int channel, bool on) { g_rumble.emplace_back(channel, on); };
    if (with_info) input.query_controller_info = [](int channel) { return g_devices[channel].info; };
    if (with_read) {
        input.read_controller = [](int channel, std::uint16_t* buttons, float* x, float* y) {
            const Device& d = g_devices[channel];
            if (!d.reads) return false;
            *buttons = d.buttons;
            *x = d.x;
            *y = d.y;
            return true;
        };
    }
    set_callbacks({}, {}, {}, input, {}, {}, {}, {});
}

constexpr std::uint64_t standard = 1;
// The device type sits in the low half of info and the accessory in the high half, so the two
// combine with an OR; 2ull << 32 is a different accessory.
constexpr std::uint64_t rumble_pak = 1ull << 32;

class Controllers : public harness::RdramTest {
protected:
    // The areas do not overlap, and the last, 0x68 bytes of pfs, ends at 0x80100168, so a snapshot
    // of 0x200 bytes from statuses covers all four.
    static constexpr std::uint32_t statuses = 0x80100000u;
    static constexpr std::uint32_t pattern = 0x80100040u;
    static constexpr std::uint32_t pads = 0x80100080u;
    static constexpr std::uint32_t pfs = 0x80100100u;

    Controllers() {
        g_devices = {};
        g_polls = 0;
        g_rumble.clear();
        osContSetCh(4);
    }
    ~Controllers() override {
        set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
        osContSetCh(4);
    }
    std::uint8_t status_byte(int channel, std::uint32_t field) const {
        return quarn::load_u8(rdram, statuses + 4 * channel + field);
    }
};

// The gate is not a circle: full deflection gives 82 along an axis but 69 on both axes at a
// diagonal, where a circle of radius 82 would give about 58. Input beyond the unit disc is pulled
// back to it, and a NaN axis counts as 0 without disturbing the other.
TEST(StickGate, FullDeflectionReachesTheGateAndInsideScalesLinearly) {
    struct Case {
        float x, y;
        std::int8_t sx, sy;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1, 0, 82, 0},
        {0, 1, 0, 82},
        {-1, 0, -82, 0},
        {0, -1, 0, -82},
        {0.70710678f, 0.70710678f, 69, 69},
        {-0.70710678f, -0.70710678f, -69, -69},
        {0.5f, 0, 41, 0},
        {2, 0, 82, 0},
        {3, 3, 69, 69}, // outside the disc: on its edge
        {0, 0, 0, 0},
        {nan, 0.5f, 0, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        const auto s = map_stick_to_gate(c.x, c.y);
        EXPECT_EQ(s[0], c.sx);
        EXPECT_EQ(s[1], c.sy);
    }
}

TEST_F(Controllers, InitReportsEachChannelsDeviceAndAccessory) {
    g_devices[0].info = standard | rumble_pak;
    g_devices[1].info = 0; // nothing plugged in
    g_devices[2].info = 2; // a device that is not a standard controller
    g_devices[3].info = standard | (2ull << 32);
    register_input(true, true);
    quarn::fill_rdram(rdram, statuses, 0xEE, 16);
    osContSetCh(1); // init restores all four channels

    EXPECT_EQ(call(osContInit_quarn, {.a0 = 0x80200000u, .a1 = pattern, .a2 = statuses}).v0, 0u);
    // Bit i stands for channel i: 0, 2 and 3 answered, 1 did not. Channel 2 counts as present
    // although its type is reported as 0.
    EXPECT_EQ(quarn::load_u8(rdram, pattern), 0b1101);
    struct Expected {
        std::uint16_t type;
        std::uint8_t status, error;
    };
    // Status 1 says that an accessory is there, not which one: channels 0 and 3 give the same
    // value. An absent device gets error 8 and keeps its old type and status bytes.
    const Expected expected[] = {{5, 1, 0}, {0xEEEE, 0xEE, 8}, {0, 0, 0}, {5, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(quarn::load_u16(rdram, statuses + 4 * i), expected[i].type);
        EXPECT_EQ(status_byte(i, os_cont_status::status), expected[i].status);
        EXPECT_EQ(status_byte(i, os_cont_status::error), expected[i].error);
    }
    EXPECT_EQ(controller_channel_count(), 4);
}

TEST_F(Controllers, WithoutDeviceInformationOnlyTheErrorBytesChange) {
    register_input(false, false);
    harness::RdramSnapshot before(rdram, {{0x80100000u, 0x100}});
    call(osContInit_quarn, {.a1 = pattern, .a2 = statuses});
    std::vector<harness::RdramSnapshot::Change> changes;
    // A change is an address, the old byte and the new one: offset 3 of each record goes from 0 to
    // 8.
    for (std::uint32_t i = 0; i < 4; ++i) changes.push_back({statuses + 4 * i + 3, 0, 8});
    EXPECT_EQ(before.diff(), changes) << harness::describe(before.diff());
}

TEST_F(Controllers, ChannelCountLimitsQueryAndRead) {
    for (Device& d : g_devices) d = {standard, true, 0x8000, 1, 0};
    register_input(true, true);
    struct Case {
        std::uint32_t set, count;
    };
    // Counts above 4 are cut to 4, but only the low byte of the argument matters: 0x102 becomes 2,
    // where cutting the full value would give 4.
    for (const Case c : {Case{2, 2}, Case{6, 4}, Case{7, 4}, Case{0x102, 2}}) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(call(osContSetCh_quarn, {.a0 = c.set}).v0, 0u);
        EXPECT_EQ(controller_channel_count(), static_cast<int>(c.count));
        quarn::fill_rdram(rdram, statuses, 0xEE, 16);
        call(osContGetQuery_quarn, {.a0 = statuses});
        const auto records = osContGetReadData();
        // Channels past the count are treated differently by the two calls: the query leaves their
        // records in emulated memory alone, while the array from osContGetReadData marks them with
        // error 8.
        for (std::uint32_t i = 0; i < 4; ++i) {
            const bool filled = i < c.count;
            EXPECT_EQ(status_byte(i, os_cont_status::error), filled ? 0 : 0xEE) << i;
            EXPECT_EQ(records[i].error, filled ? 0 : 8) << i;
        }
    }
}

TEST_F(Controllers, ReadDataWritesOnlyChannelsWithData) {
    g_devices[0] = {standard, true, 0x9010, 0.5f, 0.0f};
    g_devices[1] = {standard, false}; // connected, but the read fails
    g_devices[2] = {standard, true, 0x0001, 0.0f, -1.0f};
    register_input(true, true);
    quarn::fill_rdram(rdram, pads, 0xEE, 24);
    harness::RdramSnapshot before(rdram, {{0x80100000u, 0x200}});

    EXPECT_EQ(call(osContStartReadData_quarn, {.a0 = 0x80200000u}).v0, 0u);
    EXPECT_EQ(g_polls, 1);
    call(osContGetReadData_quarn, {.a0 = pads});

    // Pad records are 6 bytes: buttons in 0 and 1, stick x in 2, stick y in 3, error in 4. Channel
    // 2 therefore begins at pads + 12, and its y of -1 becomes -82.
    EXPECT_EQ(quarn::load_u16(rdram, pads), 0x9010);
    EXPECT_EQ(quarn::load_s8(rdram, pads + 2), 41);
    EXPECT_EQ(quarn::load_s8(rdram, pads + 3), 0);
    EXPECT_EQ(quarn::load_u8(rdram, pads + 4), 0);
    EXPECT_EQ(quarn::load_u16(rdram, pads + 12), 0x0001);
    EXPECT_EQ(quarn::load_s8(rdram, pads + 14), 0);
    EXPECT_EQ(quarn::load_s8(rdram, pads + 15), -82);
    EXPECT_EQ(quarn::load_u8(rdram, pads + 16), 0);
    // Channels 1 and 3 keep the game's bytes; byte 5 of each record is never written.
    EXPECT_TRUE(before.diff_outside({{pads, 5}, {pads + 12, 5}}).empty()) << harness::describe(before.diff());
}

TEST_F(Controllers, StartQueryAndReadPostTheSiEventMessage) {
    register_input(true, true);
    constexpr std::uint32_t queue = 0x80200000u;
    dequeue_external_messages(rdram); // whatever earlier tests of this process left behind
    osCreateMesgQueue(rdram, queue, 0x80200100u, 4);
    osSetEventMesg(rdram, static_cast<std::uint32_t>(OsEvent::si), queue, 0x51);
    call(osContStartQuery_quarn, {.a0 = 0x80300000u}); // the queue argument is not used
    call(osContStartReadData_quarn, {.a0 = 0x80300000u});
    // The messages wait on the external queue until this call moves them to the emulated one, so
    // it has to come before valid_count is read.
    dequeue_external_messages(rdram);
    EXPECT_EQ(quarn::load_u32(rdram, queue + os_mesg_queue::valid_count), 2u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80200100u), 0x51u);
    // The Controllers fixture does not reset this registration; left in place, it would still aim
    // later SI events at this queue.
    osSetEventMesg(rdram, static_cast<std::uint32_t>(OsEvent::si), 0, 0);
}

TEST_F(Controllers, MotorInitCodesFollowTheAccessory) {
    struct Case {
        bool callback;
        std::uint64_t info;
        std::uint32_t code;
        std::int32_t status;
    };
    // The device type is judged before the accessory: 2 | rumble_pak gives code 4 even though the
    // rumble bit is set.
    const Case cases[] = {
        {true, standard | rumble_pak, 0, 8},
        {true, standard, 1, 0},                // no accessory
        {false, 0, 4, 0},                      // nothing to ask
        {true, 0, 4, 0},                       // no controller
        {true, 2 | rumble_pak, 4, 0},          // not a standard controller
        {true, standard | (2ull << 32), 11, 0} // another accessory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.info << " callback " << c.callback);
        g_devices[2].info = c.info;
        register_input(c.callback, false);
        quarn::fill_rdram(rdram, pfs, 0xEE, 0x68);
        EXPECT_EQ(call(osMotorInit_quarn, {.a0 = 0x80200000u, .a1 = pfs, .a2 = 2}).v0, c.code);
        // The record is filled in on failure too: status, queue address, channel and the byte at
        // 0x65 replace the 0xEE in every case.
        EXPECT_EQ(quarn::load_s32(rdram, pfs), c.status);
        EXPECT_EQ(quarn::load_u32(rdram, pfs + 4), 0x80200000u);
        EXPECT_EQ(quarn::load_u32(rdram, pfs + 8), 2u);
        EXPECT_EQ(quarn::load_u8(rdram, pfs + 0x65), 0xFF);
    }
}

TEST_F(Controllers, MotorRunsOnlyOnARecordMadeReadyForRumble) {
    g_devices[1].info = standard | rumble_pak;
    register_input(true, false);
    // Channel 1 does have a rumble pak here, so the refusal with code 5 comes from the record's
    // status, not from the device. osMotorInit then sets that status to 8 and the same start
    // succeeds.
    quarn::store_u32(rdram, pfs, 1); // a pak record, not a rumble one
    quarn::store_u32(rdram, pfs + 8, 1);
    EXPECT_EQ(call(osMotorStart_quarn, {.a0 = pfs}).v0, 5u);
    EXPECT_TRUE(g_rumble.empty());

    call(osMotorInit_quarn, {.a1 = pfs, .a2 = 1});
    EXPECT_EQ(call(osMotorStart_quarn, {.a0 = pfs}).v0, 0u);
    EXPECT_EQ(call(osMotorStop_quarn, {.a0 = pfs}).v0, 0u);
    EXPECT_EQ(g_rumble, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}}));
}

} // namespace
