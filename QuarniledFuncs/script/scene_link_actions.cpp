// Scene link and placement actions: moving another object or one of its geometric objects to a
// point, switching scene node flag bits, attaching the acting actor to an object or detaching it,
// collecting its child actors into an array, and one flag of its base record.
//
// Handles and node addresses come from scripts: a handle that names no node, or a node address
// outside committed RDRAM or unaligned, leaves everything as it was (the operands are still
// evaluated).

#include "actions.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorBaseRecord;
using quarniled::ActorData;
using quarniled::DynamicsRecord;
using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::actions;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using quarn::store_u8;

namespace {

constexpr std::uint32_t unserved_index = 40;
constexpr std::uint32_t supported_shape = 1;
constexpr std::uint32_t elements = 0x0C;
constexpr std::uint32_t hidden_bit = 0x100;

void unserved(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_80045920, unserved_index, 0); }

std::uint32_t bit_of(std::uint32_t b) { return 1u << (b & 31); }

void switch_bit(std::uint8_t* rdram, std::uint32_t node, std::uint32_t b, bool on) {
    const std::uint32_t w = load_u32(rdram, node + SceneNode::flags);
    store_u32(rdram, node + SceneNode::flags, on ? (w | bit_of(b)) : (w & ~bit_of(b)));
}

// The acting actor's dynamics record when its collision shape attaches to a support, else 0.
std::uint32_t supported_record(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t acting) {
    const std::uint32_t record = dynamics_of(rdram, ctx, holder_of(rdram, acting));
    if (record == 0) return 0;
    const std::uint32_t shape = load_u32(rdram, record + DynamicsRecord::shape);
    return shape != 0 && call_game(rdram, ctx, func_80073010, shape) == supported_shape ? record : 0;
}

Vec3 point_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t object, std::uint32_t index) {
    StackFrame frame(rdram, ctx, 0x20);
    call_game(rdram, ctx, func_8008BA14, object, frame.at(0x10), index);
    return quarniled::geometry::load_vec3(rdram, frame.at(0x10));
}
void set_point(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t object, const Vec3& p, std::uint32_t index) {
    StackFrame frame(rdram, ctx, 0x20);
    quarniled::geometry::store_vec3(rdram, frame.at(0x10), p);
    call_game(rdram, ctx, func_8008B9E4, object, frame.at(0x10), index);
}

} // namespace

// 129: the object's node to a point, through its dynamics record when it has one.
void func_8005AA24_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    const Operand handle = operand(rdram, ctx, current, a1);
    const Operand p = operand(rdram, ctx, current, handle.next);
    if (number != 129) {
        unserved(rdram, ctx);
        return set_result(ctx, p.next);
    }
    const std::uint32_t object = handle_node(rdram, ctx, handle.w[0]);
    if (object != 0) {
        const std::uint32_t holder = holder_of(rdram, object);
        if (holder == 0) {
            set_translation(rdram, ctx, load_u32(rdram, object + SceneNode::world_transform), p.vector());
            call_game(rdram, ctx, func_800AA748, object);
        } else {
            StackFrame frame(rdram, ctx, 0x20);
            quarniled::geometry::store_vec3(rdram, frame.at(0x10), p.vector());
            call_game(rdram, ctx, func_80074F30, dynamics_of(rdram, ctx, holder), object, frame.at(0x10));
        }
    }
    set_result(ctx, p.next);
}

// 186: geometric object n of the object to a point; a box moves so its minimum corner lies there.
void func_8005AAFC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    const Operand handle = operand(rdram, ctx, current, a1);
    const Operand n = operand(rdram, ctx, current, handle.next);
    const Operand p = operand(rdram, ctx, current, n.next);
    if (number != 186) {
        unserved(rdram, ctx);
        return set_result(ctx, p.next);
    }
    const std::uint32_t node = handle_node(rdram, ctx, handle.w[0]);
    if (node == 0) return set_result(ctx, p.next);
    const std::uint32_t object = call_game(rdram, ctx, func_8002DDEC, 1, (n.w[0] - 1) & 0xFFFF, node);
    if (object == 0) return set_result(ctx, p.next);
    const std::uint32_t type = load_u32(rdram, load_u32(rdram, object + elements));
    if (type == 5 || type == 7) {
        set_point(rdram, ctx, object, p.vector(), 0);
    } else if (type == 8 || type == 9) {
        StackFrame frame(rdram, ctx, 0x28);
        frame.set_stack_arg(4, frame.at(0x1C));
        call_game(rdram, ctx, func_8008A894, object, 0, 0, frame.at(0x18));
        const std::uint32_t i = load_u32(rdram, frame.at(0x18)), j = load_u32(rdram, frame.at(0x1C));
        const Vec3 a = point_of(rdram, ctx, object, i), b = point_of(rdram, ctx, object, j);
        const Vec3 d = p.vector() - a;
        set_point(rdram, ctx, object, a + d, i);
        set_point(rdram, ctx, object, b + d, j);
    } else {
        return set_result(ctx, p.next);
    }
    call_game(rdram, ctx, func_8008C34C, object);
    set_result(ctx, p.next);
}

// A flag bit of the scene node at a script-given address.
void func_8005B914_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0);
    const Operand node = operand(rdram, ctx, current, arg(ctx, 1));
    const Operand b = operand(rdram, ctx, current, node.next);
    const Operand flag = operand(rdram, ctx, current, b.next);
    if (word_address_ok(node.w[0] + SceneNode::flags)) switch_bit(rdram, node.w[0], b.w[0], flag.w[0] != 0);
    set_result(ctx, flag.next);
}

// A flag bit of the acting actor's node.
void func_8005B99C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::uint32_t acting = acting_actor(rdram, ctx, calls::function_number(rdram, a1), current);
    const Operand b = operand(rdram, ctx, current, a1);
    const Operand flag = operand(rdram, ctx, current, b.next);
    switch_bit(rdram, acting, b.w[0], flag.w[0] != 0);
    set_result(ctx, flag.next);
}

// 180 attach (or re-insert under the present parent), 181 detach, 182 collect child actors.
void func_8005BA3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    const std::uint32_t acting = acting_actor(rdram, ctx, number, current);
    switch (number) {
    case 180: {
        const Operand v = operand(rdram, ctx, current, a1);
        if (v.w[0] == 0) {
            const std::uint32_t first = call_game(rdram, ctx, func_800372F4, acting) == 1 ? 1 : 0;
            call_game(rdram, ctx, func_800AA7A4, acting, load_u32(rdram, acting + SceneNode::parent), first);
        } else if (const std::uint32_t object = handle_node(rdram, ctx, v.w[0]); object != 0) {
            if (const std::uint32_t record = supported_record(rdram, ctx, acting); record != 0)
                call_game(rdram, ctx, func_8007FB70, record, acting, object);
            else
                call_game(rdram, ctx, func_800AA7A4, acting, object, 0);
        }
        return set_result(ctx, v.next);
    }
    case 181:
        if (const std::uint32_t record = supported_record(rdram, ctx, acting); record != 0)
            call_game(rdram, ctx, func_8007FBA4, record, acting);
        else
            call_game(rdram, ctx, func_80027A04, acting);
        return set_result(ctx, a1);
    case 182: {
        const Operand a = operand(rdram, ctx, current, a1);
        const std::uint32_t array = a.w[0];
        if (!word_address_ok(array)) return set_result(ctx, a.next);
        const std::uint32_t capacity = load_u8(rdram, array + 1);
        store_u8(rdram, array, 0);
        for (std::uint32_t child = capacity == 0 ? 0 : load_u32(rdram, acting + SceneNode::first_child); child != 0;
             child = load_u32(rdram, child + SceneNode::next_sibling)) {
            if (load_u32(rdram, child + SceneNode::kind) != quarniled::scene_node::actor_kind) continue;
            call_game(rdram, ctx, func_80061340, array, child);
            if (load_u8(rdram, array) == capacity) break;
        }
        return set_result(ctx, a.next);
    }
    default: return set_result(ctx, a1);
    }
}

// 192: bit 0x100 of the acting actor's base flags; the word read before the operand is written.
void func_8005BE60_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    const std::uint32_t acting = acting_actor(rdram, ctx, number, current);
    if (number != 192) return set_result(ctx, a1);
    const std::uint32_t data = data_of(rdram, acting);
    const std::uint32_t base = data == 0 ? 0 : load_u32(rdram, data + ActorData::base);
    const std::uint32_t w = base == 0 ? 0 : load_u32(rdram, base + ActorBaseRecord::flag_word);
    const Operand flag = operand(rdram, ctx, current, a1);
    if (base != 0)
        store_u32(rdram, base + ActorBaseRecord::flag_word, flag.w[0] != 0 ? (w | hidden_bit) : (w & ~hidden_bit));
    set_result(ctx, flag.next);
}
