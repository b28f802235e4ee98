#pragma once
// The fixture of the object motion tests: RDRAM with vectors of three floats written and read at
// game addresses.

#include "harness/rdram_fixture.h"

#include <array>
#include <cstdint>

namespace dynamics_test {

using Vec = std::array<float, 3>;

class MotionTest : public harness::RdramTest {
protected:
    void put(std::uint32_t a, const Vec& v) {
        for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, a + 4 * i, v[i]);
    }
    Vec get(std::uint32_t a) const {
        return {quarn::load_f32(rdram, a), quarn::load_f32(rdram, a + 4), quarn::load_f32(rdram, a + 8)};
    }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
};

} // namespace dynamics_test
