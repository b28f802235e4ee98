// Accumulated wall time of a repeated section, with the last samples for the inspector's graph.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace Lumo {

class ProfilingTimer {
public:
    explicit ProfilingTimer(uint32_t historySize = 120);
    void start();
    // Whether `start` was ever called.
    bool started() const { return started_ != std::chrono::steady_clock::time_point{}; }
    // Stops the section and returns the milliseconds accumulated since the last clear.
    double end();
    void clear() { accumulatedMs_ = 0.0; }
    // Adds a duration measured elsewhere (the GPU's timestamps).
    void add(double milliseconds) { accumulatedMs_ += milliseconds; }
    // Moves the accumulated time into the history (once per frame) and clears it.
    void log();
    double accumulatedMs() const { return accumulatedMs_; }
    const std::vector<double>& history() const { return history_; }
    // The ring position the next sample goes to (the oldest sample), and the mean of the ring.
    uint32_t index() const { return historyCursor_; }
    double average() const;

private:
    std::chrono::steady_clock::time_point started_{};
    double accumulatedMs_ = 0.0;
    std::vector<double> history_;
    uint32_t historyCursor_ = 0;
};

// One pass of a section, started when made and ended and logged when it goes out of scope.
class ProfiledSection {
public:
    explicit ProfiledSection(ProfilingTimer& timer) : timer(timer) { timer.start(); }
    ~ProfiledSection() {
        timer.end();
        timer.log();
    }
    ProfiledSection(const ProfiledSection&) = delete;
    ProfiledSection& operator=(const ProfiledSection&) = delete;

private:
    ProfilingTimer& timer;
};

} // namespace Lumo
