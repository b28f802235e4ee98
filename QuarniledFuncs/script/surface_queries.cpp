// Where the line between two points meets the scene: the query over the scene node that holds the
// first point, its parts and the actors linked to it, and the two script functions that keep the
// query's inputs and answers in globals and run it again only when the points, the mode or the
// game clock changed.

#include "function_calls.h"

#include "../utilities/geometry.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorBaseRecord;
using quarniled::ActorData;
using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using quarniled::geometry::copy_vec3;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t first_point = 0x800F6144u, second_point = 0x800EFE8Cu, cached_mode = 0x800C8750u,
                        stamp = 0x800C8754u, query_limit = 0x800C8758u, actor_hit = 0x800E72A0u,
                        first_result = 0x800E72A4u, spare_result = 0x800E72A8u, second_result = 0x800E73A8u;
constexpr std::uint32_t part_entries = 0x20, part_count = 0x24, part_size = 8, part_kind = 0x02, last_part = 2;
constexpr std::uint32_t records = 0x30, record_count = 0x34;
constexpr std::uint32_t base_takes_part = 0x10, base_query_bit = 0x04;

// The surface query of the scene with the outputs it fills.
std::uint32_t surface_query(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t target, std::uint32_t out,
                            std::uint32_t second_out, std::uint32_t hit_word) {
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, second_out);
    frame.set_stack_arg(5, hit_word);
    return call_game(rdram, ctx, func_800A998C, first_point, second_point, target, out);
}

// The first actor at or above a node, 0 when the walk leaves the tree first.
std::uint32_t actor_above(const std::uint8_t* rdram, std::uint32_t n) {
    while (n != 0 && load_u32(rdram, n + SceneNode::kind) != quarniled::scene_node::actor_kind)
        n = load_u32(rdram, n + SceneNode::parent);
    return n;
}

bool takes_part(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t x, std::uint32_t querying) {
    if (x == 0 || x == querying || load_u32(rdram, x + SceneNode::kind) != quarniled::scene_node::actor_kind)
        return false;
    const std::uint32_t data = load_u32(rdram, x + SceneNode::linked_data);
    const std::uint32_t base = data != 0 ? load_u32(rdram, data + ActorData::base) : 0;
    if (base == 0) return false;
    if ((call_game(rdram, ctx, func_800372D4, x) & base_takes_part) == 0) return false;
    return (load_u8(rdram, base + ActorBaseRecord::flag_byte) & base_query_bit) != 0;
}

// Queries each actor of a cell list that takes part; a hit names the actor above the hit node.
void query_cells(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t cell, std::uint32_t querying,
                 std::uint32_t hit_word) {
    for (; cell != 0; cell = load_u32(rdram, cell + 4)) {
        const std::uint32_t x = load_u32(rdram, cell);
        if (!takes_part(rdram, ctx, x, querying)) continue;
        if (surface_query(rdram, ctx, x, spare_result, first_result, hit_word) == 0) continue;
        const std::uint32_t hit = load_u32(rdram, hit_word);
        if (hit == 0) continue;
        const std::uint32_t a = actor_above(rdram, hit);
        store_u32(rdram, hit_word, a);
        if (a != 0) store_u32(rdram, actor_hit, a);
    }
}

} // namespace

// a0 = the querying actor's node: the surface query between the cached points under the cached mode.
void func_8004CA70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t querying = arg(ctx, 0);
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t hit_word = frame.at(0x18), box = frame.at(0x1C);
    store_u32(rdram, actor_hit, 0);
    store_u32(rdram, hit_word, 0);
    store_vec3(rdram, first_result, {});
    store_vec3(rdram, second_result, {});
    const std::uint32_t mode = load_u32(rdram, cached_mode);
    const std::uint32_t n = call_game(rdram, ctx, func_800A65F8, load_u32(rdram, zone_root), first_point);
    const std::uint32_t linked = n != 0 ? load_u32(rdram, n + SceneNode::linked_data) : 0;
    if (mode != 1) {
        store_u32(rdram, static_limit, load_u32(rdram, query_limit));
        if (n != 0) {
            surface_query(rdram, ctx, n, second_result, first_result, actor_hit);
            const std::uint32_t parts = linked != 0 ? load_u32(rdram, linked + part_entries) : 0;
            const auto count = linked != 0 ? static_cast<std::int32_t>(load_u32(rdram, linked + part_count)) : 0;
            for (std::int32_t i = 0; i < count; ++i) {
                const std::uint32_t entry = parts + part_size * static_cast<std::uint32_t>(i);
                if (load_u8(rdram, entry + part_kind) == last_part) break;
                if ((call_game(rdram, ctx, func_800A74AC, entry) & 0xFF) != 0) continue;
                surface_query(rdram, ctx, load_u32(rdram, entry + 4), spare_result, first_result, hit_word);
            }
        } else {
            surface_query(rdram, ctx, load_u32(rdram, zone_root), second_result, first_result, actor_hit);
        }
    }
    if (mode != 0 && linked != 0) {
        store_u32(rdram, static_limit, 0);
        query_cells(rdram, ctx, load_u32(rdram, linked), querying, hit_word);
        const std::uint32_t array = load_u32(rdram, linked + records);
        const auto count = static_cast<std::int32_t>(load_u32(rdram, linked + record_count));
        const Vec3 p = load_vec3(rdram, first_point), d = load_vec3(rdram, second_point) - p;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint32_t r = load_u32(rdram, array + 4 * static_cast<std::uint32_t>(i));
            const std::uint32_t node = r != 0 ? load_u32(rdram, r + 4) : 0;
            if (node == 0) continue;
            call_game(rdram, ctx, func_800A6430, node, box);
            call_game(rdram, ctx, func_800A644C, node, box + 12);
            store_vec3(rdram, box + 24, d);
            StackFrame clip(rdram, ctx, 0x18);
            clip.set_stack_arg(4, 0);
            if ((call_game(rdram, ctx, func_80068C7C, first_point, box + 24, box, box + 12) & 0xFF) == 0) continue;
            query_cells(rdram, ctx, load_u32(rdram, node + 4), querying, hit_word);
        }
    }
}

namespace {

// Evaluates a point into the value and copies it into the cache; true when it changed (a NaN
// component always counts as changed).
bool cache_point(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t& next, std::uint32_t v,
                 std::uint32_t cached) {
    next = evaluate(rdram, ctx, actor, next, v);
    const Vec3 p = load_vec3(rdram, v), c = load_vec3(rdram, cached);
    const bool same = p.x == c.x && p.y == c.y && p.z == c.z;
    if (!same) copy_vec3(rdram, cached, v);
    return !same;
}

bool reusable(const std::uint8_t* rdram, bool changed, std::uint32_t mode) {
    return !changed && load_u32(rdram, stamp) == load_u32(rdram, game_clock) && load_u32(rdram, cached_mode) == mode;
}

void store_result_vector(std::uint8_t* rdram, std::uint32_t v, std::uint32_t from) {
    copy_vec3(rdram, v, from);
    store_u32(rdram, v + value::type, type::vector);
}

} // namespace

// 123, 124: points P and Q and a mode: the second or the first result vector of the cached query.
void func_8005117C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), v = arg(ctx, 2);
    std::uint32_t next = arg(ctx, 1);
    const std::int32_t n = function_number(rdram, next);
    bool changed = cache_point(rdram, ctx, actor, next, v, first_point);
    changed |= cache_point(rdram, ctx, actor, next, v, second_point);
    next = evaluate(rdram, ctx, actor, next, v);
    const std::uint32_t mode = load_u32(rdram, v + value::word);
    if (!reusable(rdram, changed, mode)) {
        store_u32(rdram, actor_hit, 0);
        store_u32(rdram, cached_mode, mode);
        store_u32(rdram, surface_mask, 0);
        store_u32(rdram, stamp, load_u32(rdram, game_clock));
        call_game(rdram, ctx, func_8004CA70, actor);
    }
    if (n == 123) store_result_vector(rdram, v, second_result);
    if (n == 124) store_result_vector(rdram, v, first_result);
    store_u32(rdram, query_limit, 64);
    set_result(ctx, next);
}

// Points P and Q, a mode and a surface mask: the second result vector of the cached query; the
// mask applies to a query that runs, and takes no part in the reuse test.
void func_80051424_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), v = arg(ctx, 2);
    std::uint32_t next = arg(ctx, 1);
    bool changed = cache_point(rdram, ctx, actor, next, v, first_point);
    changed |= cache_point(rdram, ctx, actor, next, v, second_point);
    next = evaluate(rdram, ctx, actor, next, v);
    const std::uint32_t mode = load_u32(rdram, v + value::word);
    next = evaluate(rdram, ctx, actor, next, v);
    const std::uint32_t mask = load_u32(rdram, v + value::word) & 0xFFFF;
    if (!reusable(rdram, changed, mode)) {
        store_u32(rdram, surface_mask, mask);
        store_u32(rdram, actor_hit, 0);
        store_u32(rdram, cached_mode, mode);
        store_u32(rdram, stamp, load_u32(rdram, game_clock));
        call_game(rdram, ctx, func_8004CA70, actor);
        store_u32(rdram, surface_mask, 0);
    }
    store_result_vector(rdram, v, second_result);
    store_u32(rdram, query_limit, 64);
    set_result(ctx, next);
}
