// The world frame: once per frame the sound manager and the scene advance, three walks over the
// scene tree update the actors near the player, the frame time is measured and the frame's
// drawing is built. Each actor is updated at most once a frame, as its frame stamp says.

#include "actors.h"

#include "quarniled/fpu.h"
#include "quarniled/globals.h"
#include "quarniled/port_hooks.h"
#include "quarniled/stops.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

#include <bit>
#include <cmath>

using namespace quarniled;
using namespace quarniled::actors;
using namespace quarniled::globals;

namespace {

// While the world is frozen only actors with this flag are updated. The root walk wants the whole
// flag word to equal it, the other two walks test just the one bit.
constexpr std::uint32_t frozen_update = 0x100000;
// The three flags whose owners read the out-of-range mark: 0x40000 in the per-actor update,
// 0x80000 before the script run and 0x400000 before the collision-shape step. A new flag that
// depends on the mark has to join this mask, or the mark is never measured for its actor.
constexpr std::uint32_t range_test = 0x4C0000;
constexpr std::uint32_t bad_view = 41, bad_frame_start = 42, bad_frame = 44;

std::uint32_t frame(const std::uint8_t* rdram) { return word(rdram, game_frame_counter); }
std::uint32_t flags_of(const std::uint8_t* rdram, std::uint32_t b) {
    return word(rdram, b + ActorBaseRecord::flag_word);
}
bool frozen(const std::uint8_t* rdram) { return byte(rdram, world_frozen) != 0; }
// Reads the mark left by the last test_range and measures nothing itself, so the walks call
// test_range before each update.
bool out_of_range(const std::uint8_t* rdram, std::uint32_t b) {
    return (play_bits(rdram, b) & base::out_of_range) != 0;
}
// Yields the address of three consecutive floats, not their values, so callers add 0, 4 or 8 for
// the axis.
std::uint32_t translation(const std::uint8_t* rdram, std::uint32_t n) {
    return word(rdram, n + SceneNode::world_transform) + TransformRecord::translation;
}

// Each push in the walks is matched by a pop on every path, so a new early return belongs before
// the push or needs its own pop.
void push(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n) { call_game(rdram, ctx, func_800AA664, n); }
void pop(std::uint8_t* rdram, CpuContext* ctx) { func_800AA6F4(rdram, ctx); }
void update(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n) { call_game(rdram, ctx, func_80026C68, n); }

// Marks whether the actor lies within its activation range of the player (strictly closer than
// the range, by the sum of the distances along the axes).
enum class PlayerRule { always_in_range, by_distance };
// With always_in_range the player's own mark is cleared before the flags are looked at. For an
// actor with none of the range_test flags the mark stays as it was. The base record must exist,
// and the player node too once a distance is measured.
void test_range(std::uint8_t* rdram, std::uint32_t n, std::uint32_t player, PlayerRule rule) {
    const std::uint32_t b = base_of(rdram, actor_of(rdram, n));
    if (n == player && rule == PlayerRule::always_in_range) return clear_play_bits(rdram, b, base::out_of_range);
    if ((flags_of(rdram, b) & range_test) == 0) return;
    const std::uint32_t p = translation(rdram, n), q = translation(rdram, player);
    float d = 0.0f;
    // Sums the axis distances instead of taking a straight line: offsets of 3, -4 and 2 give 9.
    for (std::uint32_t k = 0; k < 12; k += 4)
        d = d + std::fabs(quarn::load_f32(rdram, p + k) - quarn::load_f32(rdram, q + k));
    // The range is one byte, so it is at most 255. A distance of 9 is inside a range of 10 but
    // outside a range of 9, and a range of 0 leaves every actor outside.
    if (d < static_cast<float>(byte(rdram, b + ActorBaseRecord::activation_range))) {
        clear_play_bits(rdram, b, base::out_of_range);
    } else {
        set_play_bits(rdram, b, base::out_of_range);
    }
}

void frame_error(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code) { flow_error(rdram, ctx, code); }

} // namespace

void func_80027718_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_800AD74C(rdram, ctx);
    func_800A7734(rdram, ctx);
    // Pausing skips the zone check, the walks and the time measurement, while everything from the
    // next call on, the drawing included, still runs.
    if (byte(rdram, paused) == 0) {
        call_game(rdram, ctx, func_800AA584, 0);
        func_800BA560(rdram, ctx);
        const std::uint32_t p = call_game(rdram, ctx, func_80029800);
        // The second lookup runs only for a non-zero p, and the two calls below only when both
        // values are non-zero.
        const std::uint32_t replacement = p ? call_game(rdram, ctx, func_8002981C, p) : 0;
        if (replacement != 0) {
            call_game(rdram, ctx, func_800297F0, p, replacement);
            call_game(rdram, ctx, func_80029814, p, 0);
        }
        // The zone check moves nodes between the active and parked roots, so it has to finish
        // before the walks step through the children of the active root.
        func_80028460(rdram, ctx);
        func_800404EC(rdram, ctx);
        func_800A8F44(rdram, ctx);
        const std::uint32_t root = word(rdram, active_root), player = player_node(rdram);
        // The root walk goes first and stamps what it updates. The recursive walk starts from the
        // same root and passes over actors that already carry this frame's stamp.
        call_game(rdram, ctx, func_80027250, root, player);
        // The third argument is the address of the player's translation, or 0 without a player.
        // The recursive walk just hands it on to the children.
        call_game(rdram, ctx, func_80026F38, root, player, player ? translation(rdram, player) : 0);
        func_8002D7DC(rdram, ctx);
        // Scales the measured time by the period and by 1000: a time word of 50 with a period of
        // 1.0 gives 0.05.
        const float seconds =
            static_cast<float>(word(rdram, frame_time_word)) / (quarn::load_f32(rdram, frame_period) * 1000.0f);
        // The callee takes its float argument from register f12, so the value must be stored
        // directly before the call.
        quarn::set_fpr_f32(ctx, 12, seconds);
        func_80091C78(rdram, ctx);
    }
    if (call_game(rdram, ctx, func_8008E5D8, 0, 254) == 0) frame_error(rdram, ctx, bad_frame);
    func_80041DC0(rdram, ctx);
    const std::uint32_t mode = quarniled::port::view_mode(byte(rdram, wide_view) != 0 ? 3 : 2);
    // The halfword is sign-extended as the game's own load does it: 0xFFFF is passed as
    // 0xFFFFFFFF, not as 0x0000FFFF.
    const auto view =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(half(rdram, view_mode_half))));
    if (call_game(rdram, ctx, func_8008DC44, 0, view, mode) == 0) frame_error(rdram, ctx, bad_view);
    func_80091B10(rdram, ctx);
    // Reserves 0x40 bytes on the game's stack for both outputs. It stays in scope to the end
    // because the scene draw still reads the position. In this function the name hides the helper
    // that reads the frame counter.
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t draw_scene = frame.at(0x18), position = frame.at(0x20);
    // Cleared first, so the word is non-zero below only if the call wrote something to it.
    set_word(rdram, draw_scene, 0);
    if (call_game(rdram, ctx, func_8008E46C, 0, 0, overlay_context, draw_scene) == 0)
        frame_error(rdram, ctx, bad_frame_start);
    // A zero word means there is no scene to draw this frame, and the function ends without
    // looking up the view's actor.
    if (word(rdram, draw_scene) == 0) return;
    func_800BAE28(rdram, ctx);
    const std::uint32_t n = call_game(rdram, ctx, func_8002D4D4, 1);
    // The game reads the view's actor without a check; a level in which no actor drives view 1
    // (game data that never had one) stops here instead of reading through address 0.
    if (n == 0) data_stop("world frame", "no actor of the level drives view 1, the view the frame is drawn from");
    call_game(rdram, ctx, func_80087D4C, word(rdram, n + SceneNode::world_transform), position);
    // Goes from the actor to its draw record and takes that record's first word, the zone. The
    // actor must have a draw record here.
    const std::uint32_t zone = word(rdram, word(rdram, actor_of(rdram, n) + ActorData::draw));
    // The zone's fill colour is set before the background and the scene are drawn.
    call_game(rdram, ctx, func_80027634, zone);
    // The background goes under the view the frame started, the block the scene draw gets too.
    call_game(rdram, ctx, func_8009496C, overlay_context);
    {
        // The fifth and sixth arguments travel on the stack. The 0x18 bytes are 16 for the four
        // register arguments plus 8 for these two words, and a frame of their own keeps them off
        // the position and the draw word in the outer frame.
        StackFrame call_frame(rdram, ctx, 0x18);
        call_frame.set_stack_arg(4, zone);
        call_frame.set_stack_arg(5, word(rdram, draw_mask));
        call_game(rdram, ctx, func_800A63B0, position, 0, 0, overlay_context);
    }
}

// Root walk: the root's children in order, up to the first eligible one that is no carrier.
void func_80027250_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The player is read from the global state, not from the second argument.
    const std::uint32_t root = arg(ctx, 0), player = player_node(rdram);
    push(rdram, ctx, root);
    for (std::uint32_t c = word(rdram, root + SceneNode::first_child); c != 0;
         c = call_game(rdram, ctx, func_800AA4EC, c)) {
        // Zero stands both for a node that is no actor and for an actor without a base record, and
        // the next line passes over both.
        const std::uint32_t b = is_actor(rdram, c) ? base_of(rdram, actor_of(rdram, c)) : 0;
        if (b == 0 || (play_bits(rdram, b) & base::in_scene) == 0) continue;
        // The comparison covers the whole word: 0x100000 passes, 0x100001 does not.
        if (frozen(rdram) && flags_of(rdram, b) != frozen_update) continue;
        // A drawing mode of 0 means no carrier. Stopping here relies on carriers being linked
        // ahead of the other children, and an actor that ends the walk is not updated by it.
        if (byte(rdram, b + ActorBaseRecord::drawing_mode) == 0) break;
        if (word(rdram, b + ActorBaseRecord::frame_stamp) == frame(rdram)) continue;
        test_range(rdram, c, player, PlayerRule::always_in_range);
        push(rdram, ctx, c);
        update(rdram, ctx, c);
        pop(rdram, ctx);
    }
    pop(rdram, ctx);
}

namespace {
enum class Direction { forwards, backwards };
// Children that are no actors, and those for which func_8002D62C answers non-zero, are left out
// with everything below them. The others re-enter the recursive walk through the game call.
void visit_children(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, Direction direction, std::uint32_t player,
                    std::uint32_t position) {
    const bool forwards = direction == Direction::forwards;
    // The starting child and the step must agree: first child with func_800AA4EC, last child with
    // func_800AA520.
    for (std::uint32_t c = word(rdram, n + (forwards ? SceneNode::first_child : SceneNode::last_child)); c != 0;
         c = call_game(rdram, ctx, forwards ? func_800AA4EC : func_800AA520, c)) {
        if (is_actor(rdram, c) && call_game(rdram, ctx, func_8002D62C, c) == 0)
            call_game(rdram, ctx, func_80026F38, c, player, position);
    }
}
} // namespace

// Recursive walk from a node into the actors that cannot move.
void func_80026F38_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Copied to locals because the nested calls reuse the argument registers.
    const std::uint32_t n = arg(ctx, 0), player = arg(ctx, 1), position = arg(ctx, 2);
    if (!is_actor(rdram, n)) {
        push(rdram, ctx, n);
        visit_children(rdram, ctx, n, Direction::forwards, player, position);
        return pop(rdram, ctx);
    }
    const std::uint32_t b = base_of(rdram, actor_of(rdram, n));
    if (b == 0) return;
    // A carrier skips the scene and stamp tests and is not updated here; the walk only passes
    // through it to its children.
    const bool carrier = byte(rdram, b + ActorBaseRecord::drawing_mode) != 0;
    if (!carrier &&
        ((play_bits(rdram, b) & base::in_scene) == 0 || word(rdram, b + ActorBaseRecord::frame_stamp) == frame(rdram)))
        return;
    push(rdram, ctx, n);
    if (carrier) {
        visit_children(rdram, ctx, n, Direction::backwards, player, position);
        return pop(rdram, ctx);
    }
    // A frozen actor without the flag is not updated, yet the code below still runs for it, so the
    // player's children are visited even then.
    if (!frozen(rdram) || (flags_of(rdram, b) & frozen_update)) {
        test_range(rdram, n, player, PlayerRule::always_in_range);
        update(rdram, ctx, n);
    }
    // The node is pushed anew after its update, so the children are visited with what the update
    // left and not with the earlier state.
    pop(rdram, ctx);
    push(rdram, ctx, n);
    // Among actors that are no carriers, only the player has its children visited by this walk.
    if (n == player) visit_children(rdram, ctx, n, Direction::forwards, player, position);
    pop(rdram, ctx);
}

// Whole-tree walk: every actor marked for it, the player's node included in the range rule.
void func_80027450_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), inherited = arg(ctx, 1) & 0xFF;
    std::uint32_t mark = inherited;
    push(rdram, ctx, n);
    const std::uint32_t b = is_actor(rdram, n) ? base_of(rdram, actor_of(rdram, n)) : 0;
    // This walk asks for the eligible bit where the other two ask for in_scene. The stamp test
    // keeps it from updating an actor they have already handled this frame.
    if (b != 0 && (!frozen(rdram) || (flags_of(rdram, b) & frozen_update)) && (play_bits(rdram, b) & base::eligible) &&
        word(rdram, b + ActorBaseRecord::frame_stamp) != frame(rdram)) {
        // The player is measured against itself here, at distance 0, and so counts as in range
        // unless its range is 0.
        test_range(rdram, n, player_node(rdram), PlayerRule::by_distance);
        update(rdram, ctx, n);
        mark = 1;
    }
    pop(rdram, ctx);
    push(rdram, ctx, n);
    // The children are visited whether or not this node was updated, so an actor that is passed
    // over does not hide the ones below it.
    for (std::uint32_t c = word(rdram, n + SceneNode::first_child); c != 0;
         c = word(rdram, c + SceneNode::next_sibling))
        call_game(rdram, ctx, func_80027450, c, mark);
    pop(rdram, ctx);
}

// Per-actor update: behaviour, the two steps, the script and visual steps.
void func_80026C68_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint32_t actor = actor_of(rdram, n);
    const std::uint32_t b = base_of(rdram, actor);
    // Stamped before any step, so an actor that leaves through one of the early returns still
    // counts as updated this frame. The base record must exist, which the walks check.
    set_word(rdram, b + ActorBaseRecord::frame_stamp, frame(rdram));
    {
        StackFrame frame(rdram, ctx, 0x28);
        call_game(rdram, ctx, func_80087D4C, word(rdram, n + SceneNode::world_transform), frame.at(0x18));
    }
    const std::uint32_t player = player_node(rdram);
    const bool player_held = byte(rdram, player_frozen) != 0;
    // A held player is stamped but runs neither behaviour nor script nor visual steps.
    if (n == player && player_held) return;
    const std::uint32_t s = record_of(rdram, actor);
    if (s != 0) {
        const std::uint32_t f = flags_of(rdram, b);
        const std::uint32_t def = word(rdram, s + BehaviourStateRecord::current);
        // Forced means no current definition, none found by func_8002B3EC, flag 0x2000 with at
        // least one child, flag 0x800 together with 0x1 or 0x1000, or flag 0x40000 while out of
        // range. Flags of 0x801 force it, 0x800 alone does not. The order keeps the lookup from
        // being called with 0.
        const bool forced = def == 0 || call_game(rdram, ctx, func_8002B3EC, def) == 0 ||
                            ((f & 0x2000) && static_cast<std::int32_t>(word(rdram, n + SceneNode::child_count)) > 0) ||
                            ((f & 0x800) && (f & 0x1001)) || ((f & 0x40000) && out_of_range(rdram, b));
        // A forced actor skips the behaviour calls unless flag 0x800000 lets it through.
        if (!forced || (f & 0x800000)) {
            const std::uint32_t r = call_game(rdram, ctx, func_80037CD0, n);
            // The second call needs a clear ended byte and either a set edited byte or an even
            // result. With edited 0, a result of 3 skips it and 2 runs it.
            if (byte(rdram, s + BehaviourStateRecord::ended) == 0 &&
                !(byte(rdram, s + BehaviourStateRecord::edited) == 0 && (r & 1)))
                call_game(rdram, ctx, func_80037F28, n, forced ? 1 : 0, 0);
        }
        call_game(rdram, ctx, func_80028B20, n);
        // The steps can take the base record away, so it is read again. Without this test the
        // visual steps would go on with an actor that is gone.
        if (word(rdram, actor + ActorData::base) == 0) return;
    }
    call_game(rdram, ctx, func_80041F60, overlay_context, n, word(rdram, draw_mask));
    call_game(rdram, ctx, func_80033C34, n);
    // While the player is held, an actor that passes func_8002D62C gets the object taken from the
    // player's draw record and skips the usual visual step.
    if (player_held && call_game(rdram, ctx, func_8002D62C, n) != 0) {
        const std::uint32_t object =
            call_game(rdram, ctx, func_80036720, word(rdram, actor_of(rdram, player) + ActorData::draw));
        call_game(rdram, ctx, func_80036728, word(rdram, actor + ActorData::draw), object);
        call_game(rdram, ctx, func_80036590, object, n);
        return;
    }
    if (word(rdram, n + SceneNode::flags) & 0x20) return;
    const std::uint32_t motion = word(rdram, actor + ActorData::motion);
    // The motion record is followed only if there is one, and the visual step is dropped only when
    // the byte is exactly 1 and the previous state has option 0x40.
    if (motion != 0 && byte(rdram, skip_visual) == 1 &&
        (half(rdram, word(rdram, motion + MotionRecord::previous) + MotionStateBlock::options) & 0x40))
        return;
    const std::uint32_t holder = word(rdram, actor + ActorData::dynamics);
    const std::uint32_t d = holder ? call_game(rdram, ctx, func_80032F44, holder) : 0;
    // All four conditions must hold. An actor without dynamics gives d = 0, is not resting and
    // gets its visual step.
    const bool resting =
        d != 0 && (word(rdram, d + 0x0C) & 2) && (word(rdram, d + 0x08) & 2) && byte(rdram, d + 0x1D8) != 0;
    if (!resting) call_game(rdram, ctx, func_800367FC, n);
}

// The actor's two per-frame steps: the script run and the collision-shape step.
void func_80028B20_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint32_t actor = actor_of(rdram, n);
    std::uint32_t b = base_of(rdram, actor);
    std::uint32_t f = flags_of(rdram, b);
    // Both bits are needed to stop: 0x800 or 0x1000 alone goes on, 0x1800 ends here.
    if ((f & 0x1800) == 0x1800) return;
    // Flag 0x10000 turns the script run off altogether, 0x80000 only while the actor is out of
    // range.
    if (!(f & 0x10000) && !((f & 0x80000) && out_of_range(rdram, b))) {
        call_game(rdram, ctx, func_8002892C, n);
        // The script may change the actor or remove its base record, so the base and flags are
        // read again before the second step uses them.
        b = base_of(rdram, actor);
        if (b == 0) return;
        f = flags_of(rdram, b);
    }
    if (!(f & 0x8000) && !((f & 0x400000) && out_of_range(rdram, b))) call_game(rdram, ctx, func_800289EC, n);
}

// Fill colour: the colour of the first element of kind 6 in the object's element list.
void func_80027634_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = word(rdram, arg(ctx, 0) + 4);
    const std::uint32_t count = word(rdram, record + 0x10), list = word(rdram, record + 0x0C);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t e = word(rdram, list + 4 * i);
        // Elements of other kinds are passed over before any stack room is taken.
        if (call_game(rdram, ctx, func_800912A4, e) != 6) continue;
        StackFrame frame(rdram, ctx, 0x28);
        const std::uint32_t colour = frame.at(0x18);
        call_game(rdram, ctx, func_800910E0, e, colour);
        std::uint32_t rgb = 0;
        for (std::uint32_t k = 0; k < 3; ++k) {
            // The conversion cuts the fraction off: 0.5 becomes 127.5 and then 127.
            const auto c = static_cast<std::uint32_t>(
                quarniled::to_s32(quarn::load_f32(rdram, colour + 4 * k) * 255.0f, FloatRounding::toward_zero));
            // The first component goes into the lowest byte: 1.0, 0.5 and 0.0 give 0x007FFF. The
            // mask keeps a component above 1.0 out of its neighbour, so 2.0 gives 510 and keeps
            // 0xFE.
            rgb |= (c & 0xFF) << (8 * k);
        }
        call_game(rdram, ctx, func_8008E7DC, 0, rgb);
        // Later elements of kind 6 are ignored. If the list holds none, the colour call is never
        // made.
        return;
    }
}

// Both parts are optional and each call is skipped when its word is 0. The second word is read
// after the script call, so it shows what that call may have changed.
void func_80026B70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t e = word(rdram, r + 4);
    const std::uint32_t script = word(rdram, e + 0x0C);
    if (script != 0) call_game(rdram, ctx, func_80043CD0, word(rdram, script));
    const std::uint32_t record = word(rdram, e);
    if (record != 0) call_game(rdram, ctx, func_80039960, record, word(rdram, record));
}

void func_80026C60_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
