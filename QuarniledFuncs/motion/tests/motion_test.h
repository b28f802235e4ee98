#pragma once
// A test of the motion step: an actor with its records laid out in RDRAM, a support actor, and
// recording fakes in the slots of the followers' motion phases, the scene query, the rotation
// and angle services and the SDK's sort and arc cosine.

#include "../../script/tests/function_calls_test.h"

#include "harness/fakes.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace motion_test {

using script_test::FunctionCallTest;

struct V {
    float x, y, z;
};

inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Where a built actor's records lie, from its area base.
struct Actor {
    std::uint32_t node, data, local, global, behaviour, base, holder, companion, dynamics, extension, motion, state,
        draw, draw_node, draw_record;
    std::uint32_t block[4]; // initial, current, saved, previous
};

// A blocked sphere of the scripted scene.
struct Sphere {
    V centre;
    float radius;
};

class MotionTest : public FunctionCallTest {
protected:
    static constexpr std::uint32_t context = 0x80340000u, out = 0x80341000u, scratch = 0x80341100u;
    static constexpr std::uint32_t table = 0x800F4BA0u, count_word = 0x800C72F0u;

    MotionTest();

    Actor build(std::uint32_t node, std::uint32_t area);

    void put(std::uint32_t a, V v) {
        quarn::store_f32(rdram, a, v.x);
        quarn::store_f32(rdram, a + 4, v.y);
        quarn::store_f32(rdram, a + 8, v.z);
    }
    V get(std::uint32_t a) const { return {f(a), f(a + 4), f(a + 8)}; }
    float f(std::uint32_t a) const { return quarn::load_f32(rdram, a); }
    void setf(std::uint32_t a, float v) { quarn::store_f32(rdram, a, v); }
    void set32(std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
    void set16(std::uint32_t a, std::uint16_t v) { quarn::store_u16(rdram, a, v); }
    void set8(std::uint32_t a, std::uint8_t v) { quarn::store_u8(rdram, a, v); }
    std::uint16_t half(std::uint32_t a) const { return quarn::load_u16(rdram, a); }

    // Fills `context` for the player actor with the real fill.
    void fill() { call(func_80049C3C, {.a0 = player.node, .a1 = context}); }
    // The context's state block.
    std::uint32_t block() const { return word(context + 0x0C); }
    void set_anchors(V a1, V a2) {
        anchor_1 = a1;
        anchor_2 = a2;
        put(context + 0x44, a1);
        put(context + 0x50, a2);
    }

    std::vector<std::string> log;
    std::vector<Sphere> blocked;
    V anchor_1{0, 0, 0}, anchor_2{0, 0, 0};
    float probe_radius = 1.0f;
    Actor player{}, support{};

    std::vector<std::unique_ptr<harness::FakeFunction>> fakes;
    // A fake without a behaviour answers 0 (or what returns() sets); a behaviour sets v0 itself.
    harness::FakeFunction& fake(std::uint32_t address, harness::FakeFunction::Behaviour b = {});
    // A fake whose answer the test can change: v0 = respond(ctx).
    harness::FakeFunction& responder(std::uint32_t address, std::function<std::uint32_t(CpuContext*)>& respond) {
        return fake(address, [&respond](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, respond(c)); });
    }
    harness::FakeFunction* scene_query = nullptr;
};

} // namespace motion_test
