#pragma once
// The fixture of the geometric tests: vectors placed in game memory, float bit patterns for the
// argument registers, and checks of the bytes a call may change.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstdint>
#include <limits>
#include <ostream>

namespace geometry_test {

struct V {
    float x, y, z;
    bool operator==(const V&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const V& v) {
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
inline constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
inline constexpr float qinf = std::numeric_limits<float>::infinity();

class GeometryTest : public harness::RdramTest {
protected:
    // Inputs are placed from here upward; outputs get their own addresses below.
    static constexpr std::uint32_t input_base = 0x80200000u;
    static constexpr std::uint32_t out_t = 0x80300000u;
    static constexpr std::uint32_t out_point = 0x80300010u;
    static constexpr std::uint32_t out_normal = 0x80300020u;
    static constexpr std::uint32_t out_extra = 0x80300030u;
    static constexpr std::uint32_t sentinel_word = 0xDEADBEEFu;

    GeometryTest() {
        for (std::uint32_t a = out_t; a < out_extra + 0x10; a += 4) quarn::store_u32(rdram, a, sentinel_word);
    }

    // Places a vector in game memory and returns its address.
    std::uint32_t put(V v) {
        std::uint32_t a = next_;
        next_ += 16;
        put_at(a, v);
        return a;
    }
    void put_at(std::uint32_t a, V v) {
        quarn::store_f32(rdram, a, v.x);
        quarn::store_f32(rdram, a + 4, v.y);
        quarn::store_f32(rdram, a + 8, v.z);
    }
    V vec(std::uint32_t a) const {
        return {quarn::load_f32(rdram, a), quarn::load_f32(rdram, a + 4), quarn::load_f32(rdram, a + 8)};
    }
    float f(std::uint32_t a) const { return quarn::load_f32(rdram, a); }
    bool untouched(std::uint32_t a, std::uint32_t words = 1) const {
        for (std::uint32_t i = 0; i < words; ++i) {
            if (quarn::load_u32(rdram, a + 4 * i) != sentinel_word) return false;
        }
        return true;
    }
    void reset_inputs() { next_ = input_base; }

    // Bytes changed outside the listed outputs, the callee's stack frames (below sp) and the
    // caller's argument words the call helper writes (from sp + 0x10).
    std::vector<harness::RdramSnapshot::Change>
    stray(const harness::RdramSnapshot& before,
          std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> allowed) const {
        std::vector<harness::RdramSnapshot::Change> out;
        for (const auto& c : before.diff()) {
            bool ok =
                c.address < harness::test_stack_pointer + 0x40 && c.address >= harness::test_stack_pointer - 0x1000;
            for (const auto& [a, size] : allowed) ok = ok || (c.address >= a && c.address - a < size);
            if (!ok) out.push_back(c);
        }
        return out;
    }

private:
    std::uint32_t next_ = input_base;
};

// Host floating-point exception flags raised by a call (division by zero, invalid operation).
template <typename Body>
int fp_exceptions_of(Body&& body) {
    std::feclearexcept(FE_ALL_EXCEPT);
    body();
    return std::fetestexcept(FE_DIVBYZERO | FE_INVALID);
}

} // namespace geometry_test
