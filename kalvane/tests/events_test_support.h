#pragma once
// Shared by the tests that start the process's own OS-layer threads: those threads keep the
// RDRAM base they were started with for the rest of the process, so it outlives every test. It
// is released when the process exits, after the tests joined every thread that touches it (the
// detached Timer Thread never touches game memory).

#include "kalvane/timer.h"
#include "platform/virtual_memory.h"
#include "quarn/rdram.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kalvane_testing {

inline std::uint8_t* process_rdram() {
    static const platform::Reservation block = [] {
        platform::Reservation reservation(quarn::rdram_reserved_size);
        if (!reservation || !platform::commit_memory(reservation.data(), quarn::rdram_committed_size)) {
            throw std::runtime_error("the tests' process RDRAM could not be reserved");
        }
        return reservation;
    }();
    return block.data();
}

// A clock that advances only when asked to sleep (or when the test moves it).
class FakeClock final : public kalvane::Clock {
public:
    explicit FakeClock(std::int64_t now) : now_(now) {}
    std::int64_t now_ns() override { return now_; }
    void sleep_milliseconds(std::uint32_t ms) override {
        sleeps.push_back(ms);
        now_ += static_cast<std::int64_t>(ms) * 1'000'000;
    }
    void advance(std::int64_t ns) { now_ += ns; }

    std::vector<std::uint32_t> sleeps;

private:
    std::int64_t now_;
};

} // namespace kalvane_testing
