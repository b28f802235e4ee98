#pragma once
// Shared by the tests that start the process's own OS-layer threads: those threads keep the
// RDRAM base they were started with for the rest of the process, so it outlives every test (and
// is never released, as the Timer Thread is never stopped).

#include "kalvane/timer.h"
#include "platform/virtual_memory.h"
#include "quarn/rdram.h"

#include <cstdint>
#include <vector>

namespace kalvane_testing {

inline std::uint8_t* process_rdram() {
    static std::uint8_t* base = [] {
        auto* block = new platform::Reservation(quarn::rdram_reserved_size);
        platform::commit_memory(block->data(), quarn::rdram_committed_size);
        return block->data();
    }();
    return base;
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
