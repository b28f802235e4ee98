/*
 * Simulates losing a device once a delay taken from the environment has passed. The first check of
 * a device turns the delay into an absolute deadline on the monotonic clock and stores it in that
 * device's atomic, where 0 means no deadline; later checks compare the clock with it. A
 * process-wide counter bounds how many devices get a deadline, and a flag in each device keeps the
 * message to one line.
 */
#include "ostrel/device_loss.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>

namespace ostrel {

namespace {

std::atomic<int64_t (*)()> steadyClockOverride{nullptr};
std::atomic<int32_t> armedDevices{0};

// Read once per process; the testing hook can force a re-read.
std::mutex limitMutex;
bool limitRead = false;
int32_t limitValue = 1;

// Text that does not start with a number, or a value below 2 or above the int32_t range, leaves
// the limit at 1. Text after the digits is ignored, so "3x" gives 3.
int32_t loseDevicesLimit() {
    std::lock_guard<std::mutex> lock(limitMutex);
    if (!limitRead) {
        limitRead = true;
        limitValue = 1;
        const char* text = std::getenv("OSTREL_LOSE_DEVICES");
        if (text != nullptr && *text != '\0') {
            char* end = nullptr;
            errno = 0;
            const long value = std::strtol(text, &end, 10);
            if (errno == 0 && end != text && value >= 2 && value <= std::numeric_limits<int32_t>::max()) {
                limitValue = static_cast<int32_t>(value);
            }
        }
    }
    return limitValue;
}

// The delay from OSTREL_LOSE_DEVICE_AFTER in nanoseconds, or -1 when it is unset or not a
// finite, non-negative number. Huge values saturate instead of overflowing the conversion.
int64_t loseDeviceDelay() {
    const char* text = std::getenv("OSTREL_LOSE_DEVICE_AFTER");
    if (text == nullptr || *text == '\0') {
        return -1;
    }
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || !std::isfinite(seconds) || seconds < 0.0) {
        return -1;
    }
    const double nanoseconds = seconds * 1e9;
    // Converting an out-of-range double is undefined, so the cap sits just under the int64_t
    // maximum of about 9.22e18.
    if (nanoseconds >= 9.0e18) {
        return static_cast<int64_t>(9.0e18);
    }
    return static_cast<int64_t>(nanoseconds);
}

} // namespace

int64_t steadyClockNanoseconds() {
    if (auto clock = steadyClockOverride.load()) {
        return clock();
    }
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t checkLoseDeviceDeadline(std::atomic<int64_t>* loseDeviceAfter) {
    const int32_t limit = loseDevicesLimit();
    const int64_t current = loseDeviceAfter->load();
    if (current != 0) {
        return current;
    }
    if (armedDevices.load() >= limit) {
        return armedDevices.load();
    }
    const int64_t delay = loseDeviceDelay();
    if (delay < 0) {
        return 0;
    }
    // fetch_add returns the count before the add, so with a limit of 1 two racing callers see 0
    // and 1 and only the first arms.
    if (armedDevices.fetch_add(1) < limit) {
        const int64_t now = steadyClockNanoseconds();
        // The delay is not negative here, so the subtraction cannot overflow, and the sum is
        // computed only when it fits.
        int64_t deadline =
            now > std::numeric_limits<int64_t>::max() - delay ? std::numeric_limits<int64_t>::max() : now + delay;
        // 0 would read as "no deadline".
        if (deadline == 0) {
            deadline = 1;
        }
        loseDeviceAfter->exchange(deadline);
        return deadline;
    }
    return loseDeviceAfter->load();
}

bool loseDeviceDeadlineReached(const DeviceLossState& state) {
    const int64_t deadline = state.loseDeviceAfter.load();
    return deadline != 0 && steadyClockNanoseconds() >= deadline;
}

void reportSimulatedLoss(DeviceLossState& state) {
    // Only the caller that flips the flag from false prints.
    if (!state.lost.exchange(true)) {
        std::fprintf(stderr, "ostrel: the device is lost, as OSTREL_LOSE_DEVICE_AFTER asks.\n");
    }
}

bool checkSimulatedLoss(DeviceLossState& state) {
    // Arming comes before the test, so a delay of 0 is reported by this same call.
    checkLoseDeviceDeadline(&state.loseDeviceAfter);
    if (loseDeviceDeadlineReached(state)) {
        reportSimulatedLoss(state);
        return true;
    }
    return false;
}

namespace testing_hooks {

void setSteadyClock(int64_t (*clock)()) { steadyClockOverride.store(clock); }

// Deadlines already stored in devices stay as they are.
void resetLoseDeviceSimulation() {
    std::lock_guard<std::mutex> lock(limitMutex);
    limitRead = false;
    armedDevices.store(0);
}

} // namespace testing_hooks

} // namespace ostrel
