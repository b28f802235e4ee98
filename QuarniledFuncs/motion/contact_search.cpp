// Contacts of a moving actor: segment and tube tests between points, the candidate positions
// probed on a full turn around the second anchor point with their scores, the query that takes the
// best clear candidate, entering and leaving contact mode, and the contact phases of the step.

#include "motion.h"

#include "quarn/overlays.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorBaseRecord;
using quarniled::ActorData;
using quarniled::MotionRecord;
using quarniled::SceneNode;

using namespace quarniled::motion;
using quarn::load_u16;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

// Tuning values.
constexpr std::uint32_t set_2_radii = 0x800EFC70u;
constexpr std::uint32_t set_2_segments = 0x800EFCAAu;
constexpr std::uint32_t probe_step = 0x800EFC78u, probe_step_close = 0x800EFC7Cu;
constexpr std::uint32_t reach_margin = 0x800EFCA0u;
constexpr std::uint32_t interval_limit = 0x800EFCACu, research_limit = 0x800EFCAEu, blocked_limit = 0x800EFCB2u;
constexpr std::uint32_t displacement_margin = 0x800CB310u;
constexpr std::uint32_t main_correction = 0x800CB300u, contact_correction = 0x800CB318u;
// Bits of the tuning_options halfword. The last two switch a behaviour off when set, so a halfword
// of 0 leaves re-search and extra candidates enabled.
constexpr std::uint16_t option_fallback_13 = 0x04, option_no_research = 0x20, option_no_extra = 0x40;

// Extension and record bytes.
constexpr std::uint32_t extension_search = 0x168, extension_motion = 0xF8;
constexpr std::uint32_t draw_list = 0x28, draw_list_count = 0x2C;
constexpr std::uint32_t state_group = 0x41, base_linked = 0x2000000u, node_geometry = 0x10;

// The query modes used below are sums of these bits: 3 tests from anchor and position, 5 is close
// plus anchor, 11 is better plus both tests, and 13 is better, close and anchor.
constexpr std::uint32_t mode_anchor = 0x1, mode_position = 0x2, mode_close = 0x4, mode_better = 0x8;

std::uint32_t data_of(const std::uint8_t* rdram, std::uint32_t node) {
    return word(rdram, node + SceneNode::linked_data);
}

Vec3 vec(const std::uint8_t* rdram, std::uint32_t c, std::uint32_t field) { return load_vec3(rdram, c + field); }

// Shared by the point test and the candidate filter, so both apply the same minimum distance.
float reach(const std::uint8_t* rdram, std::uint32_t c) {
    return real(rdram, state_block(rdram, c) + MotionStateBlock::clearance) + real(rdram, reach_margin);
}

// A function of three words reached through the function lookup.
std::uint32_t call_indirect(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t address, std::uint32_t a0,
                            std::uint32_t a1, std::uint32_t a2) {
    // The arguments go into registers by hand because the target is chosen at run time by its
    // address.
    set_arg(ctx, 0, a0);
    set_arg(ctx, 1, a1);
    set_arg(ctx, 2, a2);
    get_function(address)(rdram, ctx);
    return result(ctx);
}

// Three floats in the caller's frame, for routines that take points by address.
struct Points {
    std::uint8_t* rdram;
    StackFrame frame;
    Points(std::uint8_t* r, CpuContext* ctx) : rdram(r), frame(r, ctx, 0x60) {}
    // Slot i starts at 0x18 + 12 * i, and the 0x60-byte frame has room for slots 0 to 5. The
    // address returned belongs to this object's frame, so the object must outlive its use.
    std::uint32_t put(int i, const Vec3& v) {
        const std::uint32_t a = frame.at(0x18 + 12 * static_cast<std::uint32_t>(i));
        store_vec3(rdram, a, v);
        return a;
    }
};

float thousandths(float x) {
    // Cuts towards zero, not to the nearest: 1.2349 becomes 1.234 and -1.2349 becomes -1.234.
    return static_cast<float>(quarniled::to_s32(x * 1000.0f, quarniled::FloatRounding::toward_zero)) / 1000.0f;
}

// First word of the draw record of a node's actor (0 without one).
std::uint32_t draw_node_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t node) {
    // Each link of the chain may be 0, and the first missing one makes the result 0.
    const std::uint32_t data = node != 0 ? data_of(rdram, node) : 0;
    const std::uint32_t draw = data != 0 ? word(rdram, data + ActorData::draw) : 0;
    return draw != 0 ? call_game(rdram, ctx, func_80036720, draw) : 0;
}

// The node list of a draw node's record: (address, count).
std::pair<std::uint32_t, std::int32_t> draw_list_of(const std::uint8_t* rdram, std::uint32_t x) {
    const std::uint32_t r = x != 0 ? word(rdram, x + 4) : 0;
    if (r == 0) return {0, 0};
    // The count is kept signed, so a negative one makes the callers' loops run zero times, just
    // like the empty pair.
    return {word(rdram, r + draw_list), static_cast<std::int32_t>(word(rdram, r + draw_list_count))};
}

// The candidate search's table entry n.
std::uint32_t entry(std::uint32_t n) { return candidate_table + candidate_size * n; }

// The score of offset o from anchor 2.
float score_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, const Vec3& o) {
    Points p(rdram, ctx);
    call_game(rdram, ctx, func_8004AED0, c, p.put(0, o));
    return float_result(ctx);
}

// The point test of a query mode.
bool in_contact(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, const Vec3& point, std::uint32_t mode) {
    Points p(rdram, ctx);
    return call_game(rdram, ctx, func_8004AD18, c, p.put(0, point), mode) != 0;
}

// A query into `out`, entering contact mode towards the point found, else the fallback search.
std::uint32_t search(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, std::uint32_t mode) {
    Points p(rdram, ctx);
    const std::uint32_t out = p.put(0, {});
    // The return value reports this first query alone. If it fails and the fallback finds a point,
    // the result is still 0, so callers that mark a phase entry on success do not do so for the
    // fallback.
    const std::uint32_t r = call_game(rdram, ctx, func_8004B9D4, c, out, mode);
    if (r != 0) {
        call_game(rdram, ctx, func_8004C49C, c, out);
    } else {
        call_game(rdram, ctx, func_8004BB8C, c);
    }
    return r;
}

// The shared gate of the near-anchor, main and forced phases.
bool phase_open(const std::uint8_t* rdram, std::uint32_t c, std::uint16_t mask) {
    const std::uint32_t m = motion_record(rdram, c);
    // Mode 2 means that a point from the fallback search is still waiting for func_8004BC38; the
    // phases stay closed until it has been applied.
    if (word(rdram, m + MotionRecord::mode) >= 2) return false;
    if (load_u8(rdram, m + MotionRecord::cycle_flags) & quarniled::motion_record::no_contact_phases) return false;
    return (load_u16(rdram, state_block(rdram, c) + MotionStateBlock::controls) & mask) == 0;
}

std::uint32_t side_mode(const std::uint8_t* rdram, std::uint32_t c) {
    // Control bit 0x08 removes the anchor test from the query, leaving mode 2, which tests from
    // the position alone.
    return (load_u16(rdram, state_block(rdram, c) + MotionStateBlock::controls) & 0x08) ? 2 : 3;
}

std::uint8_t extension_byte(const std::uint8_t* rdram, std::uint32_t c) {
    // A context without an extension reads as 0, so none of the request bits is set.
    const std::uint32_t ext = word(rdram, c + MotionContext::extension);
    return ext != 0 ? load_u8(rdram, ext + extension_search) : 0;
}

void mark_phase_entry(std::uint8_t* rdram, std::uint32_t c) {
    const std::uint32_t m = motion_record(rdram, c);
    // func_8004C590 reads this bit to decide whether the displacement limit applies; leaving
    // contact mode clears it.
    store_u8(rdram, m + MotionRecord::stash_flags,
             load_u8(rdram, m + MotionRecord::stash_flags) | quarniled::motion_record::phase_entry);
}

void tube_with_set(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, std::uint32_t start, std::uint32_t end,
                   std::uint32_t radii, std::uint32_t segments) {
    StackFrame frame(rdram, ctx, 0x20);
    // The radii lie in two consecutive words, start then end. The end radius and the segment count
    // go on the stack, the count being a halfword that is sign-extended first.
    frame.set_stack_arg(4, word(rdram, radii + 4));
    frame.set_stack_arg(5, static_cast<std::uint32_t>(static_cast<std::int16_t>(load_u16(rdram, segments))));
    call_game(rdram, ctx, func_8004A760, c, start, end, word(rdram, radii));
}

} // namespace

// a0 = draw node x, a1 = node n: v0 = 1 when n is in x's node list.
void func_8004A200_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto [list, count] = draw_list_of(rdram, arg(ctx, 0));
    const std::uint32_t n = arg(ctx, 1);
    // A zero or negative count skips the loop and gives 0.
    for (std::int32_t i = 0; i < count; ++i) {
        if (word(rdram, list + 4 * static_cast<std::uint32_t>(i)) == n) return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}

// a0 = start, a1 = end, a2 = draw node x, a3 = the moving actor's node: v0 = 1 when a linked actor
// of the mover's group blocks the segment.
void func_8004A23C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t start = arg(ctx, 0), end = arg(ctx, 1), x = arg(ctx, 2), mover = arg(ctx, 3);
    const std::uint32_t mover_data = data_of(rdram, mover);
    const std::uint32_t mover_state = mover_data != 0 ? word(rdram, mover_data + ActorData::state) : 0;
    // 0xFFFFFFFF stands in for the group when the mover has no state, so the comparison below
    // still has a defined value.
    const std::uint32_t group = mover_state != 0 ? call_game(rdram, ctx, func_800322D4, mover_state) : 0xFFFFFFFFu;
    Points p(rdram, ctx);
    const std::uint32_t movement = p.put(0, load_vec3(rdram, end) - load_vec3(rdram, start));
    const std::uint32_t r = x != 0 ? word(rdram, x + 4) : 0;
    // Walks a chain of two-word cells, a node and then the next cell, until the next address is 0.
    for (std::uint32_t cell = r != 0 ? word(rdram, r) : 0; cell != 0; cell = word(rdram, cell + 4)) {
        const std::uint32_t n = word(rdram, cell);
        const std::uint32_t data = n != 0 ? data_of(rdram, n) : 0;
        if (data == 0 || word(rdram, n + node_geometry) == 0) continue;
        const std::uint32_t state = word(rdram, data + ActorData::state), base = word(rdram, data + ActorData::base);
        const bool same_group = state != 0 && call_game(rdram, ctx, func_800322D4, state) == group;
        const bool linked = base != 0 && (word(rdram, base + ActorBaseRecord::flag_word) & base_linked) != 0;
        // Either condition is enough: sharing the mover's group, or having the linked flag in the
        // base record. An actor with neither is not tested at all.
        if (!same_group && !linked) continue;
        // Only the low byte of the answer counts, so the mask has to stay.
        if (call_game(rdram, ctx, func_800A9BDC, start, movement, n) & 0xFF) return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}

// a0 = context, a1 = start, a2 = end: v0 = 1 when the scene or a linked actor blocks the segment.
void func_8004A350_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    Vec3 s = load_vec3(rdram, arg(ctx, 1)), e = load_vec3(rdram, arg(ctx, 2));
    // A segment without length cannot be blocked; returning here also saves the setup below.
    if (s.x == e.x && s.y == e.y && s.z == e.z) return set_result(ctx, 0);
    for (int k = 0; k < 3; ++k) {
        s[k] = thousandths(s[k]);
        e[k] = thousandths(e[k]);
    }
    Points p(rdram, ctx);
    // The movement is taken from the shortened coordinates, so start plus movement agrees with the
    // end that is passed on.
    const std::uint32_t start = p.put(0, s), end = p.put(1, e), movement = p.put(2, e - s);
    const std::uint32_t node = word(rdram, c + MotionContext::node), b = state_block(rdram, c);
    const std::uint32_t own = draw_node_of(rdram, ctx, node);
    const std::uint32_t support = word(rdram, b + MotionStateBlock::support);
    // Without a support the actor's own draw node takes its place; the tests for `own != sup` then
    // prevent the same node and list from being gone through twice.
    const std::uint32_t sup = support != 0 ? draw_node_of(rdram, ctx, support) : own;
    const bool linked_tests = (load_u16(rdram, b + MotionStateBlock::controls) & 0x10) == 0;

    auto blocked = [&](std::uint32_t x) {
        if (x == 0) return false;
        // The global switch turns off the direct node test alone. The linked-actor test below has
        // its own control bit, 0x10, so it can still block while the scene tests are off.
        if (load_u8(rdram, scene_tests_enabled) != 0 &&
            (call_game(rdram, ctx, func_800A9BDC, start, movement, x) & 0xFF))
            return true;
        return linked_tests && call_game(rdram, ctx, func_8004A23C, start, end, x, node) != 0;
    };
    // The two draw nodes are tried before their lists, and the first hit ends the work.
    if (blocked(sup) || (own != sup && blocked(own))) return set_result(ctx, 1);
    const auto [sup_list, sup_count] = draw_list_of(rdram, sup);
    for (std::int32_t i = 0; i < sup_count; ++i) {
        const std::uint32_t n = word(rdram, sup_list + 4 * static_cast<std::uint32_t>(i));
        if (n != own && blocked(n)) return set_result(ctx, 1);
    }
    if (own != sup) {
        const auto [own_list, own_count] = draw_list_of(rdram, own);
        for (std::int32_t i = 0; i < own_count; ++i) {
            const std::uint32_t n = word(rdram, own_list + 4 * static_cast<std::uint32_t>(i));
            // Skips nodes already covered by the support's pass, so a node in both lists is tested
            // once.
            if (n == sup || call_game(rdram, ctx, func_8004A200, sup, n) != 0) continue;
            if (blocked(n)) return set_result(ctx, 1);
        }
    }
    set_result(ctx, 0);
}

// a0 = context, a1 = start, a2 = end, a3 = start radius, stack 4 = end radius, stack 5 = segment
// count: v0 = 1 when any segment of the ring around the line is blocked.
void func_8004A760_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), start = arg(ctx, 1), end = arg(ctx, 2);
    const float r0 = float_arg(ctx, 3), r1 = stack_float_arg(rdram, ctx, 4);
    const auto n = static_cast<std::int32_t>(stack_arg(rdram, ctx, 5));
    // A count of 1 means the centre line itself, and neither radius is used.
    if (n == 1) return set_result(ctx, call_game(rdram, ctx, func_8004A350, c, start, end));
    const Vec3 s = load_vec3(rdram, start), e = load_vec3(rdram, end);
    const Vec3 direction = unit(e - s);
    Vec3 u = cross(direction, {0.0f, 0.0f, 1.0f});
    // A line parallel to z gives a zero cross product with the z axis, and the x axis then
    // supplies the perpendicular; without this, unit would be given a zero vector.
    if (u.x == 0.0f && u.y == 0.0f && u.z == 0.0f) u = cross(direction, {1.0f, 0.0f, 0.0f});
    u = unit(u);
    Points p(rdram, ctx);
    // The rotation record: the angle, then the unit axis.
    const std::uint32_t rotation = p.put(0, {two_pi / static_cast<float>(n), direction.x, direction.y});
    // The record is four floats long and runs from slot 0 into the first word of slot 1. That is
    // why the ring vector goes into slot 2 and slot 1 must not be reused here.
    store_f32(rdram, rotation + 12, direction.z);
    const std::uint32_t ring = p.put(2, u);
    for (std::int32_t i = 0; i < n; ++i) {
        const Vec3 v = load_vec3(rdram, ring);
        // The same ring direction is scaled by a different radius at each end, so unequal radii
        // make a cone instead of a cylinder.
        const std::uint32_t a = p.put(3, s + r0 * v), b = p.put(4, e + r1 * v);
        if (call_game(rdram, ctx, func_8004A350, c, a, b) != 0) return set_result(ctx, 1);
        // Turns the ring vector in place by a full turn divided by n: with n = 4 the segments lie
        // 90 degrees apart. The rotation comes after the test, so the first segment uses the
        // unrotated perpendicular.
        call_game(rdram, ctx, func_80072DE0, rotation, ring, ring);
    }
    set_result(ctx, 0);
}

void func_8004AAE8_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Set 1 and set 2 differ only in the radii and the segment count they supply; the tube test is
    // the same.
    tube_with_set(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), tuning_saved_from, tuning_halfwords);
}
void func_8004ACD8_body(std::uint8_t* rdram, CpuContext* ctx) {
    tube_with_set(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), set_2_radii, set_2_segments);
}
// The tube of set 1 lengthened by 0.35 past its end.
void func_8004AB28_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), start = arg(ctx, 1);
    const Vec3 s = load_vec3(rdram, start), d = load_vec3(rdram, arg(ctx, 2)) - s;
    Points p(rdram, ctx);
    // Adds to the length and rebuilds the end along the same direction: a point 2.0 away is tested
    // as if it were 2.35 away.
    const std::uint32_t end = p.put(0, s + (length(d) + 0.35f) * unit(d));
    tube_with_set(rdram, ctx, c, start, end, tuning_saved_from, tuning_halfwords);
}

// a0 = context, a1 = point, a2 = mode: v0 = 1 when the point is in contact.
void func_8004AD18_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), point = arg(ctx, 1), mode = arg(ctx, 2);
    // A point too near the anchor counts as in contact in each mode, before any segment is cast.
    if (length(load_vec3(rdram, point) - vec(rdram, c, MotionContext::anchor)) < reach(rdram, c))
        return set_result(ctx, 1);
    // Stays 0 when the mode has neither the anchor nor the position bit, so the distance test
    // above is then the whole answer.
    std::uint32_t h = 0;
    if (mode & mode_anchor)
        h = call_indirect(rdram, ctx, (mode & mode_close) ? 0x8004AB28u : 0x8004ACD8u, c, c + MotionContext::anchor,
                          point);
    // The position test runs only if the anchor test found nothing, which spares a second tube
    // once the answer is known.
    if (h == 0 && (mode & mode_position))
        h = call_game(rdram, ctx, func_8004AAE8, c, c + MotionContext::position, point);
    set_result(ctx, h);
}

// a0 = context, a1 = point: the heading step towards the point on the step's state block.
void func_8004C374_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), point = arg(ctx, 1);
    // The results go to whichever block the context points at right now. Callers rely on this and
    // swap the pointer to direct the output elsewhere.
    const std::uint32_t b = state_block(rdram, c);
    Points p(rdram, ctx);
    const std::uint32_t reference = p.put(0, {});
    call_game(rdram, ctx, func_800621A0, c, reference);
    const Vec3 d = load_vec3(rdram, point) - vec(rdram, c, MotionContext::smoothed_anchor);
    const std::uint32_t offset = p.put(1, d), angles = p.put(2, {});
    {
        StackFrame frame(rdram, ctx, 0x20);
        // The two angles are returned in neighbouring words of slot 2: the first is stored as
        // yaw_base, the second as pitch_base.
        frame.set_stack_arg(4, angles + 4);
        frame.set_stack_arg(5, c + MotionContext::up);
        call_game(rdram, ctx, func_800499C0, b, reference, offset, angles);
    }
    const float distance = length(d);
    // Minimum and maximum receive the same value, which pins the distance to the point's own.
    store_f32(rdram, b + MotionStateBlock::min_distance, distance);
    store_f32(rdram, b + MotionStateBlock::max_distance, distance);
    store_u32(rdram, b + MotionStateBlock::yaw_base, word(rdram, angles));
    store_u32(rdram, b + MotionStateBlock::pitch_base, word(rdram, angles + 4));
}

// The same on the current block.
void func_8004C460_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), point = arg(ctx, 1);
    // The block pointer is exchanged for the duration of one call and must be put back, or later
    // code would go on working on the current block.
    const std::uint32_t kept = state_block(rdram, c);
    store_u32(rdram, c + MotionContext::block, word(rdram, c + MotionContext::current));
    call_game(rdram, ctx, func_8004C374, c, point);
    store_u32(rdram, c + MotionContext::block, kept);
}

// a0 = context, a1 = offset from anchor 2: f0 = its score against the reference block (lower is
// better).
void func_8004AED0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    const Vec3 point = vec(rdram, c, MotionContext::smoothed_anchor) + load_vec3(rdram, arg(ctx, 1));
    const std::uint32_t b = state_block(rdram, c);
    StackFrame frame(rdram, ctx, 0xA0);
    // The frame holds a temporary state block with the target point directly behind it.
    const std::uint32_t scratch = frame.at(0x18), target = frame.at(0x18 + MotionStateBlock::size);
    for (std::uint32_t i = 0; i < MotionStateBlock::size; i += 4) store_u32(rdram, scratch + i, 0);
    // The temporary block starts as zeros; just the two supports and the channel come from the
    // real block, so the score does not depend on its other settings.
    for (const std::uint32_t f : {MotionStateBlock::support, MotionStateBlock::second_support})
        store_u32(rdram, scratch + f, word(rdram, b + f));
    store_u8(rdram, scratch + MotionStateBlock::channel, load_u8(rdram, b + MotionStateBlock::channel));
    store_vec3(rdram, target, point);
    // With the temporary block swapped in, func_8004C374 writes the candidate's angles and
    // distance there and the real block stays untouched.
    store_u32(rdram, c + MotionContext::block, scratch);
    call_game(rdram, ctx, func_8004C374, c, target);
    store_u32(rdram, c + MotionContext::block, b);

    // Gives the size of a turn without its side: 350 degrees folds to 10, so yaws of 350 and 10
    // degrees differ by 0 here.
    auto folded = [](float a) { return a > pi ? two_pi - a : a; };
    const float dy = std::fabs(folded(real(rdram, reference_block + MotionStateBlock::yaw_base)) -
                               folded(real(rdram, scratch + MotionStateBlock::yaw_base)));
    float sp = real(rdram, scratch + MotionStateBlock::pitch_base);
    if (sp > pi) sp = sp - two_pi;
    const float dp = std::fabs(folded(real(rdram, reference_block + MotionStateBlock::pitch_base)) - sp);
    const float dd = std::fabs(real(rdram, reference_block + MotionStateBlock::min_distance) -
                               real(rdram, scratch + MotionStateBlock::min_distance));
    auto rounded = [](float v) {
        const float u = 100.0f * v;
        using quarniled::FloatRounding;
        // Truncating 200v and subtracting the truncated 100v rounds a non-negative v to whole
        // hundredths: 0.254 gives 50 - 25 = 25 and 0.256 gives 51 - 25 = 26.
        return static_cast<float>(quarniled::to_s32(2.0f * u, FloatRounding::toward_zero) -
                                  quarniled::to_s32(u, FloatRounding::toward_zero));
    };
    // Pitch weighs ten times as much as yaw, and yaw ten times as much as distance. Differences of
    // 0.1 in each round to 10 and add up as 1.0 + 0.1 + 0.01 = 1.11.
    const float score = (0.1f * rounded(dp) + 0.01f * rounded(dy)) + (0.01f * rounded(dd)) * 0.1f;
    quarn::set_fpr_f32(ctx, 0, score);
}

// a0 = context, a1 = mode: fills the candidate table around anchor 2. A step that is not positive
// and finite leaves the table empty, and the number of steps never outgrows the table's room.
void func_8004B354_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), mode = arg(ctx, 1);
    const std::uint32_t m = motion_record(rdram, c);
    StackFrame frame(rdram, ctx, 0x1B0);
    // The probe is a separate context with its own block behind it, so trying out angles does not
    // disturb the actor's context.
    const std::uint32_t probe = frame.at(0x18), probe_block = frame.at(0x18 + MotionContext::size);
    call_game(rdram, ctx, func_80049C3C, word(rdram, c + MotionContext::node), probe);
    for (std::uint32_t i = 0; i < MotionStateBlock::size; i += 4)
        store_u32(rdram, probe_block + i, word(rdram, reference_block + i));
    // The copy of the reference block is filled and attached before func_800626D8 is given the
    // probe.
    store_u32(rdram, probe + MotionContext::block, probe_block);
    call_game(rdram, ctx, func_800626D8, probe);

    const float base_length =
        length(vec(rdram, c, MotionContext::predicted) - vec(rdram, c, MotionContext::smoothed_anchor));
    const float step = real(rdram, (mode & mode_close) ? probe_step_close : probe_step);
    std::uint32_t steps = 0;
    if (std::isfinite(step) && step > 0.0f) {
        const float turns = two_pi / step;
        // A step adds up to six entries: the probed offset, two shortened ones and three at fixed
        // pitches. Dividing the capacity by six therefore keeps the table from overflowing.
        constexpr std::uint32_t most = candidate_capacity / 6;
        // The comparison is made in floats before the conversion, because a tiny step gives a
        // quotient too large for an integer. Otherwise the fraction is cut off: a step of 1.0
        // gives 6 steps.
        steps = turns >= static_cast<float>(most) ? most : static_cast<std::uint32_t>(turns);
    }
    float yaw = real(rdram, probe_block + MotionStateBlock::yaw_base);
    const std::uint32_t pitch0 = word(rdram, probe_block + MotionStateBlock::pitch_base);
    const std::uint32_t kept_mode = word(rdram, m + MotionRecord::mode);
    // The record is put in mode 0 while the probes run and gets its mode back at the end; a return
    // added in between would lose it.
    store_u32(rdram, m + MotionRecord::mode, 0);
    // The shortened offsets need mode_close as well as the option bit being clear.
    const bool extra = (load_u16(rdram, tuning_options) & option_no_extra) == 0 && (mode & mode_close);

    std::uint32_t n = 0;
    auto add = [&](const Vec3& offset) {
        store_vec3(rdram, entry(n), offset);
        // An entry is an offset of three floats with its score at byte 12, where the comparison
        // routine and the query read it.
        store_f32(rdram, entry(n) + 12, score_of(rdram, ctx, c, offset));
        ++n;
    };
    auto probe_at = [&](std::uint32_t pitch_bits) {
        store_u32(rdram, probe_block + MotionStateBlock::pitch_base, pitch_bits);
        // Bit 0x40 of the controls is set again for each probe, before the call that computes the
        // target.
        store_u16(rdram, probe_block + MotionStateBlock::controls,
                  load_u16(rdram, probe_block + MotionStateBlock::controls) | 0x40);
        call_game(rdram, ctx, func_800636E8, probe);
        // The probe's result is turned into an offset from its own anchor, so that it can be added
        // to the actor's.
        return vec(rdram, probe, MotionContext::target) - vec(rdram, probe, MotionContext::smoothed_anchor);
    };
    for (std::uint32_t i = 0; i < steps; ++i) {
        // The running yaw itself keeps growing; only the stored value is wrapped into one turn.
        store_f32(rdram, probe_block + MotionStateBlock::yaw_base, wrap_turn(yaw));
        const Vec3 offset = probe_at(pitch0);
        add(offset);
        if (extra) {
            // Keeps the probed direction but shortens the distance to half the present one, and
            // with mode_better also to about a third: a base length of 4 gives offsets of 2 and
            // 1.32.
            add((0.5f * base_length) * unit(offset));
            if (mode & mode_better) add((0.33f * base_length) * unit(offset));
        }
        // Each yaw is tried level and at 45 degrees to either side, in addition to the reference
        // pitch used above. The pitch goes in as raw float bits.
        for (const float pitch : {0.0f, quarter_pi, -quarter_pi}) add(probe_at(std::bit_cast<std::uint32_t>(pitch)));
        yaw = yaw + step;
    }
    store_u16(rdram, candidate_count, static_cast<std::uint16_t>(n));
    store_u32(rdram, m + MotionRecord::mode, kept_mode);
}

// a0 = candidate a, a1 = candidate b: v0 = -1, 0 or 1 by their scores.
void func_8004B314_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float a = real(rdram, arg(ctx, 0) + 12), b = real(rdram, arg(ctx, 1) + 12);
    // A lower score sorts first. The -1 is written as an unsigned word because it is returned in a
    // register.
    set_result(ctx, a < b ? 0xFFFFFFFFu : (a == b ? 0 : 1));
}

// a0 = context, a1 = candidate, a2 = its score, a3 = base score, stack 4 = mode: v0 = 1 when the
// candidate goes on to the point test.
void func_8004B184_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), candidate = arg(ctx, 1), mode = stack_arg(rdram, ctx, 4);
    const float s = float_arg(ctx, 2), base = float_arg(ctx, 3);
    const Vec3 offset = load_vec3(rdram, candidate);
    const Vec3 p = vec(rdram, c, MotionContext::anchor) + offset;
    Points points(rdram, ctx);
    const std::uint32_t at = points.put(0, p);
    if (mode & mode_better) {
        // A better-mode candidate must improve on the base score by at least 0.05: with a base of
        // 1.00 a score of 0.97 is refused and 0.90 goes on. It must also pass the displacement
        // limit.
        if (!(base > s) || !(base - s >= 0.05f) || call_game(rdram, ctx, func_8004C590, c, at) != 1)
            return set_result(ctx, 0);
    }
    if (length(offset) < reach(rdram, c)) return set_result(ctx, 0);
    const std::uint32_t radius = word(rdram, arrival_tolerance);
    // Outside the close modes, a candidate that matches the present target is refused, as it would
    // offer nothing new.
    if (!(mode & mode_close) && call_game(rdram, ctx, func_80049854, at, c + MotionContext::target, radius) != 0)
        return set_result(ctx, 0);
    // Mode 5 is the one query here that may settle on the actor's present position; modes 2, 3, 11
    // and 13 go through the test below.
    const bool keeps_position = (mode & mode_close) && !(mode & mode_better);
    if (!keeps_position && call_game(rdram, ctx, func_80049854, at, c + MotionContext::position, radius) != 0)
        return set_result(ctx, 0);
    set_result(ctx, 1);
}

// a0 = context, a1 = point: v0 = 1 when the point may be taken under the displacement limit.
void func_8004C590_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), m = motion_record(rdram, c);
    // The limit applies only in a nonzero mode, before the stillness time has run out, and after a
    // marked phase entry; in other cases the point is accepted at once.
    if (word(rdram, m + MotionRecord::mode) == 0 ||
        real(rdram, m + MotionRecord::still_time) >= time_limit(rdram, stillness_limit) ||
        (load_u8(rdram, m + MotionRecord::stash_flags) & quarniled::motion_record::phase_entry) == 0)
        return set_result(ctx, 1);
    const Vec3 origin = load_vec3(rdram, m + MotionRecord::contact_origin);
    const double moved = length(load_vec3(rdram, arg(ctx, 1)) - origin);
    const double allowed = static_cast<double>(length(load_vec3(rdram, m + MotionRecord::contact_point) - origin)) +
                           quarn::load_f64(rdram, displacement_margin);
    // The new point must lie farther from where contact began than the present contact point does,
    // by more than the margin. An equal distance is refused.
    set_result(ctx, moved > allowed ? 1 : 0);
}

// a0 = context, a1 = candidate, a2 = out point, a3 = mode: v0 = 1 with the point when it is clear.
void func_8004AE48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), candidate = arg(ctx, 1), out = arg(ctx, 2), mode = arg(ctx, 3);
    const Vec3 p = vec(rdram, c, MotionContext::smoothed_anchor) + load_vec3(rdram, candidate);
    // The out point is written only on success, so after a refusal it still holds what the caller
    // put there.
    if (in_contact(rdram, ctx, c, p, mode)) return set_result(ctx, 0);
    store_vec3(rdram, out, p);
    set_result(ctx, 1);
}

// a0 = context, a1 = out point, a2 = mode: v0 = 0 when no candidate is clear, 1 when the best-scored
// one was taken, 2 for a later one.
void func_8004B9D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), out = arg(ctx, 1), mode = arg(ctx, 2);
    store_vec3(rdram, out, {});
    float base = 0.0f;
    if (mode & mode_better) {
        // The score to beat belongs to the present position in mode 13 and to the present target
        // in mode 11.
        const Vec3 from = vec(rdram, c, (mode & mode_close) ? MotionContext::position : MotionContext::target);
        base = score_of(rdram, ctx, c, from - vec(rdram, c, MotionContext::smoothed_anchor));
    }
    call_game(rdram, ctx, func_8004B354, c, mode);
    const std::uint32_t count = load_u16(rdram, candidate_count);
    // The sort puts the lowest score first, and the loop below depends on it: the first clear
    // candidate is then also the best clear one.
    call_game(rdram, ctx, func_80016470, candidate_table, count, candidate_size, 0x8004B314u);
    for (std::uint32_t i = 0; i < count; ++i) {
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, mode);
        const std::uint32_t passes = call_game(rdram, ctx, func_8004B184, c, entry(i), word(rdram, entry(i) + 12),
                                               std::bit_cast<std::uint32_t>(base));
        // The cheaper filter runs before the tube tests, and the search stops at the first clear
        // point. Result 1 is reserved for index 0, a difference that func_8004C784 acts on.
        if (passes != 0 && call_game(rdram, ctx, func_8004AE48, c, entry(i), out, mode) == 1)
            return set_result(ctx, i == 0 ? 1 : 2);
    }
    set_result(ctx, 0);
}

// a0 = context: the fallback search; a point found becomes the contact point to be applied.
void func_8004BB8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), m = motion_record(rdram, c);
    const std::uint32_t mode = (load_u16(rdram, tuning_options) & option_fallback_13) ? 13 : 5;
    Points p(rdram, ctx);
    const std::uint32_t out = p.put(0, {});
    // When nothing is clear the record keeps its mode and contact point.
    if (call_game(rdram, ctx, func_8004B9D4, c, out, mode) == 0) return;
    // Mode 2 only records that a move is due; the actor itself is moved later, by func_8004BC38.
    store_u32(rdram, m + MotionRecord::mode, 2);
    quarniled::geometry::copy_vec3(rdram, m + MotionRecord::contact_point, out);
}

// a0 = context: in mode 2, moves the actor to the contact point and enters contact mode towards it.
void func_8004BC38_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), m = motion_record(rdram, c);
    if (word(rdram, m + MotionRecord::mode) != 2) return;
    const std::uint32_t node = word(rdram, c + MotionContext::node);
    Points p(rdram, ctx);
    const std::uint32_t point = p.put(0, load_vec3(rdram, m + MotionRecord::contact_point));
    call_game(rdram, ctx, func_8004911C, node, point);
    call_game(rdram, ctx, func_8004918C, node, c + MotionContext::follow, c + MotionContext::up);
    // The position is updated before func_8004C49C is called, because that routine stores it as
    // the contact origin.
    quarniled::geometry::copy_vec3(rdram, c + MotionContext::position, point);
    call_game(rdram, ctx, func_8004C49C, c, point);
}

// a0 = context, a1 = point: enters contact mode towards the point.
void func_8004C49C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), m = motion_record(rdram, c);
    Points p(rdram, ctx);
    // The point is copied first, so the later writes to the record cannot change it even if the
    // caller's address lies inside that record.
    const std::uint32_t point = p.put(0, load_vec3(rdram, arg(ctx, 1)));
    store_u8(rdram, m + MotionRecord::turn_side, 0);
    call_game(rdram, ctx, func_800313D8, m);
    // Puts the angles and distances towards the point into the current block; the loop below
    // copies them to the state block, so both hold the same four values.
    call_game(rdram, ctx, func_8004C460, c, point);
    store_u32(rdram, m + MotionRecord::mode, 1);
    store_u8(rdram, m + MotionRecord::stash_flags,
             load_u8(rdram, m + MotionRecord::stash_flags) | quarniled::motion_record::contact_changed);
    const std::uint32_t current = word(rdram, c + MotionContext::current), b = state_block(rdram, c);
    for (const std::uint32_t f : {MotionStateBlock::yaw_base, MotionStateBlock::pitch_base,
                                  MotionStateBlock::min_distance, MotionStateBlock::max_distance})
        store_u32(rdram, b + f, word(rdram, current + f));
    call_game(rdram, ctx, func_800632B4, c);
    // Origin and contact point together define the displacement limit in func_8004C590, so they
    // have to be stored as a pair.
    quarniled::geometry::copy_vec3(rdram, m + MotionRecord::contact_origin, c + MotionContext::position);
    quarniled::geometry::copy_vec3(rdram, m + MotionRecord::contact_point, point);
}

// a0 = context: leaves contact mode, the parameters of before restored.
void func_8004C724_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), m = motion_record(rdram, c);
    store_u32(rdram, m + MotionRecord::mode, 0);
    call_game(rdram, ctx, func_80031450, m);
    call_game(rdram, ctx, func_800314B4, m);
    const std::uint8_t flags =
        load_u8(rdram, m + MotionRecord::stash_flags) | quarniled::motion_record::contact_changed;
    // Sets the change bit and drops the entry bit in one store, so the displacement limit no
    // longer applies after contact mode ends.
    store_u8(rdram, m + MotionRecord::stash_flags, flags & ~quarniled::motion_record::phase_entry);
    call_game(rdram, ctx, func_800636E8, c);
}

// ---- contact phases: a0 = context ----

// Near anchor 1 with a goal in contact.
void func_8004BCBC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), m = motion_record(rdram, c);
    if (!phase_open(rdram, c, 0x3000)) return;
    // Beyond the clearance from the anchor this phase has nothing to do.
    if (length(vec(rdram, c, MotionContext::position) - vec(rdram, c, MotionContext::anchor)) >
        real(rdram, state_block(rdram, c) + MotionStateBlock::clearance))
        return;
    // Either the extension's lowest bit or the record's own flag can ask for the search.
    if (!((extension_byte(rdram, c) & 1) ||
          (load_u8(rdram, m + MotionRecord::cycle_flags) & quarniled::motion_record::near_anchor_search)))
        return;
    // A target that is clear from both anchor and position needs no search.
    if (!in_contact(rdram, ctx, c, vec(rdram, c, MotionContext::target), 3)) return;
    store_f32(rdram, m + MotionRecord::research_timer, 0.0f);
    if (search(rdram, ctx, c, side_mode(rdram, c)) != 0) mark_phase_entry(rdram, c);
}

// The main check of the line from anchor 1 to the actor, at an interval.
void func_8004BE3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), m = motion_record(rdram, c);
    // The mask differs from the other phases: control bit 0x08, which merely narrows their query,
    // closes this phase completely.
    if (!phase_open(rdram, c, 0x2008)) return;
    const float counter = frame_time(rdram, main_correction);
    const float interval = real(rdram, m + MotionRecord::interval_timer) + counter;
    store_f32(rdram, m + MotionRecord::interval_timer, interval);
    // The time adds up over the steps and the line is checked once the limit is reached; the timer
    // then restarts from 0 and any excess is dropped.
    if (time_limit(rdram, interval_limit) > interval) return;
    store_f32(rdram, m + MotionRecord::interval_timer, 0.0f);

    // The scene tests are reconsidered only outside a run of blocked checks, so their setting does
    // not change halfway through one.
    if (real(rdram, m + MotionRecord::blocked_timer) == 0.0f) {
        if (real(rdram, frame_period) * 10000.0f < real(rdram, m + MotionRecord::still_time)) {
            store_u8(rdram, scene_tests_enabled, 0);
        } else {
            const std::uint32_t ext = word(rdram, c + MotionContext::extension);
            const Vec3 v = ext != 0 ? load_vec3(rdram, ext + extension_motion) : Vec3{};
            const Vec3 w = vec(rdram, c, MotionContext::anchor) - vec(rdram, c, MotionContext::position);
            auto near_zero = [](const Vec3& a) {
                return std::fabs(a.x) < 0.0001f && std::fabs(a.y) < 0.0001f && std::fabs(a.z) < 0.0001f;
            };
            // Both vectors must be nonzero before they are normalised. An absolute cosine above
            // 0.9 means motion within about 26 degrees of the line to the anchor, towards it or
            // away.
            if (!near_zero(v) && !near_zero(w) && std::fabs(quarniled::geometry::dot(unit(v), unit(w))) > 0.9f)
                store_u8(rdram, scene_tests_enabled, 0);
        }
    }
    if (call_game(rdram, ctx, func_8004ACD8, c, c + MotionContext::anchor, c + MotionContext::position) == 0) {
        // One clear check resets the timer, so it measures an unbroken run of blocked checks.
        store_f32(rdram, m + MotionRecord::blocked_timer, 0.0f);
        return;
    }
    const float blocked = real(rdram, m + MotionRecord::blocked_timer) + counter;
    store_f32(rdram, m + MotionRecord::blocked_timer, blocked);
    // A run longer than the limit skips the normal query and goes straight to the fallback search.
    if (time_limit(rdram, blocked_limit) < blocked) {
        store_f32(rdram, m + MotionRecord::blocked_timer, 0.0f);
        call_game(rdram, ctx, func_8004BB8C, c);
    } else if (in_contact(rdram, ctx, c, vec(rdram, c, MotionContext::target), 3)) {
        // Before the limit, a search starts only if the target is in contact too. Clearing both
        // timers gives the new point a full period before it is judged again.
        store_f32(rdram, m + MotionRecord::research_timer, 0.0f);
        store_f32(rdram, m + MotionRecord::blocked_timer, 0.0f);
        if (search(rdram, ctx, c, 3) != 0) mark_phase_entry(rdram, c);
    }
}

// A search every step while the extension asks for it.
void func_8004C2B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), m = motion_record(rdram, c);
    // Both low bits of the extension byte are needed here, while the near-anchor phase is content
    // with the lowest one.
    if (!phase_open(rdram, c, 0x3000) || (extension_byte(rdram, c) & 3) != 3) return;
    store_f32(rdram, m + MotionRecord::research_timer, 0.0f);
    // The result is ignored and no phase entry is marked, so this search does not switch on the
    // displacement limit.
    search(rdram, ctx, c, side_mode(rdram, c));
}

// In contact mode: the periodic re-search, which leaves contact mode when the best candidate is
// free again.
void func_8004C784_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), m = motion_record(rdram, c);
    const float timer = real(rdram, m + MotionRecord::research_timer) + frame_time(rdram, contact_correction);
    store_f32(rdram, m + MotionRecord::research_timer, timer);
    // While the option or the start flag holds the search back the timer is not reset, so it can
    // run on the first step after they allow it.
    if (!(time_limit(rdram, research_limit) <= timer) || (load_u16(rdram, tuning_options) & option_no_research) ||
        load_u8(rdram, m + MotionRecord::start_flag) == 0)
        return;
    store_f32(rdram, m + MotionRecord::research_timer, 0.0f);
    Points p(rdram, ctx);
    const std::uint32_t out = p.put(0, {});
    // Mode 11 measures against the present target, so only a candidate that scores at least 0.05
    // better can end or change the contact.
    const std::uint32_t r = call_game(rdram, ctx, func_8004B9D4, c, out, 11);
    // Result 1 means the best-scored candidate of all is clear, so contact mode can end; result 2
    // means a lesser one was taken, and contact mode is entered anew towards it.
    if (r == 1) {
        call_game(rdram, ctx, func_8004C724, c);
    } else if (r == 2) {
        call_game(rdram, ctx, func_8004C49C, c, out);
        // The flags are read after func_8004C49C because that call changes them; the store below
        // would otherwise wipe out its change bit.
        const std::uint8_t flags = load_u8(rdram, m + MotionRecord::stash_flags);
        // Passes on bit 3 of the flags as 0 or 1: flags of 0x08 give 1.
        store_u8(rdram, trial_distance_test, (flags >> 3) & 1);
        store_u8(rdram, m + MotionRecord::stash_flags, flags & ~quarniled::motion_record::phase_entry);
    }
    // A successful search clears the start flag, which blocks the next one until the flag is set
    // again. After a failure it stays set, and the search repeats once the timer has run its
    // course.
    if (r != 0) store_u8(rdram, m + MotionRecord::start_flag, 0);
}
