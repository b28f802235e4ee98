// The light an actor carries (its ActorVisualRecord): the accessors of the record and the
// forwarding setters into its LightRecord.

#include "records.h"

using namespace quarniled::data;
using quarn::load_f32;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u32;
using quarn::store_u8;

namespace {

constexpr std::uint32_t enabled = 0x00, flag = 0x01, spin_on = 0x02, pulse_on = 0x03, offset = 0x04, angles = 0x10,
                        spin_rate = 0x1C, pulse_step = 0x20, pulse_bound = 0x24, spin_angle = 0x28, light = 0x2C,
                        draw_node = 0x34, tint = 0x38, percentage = 0x3C;

void get_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t field) {
    set_result(ctx, load_u32(rdram, arg(ctx, 0) + field));
}
void set_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t field) {
    store_u32(rdram, arg(ctx, 0) + field, arg(ctx, 1));
}
void get_byte(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t field) {
    set_result(ctx, load_u8(rdram, arg(ctx, 0) + field));
}
void set_byte(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t field) {
    store_u8(rdram, arg(ctx, 0) + field, static_cast<std::uint8_t>(arg(ctx, 1)));
}
// A float field read into f0.
void get_float(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t field) {
    quarn::set_fpr_f32(ctx, 0, load_f32(rdram, arg(ctx, 0) + field));
}
// Three words from a1..a3 into consecutive fields.
void set_three(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t field) {
    for (int i = 0; i < 3; ++i) store_u32(rdram, arg(ctx, 0) + field + 4 * static_cast<std::uint32_t>(i), arg(ctx, 1 + i));
}

} // namespace

void func_80033904_body(std::uint8_t* rdram, CpuContext* ctx) { set_byte(rdram, ctx, enabled); }
void func_8003390C_body(std::uint8_t* rdram, CpuContext* ctx) { get_byte(rdram, ctx, enabled); }
void func_80033914_body(std::uint8_t* rdram, CpuContext* ctx) { set_byte(rdram, ctx, flag); }
void func_8003391C_body(std::uint8_t* rdram, CpuContext* ctx) { get_byte(rdram, ctx, flag); }
void func_80033924_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_byte(rdram, ctx, spin_on);
    store_u32(rdram, arg(ctx, 0) + spin_rate, arg(ctx, 2));
}
void func_80033930_body(std::uint8_t* rdram, CpuContext* ctx) { get_byte(rdram, ctx, spin_on); }
void func_80033950_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_byte(rdram, ctx, pulse_on);
    store_u32(rdram, arg(ctx, 0) + pulse_step, arg(ctx, 2));
    store_u32(rdram, arg(ctx, 0) + pulse_bound, arg(ctx, 3));
}
void func_80033960_body(std::uint8_t* rdram, CpuContext* ctx) { get_byte(rdram, ctx, pulse_on); }
void func_80033938_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, spin_rate); }
void func_80033968_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, pulse_step); }
void func_80033978_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, pulse_bound); }
void func_80033948_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, spin_angle); }
void func_80033970_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, pulse_step); }
void func_80033940_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, spin_angle); }
void func_80033980_body(std::uint8_t* rdram, CpuContext* ctx) { set_three(rdram, ctx, offset); }
void func_80033990_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) + offset); }
void func_80033998_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, offset); }
void func_800339A0_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, offset + 4); }
void func_800339A8_body(std::uint8_t* rdram, CpuContext* ctx) { get_float(rdram, ctx, offset + 8); }
void func_80033AD8_body(std::uint8_t* rdram, CpuContext* ctx) { set_three(rdram, ctx, angles); }
void func_80033AE8_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (int i = 0; i < 3; ++i)
        store_u32(rdram, arg(ctx, 1 + i), load_u32(rdram, arg(ctx, 0) + angles + 4 * static_cast<std::uint32_t>(i)));
}
void func_800338F4_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, light); }
void func_800338FC_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, light); }
void func_800338EC_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 0) + light); }
void func_80033700_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, draw_node); }
void func_80033708_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, draw_node); }

// Tint bytes a1..a3 and the percentage (low byte of the fifth argument) of record a0, when there is one.
void func_800344C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    if (record == 0) return;
    for (int i = 0; i < 3; ++i)
        store_u8(rdram, record + tint + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(arg(ctx, 1 + i)));
    store_f32(rdram, record + percentage, static_cast<float>(quarniled::stack_arg(rdram, ctx, 4) & 0xFF));
}

// v0 = tint byte 0 of record a0; tint bytes 1 and 2 and the percentage / 100 go through a1..a3.
// A null record gives 0 and writes nothing.
void func_80034450_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    if (record == 0) return set_result(ctx, 0);
    store_u8(rdram, arg(ctx, 1), load_u8(rdram, record + tint + 1));
    store_u8(rdram, arg(ctx, 2), load_u8(rdram, record + tint + 2));
    store_f32(rdram, arg(ctx, 3), load_f32(rdram, record + percentage) / 100.0f);
    set_result(ctx, load_u8(rdram, record + tint));
}

// The same for actor node a0; 0 for other nodes.
void func_80034488_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    if (load_u32(rdram, scene + node::type) != node::actor_type) return set_result(ctx, 0);
    const std::uint32_t record = load_u32(rdram, actor_data_of(rdram, scene) + 0x1C);
    set_result(ctx, call_game(rdram, ctx, func_80034450, record, arg(ctx, 1), arg(ctx, 2), arg(ctx, 3)) & 0xFF);
}

// v0 = the LightRecord of actor node a0 while its light is handed out, else 0.
void func_800344F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    if (load_u32(rdram, scene + node::type) != node::actor_type) return set_result(ctx, 0);
    const std::uint32_t record = load_u32(rdram, actor_data_of(rdram, scene) + 0x1C);
    set_result(ctx, record != 0 && load_u8(rdram, record + enabled) != 0 ? load_u32(rdram, record + light) : 0);
}
