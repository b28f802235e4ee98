/*
 * Tests the simulated device loss with a clock that the tests move by hand, so no case has to
 * wait. The delay and the limit are set through the environment, and checks on fresh
 * DeviceLossState objects then show when a deadline is armed, when it is reached and what is
 * printed. Because the limit and the count of armed devices belong to the process, they are reset
 * between cases. A last test reads the real clock.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ostrel/device_loss.h"

namespace {

using namespace ostrel;

int64_t fakeNow = 1000;
int64_t fakeClock() { return fakeNow; }

// Must match the text in reportSimulatedLoss exactly, including the newline.
const char* const lossMessage = "ostrel: the device is lost, as OSTREL_LOSE_DEVICE_AFTER asks.\n";

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

// Each case sets the environment it needs; the simulation's process state is reset around it.
class DeviceLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("OSTREL_LOSE_DEVICES");
        unsetenv("OSTREL_LOSE_DEVICE_AFTER");
        fakeNow = 1000;
        testing_hooks::setSteadyClock(fakeClock);
        // Without this reset, the limit cached by an earlier test would hide a new
        // OSTREL_LOSE_DEVICES, and devices armed there would use up the limit.
        testing_hooks::resetLoseDeviceSimulation();
    }
    void TearDown() override {
        unsetenv("OSTREL_LOSE_DEVICES");
        unsetenv("OSTREL_LOSE_DEVICE_AFTER");
        // A null override brings back the system clock, which the SteadyClock test needs.
        testing_hooks::setSteadyClock(nullptr);
        testing_hooks::resetLoseDeviceSimulation();
    }
};

TEST_F(DeviceLossTest, UnsetMeansNeverLostAndSilent) {
    DeviceLossState device;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5; i++) {
        // Each step is 1000 seconds, so any deadline armed by mistake would soon pass.
        fakeNow += 1000000000000;
        EXPECT_FALSE(checkSimulatedLoss(device));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(device.loseDeviceAfter.load(), 0);
}

TEST_F(DeviceLossTest, ZeroSecondsIsLostAtTheFirstCheckAndSaysSoOnce) {
    setenv("OSTREL_LOSE_DEVICE_AFTER", "0", 1);
    DeviceLossState device;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(checkSimulatedLoss(device));
    // The deadline is 1000 + 0, equal to the current time, and a deadline counts as reached when
    // the clock equals it.
    EXPECT_EQ(device.loseDeviceAfter.load(), 1000);
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(checkSimulatedLoss(device));
        reportSimulatedLoss(device); // what the map path does
    }
    EXPECT_EQ(countOf(::testing::internal::GetCapturedStderr(), lossMessage), 1u);
}

TEST_F(DeviceLossTest, DeadlineIsArmedAtTheFirstCheckAndReachedLater) {
    setenv("OSTREL_LOSE_DEVICE_AFTER", "2.5", 1);
    DeviceLossState device;
    EXPECT_FALSE(loseDeviceDeadlineReached(device)) << "nothing armed before the first check";
    EXPECT_FALSE(checkSimulatedLoss(device));
    EXPECT_EQ(device.loseDeviceAfter.load(), 1000 + 2500000000);
    // This stops one nanosecond short of the deadline, so the next step of 1 checks the exact
    // boundary.
    fakeNow += 2499999999;
    EXPECT_FALSE(loseDeviceDeadlineReached(device));
    fakeNow += 1;
    EXPECT_TRUE(loseDeviceDeadlineReached(device));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(checkSimulatedLoss(device));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), lossMessage);
}

// "0" and "x" are not valid limits and fall back to 1, as when the variable is unset.
TEST_F(DeviceLossTest, LimitArmsOneOneOrThreeDevices) {
    struct Case {
        const char* limit;
        int armed;
    };
    for (const Case& c : {Case{nullptr, 1}, Case{"0", 1}, Case{"1", 1}, Case{"3", 3}, Case{"x", 1}}) {
        SCOPED_TRACE(c.limit ? c.limit : "unset");
        // The limit is read once and kept, so each case needs a reset before its own value can
        // take effect.
        testing_hooks::resetLoseDeviceSimulation();
        if (c.limit) {
            setenv("OSTREL_LOSE_DEVICES", c.limit, 1);
        } else {
            unsetenv("OSTREL_LOSE_DEVICES");
        }
        setenv("OSTREL_LOSE_DEVICE_AFTER", "1", 1);
        DeviceLossState devices[5];
        int armed = 0;
        for (auto& d : devices) {
            checkLoseDeviceDeadline(&d.loseDeviceAfter);
            // An armed device returns its stored deadline early, and an unarmed one finds the
            // limit already used up.
            checkLoseDeviceDeadline(&d.loseDeviceAfter); // a second check arms nothing more
            armed += d.loseDeviceAfter.load() != 0 ? 1 : 0;
        }
        EXPECT_EQ(armed, c.armed);
        // Devices are armed in the order they are checked, so the first gets a deadline in each
        // case.
        EXPECT_NE(devices[0].loseDeviceAfter.load(), 0);
    }
}

TEST_F(DeviceLossTest, BadDelaysAreTreatedAsUnsetAndHugeOnesSaturate) {
    // strtod accepts "nan" and "inf", which the finite check then rejects; "soon" yields no number
    // at all.
    for (const char* bad : {"-1", "nan", "inf", "-inf", "soon", ""}) {
        SCOPED_TRACE(bad);
        testing_hooks::resetLoseDeviceSimulation();
        setenv("OSTREL_LOSE_DEVICE_AFTER", bad, 1);
        DeviceLossState device;
        EXPECT_EQ(checkLoseDeviceDeadline(&device.loseDeviceAfter), 0);
        EXPECT_FALSE(checkSimulatedLoss(device));
    }
    testing_hooks::resetLoseDeviceSimulation();
    // 1e300 seconds times 1e9 exceeds the range of a double and becomes infinity, which is capped
    // at 9.0e18 nanoseconds. Adding the clock's 1000 still fits, so the deadline is positive and
    // far away.
    setenv("OSTREL_LOSE_DEVICE_AFTER", "1e300", 1);
    DeviceLossState device;
    EXPECT_GT(checkLoseDeviceDeadline(&device.loseDeviceAfter), 0);
    EXPECT_FALSE(checkSimulatedLoss(device));
}

TEST_F(DeviceLossTest, ADeadlineAtClockZeroStillCounts) {
    fakeNow = 0;
    setenv("OSTREL_LOSE_DEVICE_AFTER", "0", 1);
    DeviceLossState device;
    ::testing::internal::CaptureStderr();
    checkLoseDeviceDeadline(&device.loseDeviceAfter);
    EXPECT_NE(device.loseDeviceAfter.load(), 0) << "0 would mean no deadline";
    // The computed deadline of 0 + 0 is stored as 1, so the clock has to move to 1 to reach it.
    fakeNow = 1;
    EXPECT_TRUE(checkSimulatedLoss(device));
    ::testing::internal::GetCapturedStderr();
}

TEST(SteadyClock, RealClockMovesForward) {
    const int64_t a = steadyClockNanoseconds();
    const int64_t b = steadyClockNanoseconds();
    EXPECT_GT(a, 0);
    // Two reads close together may return the same value, so equality is allowed.
    EXPECT_GE(b, a);
}

} // namespace
