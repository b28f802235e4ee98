// Element hit and containment queries: whether an actor's position lies in an element, whether
// an element hits another actor's elements, and which actors of the querying actor's zone and its
// neighbours are touched.

#include "elements.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using namespace quarniled;
using namespace quarniled::actors;
using quarniled::elements::ChainChoice;

namespace {

constexpr std::uint32_t hit_bank = 2, containment_bank = 0;
constexpr std::uint32_t exclusion_flag = 0x08;

bool collidable(const std::uint8_t* rdram, std::uint32_t n) {
    const std::uint32_t b = base_of(rdram, actor_of(rdram, n));
    return b != 0 && (play_bits(rdram, b) & base::in_scene) != 0;
}
std::uint32_t world_of(const std::uint8_t* rdram, std::uint32_t n) {
    return word(rdram, n + SceneNode::world_transform);
}

bool has_material(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t element, std::uint32_t mask) {
    return call_game(rdram, ctx, func_8002D9EC, element, mask) != 0;
}

// `shape` placed by `transform` against `element` of the actor node placed by `placed`.
bool shape_hits(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t shape, std::uint32_t transform,
                std::uint32_t element, std::uint32_t placed, std::uint32_t mask) {
    if (mask != 0 && !has_material(rdram, ctx, element, mask)) return false;
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t result = frame.at(0x18), material = frame.at(0x1C);
    set_word(rdram, material, 0);
    frame.set_stack_arg(4, result);
    frame.set_stack_arg(5, material);
    if ((call_game(rdram, ctx, func_8006CC90, shape, transform, element, placed) & 0xFF) == 0) return false;
    return mask == 0 || call_game(rdram, ctx, func_8009E18C, word(rdram, material), mask) != 0;
}

bool contains(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t element, std::uint32_t transform, std::uint32_t n) {
    return (call_game(rdram, ctx, func_8002DBF4, element, transform, n) & 0xFF) != 0;
}

// An element and the transform word that places it, found through func_8002E6AC.
struct Placed {
    std::uint32_t element, transform;
};
Placed find_element(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, std::uint32_t k, std::uint32_t mode,
                    std::uint32_t number) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t transform = frame.at(0x18);
    set_word(rdram, transform, 0);
    frame.set_stack_arg(4, transform);
    const std::uint32_t e = call_game(rdram, ctx, func_8002E6AC, n, k, mode, number);
    return {e, word(rdram, transform)};
}

std::uint32_t zone_record(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n) {
    const std::uint32_t zone = call_game(rdram, ctx, func_80036720, word(rdram, actor_of(rdram, n) + ActorData::draw));
    return zone ? word(rdram, zone + SceneNode::linked_data) : 0;
}

// The result array of a collector, filled up to its capacity.
struct Results {
    std::uint8_t* rdram;
    std::uint32_t array, capacity, count_word;
    std::uint32_t count() const { return word(rdram, count_word); }
    bool full() const { return count() >= capacity; }
    void add(std::uint32_t n) {
        set_word(rdram, array + 4 * count(), n);
        set_word(rdram, count_word, count() + 1);
    }
};

// The candidates of a collector: the actors of the querying actor's own zone (`own`), then of
// the zones of one neighbour array; `visit` returns false to end the collection.
template <typename Visit>
void for_zone_actors(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, std::uint32_t neighbour_array,
                     Visit visit) {
    const std::uint32_t z = zone_record(rdram, ctx, n);
    if (z == 0) return;
    for (std::uint32_t link = word(rdram, z); link != 0; link = word(rdram, link + 4))
        if (!visit(word(rdram, link), true)) return;
    const std::uint32_t zones = word(rdram, z + neighbour_array), count = word(rdram, z + neighbour_array + 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t other = word(rdram, word(rdram, zones + 4 * i) + SceneNode::linked_data);
        for (std::uint32_t link = other ? word(rdram, other) : 0; link != 0; link = word(rdram, link + 4))
            if (!visit(word(rdram, link), false)) return;
    }
}

bool state_flag(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n) {
    const std::uint32_t sr = elements::state_record(rdram, n);
    return sr != 0 && call_game(rdram, ctx, func_80032328, sr) != 0;
}
bool base_flag(const std::uint8_t* rdram, std::uint32_t n) {
    return (word(rdram, base_of(rdram, actor_of(rdram, n)) + ActorBaseRecord::flag_word) & exclusion_flag) != 0;
}

// The part node of entry `part` that has kind 8, itself or its replacement (0 for none).
std::uint32_t kind8_part(const std::uint8_t* rdram, std::uint32_t n, std::uint32_t part, bool replacement_allowed) {
    const std::uint32_t r = record_of(rdram, actor_of(rdram, n));
    if (r == 0 || word(rdram, r + BehaviourStateRecord::channel_table) == 0 ||
        part >= word(rdram, r + BehaviourStateRecord::descriptor_count))
        return 0;
    const std::uint32_t entry = word(rdram, r + BehaviourStateRecord::channel_table) + 20 * part;
    const std::uint32_t own = word(rdram, entry), replacement = word(rdram, entry + 4);
    if (own != 0 && word(rdram, own) == 8) return own;
    if (replacement_allowed && replacement != 0 && word(rdram, replacement) == 8) return replacement;
    return 0;
}

// The entry points that take a mode: mode 0 collects with element n-1 of the actor's bank `k`,
// any other mode with part n; the count goes back into the caller's capacity halfword.
template <typename Own, typename Part>
void collect_counted(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, std::uint32_t k, std::uint32_t mode,
                     std::uint32_t number, std::uint32_t capacity_half, Own own, Part part) {
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t count = frame.at(0x20);
    set_word(rdram, count, 0);
    const std::uint32_t capacity = half(rdram, capacity_half);
    if (mode == 0) {
        const Placed p = find_element(rdram, ctx, n, k, 0, number);
        if (p.element != 0) own(frame, p, capacity, count);
    } else {
        part(frame, capacity, count);
    }
    set_half(rdram, capacity_half, word(rdram, count));
}

} // namespace

void func_8002DBF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t element = arg(ctx, 0), transform = arg(ctx, 1), n = arg(ctx, 2);
    if (!collidable(rdram, n)) return set_result(ctx, 0);
    StackFrame frame(rdram, ctx, 0x88);
    const std::uint32_t inverse = frame.at(0x18), point = frame.at(0x70);
    call_game(rdram, ctx, func_80085B84, inverse, transform);
    call_game(rdram, ctx, func_800855E8, point, inverse, world_of(rdram, n) + 4);
    set_result(ctx, call_game(rdram, ctx, func_8006C928, point, element) & 0xFF);
}

// a0 = shape, a1 = its transform, a2 = actor node, a3 = mask: 1 when the shape hits the actor.
void func_8002E310_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t shape = arg(ctx, 0), transform = arg(ctx, 1), n = arg(ctx, 2), mask = arg(ctx, 3) & 0xFFFF;
    if (!collidable(rdram, n)) return set_result(ctx, 0);
    for (const std::uint32_t e : elements::active_elements(rdram, ctx, hit_bank, n))
        if (shape_hits(rdram, ctx, shape, transform, e, world_of(rdram, n), mask)) return set_result(ctx, 1);
    const std::uint32_t r = record_of(rdram, actor_of(rdram, n));
    const std::uint32_t header = r ? word(rdram, r + BehaviourStateRecord::selector) : 0;
    if (header != 0 && call_game(rdram, ctx, func_80042174, header) != 0) {
        for (const std::uint32_t part : elements::part_chain(rdram, n, ChainChoice::replacement_first)) {
            if (!elements::carries_elements(rdram, part)) continue;
            const std::uint32_t e = elements::part_element(rdram, ctx, part, 2);
            if (e != 0 && shape_hits(rdram, ctx, shape, transform, e, world_of(rdram, part), mask))
                return set_result(ctx, 1);
        }
    }
    set_result(ctx, 0);
}

// a0 = actor A, a1 = A's mask, a2 = actor B, a3 = B's mask: 1 when an element of A hits B.
void func_8002E908_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), mask_a = arg(ctx, 1) & 0xFFFF, b = arg(ctx, 2), mask_b = arg(ctx, 3) & 0xFFFF;
    const auto hits = [&](std::uint32_t e, std::uint32_t transform) {
        return has_material(rdram, ctx, e, mask_a) &&
               call_game(rdram, ctx, func_8002E310, e, transform, b, mask_b) != 0;
    };
    for (const std::uint32_t e : elements::active_elements(rdram, ctx, hit_bank, a))
        if (hits(e, world_of(rdram, a))) return set_result(ctx, 1);
    for (const std::uint32_t part : elements::part_chain(rdram, a, ChainChoice::part_node_at_start)) {
        if (!elements::carries_elements(rdram, part)) continue;
        const std::uint32_t e = elements::part_element(rdram, ctx, part, 2);
        if (e != 0 && hits(e, world_of(rdram, part))) return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}

// a0 = actor A, a1 = actor B: 1 when B's position lies in an element of A.
void func_8002EC08_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    for (const std::uint32_t e : elements::active_elements(rdram, ctx, containment_bank, a))
        if (contains(rdram, ctx, e, world_of(rdram, a), b)) return set_result(ctx, 1);
    for (const std::uint32_t part : elements::part_chain(rdram, a, ChainChoice::part_node_at_start)) {
        if (!elements::carries_elements(rdram, part)) continue;
        const std::uint32_t e = elements::part_element(rdram, ctx, part, 0);
        if (e != 0 && contains(rdram, ctx, e, world_of(rdram, part), b)) return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}

void func_8002E7E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), mode = arg(ctx, 1), number = arg(ctx, 2), other = arg(ctx, 3);
    const std::uint32_t mask = stack_arg(rdram, ctx, 4) & 0xFFFF;
    const Placed p = find_element(rdram, ctx, n, 2, mode, number);
    set_result(ctx, p.element ? call_game(rdram, ctx, func_8002E310, p.element, p.transform, other, mask) & 0xFF : 0);
}

void func_8002E854_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), mode_a = arg(ctx, 1) & 0xFF, number_a = arg(ctx, 2) & 0xFF, b = arg(ctx, 3);
    const std::uint32_t mode_b = stack_arg(rdram, ctx, 4) & 0xFF, number_b = stack_arg(rdram, ctx, 5) & 0xFF;
    const Placed pa = find_element(rdram, ctx, a, 2, mode_a, number_a);
    const Placed pb = find_element(rdram, ctx, b, 2, mode_b, number_b);
    if (pa.element == 0 || pb.element == 0) return set_result(ctx, 0);
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t result = frame.at(0x18), material = frame.at(0x1C);
    frame.set_stack_arg(4, result);
    frame.set_stack_arg(5, material);
    const std::uint32_t hit = call_game(rdram, ctx, func_8006CC90, pa.element, pa.transform, pb.element, pb.transform);
    set_result(ctx, (hit & 0xFF) != 0 ? 1 : 0);
}

void func_8002EBAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), mode = arg(ctx, 1), number = arg(ctx, 2), other = arg(ctx, 3);
    const Placed p = find_element(rdram, ctx, n, 0, mode, number);
    set_result(ctx, p.element && contains(rdram, ctx, p.element, p.transform, other) ? 1 : 0);
}

// Hit collector: a0 = actor, a1 = shape, a2 = its transform, a3 = results; stack: mask,
// capacity, count word.
void func_8002DF48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), shape = arg(ctx, 1), transform = arg(ctx, 2);
    const std::uint32_t mask = stack_arg(rdram, ctx, 4) & 0xFFFF;
    Results results{rdram, arg(ctx, 3), stack_arg(rdram, ctx, 5), stack_arg(rdram, ctx, 6)};
    const bool own_base = base_flag(rdram, n), own_state = state_flag(rdram, ctx, n);
    for_zone_actors(rdram, ctx, n, 0x28, [&](std::uint32_t c, bool own_zone) {
        if (results.full()) return false;
        if ((own_zone && c == n) || !collidable(rdram, c)) return true;
        if (own_base && state_flag(rdram, ctx, c)) return true;
        if (own_state && base_flag(rdram, c)) return true;
        if (call_game(rdram, ctx, func_8002E310, shape, transform, c, mask) == 1) results.add(c);
        return true;
    });
}

// a0 = actor, a1 = part, a2 = results, a3 = mask; stack: capacity, count word.
void func_8002E1E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), part = arg(ctx, 1) & 0xFF, results = arg(ctx, 2), mask = arg(ctx, 3);
    const std::uint32_t capacity = stack_arg(rdram, ctx, 4), count = stack_arg(rdram, ctx, 5);
    const std::uint32_t carrier = kind8_part(rdram, n, part, true);
    const std::uint32_t e = carrier ? elements::part_element(rdram, ctx, carrier, 2) : 0;
    if (e == 0) return;
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, mask);
    frame.set_stack_arg(5, capacity);
    frame.set_stack_arg(6, count);
    call_game(rdram, ctx, func_8002DF48, n, e, world_of(rdram, carrier), results);
}

// a0 = actor, a1 = mode, a2 = number, a3 = results; stack: capacity halfword (receives the
// count), mask.
void func_8002DE80_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), mode = arg(ctx, 1), number = arg(ctx, 2), results = arg(ctx, 3);
    const std::uint32_t mask = stack_arg(rdram, ctx, 5) & 0xFFFF;
    collect_counted(
        rdram, ctx, n, hit_bank, mode, number, stack_arg(rdram, ctx, 4),
        [&](const StackFrame& frame, const Placed& p, std::uint32_t capacity, std::uint32_t count) {
            frame.set_stack_arg(4, mask);
            frame.set_stack_arg(5, capacity);
            frame.set_stack_arg(6, count);
            call_game(rdram, ctx, func_8002DF48, n, p.element, p.transform, results);
        },
        [&](const StackFrame& frame, std::uint32_t capacity, std::uint32_t count) {
            frame.set_stack_arg(4, capacity);
            frame.set_stack_arg(5, count);
            call_game(rdram, ctx, func_8002E1E0, n, number, results, mask);
        });
}

// Containment collector: a0 = actor, a1 = element, a2 = its transform, a3 = results; stack:
// capacity, count word.
void func_8002EEC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), element = arg(ctx, 1), transform = arg(ctx, 2);
    Results results{rdram, arg(ctx, 3), stack_arg(rdram, ctx, 4), stack_arg(rdram, ctx, 5)};
    for_zone_actors(rdram, ctx, n, 0x30, [&](std::uint32_t c, bool own_zone) {
        if ((own_zone && c == n) || !collidable(rdram, c)) return true;
        if (!contains(rdram, ctx, element, transform, c)) return true;
        if (results.full()) return false;
        results.add(c);
        return true;
    });
}

// a0 = actor, a1 = part, a2 = results, a3 = capacity; stack: count word.
void func_8002EDB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), part = arg(ctx, 1) & 0xFF, results = arg(ctx, 2), capacity = arg(ctx, 3);
    const std::uint32_t count = stack_arg(rdram, ctx, 4);
    // A part node of another kind resolves to the entry's replacement node, as the hit collector
    // does, never to an entry beyond the array.
    const std::uint32_t carrier = kind8_part(rdram, n, part, true);
    const std::uint32_t e = carrier ? elements::part_element(rdram, ctx, carrier, 0) : 0;
    if (e == 0) return;
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, capacity);
    frame.set_stack_arg(5, count);
    call_game(rdram, ctx, func_8002EEC0, n, e, world_of(rdram, carrier), results);
}

// a0 = actor, a1 = mode, a2 = number, a3 = results; stack: capacity halfword (receives the count).
void func_8002F094_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), mode = arg(ctx, 1), number = arg(ctx, 2), results = arg(ctx, 3);
    collect_counted(
        rdram, ctx, n, containment_bank, mode, number, stack_arg(rdram, ctx, 4),
        [&](const StackFrame& frame, const Placed& p, std::uint32_t capacity, std::uint32_t count) {
            frame.set_stack_arg(4, capacity);
            frame.set_stack_arg(5, count);
            call_game(rdram, ctx, func_8002EEC0, n, p.element, p.transform, results);
        },
        [&](const StackFrame& frame, std::uint32_t capacity, std::uint32_t count) {
            frame.set_stack_arg(4, count);
            call_game(rdram, ctx, func_8002EDB0, n, number, results, capacity);
        });
}
