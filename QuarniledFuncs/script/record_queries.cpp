// Table-called queries of single record fields of an actor: its base record's bytes, its state
// record's values, its current clip, its gravity and dynamics vector, the actor it hangs under and
// the actor linked to it through its dynamics. A missing record gives each function's fallback.

#include "function_calls.h"

#include "../utilities/geometry.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorBaseRecord;
using quarniled::ActorData;
using quarniled::BehaviourStateRecord;
using quarniled::DynamicsRecord;
using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using quarniled::geometry::copy_vec3;
using quarniled::geometry::store_vec3;

namespace {

std::uint32_t record_of(const std::uint8_t* rdram, std::uint32_t node, std::uint32_t slot) {
    const std::uint32_t data = node != 0 ? load_u32(rdram, node + SceneNode::linked_data) : 0;
    return data != 0 ? load_u32(rdram, data + slot) : 0;
}
// The DynamicsRecord of a node's holder, 0 without holder or record.
std::uint32_t dynamics_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t node) {
    const std::uint32_t holder = record_of(rdram, node, ActorData::dynamics);
    return holder != 0 ? call_game(rdram, ctx, func_80032F44, holder) : 0;
}

} // namespace

// 90: the identifier of the target's current clip.
void func_8004FBAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    if (c.n != 90) return refuse(c);
    const std::uint32_t x = target_of(rdram, ctx, c.n, c.actor);
    const std::uint32_t id = call_game(rdram, ctx, func_80039948, x) & 0xFFFF;
    store_result(rdram, c.v, id, type::integer);
    set_result(ctx, c.next);
}

// 94: byte +0x1C of the target's base record; 0 for another number or a target that is no actor.
void func_8004FE90_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    const std::uint32_t x = target_of(rdram, ctx, c.n, c.actor);
    std::uint32_t byte = 0;
    if (c.n == 94 && x != 0 && load_u32(rdram, x + SceneNode::kind) == quarniled::scene_node::actor_kind) {
        const std::uint32_t base = record_of(rdram, x, ActorData::base);
        if (base != 0) byte = load_u8(rdram, base + ActorBaseRecord::draw_link);
    }
    store_result(rdram, c.v, byte, type::record_byte);
    set_result(ctx, c.next);
}

// 126: the state record's byte; 127: one of its vectors; 128: one of its floats.
void func_8005042C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    if (c.n < 126 || c.n > 128) return set_result(ctx, c.next);
    const std::uint32_t x = target_of(rdram, ctx, c.n, c.actor);
    std::uint32_t index = 0;
    if (c.n != 126) {
        c.operand();
        index = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(load_u32(rdram, c.v))));
    }
    const std::uint32_t state = record_of(rdram, x, ActorData::state);
    if (c.n == 126) {
        store_result(rdram, c.v, state != 0 ? call_game(rdram, ctx, func_80032078, state) & 0xFF : 0, type::integer);
    } else if (c.n == 127) {
        if (state != 0) {
            call_game(rdram, ctx, func_80032080, c.v, state, index);
        } else {
            store_vec3(rdram, c.v, {});
        }
        store_u32(rdram, c.v + value::type, type::vector);
    } else {
        float f = 0.0f;
        if (state != 0) {
            call_game(rdram, ctx, func_80032114, state, index);
            f = quarn::fpr_f32(ctx, 0);
        }
        store_float(rdram, c.v, f);
    }
    set_result(ctx, c.next);
}

// 129: the actor linked to actor operand A through its dynamics, or 0.
void func_800510E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    if (c.n != 129) return refuse(c);
    c.operand();
    const std::uint32_t data = load_u32(rdram, c.v + value::word);
    const std::uint32_t a =
        data != 0 ? call_game(rdram, ctx, func_800372A0, load_u32(rdram, data + ActorData::base)) : 0;
    const std::uint32_t e = a != 0 ? call_game(rdram, ctx, func_800287B0, a) : 0;
    const std::uint32_t linked = e != 0 && load_u32(rdram, e + SceneNode::kind) == quarniled::scene_node::actor_kind
                                     ? load_u32(rdram, e + SceneNode::linked_data)
                                     : 0;
    store_result(rdram, c.v, linked, type::actor);
    set_result(ctx, c.next);
}

// 139: the target's gravity; 141: its dynamics vector. 0.0 without a dynamics record.
void func_80051D28_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    if (c.n != 139 && c.n != 141) return refuse(c);
    const std::uint32_t x = target_of(rdram, ctx, c.n, c.actor);
    const std::uint32_t d = dynamics_of(rdram, ctx, x);
    if (d == 0) {
        store_float(rdram, c.v, 0.0f);
    } else if (c.n == 139) {
        store_result(rdram, c.v, load_u32(rdram, d + DynamicsRecord::gravity), type::real);
    } else {
        copy_vec3(rdram, c.v, d + 0x54);
        store_u32(rdram, c.v + value::type, type::vector);
    }
    set_result(ctx, c.next);
}

// 142: the actor the target hangs under, or 0 at the top; nothing without a dynamics record.
void func_80051E1C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    if (c.n != 142) return refuse(c);
    const std::uint32_t x = target_of(rdram, ctx, c.n, c.actor);
    if (dynamics_of(rdram, ctx, x) == 0) return set_result(ctx, c.next);
    std::uint32_t up = load_u32(rdram, x + SceneNode::parent);
    while (up != 0 && load_u32(rdram, up + SceneNode::kind) != quarniled::scene_node::actor_kind)
        up = load_u32(rdram, up + SceneNode::parent);
    store_result(rdram, c.v, up != 0 ? load_u32(rdram, up + SceneNode::linked_data) : 0, type::actor);
    set_result(ctx, c.next);
}

// 143: byte +0xEA of the target's behaviour state, 1 without one.
void func_80051EEC_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    if (c.n != 143) return refuse(c);
    const std::uint32_t x = target_of(rdram, ctx, c.n, c.actor);
    const std::uint32_t state = record_of(rdram, x, ActorData::behaviour_state);
    store_result(rdram, c.v, state != 0 ? load_u8(rdram, state + BehaviourStateRecord::period) : 1, type::record_byte);
    set_result(ctx, c.next);
}

// 154, 155, 156: bytes +0x2F, +0x26 and +0x27 of the target's base record, 0 without one.
void func_800526CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    const bool served = c.n >= 154 && c.n <= 156;
    if (!served) unserved(rdram, ctx);
    const std::uint32_t x = served ? target_of(rdram, ctx, c.n, c.actor) : 0;
    const std::uint32_t base = record_of(rdram, x, ActorData::base);
    const std::uint32_t offset = c.n == 154 ? 0x2F : c.n == 155 ? 0x26 : 0x27;
    store_result(rdram, c.v, served && base != 0 ? load_u8(rdram, base + offset) : 0, type::integer);
    set_result(ctx, c.next);
}
