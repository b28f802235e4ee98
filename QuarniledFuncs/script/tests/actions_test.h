#pragma once
// A test of the actions that orient, move and configure actors: operands from a node builder's
// side table through a fake evaluator, an action table entry with its flag byte, and an actor with
// world and local transforms, a behaviour state record with a channel table and, on request, a
// dynamics holder. The graphics, data and dynamics services the actions call are recording fakes.

#include "game_functions.h"
#include "harness/game_doubles.h"
#include "harness/rdram_fixture.h"
#include "harness/script_nodes.h"
#include "quarniled/globals.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace actions_test {

using harness::FakeFunction;
using harness::OperandValue;

struct V3 {
    float x, y, z;
};
inline std::ostream& operator<<(std::ostream& os, const V3& v) {
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

using quarniled::globals::scene_stamp;

class ActionTest : public harness::RdramTest {
protected:
    static constexpr std::uint32_t action_table = 0x800C7BC0u, override_word = 0x800C8770u;
    static constexpr std::uint32_t actor = 0x80300000u, data = 0x80300100u, state = 0x80300200u, base = 0x80300300u,
                                   world = 0x80300400u, local = 0x80300480u, channels = 0x80300500u,
                                   holder = 0x80300600u, dynamics = 0x80300700u, parent = 0x80300A00u,
                                   result_value = 0x80301000u;
    static constexpr std::uint32_t channel_actor = 0x80302000u, channel_world = 0x80302100u,
                                   channel_local = 0x80302180u;
    static constexpr std::uint32_t other = 0x80303000u, other_world = 0x80303100u;

    ActionTest() {
        quarn::store_u8(rdram, 0x800C7230u, 7);
        quarn::store_u32(rdram, scene_stamp, 0x1234);
        quarn::store_u32(rdram, actor, 2);
        quarn::store_u32(rdram, actor + 0x04, data);
        quarn::store_u32(rdram, actor + 0x1C, parent);
        quarn::store_u32(rdram, actor + 0x20, local);
        quarn::store_u32(rdram, actor + 0x24, world);
        quarn::store_u32(rdram, data, state);
        quarn::store_u32(rdram, data + 0x04, base);
        quarn::store_u32(rdram, state + 0x90, channels);
        quarn::store_u32(rdram, state + 0x94, 2);
        quarn::store_u32(rdram, channels + 20, channel_actor); // channel 1; channel 0 holds no node
        quarn::store_u32(rdram, channel_actor, 5);
        quarn::store_u32(rdram, channel_actor + 0x20, channel_local);
        quarn::store_u32(rdram, channel_actor + 0x24, channel_world);
        quarn::store_u32(rdram, holder, dynamics);
        identity(world);
        identity(local);
        identity(channel_world);
        identity(channel_local);
    }

    // A rigid transform with identity rows and translation `t`.
    void identity(std::uint32_t t, V3 translation = {0, 0, 0}) {
        quarn::store_u32(rdram, t, 3);
        set_vec(t + 4, translation);
        set_vec(t + 0x10, {1, 0, 0});
        set_vec(t + 0x1C, {0, 1, 0});
        set_vec(t + 0x28, {0, 0, 1});
    }
    void with_holder() { quarn::store_u32(rdram, data + 0x08, holder); }
    void set_flag(std::int32_t number, std::uint8_t flag) {
        quarn::store_u8(rdram, action_table + 8 * number + 4, flag);
    }

    void set_vec(std::uint32_t at, V3 v) {
        quarn::store_f32(rdram, at, v.x);
        quarn::store_f32(rdram, at + 4, v.y);
        quarn::store_f32(rdram, at + 8, v.z);
    }
    V3 vec(std::uint32_t at) const {
        return {quarn::load_f32(rdram, at), quarn::load_f32(rdram, at + 4), quarn::load_f32(rdram, at + 8)};
    }
    V3 row(std::uint32_t t, int i) const { return vec(t + 0x10 + 12 * static_cast<std::uint32_t>(i)); }
    std::uint32_t word(std::uint32_t at) const { return quarn::load_u32(rdram, at); }

    // Lays out the calling node and its operands and runs `f` for the current actor.
    std::uint32_t first_operand = 0;
    std::uint32_t run(GameFunction f, std::int32_t number, const std::vector<OperandValue>& operands,
                      std::uint32_t current = actor) {
        first_operand = nodes.call(number);
        for (const OperandValue& v : operands) nodes.operand(v);
        nodes.end();
        return call(f, {.a0 = current, .a1 = first_operand, .a2 = result_value}).v0_u32();
    }
    // Checks a run's result against a node that is known only once the run has laid out its nodes.
    template <typename Want>
    void expect_next(std::uint32_t got, Want want) const {
        EXPECT_EQ(got, want());
    }
    // The node after the n-th operand of the last run.
    std::uint32_t after(int n) const { return first_operand + 8 * static_cast<std::uint32_t>(n); }

    static OperandValue i(std::int32_t v) { return OperandValue::integer(v); }
    static OperandValue f(float v) { return OperandValue::real(v); }
    static OperandValue v(float x, float y, float z) { return OperandValue::vector(x, y, z); }

    harness::EngineStops stops;
    harness::ScriptNodes nodes{rdram, 0x80330000u};
    harness::FakeEvaluator evaluator{nodes};
    std::uint32_t actor_flags = 0;
    FakeFunction dynamics_record{0x80032F44u, [](std::uint8_t* r, CpuContext* c) {
                                     quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0)));
                                 }};
    FakeFunction flags_of{0x800372D4u,
                          [this](std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, actor_flags); }};
    // An object handle's record holds the ActorBaseRecord at +0x04, whose +0x08 is the node.
    FakeFunction node_of_base{0x800372A0u, [](std::uint8_t* r, CpuContext* c) {
                                  const std::uint32_t b = quarn::gpr_u32(c, reg::a0);
                                  quarn::set_gpr_u32(c, reg::v0, b == 0 ? 0 : quarn::load_u32(r, b + 8));
                              }};
    // The boot library's float maximum, which the transform composition uses for kinds.
    FakeFunction float_max{0x800032A0u, [](std::uint8_t*, CpuContext* c) {
                               const float a = quarn::fpr_f32(c, 12), b = quarn::fpr_f32(c, 14);
                               quarn::set_fpr_f32(c, 0, a > b ? a : b);
                           }};
    FakeFunction local_from_world{0x800AA748u};
    FakeFunction refresh_subtree{0x800AA9ACu};
    FakeFunction target_frame{0x80074B70u};
    FakeFunction target_orientation{0x80074A98u};
    FakeFunction target_position{0x80074EACu};
};

inline bool near(V3 a, V3 b, float tolerance = 1e-5f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

} // namespace actions_test
