/*
 * Gives object tests a predictable heap and short ways to create objects, add elements and read
 * the results back from game memory. make() and the add helpers pass the game the address of a
 * fixed word, then return what the game stored there, so a later call overwrites the word but not
 * the value a test has kept.
 */
#pragma once
// The fixture of the geometric-object tests: a bump allocator in the graphics module's slot
// (zeroed blocks, 0 for size 0) and helpers that build objects through the game's own
// functions.

#include "../geometric_object.h"
#include "graphics_test.h"

#include <vector>

namespace objects_test {

using namespace graphics_test;
namespace ob = quarniled::graphics::object;

// Equality is exact, float by float, and the stream operator lets a failed expectation print the
// coordinates.
struct V {
    float x, y, z;
    bool operator==(const V&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const V& v) {
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

class ObjectTest : public GraphicsTest {
protected:
    static constexpr std::uint32_t heap = 0x80500000u;
    static constexpr std::uint32_t object_word = 0x80450000u, slot_word = 0x80450004u;

    ObjectTest() {
        allocator.set_behaviour([this](std::uint8_t*, CpuContext* cx) {
            const std::uint32_t size = g::arg(cx, 0);
            // Recorded before the size check, so requests for 0 bytes are listed too.
            allocations.push_back(size);
            if (size == 0) return g::set_result(cx, 0);
            g::set_result(cx, next_);
            // Rounds up to 16 bytes, so a 20-byte request advances the heap by 32. Nothing is
            // cleared or reused here: a block reads as zero only if its memory was not written
            // before.
            next_ += (size + 15) & ~15u;
        });
    }

    // The identity TransformRecord the transform resets copy, at `at`, named by 0x800F5BF8.
    void plant_identity_template(std::uint32_t at) {
        quarn::store_u32(rdram, 0x800F5BF8, at);
        quarn::store_u32(rdram, at, 1);
        for (std::uint32_t row = 0; row < 3; ++row) {
            // Rows are 12 bytes, so diagonal element [row][row] sits at 12 * row + 4 * row = 16 *
            // row. The other elements are not written and must already be 0.
            quarn::store_f32(rdram, at + 0x10 + 16 * row, 1.0f);
            quarn::store_f32(rdram, at + 0x34 + 16 * row, 1.0f);
        }
    }

    std::uint32_t make(std::uint32_t points, std::uint32_t slots) {
        call(func_8008B984, {.a0 = object_word, .a1 = points, .a2 = slots});
        return word(object_word);
    }
    std::uint32_t add(GameFunction adder, std::uint32_t obj, std::uint32_t count, std::uint32_t extra = 0) {
        // A marker that cannot pass for a slot number, so an adder that stores nothing is not
        // mistaken for one that returned slot 0.
        quarn::store_u32(rdram, slot_word, 0xDEADBEEF);
        call(adder, {.a0 = obj, .a1 = slot_word, .a2 = count, .a3 = extra});
        return word(slot_word);
    }
    void set_point(std::uint32_t obj, std::uint32_t i, V v) {
        const std::uint32_t a = ob::point_address(rdram, obj, i);
        quarn::store_f32(rdram, a, v.x);
        quarn::store_f32(rdram, a + 4, v.y);
        quarn::store_f32(rdram, a + 8, v.z);
    }
    V vec(std::uint32_t a) const {
        return {quarn::load_f32(rdram, a), quarn::load_f32(rdram, a + 4), quarn::load_f32(rdram, a + 8)};
    }
    std::uint32_t element(std::uint32_t obj, std::uint32_t slot) const { return ob::element(rdram, obj, slot); }
    // A triangles element in a new slot with the given corners.
    std::uint32_t add_triangles(std::uint32_t obj, const std::vector<std::array<std::uint32_t, 3>>& corners,
                                std::uint32_t material = 0) {
        const std::uint32_t slot = add(func_8008A300, obj, static_cast<std::uint32_t>(corners.size()));
        const std::uint32_t e = element(obj, slot);
        quarn::store_u32(rdram, e + ob::tri::material, material);
        for (std::size_t t = 0; t < corners.size(); ++t) {
            for (std::uint32_t k = 0; k < 3; ++k) {
                // Each triangle takes three words: corner 1 of triangle 2 is at 12 * 2 + 4 = 28.
                quarn::store_u32(rdram, word(e + ob::tri::corners) + 12 * static_cast<std::uint32_t>(t) + 4 * k,
                                 corners[t][k]);
            }
        }
        // Returns the slot; pass it to element() for the address.
        return slot;
    }

    harness::FakeFunction allocator{0x8008AD94u};
    std::vector<std::uint32_t> allocations;

private:
    std::uint32_t next_ = heap;
};

} // namespace objects_test
