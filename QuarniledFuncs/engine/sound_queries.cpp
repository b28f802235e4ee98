// Sound query tables: the ten callbacks the sound system asks about a sound's owner (position,
// velocity, motion factors, surface, audibility), for actors and for silent owners, and the
// set-up of the engine's three sound groups.

#include "actors.h"

#include "quarniled/fpu.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

#include <cmath>

using namespace quarniled;
using namespace quarniled::actors;
using namespace quarniled::globals;

namespace {

// These routines answer the sound system's questions about the owner of a sound and tie the
// answers to sound players. func_80029DC8 creates two players and, through build_group, hands each
// group's ten routine addresses to func_800AE1EC. Later calls of the actor routines take the
// owner's node as argument 0 and follow its pointers through dynamics_of or zone_of. Positions,
// velocities and factors leave as 16.16 fixed point, and a missing record on the way to the
// dynamics or the zone reads as 0.
constexpr std::uint32_t owner_data_routine = 0x800348E0u;
constexpr std::uint32_t one = 0x10000;
// The place in the table is the query's number, and each address is that of a func_ body below.
// Places 0-2 give position, 3-5 velocity, 6 a plain zero, 7 the motion factors, 8 the surface and
// 9 audibility, so the order must stay.
constexpr std::uint32_t actor_queries[10] = {0x80029830u, 0x8002986Cu, 0x800298A8u, 0x800298E4u, 0x8002994Cu,
                                             0x800299B4u, 0x80029A1Cu, 0x80029A24u, 0x80029B8Cu, 0x80029C58u};
// Same places as in actor_queries, but no routine here reads the owner: place 7 gives a factor of
// 1.0, place 9 answers 1 and the other eight answer 0.
constexpr std::uint32_t silent_queries[10] = {0x80029D1Cu, 0x80029D24u, 0x80029D2Cu, 0x80029D34u, 0x80029D3Cu,
                                              0x80029D44u, 0x80029D4Cu, 0x80029D54u, 0x80029DB8u, 0x80029DC0u};

// Converts to 16.16 and drops what is left of the fraction: 1.5 gives 0x18000, and -1.5 gives
// 0xFFFE8000 as the unsigned word.
std::uint32_t fixed(float value) {
    return static_cast<std::uint32_t>(to_s32(value * 65536.0f, FloatRounding::toward_zero));
}

// The actor's dynamics word points to a holder whose first word is the record itself, hence the
// second read. Callers must test for 0, which stands for no actor, no holder or an empty holder.
std::uint32_t dynamics_of(const std::uint8_t* rdram, std::uint32_t n) {
    const std::uint32_t actor = actor_of(rdram, n);
    const std::uint32_t holder = actor ? word(rdram, actor + ActorData::dynamics) : 0;
    return holder ? word(rdram, holder) : 0;
}

void position(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t axis) {
    set_result(ctx, fixed(quarn::load_f32(rdram, word(rdram, arg(ctx, 0) + SceneNode::world_transform) +
                                                     TransformRecord::translation + 4 * axis)));
}
// An owner without dynamics is reported as standing still on this axis.
void velocity(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t axis) {
    const std::uint32_t d = dynamics_of(rdram, arg(ctx, 0));
    set_result(ctx, d ? fixed(quarn::load_f32(rdram, d + DynamicsRecord::velocity + 4 * axis)) : 0);
}

// The zone is the first word of the actor's draw data. 0 means no zone, and the audibility test
// compares that value like any other.
std::uint32_t zone_of(const std::uint8_t* rdram, std::uint32_t n) {
    const std::uint32_t actor = actor_of(rdram, n);
    const std::uint32_t draw = actor ? word(rdram, actor + ActorData::draw) : 0;
    return draw ? word(rdram, draw) : 0;
}

void build_group(std::uint8_t* rdram, CpuContext* ctx, const std::uint32_t (&queries)[10], std::uint32_t sounds,
                 std::uint32_t group_word) {
    // The table occupies frame bytes 0x10 to 0x37, above the 16 bytes the calling convention keeps
    // for register arguments. It lasts only as long as this frame, so the call that receives it
    // has to happen in here.
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t table = frame.at(0x10);
    for (std::uint32_t i = 0; i < 10; ++i) set_word(rdram, table + 4 * i, 0);
    for (std::uint32_t i = 0; i < 10; ++i) set_word(rdram, table + 4 * i, queries[i]);
    set_word(rdram, group_word, call_game(rdram, ctx, func_800AE1EC, table, sounds));
}

} // namespace

void func_80029830_body(std::uint8_t* rdram, CpuContext* ctx) { position(rdram, ctx, 0); }
void func_8002986C_body(std::uint8_t* rdram, CpuContext* ctx) { position(rdram, ctx, 1); }
void func_800298A8_body(std::uint8_t* rdram, CpuContext* ctx) { position(rdram, ctx, 2); }
void func_800298E4_body(std::uint8_t* rdram, CpuContext* ctx) { velocity(rdram, ctx, 0); }
void func_8002994C_body(std::uint8_t* rdram, CpuContext* ctx) { velocity(rdram, ctx, 1); }
void func_800299B4_body(std::uint8_t* rdram, CpuContext* ctx) { velocity(rdram, ctx, 2); }
void func_80029A1C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }

// Motion factors: a2 = speed output (16.16 >> 7, between 0.1 and 200.0), a3 and the first stack
// argument = two factors of 1.0.
void func_80029A24_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Each output address may be 0, and that output is then skipped.
    const std::uint32_t speed = arg(ctx, 2), second = arg(ctx, 3), third = stack_arg(rdram, ctx, 4);
    if (speed != 0) {
        const std::uint32_t d = dynamics_of(rdram, arg(ctx, 0));
        // Stays 0 for an owner without dynamics; the lower limit of 0.1 applies only to a measured
        // speed.
        std::uint32_t value = 0;
        if (d != 0) {
            const float x = quarn::load_f32(rdram, d + DynamicsRecord::velocity),
                        y = quarn::load_f32(rdram, d + DynamicsRecord::velocity + 4),
                        z = quarn::load_f32(rdram, d + DynamicsRecord::velocity + 8);
            float s = std::sqrt(x * x + y * y + z * z);
            // Only a NaN differs from itself. The game's own routine then works on the same sum,
            // taking it in f12 and returning its result in f0.
            if (s != s) {
                quarn::set_fpr_f32(ctx, 12, x * x + y * y + z * z);
                func_800035B0(rdram, ctx);
                s = quarn::fpr_f32(ctx, 0);
            }
            std::int32_t u = to_s32(s * 65536.0f, FloatRounding::toward_zero);
            // 6553 is 0.1 x 65536 cut to an integer, and 0xC80000 is 200 x 65536. After the shift
            // the value lies between 51 and 102400; a speed of 1.0 gives 65536 >> 7 = 512.
            if (u < 6553) u = 6553;
            if (u > 0xC80000) u = 0xC80000;
            value = static_cast<std::uint32_t>(u) >> 7;
        }
        set_word(rdram, speed, value);
    }
    if (third != 0) set_word(rdram, third, one);
    if (second != 0) set_word(rdram, second, one);
}

// Surface under the owner, for query kind 1.
void func_80029B8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = dynamics_of(rdram, arg(ctx, 0));
    if (arg(ctx, 1) != 1 || d == 0) return set_result(ctx, 0);
    const std::uint32_t e = word(rdram, d + DynamicsRecord::extension);
    if (e == 0) return set_result(ctx, 0);
    // The choice needs both flag words, the one of the dynamics record and the one of its
    // extension.
    const std::uint32_t df = word(rdram, d + DynamicsRecord::flags), ef = word(rdram, e + 4);
    std::uint32_t record = 0;
    // The first matching case wins. With df = 0x50 and ef = 0x15 all three would match and the
    // record at +0xF0 is taken; with df = 0x40 and ef = 0x11 only the last one does, giving +0x50.
    if ((df & 0x10) && (ef & 0x10)) {
        record = word(rdram, e + 0xF0);
    } else if ((df & 0x40) && (ef & 0x04)) {
        record = word(rdram, e + 0x78);
    } else if (ef & 0x01) {
        record = word(rdram, e + 0x50);
    }
    // Without a record the answer is 0 and func_8009E12C is not called.
    set_result(ctx, record ? call_game(rdram, ctx, func_8009E12C, record) : 0);
}

// Audibility: the player, its zone, and zones its hearing list does not silence.
void func_80029C58_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), player = player_node(rdram);
    if (n == player) return set_result(ctx, 1);
    const std::uint32_t z = zone_of(rdram, n), y = zone_of(rdram, player);
    // Also true when neither the owner nor the player has a zone, as both are 0 then.
    if (z == y) return set_result(ctx, 1);
    // The list belongs to the player's zone, not the owner's, so what is heard depends on where
    // the player stands.
    const std::uint32_t data = word(rdram, y + SceneNode::linked_data);
    const std::uint32_t list = word(rdram, data + 0x38), count = word(rdram, data + 0x3C);
    // Entries are 8 bytes: a zone, then a word that silences it when 0. The first entry for the
    // owner's zone decides, so a later duplicate has no effect.
    for (std::uint32_t i = 0; i < count; ++i)
        if (word(rdram, list + 8 * i) == z) return set_result(ctx, word(rdram, list + 8 * i + 4) != 0 ? 1 : 0);
    // A zone the list doesn't name stays audible.
    set_result(ctx, 1);
}

void func_80029D1C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_80029D24_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_80029D2C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_80029D34_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_80029D3C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_80029D44_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_80029D4C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
// Writes only the factor behind the stack argument; the outputs in a2 and a3 keep what the caller
// had there.
void func_80029D54_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = stack_arg(rdram, ctx, 4);
    if (out != 0) set_word(rdram, out, one);
    set_result(ctx, one);
}
void func_80029DB8_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_80029DC0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 1); }

// The first player serves the actor group and one silent group, the second player the other silent
// group. Both player words must be filled before func_8003E160 or func_8003E1A0 sets a volume,
// since those pass them on.
void func_80029DC8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = call_game(rdram, ctx, func_800ADFB4);
    set_word(rdram, effects_player, a);
    build_group(rdram, ctx, actor_queries, a, actor_sounds);
    const std::uint32_t b = call_game(rdram, ctx, func_800ADFB4);
    set_word(rdram, music_player, b);
    build_group(rdram, ctx, silent_queries, b, silent_group_b);
    build_group(rdram, ctx, silent_queries, a, silent_group_a);
    // Has to follow the first build_group, which fills actor_sounds.
    call_game(rdram, ctx, func_800AE324, word(rdram, actor_sounds), owner_data_routine);
    clear_block(rdram, sound_words, 40);
}
