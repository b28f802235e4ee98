#pragma once
// A test of a follower's motion phases: the motion test's actors and fakes, with single fakes
// taken out again so that the real phase runs, or swapped for a test's own.

#include "motion_test.h"

#include <algorithm>

namespace motion_test {

class FollowerTest : public MotionTest {
protected:
    // The real body of `address` runs again.
    void release(std::uint32_t address) {
        std::erase_if(fakes, [address](const auto& f) { return f->address() == address; });
    }
    harness::FakeFunction& replace(std::uint32_t address, harness::FakeFunction::Behaviour b = {}) {
        release(address);
        return fake(address, std::move(b));
    }
    // A fake that logs its name, then runs `then`.
    harness::FakeFunction& logged(std::uint32_t address, const char* name,
                                  std::function<void(std::uint8_t*, CpuContext*)> then = {}) {
        return replace(address, [this, name, then](std::uint8_t* r, CpuContext* c) {
            log.emplace_back(name);
            if (then) then(r, c);
        });
    }
    std::uint32_t mr() const { return player.motion; }
    std::uint32_t blk() const { return word(context + 0x0C); }
    static std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }
};

} // namespace motion_test
