// Script variables: the read and write of a variable through its descriptor and the accessors the
// variable-type table in the game's data names, the accessors themselves (each takes the value's
// address, an index byte and a ScriptValue and returns a byte), the array element accessors, the
// size rule of a variable's value, and the entry of one value into the engine's restore list.

#include "script_variables.h"

#include "quarn/overlays.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::SceneNode;
using namespace quarniled::script;
using quarn::load_f32;
using quarn::load_s16;
using quarn::load_s8;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;

namespace {

// Calls the accessor whose game address `accessor` holds with (address, index byte, value).
std::uint32_t run_accessor(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t accessor, std::uint32_t address,
                           std::uint32_t index, std::uint32_t v) {
    return call_game(rdram, ctx, get_function(accessor), address, index & 0xFF, v) & 0xFF;
}

std::uint32_t read_accessor(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t type) {
    return call_game(rdram, ctx, func_8004C9D0, type);
}
std::uint32_t write_accessor(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t type) {
    return call_game(rdram, ctx, func_8004C9EC, type);
}

// The descriptor of variable `number` of a mind and the address of its current value.
struct Variable {
    std::uint32_t address, type;
};
Variable variable_of(const std::uint8_t* rdram, std::uint32_t mind, std::uint32_t number) {
    const std::uint32_t header = variables::header_of(rdram, mind);
    const std::uint32_t descriptor =
        load_u32(rdram, header + variables::descriptors) + variables::descriptor_size * number;
    const std::uint32_t holder = load_u32(rdram, mind + variables::mind_holder);
    return {load_u32(rdram, holder + variables::current) + load_u32(rdram, descriptor + variables::offset),
            load_u32(rdram, descriptor + variables::type)};
}

std::uint32_t element_address(const std::uint8_t* rdram, std::uint32_t array, std::uint32_t index) {
    return array + variables::array_elements + variables::element_stride(load_u32(rdram, array)) * (index & 0xFF);
}

// ---- accessor shapes ----

void fill(std::uint8_t* rdram, std::uint32_t v, std::uint32_t word, std::uint32_t type) {
    store_u32(rdram, v + value::word, word);
    store_u32(rdram, v + value::type, type);
}

enum class Answer { always, nonzero, not_minus_one };

std::uint32_t answer(Answer rule, std::uint32_t word) {
    switch (rule) {
    case Answer::always: return 1;
    case Answer::nonzero: return word != 0 ? 1 : 0;
    case Answer::not_minus_one: return word != 0xFFFFFFFFu ? 1 : 0;
    }
    return 1;
}

// A read of the word at a0 into value a2 with `type`.
void read_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t type, Answer rule = Answer::always) {
    const std::uint32_t word = load_u32(rdram, arg(ctx, 0));
    fill(rdram, arg(ctx, 2), word, type);
    set_result(ctx, answer(rule, word));
}
// An integer read (type 6) of a narrower stored form.
void read_integer(std::uint8_t* rdram, CpuContext* ctx, std::int32_t value) {
    fill(rdram, arg(ctx, 2), static_cast<std::uint32_t>(value), value::integer);
    set_result(ctx, 1);
}

// A store of value a2's word at a0.
void write_word(std::uint8_t* rdram, CpuContext* ctx, Answer rule = Answer::always) {
    const std::uint32_t word = load_u32(rdram, arg(ctx, 2) + value::word);
    store_u32(rdram, arg(ctx, 0), word);
    set_result(ctx, answer(rule, word));
}

// The integer of value a2 after its in-place conversion (a float saturates).
std::uint32_t integer_of(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0), v = arg(ctx, 2);
    call_game(rdram, ctx, func_800476B0, v);
    set_arg(ctx, 0, address);
    return load_u32(rdram, v + value::word);
}
void write_byte(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0);
    store_u8(rdram, address, static_cast<std::uint8_t>(integer_of(rdram, ctx)));
    set_result(ctx, 1);
}
void write_halfword(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0);
    store_u16(rdram, address, static_cast<std::uint16_t>(integer_of(rdram, ctx)));
    set_result(ctx, 1);
}
void write_integer(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0);
    store_u32(rdram, address, integer_of(rdram, ctx));
    set_result(ctx, 1);
}

} // namespace

// ---- access through a variable's number ----

// Reads variable a0 (index a1) of mind a2 into value a3; v0 = the accessor's byte.
void func_800444F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t index = arg(ctx, 1), v = arg(ctx, 3);
    const Variable var = variable_of(rdram, arg(ctx, 2), arg(ctx, 0) & 0xFF);
    set_result(ctx, call_game(rdram, ctx, func_8004449C, var.address, index & 0xFF, var.type, v) & 0xFF);
}

// Reads the value at a0 (index a1) of variable type a2 into value a3 through the type's accessor.
void func_8004449C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0), index = arg(ctx, 1), v = arg(ctx, 3);
    const std::uint32_t accessor = read_accessor(rdram, ctx, arg(ctx, 2));
    set_result(ctx, run_accessor(rdram, ctx, accessor, address, index, v));
}

// Writes value a3 into variable a0 (index a1) of mind a2; v0 = the accessor's byte.
void func_800448C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t index = arg(ctx, 1), v = arg(ctx, 3);
    const Variable var = variable_of(rdram, arg(ctx, 2), arg(ctx, 0) & 0xFF);
    const std::uint32_t accessor = write_accessor(rdram, ctx, var.type);
    set_result(ctx, run_accessor(rdram, ctx, accessor, var.address, index, v));
}

// Element a1 of the array at a0, read into / written from value a2 by the element type's accessor.
void func_8004441C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 0), index = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t accessor = read_accessor(rdram, ctx, load_u32(rdram, array));
    set_result(ctx, run_accessor(rdram, ctx, accessor, element_address(rdram, array, index), 0, v));
}
void func_80044844_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 0), index = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t accessor = write_accessor(rdram, ctx, load_u32(rdram, array));
    set_result(ctx, run_accessor(rdram, ctx, accessor, element_address(rdram, array, index), 0, v));
}

// v0 = the size in bytes of a value of variable type a0 with a1 (low byte) elements.
void func_800441B0_body(std::uint8_t*, CpuContext* ctx) {
    set_result(ctx, variables::value_size(arg(ctx, 0), arg(ctx, 1) & 0xFF));
}

// Enters the value at a0 of variable type a1 into the restore list under tag a2 (16 bits).
void func_80043A14_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0), type = arg(ctx, 1), tag = arg(ctx, 2) & 0xFFFF;
    if (type == variables::list_type || (type >= 18 && type <= 23)) return;
    if (type == 8 || type == 9 || type == 12 || type == 13 || type == 15) {
        call_game(rdram, ctx, func_800888C0, address, tag);
        return;
    }
    switch (const std::uint32_t size = variables::value_size(type, 0)) {
    case 1: call_game(rdram, ctx, func_800887D0, address, tag); break;
    case 2: call_game(rdram, ctx, func_8008880C, address, tag); break;
    case 4: call_game(rdram, ctx, func_80088848, address, tag); break;
    default: call_game(rdram, ctx, func_80088A40, address, size, tag); break;
    }
}

// ---- read accessors ----

void func_8004422C_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, value::float_type); }

// An actor variable: the ActorData of the SceneNode it holds when that node is an actor, else 0.
void func_80044244_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = load_u32(rdram, arg(ctx, 0));
    const std::uint32_t actor =
        node != 0 && load_u32(rdram, node + SceneNode::kind) == quarniled::scene_node::actor_kind
            ? load_u32(rdram, node + SceneNode::linked_data)
            : 0;
    fill(rdram, arg(ctx, 2), actor, value::actor_type);
    set_result(ctx, node != 0 ? 1 : 0);
}

void func_80044278_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0), v = arg(ctx, 2);
    for (std::uint32_t i = 0; i < 12; i += 4) store_u32(rdram, v + i, load_u32(rdram, address + i));
    store_u32(rdram, v + value::type, value::vector_type);
    set_result(ctx, 1);
}

void func_800442A0_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, 43); }
void func_800442B8_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, 44); }
void func_800442D0_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, 10); }
void func_800442E8_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, 24, Answer::nonzero); }
void func_80044300_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, 34, Answer::nonzero); }
void func_80044318_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, 36, Answer::not_minus_one); }

// The variable's own address, as a list value (type 12).
void func_80044334_body(std::uint8_t* rdram, CpuContext* ctx) {
    fill(rdram, arg(ctx, 2), arg(ctx, 0), 12);
    set_result(ctx, 1);
}

void func_80044348_body(std::uint8_t* rdram, CpuContext* ctx) { read_integer(rdram, ctx, load_s8(rdram, arg(ctx, 0))); }
void func_80044360_body(std::uint8_t* rdram, CpuContext* ctx) { read_integer(rdram, ctx, load_s8(rdram, arg(ctx, 0))); }
void func_80044378_body(std::uint8_t* rdram, CpuContext* ctx) { read_integer(rdram, ctx, load_u8(rdram, arg(ctx, 0))); }
void func_80044390_body(std::uint8_t* rdram, CpuContext* ctx) {
    read_integer(rdram, ctx, load_s16(rdram, arg(ctx, 0)));
}
void func_800443A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    read_integer(rdram, ctx, load_u16(rdram, arg(ctx, 0)));
}
void func_800443C0_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, value::integer); }
void func_800443D8_body(std::uint8_t* rdram, CpuContext* ctx) { read_word(rdram, ctx, value::integer); }

// A handle variable (type 38): v0 = 1 when the handle checker finds the word unusable (0 or the
// fill pattern), as the game's accessor answers.
void func_800443F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t word = load_u32(rdram, arg(ctx, 0)), v = arg(ctx, 2);
    fill(rdram, v, word, 38);
    set_result(ctx, call_game(rdram, ctx, func_8009E0F0, word) == 0 ? 1 : 0);
}

// ---- write accessors ----

// A float variable: an integer value is converted, a float stored bit for bit.
void func_8004453C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 2);
    const std::uint32_t word = load_u32(rdram, v + value::word);
    if (load_u32(rdram, v + value::type) == value::float_type) {
        store_u32(rdram, arg(ctx, 0), word);
    } else {
        store_f32(rdram, arg(ctx, 0), static_cast<float>(static_cast<std::int32_t>(word)));
    }
    set_result(ctx, 1);
}

// An actor variable keeps the actor's SceneNode.
void func_8004456C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0);
    const std::uint32_t actor = load_u32(rdram, arg(ctx, 2) + value::word);
    const std::uint32_t node =
        actor != 0 ? call_game(rdram, ctx, func_800372A0, load_u32(rdram, actor + ActorData::base)) : 0;
    store_u32(rdram, address, node);
    set_result(ctx, 1);
}

void func_800445B0_body(std::uint8_t* rdram, CpuContext* ctx) { write_word(rdram, ctx); }
void func_800445F0_body(std::uint8_t* rdram, CpuContext* ctx) { write_word(rdram, ctx); }
void func_80044600_body(std::uint8_t* rdram, CpuContext* ctx) { write_word(rdram, ctx); }
void func_80044610_body(std::uint8_t* rdram, CpuContext* ctx) { write_word(rdram, ctx); }
void func_80044620_body(std::uint8_t* rdram, CpuContext* ctx) { write_word(rdram, ctx); }
void func_800445C0_body(std::uint8_t* rdram, CpuContext* ctx) { write_word(rdram, ctx, Answer::nonzero); }
void func_80044834_body(std::uint8_t* rdram, CpuContext* ctx) { write_word(rdram, ctx, Answer::nonzero); }

void func_800445D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t address = arg(ctx, 0), v = arg(ctx, 2);
    for (std::uint32_t i = 0; i < 12; i += 4) store_u32(rdram, address + i, load_u32(rdram, v + i));
    set_result(ctx, 1);
}

// A list copy: as many of the source list's elements as this list holds.
void func_80044630_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t list = arg(ctx, 0), source = load_u32(rdram, arg(ctx, 2) + value::word);
    const std::uint32_t n = std::min<std::uint32_t>(load_u8(rdram, source), load_u8(rdram, list + 1));
    store_u8(rdram, list, static_cast<std::uint8_t>(n));
    for (std::uint32_t i = 0; i < 4 * n; i += 4) store_u32(rdram, list + 4 + i, load_u32(rdram, source + 4 + i));
    set_result(ctx, 1);
}

void func_80044674_body(std::uint8_t* rdram, CpuContext* ctx) { write_byte(rdram, ctx); }
void func_800446B4_body(std::uint8_t* rdram, CpuContext* ctx) { write_byte(rdram, ctx); }
void func_800446F4_body(std::uint8_t* rdram, CpuContext* ctx) { write_byte(rdram, ctx); }
void func_80044734_body(std::uint8_t* rdram, CpuContext* ctx) { write_halfword(rdram, ctx); }
void func_80044774_body(std::uint8_t* rdram, CpuContext* ctx) { write_halfword(rdram, ctx); }
void func_800447B4_body(std::uint8_t* rdram, CpuContext* ctx) { write_integer(rdram, ctx); }
void func_800447F4_body(std::uint8_t* rdram, CpuContext* ctx) { write_integer(rdram, ctx); }
