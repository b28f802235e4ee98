/*
 * Times repeated work: start and end add steady-clock spans to a running total in milliseconds,
 * log stores that total in a ring of fixed size and resets it, and average gives the mean over the
 * ring.
 */
#include <chrono>

#include "lumo/profiling_timer.h"

namespace Lumo {

ProfilingTimer::ProfilingTimer(uint32_t historySize) : history_(historySize, 0.0) {}

void ProfilingTimer::start() { started_ = std::chrono::steady_clock::now(); }

double ProfilingTimer::end() {
    const auto elapsed = std::chrono::steady_clock::now() - started_;
    accumulatedMs_ += std::chrono::duration<double, std::milli>(elapsed).count();
    return accumulatedMs_;
}

void ProfilingTimer::log() {
    if (!history_.empty()) {
        history_[historyCursor_] = accumulatedMs_;
        historyCursor_ = (historyCursor_ + 1) % static_cast<uint32_t>(history_.size());
    }
    accumulatedMs_ = 0.0;
}

double ProfilingTimer::average() const {
    if (history_.empty()) return 0.0;
    double sum = 0.0;
    // Slots not yet logged count as 0: one sample of 8 ms in a ring of four averages 2 ms.
    for (double sample : history_) sum += sample;
    return sum / static_cast<double>(history_.size());
}

} // namespace Lumo
