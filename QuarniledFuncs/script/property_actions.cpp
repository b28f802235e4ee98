// Actor property actions: two-bit state fields and flag bits of the actor's state record, bytes of
// its base and behaviour state records, a scene node flag bit, the support lock of its dynamics
// record, a fixed-point pair, and the behaviour-state switch. Each works on the acting actor and
// writes nothing when the record it would write through is missing.

#include "actions.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorBaseRecord;
using quarniled::ActorData;
using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::actions;
using quarn::load_u32;
using quarn::store_u32;
using quarn::store_u8;

namespace {

constexpr std::uint32_t unserved_index = 40, unserved_number = 39;
constexpr std::uint32_t support_lock = 0x40000000u, dynamics_flags = 0x08;
constexpr std::uint32_t drawn_bit = 0x01;
constexpr std::int16_t random_state = -32768;

struct Acting {
    std::uint32_t current, a1, node;
    std::int32_t number;
};
Acting begin(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    return {current, a1, acting_actor(rdram, ctx, number, current), number};
}

std::uint32_t field_of(const std::uint8_t* rdram, std::uint32_t node, std::uint32_t offset) {
    const std::uint32_t data = data_of(rdram, node);
    return data == 0 ? 0 : load_u32(rdram, data + offset);
}
// The ActorData of an actor node (type 2), else 0.
std::uint32_t actor_data(const std::uint8_t* rdram, std::uint32_t node) {
    return load_u32(rdram, node + SceneNode::kind) == quarniled::scene_node::actor_kind ? data_of(rdram, node) : 0;
}
std::uint32_t actor_base(const std::uint8_t* rdram, std::uint32_t node) {
    const std::uint32_t data = actor_data(rdram, node);
    return data == 0 ? 0 : load_u32(rdram, data + ActorData::base);
}

void error(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code) { call_game(rdram, ctx, func_80045920, code, 0); }

struct Field {
    std::uint32_t selector, value;
};
constexpr Field fields[] = {{0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}, {1, 0}, {2, 0}};

} // namespace

// 193-200: a two-bit field (1-based number; 1 to 16) of one of the state words.
void func_8005BF00_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Acting a = begin(rdram, ctx);
    const Operand n = operand(rdram, ctx, a.current, a.a1);
    if (a.number < 193 || a.number > 200) {
        error(rdram, ctx, unserved_index);
        return set_result(ctx, n.next);
    }
    const Field f = fields[a.number - 193];
    const std::uint32_t state = field_of(rdram, a.node, ActorData::state);
    const std::int32_t field = static_cast<std::int16_t>(n.w[0] - 1);
    if (state != 0 && field >= 0 && field < 16)
        call_game(rdram, ctx, func_800325EC, f.selector, state, static_cast<std::uint32_t>(field), f.value);
    set_result(ctx, n.next);
}

// 202-206: flag bits of the state record's flag byte.
void func_8005C034_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Acting a = begin(rdram, ctx);
    const Operand v = operand(rdram, ctx, a.current, a.a1);
    static constexpr GameFunction setters[] = {func_80032334, func_8003235C, func_80032384, func_800323AC,
                                               func_800323D4};
    if (a.number < 202 || a.number > 206) {
        error(rdram, ctx, unserved_index);
        return set_result(ctx, v.next);
    }
    if (const std::uint32_t state = field_of(rdram, a.node, ActorData::state); state != 0)
        call_game(rdram, ctx, setters[a.number - 202], state, v.byte());
    set_result(ctx, v.next);
}

// 207 the state record's byte +0x40, 208 the behaviour state byte +0xEA, 209 nothing.
void func_8005C12C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Acting a = begin(rdram, ctx);
    const Operand v = operand(rdram, ctx, a.current, a.a1);
    if (a.number == 207) {
        if (const std::uint32_t state = field_of(rdram, a.node, ActorData::state); state != 0)
            call_game(rdram, ctx, func_80032424, state, v.byte());
    } else if (a.number == 208) {
        if (const std::uint32_t behaviour = state_of(rdram, a.node); behaviour != 0)
            call_game(rdram, ctx, func_800300AC, behaviour, v.byte());
    } else if (a.number != 209) {
        error(rdram, ctx, unserved_index);
    }
    set_result(ctx, v.next);
}

// Bit 0x01 of the node's flag word: set for 0, cleared otherwise.
void func_8005C208_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Acting a = begin(rdram, ctx);
    const Operand v = operand(rdram, ctx, a.current, a.a1);
    const std::uint32_t w = load_u32(rdram, a.node + SceneNode::flags);
    store_u32(rdram, a.node + SceneNode::flags, v.w[0] == 0 ? (w | drawn_bit) : (w & ~drawn_bit));
    set_result(ctx, v.next);
}

// The support lock of the dynamics record.
void func_8005C294_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Acting a = begin(rdram, ctx);
    const Operand v = operand(rdram, ctx, a.current, a.a1);
    if (const std::uint32_t record = dynamics_of(rdram, ctx, holder_of(rdram, a.node)); record != 0) {
        const std::uint32_t w = load_u32(rdram, record + dynamics_flags);
        store_u32(rdram, record + dynamics_flags, v.byte() != 0 ? (w | support_lock) : (w & ~support_lock));
    }
    set_result(ctx, v.next);
}

// The fixed-point pair, each operand shifted into 16.16; without the record nothing is evaluated.
void func_8005DFC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Acting a = begin(rdram, ctx);
    const std::uint32_t pair = field_of(rdram, a.node, ActorData::builder_pair);
    if (pair == 0) return set_result(ctx, a.a1);
    const Operand x = operand(rdram, ctx, a.current, a.a1);
    call_game(rdram, ctx, func_800348D0, pair, x.w[0] << 16);
    const Operand y = operand(rdram, ctx, a.current, x.next);
    call_game(rdram, ctx, func_800348D8, pair, y.w[0] << 16);
    set_result(ctx, y.next);
}

// 244: the base record's word +0x18.
void func_8005EAD0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Acting a = begin(rdram, ctx);
    const Operand v = operand(rdram, ctx, a.current, a.a1);
    if (a.number == 244 && actor_base(rdram, a.node) != 0)
        call_game(rdram, ctx, func_800C3540, actor_data(rdram, a.node), v.w[0]);
    set_result(ctx, v.next);
}

// 246 switches to the named state (-32768 names entry 0, not a random one), 247 to a random one.
void func_8005ECFC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Acting a = begin(rdram, ctx);
    if (a.number == 246) {
        const Operand s = operand(rdram, ctx, a.current, a.a1);
        auto state = static_cast<std::int16_t>(s.w[0]);
        if (state == random_state) state = -1;
        call_game(rdram, ctx, func_800397A0, a.node, static_cast<std::uint32_t>(static_cast<std::int32_t>(state)));
        return set_result(ctx, s.next);
    }
    if (a.number == 247)
        call_game(rdram, ctx, func_800397A0, a.node,
                  static_cast<std::uint32_t>(static_cast<std::int32_t>(random_state)));
    else
        error(rdram, ctx, unserved_number);
    set_result(ctx, a.a1);
}

// 253: the base record's byte +0x1C.
void func_8005F21C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Acting a = begin(rdram, ctx);
    const Operand v = operand(rdram, ctx, a.current, a.a1);
    if (const std::uint32_t base = actor_base(rdram, a.node); a.number == 253 && base != 0)
        store_u8(rdram, base + ActorBaseRecord::draw_link, static_cast<std::uint8_t>(v.byte()));
    set_result(ctx, v.next);
}

// 248: the behaviour state's rate divisor cleared.
void func_8005F578_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Acting a = begin(rdram, ctx);
    if (a.number == 248)
        call_game(rdram, ctx, func_800C4130, a.node);
    else
        error(rdram, ctx, unserved_number);
    set_result(ctx, a.a1);
}

void func_8005FA1C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Acting a = begin(rdram, ctx);
    const Operand v = operand(rdram, ctx, a.current, a.a1);
    if (const std::uint32_t base = actor_base(rdram, a.node); base != 0)
        store_u8(rdram, base + ActorBaseRecord::activation_range, static_cast<std::uint8_t>(v.byte()));
    set_result(ctx, v.next);
}

void func_8005FAB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Acting a = begin(rdram, ctx);
    const Operand u = operand(rdram, ctx, a.current, a.a1);
    const Operand v = operand(rdram, ctx, a.current, u.next);
    if (const std::uint32_t base = actor_base(rdram, a.node); base != 0) {
        store_u8(rdram, base + ActorBaseRecord::fade_start, static_cast<std::uint8_t>(u.byte()));
        store_u8(rdram, base + ActorBaseRecord::fade_end, static_cast<std::uint8_t>(v.byte()));
    }
    set_result(ctx, v.next);
}
