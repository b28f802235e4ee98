// The contact query of the motion step's resolvers: the contacts of an actor's collision shapes
// swept from one transform to another, gathered, filtered (back-facing, own-surface, level
// height), completed, and sorted into blocking contacts that stay, events handed to the step's
// classification (soft pairs, event surfaces, the best-aligned marker) and contacts discarded.

#include "contacts.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using quarniled::ActorData;
using quarniled::DynamicsRecord;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::dynamics;
using namespace quarniled::dynamics::contacts;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t c_correction = 0x34, c_direction = 0x40, c_reference = 0x4C, c_reach = 0x58;
constexpr std::uint32_t marker_own = 0x0008, marker_touched = 0x0004, own_no_up = 0x0010;
constexpr std::uint32_t wall_blocks = 0x40, ground_blocks = 0x10;
constexpr std::uint32_t level_mode = 0x400000;
constexpr std::uint32_t r_level = 0x1EC;
constexpr std::uint32_t soft_bound = 0x800CC230u, floor_start = 0x800CC2A0u;
constexpr std::uint32_t script_blocks_soft = 0x08;
constexpr float near_limit = 0.001f;

// An element whose surface flags cannot be read counts as carrying no bit.
bool carries(const std::uint8_t* rdram, std::uint32_t element, std::uint32_t bit) {
    std::uint32_t flags = 0;
    return surface_flags(rdram, element, flags) && (flags & bit) != 0;
}
void discard(std::uint8_t* rdram, std::uint32_t e) { set(rdram, e + c_kind, discarded); }
float f(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
bool up_facing(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record, std::uint32_t e) {
    return call_game(rdram, ctx, func_800800DC, record, e + c_normal) != 0;
}
// The fifth argument of func_8007C748 travels on the stack, which is why a frame is opened just
// for this call; it is passed as 0.
void hand_over(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record, std::uint32_t node, std::uint32_t e) {
    StackFrame frame(rdram, ctx, 0x18);
    frame.set_stack_arg(4, 0);
    call_game(rdram, ctx, func_8007C748, record, node, 1, e);
}
Vec3 world_translation(const std::uint8_t* rdram, std::uint32_t node) {
    return load_vec3(rdram, word(rdram, node + SceneNode::world_transform) + TransformRecord::translation);
}

// Each contact starts out as discard in the query, so a branch that only hands a contact over
// needs no further step to remove it from the blocking ones.
enum class Fate { keep, discard };

} // namespace

// Contact query: a0 = count word, a1 = contacts, a2 = record, a3 = node, sp+0x10 start transform,
// sp+0x14 end transform, sp+0x18 (low byte) skip the back-facing filter. v0 = 1 when a blocking
// contact is left.
void func_8007BFB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t count_at = arg(ctx, 0), array = arg(ctx, 1), record = arg(ctx, 2), node = arg(ctx, 3);
    const std::uint32_t start = stack_arg(rdram, ctx, 4), end = stack_arg(rdram, ctx, 5);
    const bool skip_back_facing = (stack_arg(rdram, ctx, 6) & 0xFF) != 0;
    set(rdram, count_at, 0);
    // The count word is zeroed before the gather and set after it. It covers discarded contacts
    // too, since the filters mark entries and do not shorten the list.
    const auto n = static_cast<std::int32_t>(call_game(rdram, ctx, func_800C3580, array, node, start, end));
    set(rdram, count_at, static_cast<std::uint32_t>(n));
    const auto count = static_cast<std::uint32_t>(n);
    if (!skip_back_facing) call_game(rdram, ctx, func_80081D60, count, array, record);
    call_game(rdram, ctx, func_80082094, count, array, record);
    if (n < 1) return set_result(ctx, 0);
    // This filter tests for t above 1, so it has to run before func_8008050C, which cuts such
    // values down to 1.
    if ((word(rdram, record + DynamicsRecord::kind) & level_mode) != 0)
        call_game(rdram, ctx, func_8008214C, count, array, record);

    StackFrame frame(rdram, ctx, 0x100);
    // Three scratch areas share the frame: the move, three row addresses, and from 0x30 a copy of
    // one whole contact. That copy has 0xD0 bytes up to the frame's end, which bounds entry_words.
    const std::uint32_t move = frame.at(0x10), rows = frame.at(0x20), best = frame.at(0x30);
    // Start minus end points back along the sweep, so scaling it gives push-out vectors directly.
    store_vec3(rdram, move, load_vec3(rdram, start + 0x04) - load_vec3(rdram, end + 0x04));
    call_game(rdram, ctx, func_8008050C, count, array, move);
    call_game(rdram, ctx, func_80087660, word(rdram, node + SceneNode::world_transform), rows, rows + 4, rows + 8);
    const Vec3 r = load_vec3(rdram, word(rdram, rows + 4));

    // The alignments compared below are absolute values, so -1 loses to the first real candidate
    // and still means "none found" after the loop.
    float alignment = -1.0f;
    bool blocking = false, soft_handled = false;
    const std::uint32_t behaviour = word(rdram, record + DynamicsRecord::flags);
    each_contact(rdram, n, array, [&](std::uint32_t e) {
        const std::uint32_t own = word(rdram, e + c_own), touched = word(rdram, e + c_touched);
        const Vec3 normal = load_vec3(rdram, e + c_normal);
        Fate fate = Fate::discard;
        std::uint32_t flags = 0;
        // The own element's marker is tested before anything else, so a contact of a marker
        // element never blocks, whatever it touches.
        if (carries(rdram, own, marker_own)) {
            if (carries(rdram, touched, marker_touched) && up_facing(rdram, ctx, record, e)) {
                Vec3 v = load_vec3(rdram, e + c_point) - world_translation(rdram, node);
                if (!near_zero(v, near_limit)) v = normalised(rdram, ctx, v);
                const float c = std::fabs(dot(v, r));
                // A strict comparison, so of two equally aligned contacts the earlier one is kept.
                if (c > alignment) {
                    alignment = c;
                    // The entry is copied because the original is discarded at the end of this
                    // pass, which overwrites its kind; the copy keeps the contact as it was.
                    for (std::uint32_t w = 0; w < entry_words; ++w) set(rdram, best + 4 * w, word(rdram, e + 4 * w));
                }
            }
        } else if (!surface_flags(rdram, touched, flags)) {
            // A touched element without readable surface flags is treated as solid.
            fate = Fate::keep;
        } else if ((flags & soft_surface) == 0) {
            if ((flags & event_surface) == 0) {
                fate = Fate::keep;
            } else if ((flags & wall_surface) != 0) {
                // The wall bit is looked at before the ground bit and both before the event bits,
                // so a surface carrying several follows the first match. Here the record's flags
                // decide whether it blocks.
                fate = (behaviour & wall_blocks) != 0 ? Fate::keep : Fate::discard;
            } else if ((flags & ground_surface) != 0) {
                fate = (behaviour & ground_blocks) != 0 ? Fate::keep : Fate::discard;
            } else if ((flags & event_bits) != 0) {
                // Event contacts are handed over and then dropped, so they never make the result
                // 1.
                hand_over(rdram, ctx, record, node, e);
            }
        } else {
            // Written for each soft contact that gets this far, even if nothing is handed over, so
            // the last one visited leaves its height.
            quarn::store_f32(rdram, soft_height, f(rdram, e + c_point + 8));
            // At most one soft pair is handed over per query; later ones fall through to the
            // discard.
            if (carries(rdram, own, soft_surface) && !soft_handled) {
                const Vec3 direction = load_vec3(rdram, e + c_direction);
                bool passes = false;
                // A nearly level direction is judged by where the displaced contact point lies
                // relative to the surface; a steeper one only by whether it runs against the
                // normal.
                if (static_cast<double>(std::fabs(direction.z)) <= quarn::load_f64(rdram, soft_bound)) {
                    const Vec3 w = load_vec3(rdram, e + c_point) - load_vec3(rdram, e + c_reference) + direction;
                    passes = dot(w, normal) <= 0.0f;
                } else {
                    passes = dot(normal, direction) < 0.0f;
                }
                if (passes) {
                    hand_over(rdram, ctx, record, node, e);
                    soft_handled = true;
                    const std::uint32_t script =
                        word(rdram, word(rdram, node + SceneNode::linked_data) + ActorData::script);
                    const bool blocks = quarn::load_u8(rdram, script + script_blocks_soft) != 0;
                    // A soft contact blocks only when the script's byte asks for it and the normal
                    // does not point upwards.
                    fate = !(normal.z > 0.0f) && blocks ? Fate::keep : Fate::discard;
                }
            }
        }
        if (fate == Fate::keep) {
            blocking = true;
        } else {
            discard(rdram, e);
        }
    });
    // Done after the loop, when the best candidate is known. The address lies in this function's
    // frame, so it is good only for the duration of the call.
    if (alignment != -1.0f) hand_over(rdram, ctx, record, node, best);
    set_result(ctx, blocking ? 1 : 0);
}

// Completion: a0 = count, a1 = contacts, a2 = the move (start minus end).
void func_8008050C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 1);
    const Vec3 m = load_vec3(rdram, arg(ctx, 2));
    each_contact(rdram, static_cast<std::int32_t>(arg(ctx, 0)), array, [&](std::uint32_t e) {
        // Three cases follow: t from 0 to 1 gets a correction, t above 1 is pulled back to the end
        // of the sweep, and a negative t leaves the entry as it is.
        const float t = f(rdram, e + c_t);
        if (t <= 1.0f && t >= 0.0f) {
            // The correction undoes the part of the move after the touch: with a move of (2, 0, 0)
            // and t = 0.25 it is (1.5, 0, 0), and at t = 1 it is zero.
            store_vec3(rdram, e + c_correction, scaled(m, 1.0f - t));
        } else if (!(t < 0.0f)) {
            quarn::store_f32(rdram, e + c_t, 1.0f);
            const Vec3 d = normalised(rdram, ctx, load_vec3(rdram, e + c_direction));
            // The point is rebuilt at distance `reach` from the reference point along the
            // contact's direction, replacing the one gathered.
            store_vec3(rdram, e + c_point, load_vec3(rdram, e + c_reference) + scaled(d, f(rdram, e + c_reach)));
        }
    });
}

// Back-facing filter: a0 = count, a1 = contacts, a2 = record.
void func_80081D60_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 1), record = arg(ctx, 2);
    const bool level = (word(rdram, record + DynamicsRecord::kind) & level_mode) != 0;
    each_contact(rdram, static_cast<std::int32_t>(arg(ctx, 0)), array, [&](std::uint32_t e) {
        // Soft pairs bypass this filter because the query applies its own direction test to them.
        if (carries(rdram, word(rdram, e + c_touched), soft_surface) &&
            carries(rdram, word(rdram, e + c_own), soft_surface))
            return;
        const Vec3 raw = load_vec3(rdram, e + c_direction);
        // A direction too short to normalise becomes zero, which makes the next dot product 0 and
        // lets the contact past that test.
        const Vec3 d = near_zero(raw, near_limit) ? Vec3{0.0f, 0.0f, 0.0f} : normalised(rdram, ctx, raw);
        const Vec3 normal = load_vec3(rdram, e + c_normal);
        // Drops surfaces facing within about 45 degrees of the contact's direction; in
        // level-height mode this is the whole filter.
        if (dot(normal, d) > 0.707f) return discard(rdram, e);
        if (level) return;
        // Outside level mode a contact survives only with a nonzero reach and a displaced point on
        // or behind the surface; a zero reach leads straight to the discard.
        if (f(rdram, e + c_reach) != 0.0f) {
            const Vec3 w = load_vec3(rdram, e + c_point) - load_vec3(rdram, e + c_reference) + raw;
            if (dot(w, normal) <= 0.0f) return;
        }
        discard(rdram, e);
    });
}

// Own-surface filter: up-facing contacts of an own element with flag 0x0010 are discarded.
void func_80082094_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 1), record = arg(ctx, 2);
    each_contact(rdram, static_cast<std::int32_t>(arg(ctx, 0)), array, [&](std::uint32_t e) {
        if (up_facing(rdram, ctx, record, e) && carries(rdram, word(rdram, e + c_own), own_no_up)) discard(rdram, e);
    });
}

// Level-height filter: a0 = count, a1 = contacts, a2 = record in level-height mode.
void func_8008214C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto count = static_cast<std::int32_t>(arg(ctx, 0));
    const std::uint32_t array = arg(ctx, 1), record = arg(ctx, 2);
    std::uint32_t lowest = 0;
    // The search starts from a fixed height, so up-facing contacts at or above it are ignored and
    // `lowest` can stay 0 although some exist.
    float minimum = f(rdram, floor_start);
    each_contact(rdram, count, array, [&](std::uint32_t e) {
        if (!up_facing(rdram, ctx, record, e)) return;
        const float z = f(rdram, e + c_point + 8);
        if (z < minimum) {
            minimum = z;
            lowest = e;
        }
    });
    float level = f(rdram, record + r_level);
    if ((word(rdram, record + DynamicsRecord::kind) & kind_large) != 0 &&
        word(rdram, record + DynamicsRecord::support) != 0) {
        // For a large kind that has a support, the stored level is relative to the support and its
        // world height is added.
        level = level + world_translation(rdram, word(rdram, record + DynamicsRecord::support)).z;
    }
    each_contact(rdram, count, array, [&](std::uint32_t e) {
        // Up-facing contacts all go, the lowest one included. Its point and normal are still read
        // below, which works because discard changes only the kind word.
        if (up_facing(rdram, ctx, record, e)) return discard(rdram, e);
        // Unsigned arithmetic folds two tests into one: kinds 7 and 8 give 0 and 1, while a
        // smaller kind wraps to a huge number and fails.
        const bool weak = word(rdram, e + c_kind) - 7 <= 1;
        bool drop = f(rdram, e + c_t) > 1.0f || weak;
        if (!drop && lowest == 0) drop = f(rdram, e + c_point + 8) <= level;
        if (!drop && lowest != 0) {
            // With a lowest floor known, its plane replaces the level height, and contacts less
            // than 0.005 above it are dropped.
            drop = dot(load_vec3(rdram, e + c_point) - load_vec3(rdram, lowest + c_point),
                       load_vec3(rdram, lowest + c_normal)) < 0.005f;
        }
        if (drop) discard(rdram, e);
    });
}
