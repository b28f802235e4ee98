// Three bounded counter bytes of an actor's base record (value <= maximum <= upper bound), and the
// collection of a moving actor's collision contacts: the bound widened by the frame's motion, the
// candidates of its area, the neighbouring areas and the scene tree filtered pair by pair, and the
// contacts the pair tests append normalised afterwards.

#include "records.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorBaseRecord;
using quarniled::ActorData;
using quarniled::BehaviourStateRecord;
using quarniled::SceneNode;

using namespace quarniled::data;
using quarn::load_f32;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

// ActorBaseRecord bits.
constexpr std::uint32_t base_flag_refuses_stateless = 0x08;  // base flag word bit 3
constexpr std::uint8_t takes_part = 0x04, pooled_bit = 0x10; // base flag byte bits 2 and 4

// ActorStateRecord fields.
constexpr std::uint32_t group_byte = 0x41, state_flags = 0x42;
constexpr std::uint8_t no_scene = 0x01, refuse_flagged = 0x02, only_pooled = 0x04, not_player = 0x08,
                       no_neighbours = 0x20;

// SceneNode flag bits and kinds.
constexpr std::uint32_t flag_hidden = 0x01, flag_part_off = 0x02, flag_own = 0x04, flag_mover = 0x08, flag_box = 0x10,
                        flag_children_anyway = 0x200;
constexpr std::uint32_t type_geometry = 0x08 | 0x10, type_part = 8;

// The contact result of the collection under way.
constexpr std::uint32_t result_word = 0x800CA490u, count_word = 0x800CA494u;
constexpr std::uint32_t entry_size = 108, entry_link = 0x20, entry_flags = 0x28, entry_surface = 0x5C;
constexpr std::uint32_t default_surface_0 = 0x800CA514u, default_surface_1 = 0x800CA518u;

// How many entries the collection under way may fill. Motion sets the limit word to what is left
// of the step's contact buffer for this query (75, less the entries an earlier query of the same
// level keeps before the result). Whatever the word says, the result never runs past the end of
// that 75-entry buffer. The pair tests append without a limit of their own, so no pair test runs
// once the result holds this many, and a test that overshoots is cut back.
constexpr std::uint32_t limit_word = 0x800CA510u;
constexpr std::uint32_t buffer_entries = 75;

std::uint32_t base_of(const std::uint8_t* rdram, std::uint32_t scene) {
    return load_u32(rdram, actor_data_of(rdram, scene) + ActorData::base);
}
std::uint32_t state_of(const std::uint8_t* rdram, std::uint32_t scene) {
    const std::uint32_t data = actor_data_of(rdram, scene);
    return data != 0 ? load_u32(rdram, data + ActorData::state) : 0;
}
std::uint32_t flags_of(const std::uint8_t* rdram, std::uint32_t scene) {
    return load_u32(rdram, scene + SceneNode::flags);
}
std::uint32_t contact_count(const std::uint8_t* rdram) { return load_u32(rdram, count_word); }
std::uint32_t contact_room(const std::uint8_t* rdram) {
    const auto limit = static_cast<std::int32_t>(load_u32(rdram, limit_word));
    const std::uint32_t result = load_u32(rdram, result_word), buffer = load_u32(rdram, contact_array);
    const std::uint32_t buffer_end = buffer + entry_size * buffer_entries;
    // A result outside the step's buffer is taken to be an array of the same size.
    const std::uint32_t left =
        result >= buffer && result < buffer_end ? (buffer_end - result) / entry_size : buffer_entries;
    return limit <= 0 ? 0 : std::min(static_cast<std::uint32_t>(limit), left);
}
bool result_full(const std::uint8_t* rdram) { return contact_count(rdram) >= contact_room(rdram); }

// The geometry word of the four-word record reached through a node's +0x04 and then +0x04.
std::uint32_t node_geometry(const std::uint8_t* rdram, std::uint32_t scene) {
    const std::uint32_t data = load_u32(rdram, scene + SceneNode::linked_data);
    if (data == 0) return 0;
    const std::uint32_t record = load_u32(rdram, data + 4);
    return record != 0 ? load_u32(rdram, record + 0x0C) : 0;
}

// The pair test (own geometry, start, end, other geometry, other transform, other node, with a
// state record, the other's bit 0x04, the actor's bit 0x08), skipped once the result is full.
void pair_test(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t geometry, std::uint32_t start, std::uint32_t end,
               std::uint32_t other_geometry, std::uint32_t other, std::uint32_t stateful, std::uint32_t actor) {
    if (result_full(rdram)) return;
    StackFrame frame(rdram, ctx, 0x30);
    frame.set_stack_arg(4, load_u32(rdram, other + SceneNode::world_transform));
    frame.set_stack_arg(5, other);
    frame.set_stack_arg(6, stateful);
    frame.set_stack_arg(7, flags_of(rdram, other) & flag_own);
    frame.set_stack_arg(8, flags_of(rdram, actor) & flag_mover);
    call_game(rdram, ctx, func_800C46F8, geometry, start, end, other_geometry);
}

// The bound test of two nodes: true when both have a bound and the test reports no overlap.
bool bounds_apart(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t end, std::uint32_t other) {
    const std::uint32_t own = load_u32(rdram, actor + SceneNode::bounds),
                        theirs = load_u32(rdram, other + SceneNode::bounds);
    if (own == 0 || theirs == 0) return false;
    StackFrame frame(rdram, ctx, 0x28);
    frame.set_stack_arg(4, flags_of(rdram, other) & flag_own);
    frame.set_stack_arg(5, flags_of(rdram, actor) & flag_mover);
    frame.set_stack_arg(6, 0);
    return call_game(rdram, ctx, func_800C4190, own, end, theirs,
                     load_u32(rdram, other + SceneNode::world_transform)) == 0;
}

// One direction of the state rule: `state` is the state record of the side whose bits apply,
// `other` the node on the other side.
bool state_refuses(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t state, std::uint32_t other) {
    const std::uint8_t bits = load_u8(rdram, state + state_flags);
    const std::uint32_t other_data = actor_data_of(rdram, other);
    const std::uint32_t other_base = load_u32(rdram, other_data + ActorData::base);
    if ((bits & refuse_flagged) != 0 &&
        (load_u32(rdram, other_base + ActorBaseRecord::flag_word) & base_flag_refuses_stateless) != 0)
        return true;
    const std::uint32_t player = load_u32(rdram, player_record);
    if (player != 0 && load_u32(rdram, player + 4) == other) return (bits & not_player) != 0;
    if ((bits & only_pooled) != 0) return call_game(rdram, ctx, func_8003FB74, other_data) == 0;
    return false;
}

// Runs the pair filter on each node of an object list (elements: node, next) but the actor's own.
void test_object_list(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t geometry,
                      std::uint32_t element, std::uint32_t start, std::uint32_t end) {
    for (; element != 0 && !result_full(rdram); element = load_u32(rdram, element + 4)) {
        const std::uint32_t other = load_u32(rdram, element);
        if (other == actor) continue;
        StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_arg(4, end);
        call_game(rdram, ctx, func_800C37CC, actor, geometry, other, start);
    }
}

std::uint32_t area_of(const std::uint8_t* rdram, std::uint32_t draw_object) { return load_u32(rdram, draw_object + 4); }

void test_subtree(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t scene,
                  std::uint32_t geometry, std::uint32_t start, std::uint32_t end) {
    StackFrame frame(rdram, ctx, 0x18);
    frame.set_stack_arg(4, end);
    call_game(rdram, ctx, func_800C3E7C, actor, scene, geometry, start);
}

} // namespace

// ---- value bytes ----

void func_800C4000_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u8(rdram, load_u32(rdram, arg(ctx, 0) + ActorData::base) + ActorBaseRecord::value));
}
void func_800C4018_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u8(rdram, load_u32(rdram, arg(ctx, 0) + ActorData::base) + ActorBaseRecord::value,
             static_cast<std::uint8_t>(arg(ctx, 1)));
}
// value = min(value + n, maximum); the sum is compared before it is narrowed to a byte.
void func_800C4024_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t base = load_u32(rdram, arg(ctx, 0) + ActorData::base);
    const std::uint32_t sum = load_u8(rdram, base + ActorBaseRecord::value) + (arg(ctx, 1) & 0xFF);
    store_u8(rdram, base + ActorBaseRecord::value,
             static_cast<std::uint8_t>(std::min(sum, std::uint32_t{load_u8(rdram, base + ActorBaseRecord::maximum)})));
}
// value = value - n when n is below it, else 0; v0 = the new value.
void func_800C4054_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t base = load_u32(rdram, arg(ctx, 0) + ActorData::base);
    const std::uint32_t value = load_u8(rdram, base + ActorBaseRecord::value), n = arg(ctx, 1) & 0xFF;
    const std::uint8_t lowered = static_cast<std::uint8_t>(n < value ? value - n : 0);
    store_u8(rdram, base + ActorBaseRecord::value, lowered);
    set_result(ctx, lowered);
}
void func_800C4084_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u8(rdram, load_u32(rdram, arg(ctx, 0) + ActorData::base) + ActorBaseRecord::maximum));
}
void func_800C4090_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u8(rdram, load_u32(rdram, arg(ctx, 0) + ActorData::base) + ActorBaseRecord::maximum,
             static_cast<std::uint8_t>(arg(ctx, 1)));
}
void func_800C409C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t base = load_u32(rdram, arg(ctx, 0) + ActorData::base);
    const std::uint32_t sum = load_u8(rdram, base + ActorBaseRecord::maximum) + (arg(ctx, 1) & 0xFF);
    store_u8(
        rdram, base + ActorBaseRecord::maximum,
        static_cast<std::uint8_t>(std::min(sum, std::uint32_t{load_u8(rdram, base + ActorBaseRecord::upper_bound)})));
}
// Lowers the maximum like func_800C4054 lowers the value, then pulls the value down to it.
void func_800C40CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0);
    const std::uint32_t base = load_u32(rdram, actor_data + ActorData::base);
    const std::uint32_t maximum = load_u8(rdram, base + ActorBaseRecord::maximum), n = arg(ctx, 1) & 0xFF;
    const std::uint8_t lowered = static_cast<std::uint8_t>(n < maximum ? maximum - n : 0);
    store_u8(rdram, base + ActorBaseRecord::maximum, lowered);
    call_game(rdram, ctx, func_800C4024, actor_data, 0);
    set_result(ctx, lowered);
}
void func_800C400C_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u8(rdram, load_u32(rdram, arg(ctx, 0) + ActorData::base) + ActorBaseRecord::value_snapshot,
             static_cast<std::uint8_t>(arg(ctx, 1)));
}
void func_800C3540_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u32(rdram, load_u32(rdram, arg(ctx, 0) + ActorData::base) + ActorBaseRecord::builder_value, arg(ctx, 1));
}
void func_800C354C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, load_u32(rdram, load_u32(rdram, arg(ctx, 0) + ActorData::base) + ActorBaseRecord::builder_value));
}

// Clears the rate divisor of node a0's behaviour state through its setter, when it is set.
void func_800C4130_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t state = load_u32(rdram, actor_data_of(rdram, arg(ctx, 0)) + ActorData::behaviour_state);
    if (load_u8(rdram, state + BehaviourStateRecord::rate) != 0) call_game(rdram, ctx, func_8002FFA8, state, 0);
}

// v0 = 1 when geometry a0 has points.
void func_800C3560_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t points = static_cast<std::int32_t>(call_game(rdram, ctx, func_8008B9DC, arg(ctx, 0)));
    set_result(ctx, points > 0 ? 1 : 0);
}

// ---- contacts ----

// Collects into result a0 the contacts of actor node a1 moving from transform a2 to a3; v0 = their
// number.
void func_800C3580_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t result = arg(ctx, 0), actor = arg(ctx, 1), start = arg(ctx, 2), end = arg(ctx, 3);
    if (load_u8(rdram, player_frozen) != 0 && call_game(rdram, ctx, func_8002D62C, actor) != 0) {
        store_u32(rdram, result + entry_flags, 0);
        return set_result(ctx, 0);
    }
    if (state_of(rdram, actor) == 0 || call_game(rdram, ctx, func_800321C0, 1, actor) == 0) return set_result(ctx, 0);

    store_u32(rdram, result_word, result);
    store_u32(rdram, count_word, 0);
    const std::uint32_t draw_record = load_u32(rdram, actor_data_of(rdram, actor) + ActorData::draw);
    const std::uint32_t draw_object = call_game(rdram, ctx, func_80036720, draw_record);
    call_game(rdram, ctx, func_800C3AB8, actor, draw_object, start, end);

    const std::uint32_t count = std::min(contact_count(rdram), contact_room(rdram));
    store_u32(rdram, count_word, count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t entry = result + entry_size * k;
        const std::uint32_t old = load_u32(rdram, entry + entry_flags);
        store_u32(rdram, entry + entry_flags, ((old & 1) != 0 ? 2u : 1u) | ((old & 2) != 0 ? 4u : 0u));
        const std::uint32_t link = load_u32(rdram, entry + entry_link);
        std::uint32_t surface = 0;
        if (link != 0) {
            const std::uint32_t data = call_game(rdram, ctx, func_8009E11C, link);
            if (call_game(rdram, ctx, func_800C6D68, data) != 0) surface = call_game(rdram, ctx, func_800C6D90, data);
        }
        store_u32(rdram, entry + entry_surface,
                  surface != 0 ? load_u32(rdram, surface) : load_u32(rdram, default_surface_0));
        store_u32(rdram, entry + entry_surface + 4,
                  surface != 0 ? load_u32(rdram, surface + 4) : load_u32(rdram, default_surface_1));
    }
    set_result(ctx, count);
}

// The walk over the candidates of actor node a0 in draw object a1, moving from a2 to a3.
void func_800C3AB8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), draw_object = arg(ctx, 1), start = arg(ctx, 2), end = arg(ctx, 3);
    const std::uint32_t geometry = call_game(rdram, ctx, func_8002F148, 1, actor);
    float d[3];
    for (std::uint32_t i = 0; i < 3; ++i) d[i] = load_f32(rdram, end + 4 + 4 * i) - load_f32(rdram, start + 4 + 4 * i);

    // Widen the bound by the motion, keeping what it was.
    const std::uint32_t bound = load_u32(rdram, actor + SceneNode::bounds);
    const bool box = (flags_of(rdram, actor) & flag_box) != 0;
    std::array<float, 6> saved{};
    if (bound != 0) {
        for (std::uint32_t i = 0; i < 6; ++i) saved[i] = load_f32(rdram, bound + 4 * i);
        if (box) {
            for (std::uint32_t i = 0; i < 3; ++i) {
                const std::uint32_t side = bound + 4 * i + (d[i] > 0 ? 0x0C : 0);
                store_f32(rdram, side, load_f32(rdram, side) + d[i]);
            }
        } else {
            store_f32(rdram, bound + 0x0C, saved[3] + std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        }
    }

    const std::uint8_t bits = load_u8(rdram, state_of(rdram, actor) + state_flags);
    const std::uint32_t area = draw_object != 0 ? area_of(rdram, draw_object) : 0;
    const std::uint32_t neighbours = area != 0 ? load_u32(rdram, area + 0x28) : 0;
    const std::int32_t neighbour_count = area != 0 ? static_cast<std::int32_t>(load_u32(rdram, area + 0x2C)) : 0;
    const bool with_neighbours = (bits & no_neighbours) == 0;
    auto neighbour = [&](std::int32_t i) { return load_u32(rdram, neighbours + 4 * static_cast<std::uint32_t>(i)); };

    const std::uint8_t all_limits = refuse_flagged | only_pooled | not_player;
    if (area == 0) {
        // An actor not placed in any area has no candidates.
    } else if ((bits & all_limits) != all_limits) {
        test_object_list(rdram, ctx, actor, geometry, load_u32(rdram, area), start, end);
        if (with_neighbours)
            for (std::int32_t i = 0; i < neighbour_count; ++i)
                test_object_list(rdram, ctx, actor, geometry, load_u32(rdram, area_of(rdram, neighbour(i))), start,
                                 end);
    }
    if (area != 0 && (bits & no_scene) == 0 && call_game(rdram, ctx, func_800A74AC, draw_object) == 0) {
        test_subtree(rdram, ctx, actor, draw_object, geometry, start, end);
        if (with_neighbours)
            for (std::int32_t i = 0; i < neighbour_count; ++i)
                if (call_game(rdram, ctx, func_800A74AC, neighbour(i)) == 0)
                    test_subtree(rdram, ctx, actor, neighbour(i), geometry, start, end);
    }

    if (bound != 0) {
        if (box) {
            for (std::uint32_t i = 0; i < 6; ++i) store_f32(rdram, bound + 4 * i, saved[i]);
        } else {
            store_f32(rdram, bound + 0x0C, saved[3]);
        }
    }
}

// The pair filter of actor node a0 (geometry a1) against other node a2, moving from a3 to the
// fifth argument; the surviving pair goes to the pair tests.
void func_800C37CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), geometry = arg(ctx, 1), other = arg(ctx, 2), start = arg(ctx, 3);
    const std::uint32_t end = quarniled::stack_arg(rdram, ctx, 4);
    const std::uint32_t other_base = base_of(rdram, other);
    if ((load_u8(rdram, other_base + ActorBaseRecord::flag_byte) & takes_part) == 0 ||
        (flags_of(rdram, other) & flag_hidden) != 0)
        return;
    const std::uint32_t own_state = state_of(rdram, actor), other_state = state_of(rdram, other);
    if (other_state != 0 && static_cast<std::int8_t>(load_u8(rdram, own_state + group_byte)) <
                                static_cast<std::int8_t>(load_u8(rdram, other_state + group_byte)))
        return;
    if (state_refuses(rdram, ctx, own_state, other)) return;
    if (other_state != 0 && state_refuses(rdram, ctx, other_state, actor)) return;
    if (bounds_apart(rdram, ctx, actor, end, other)) return;
    if (other_state != 0) {
        const std::uint32_t other_geometry = call_game(rdram, ctx, func_8002F16C, 3, other);
        if (call_game(rdram, ctx, func_800C3560, other_geometry) != 0)
            pair_test(rdram, ctx, geometry, start, end, other_geometry, other, 1, actor);
    }
    const std::uint32_t other_behaviour = load_u32(rdram, actor_data_of(rdram, other) + ActorData::behaviour_state);
    for (std::uint32_t part = load_u32(rdram, other_behaviour + BehaviourStateRecord::channel_chain); part != 0;
         part = load_u32(rdram, part + 8)) {
        const std::uint32_t part_node = load_u32(rdram, part);
        if (load_u32(rdram, part_node + SceneNode::kind) != type_part ||
            (flags_of(rdram, part_node) & flag_part_off) != 0)
            continue;
        StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_arg(4, end);
        call_game(rdram, ctx, func_800C372C, actor, geometry, part_node, start);
    }
}

// The pair test of actor node a0 (geometry a1) against attached part a2, moving from a3 to the
// fifth argument.
void func_800C372C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), geometry = arg(ctx, 1), part = arg(ctx, 2), start = arg(ctx, 3);
    const std::uint32_t end = quarniled::stack_arg(rdram, ctx, 4);
    const std::uint32_t part_geometry = node_geometry(rdram, part);
    if (part_geometry != 0) pair_test(rdram, ctx, geometry, start, end, part_geometry, part, 1, actor);
}

// The pair tests of actor node a0 against scene subtree a1 (geometry a2, moving from a3 to the
// fifth argument).
void func_800C3E7C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), scene = arg(ctx, 1), geometry = arg(ctx, 2), start = arg(ctx, 3);
    const std::uint32_t end = quarniled::stack_arg(rdram, ctx, 4);
    const std::uint32_t flags = flags_of(rdram, scene);
    if ((flags & flag_hidden) != 0 || result_full(rdram)) return;
    if (!bounds_apart(rdram, ctx, actor, end, scene)) {
        const std::uint32_t scene_geometry = node_geometry(rdram, scene);
        if ((load_u32(rdram, scene + SceneNode::kind) & type_geometry) != 0 && scene_geometry != 0)
            pair_test(rdram, ctx, geometry, start, end, scene_geometry, scene, 0, actor);
    } else if ((flags & flag_children_anyway) == 0) {
        return;
    }
    for (std::uint32_t child = load_u32(rdram, scene + SceneNode::first_child); child != 0;
         child = load_u32(rdram, child + SceneNode::next_sibling))
        test_subtree(rdram, ctx, actor, child, geometry, start, end);
}
