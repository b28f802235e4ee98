// Simulated device loss, for testing the renderer's recovery without a real GPU failure.
// OSTREL_LOSE_DEVICE_AFTER=<seconds> arms a deadline at a device's first isLost check;
// OSTREL_LOSE_DEVICES=<N> lets the first N devices of the process be armed (default 1).
// Without the variables nothing changes.
#pragma once

#include <atomic>
#include <cstdint>

namespace ostrel {

// Per device. loseDeviceAfter is a steady-clock time in nanoseconds; 0 means no deadline.
struct DeviceLossState {
    std::atomic<int64_t> loseDeviceAfter{0};
    std::atomic<bool> lost{false}; // the simulated loss has been reported
};

// Arms the device's deadline when the process limit allows and OSTREL_LOSE_DEVICE_AFTER holds a
// finite, non-negative number of seconds. Returns the deadline, 0 when none was armed, or the
// armed-device count when the limit is used up (callers only re-read the field).
int64_t checkLoseDeviceDeadline(std::atomic<int64_t>* loseDeviceAfter);

// True when a deadline is set and has passed; never arms.
bool loseDeviceDeadlineReached(const DeviceLossState& state);

// Marks the simulated loss; prints the message only the first time for this device.
void reportSimulatedLoss(DeviceLossState& state);

// The simulation's part of isLost: arm, then report once the deadline is reached.
bool checkSimulatedLoss(DeviceLossState& state);

// Nanoseconds of the steady clock (CLOCK_MONOTONIC).
int64_t steadyClockNanoseconds();

namespace testing_hooks {
// Replaces the steady clock (null restores the real one).
void setSteadyClock(int64_t (*clock)());
// Forgets the armed-device count and re-reads OSTREL_LOSE_DEVICES at the next check.
void resetLoseDeviceSimulation();
} // namespace testing_hooks

} // namespace ostrel
