// Small records of the engine module: its heap table, fixed-size zeroed records, behaviour state
// records in holder words, the accessors of BehaviourStateDef and StateKeyEntry, and the text
// layout defaults.

#include "memory.h"

#include <bit>

#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::engine;
using namespace quarniled::globals;

namespace {

// BehaviourStateDef
constexpr std::uint32_t def_size = 32;
constexpr std::uint32_t def_steps = 0x00, def_keys = 0x04, def_key_count = 0x08, def_accepted = 0x0C,
                        def_accepted_count = 0x10, def_next = 0x14, def_shape = 0x18, def_builder_a = 0x1C,
                        def_rate = 0x1D, def_lenient = 0x1E, def_builder_b = 0x1F;
constexpr std::uint32_t key_entry_size = 12;

std::uint32_t zeroed(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call_game(rdram, ctx, func_8002F578, size);
}

void get_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    set_result(ctx, quarn::load_u32(rdram, arg(ctx, 0) + offset));
}
void set_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    quarn::store_u32(rdram, arg(ctx, 0) + offset, arg(ctx, 1));
}
void get_byte(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    set_result(ctx, quarn::load_u8(rdram, arg(ctx, 0) + offset));
}
void set_byte(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    quarn::store_u8(rdram, arg(ctx, 0) + offset, static_cast<std::uint8_t>(arg(ctx, 1)));
}

} // namespace

// The engine module's heap table: heap 0 for the game, heap 1 for a level.
void func_8002F520_body(std::uint8_t* rdram, CpuContext* ctx) {
    create_heap_table(rdram, ctx, quarn::load_u8(rdram, engine_module), 2);
    func_800A3D10(rdram, ctx);
}

// Zeroed records of 12 and 8 bytes.
void func_8002DE2C_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, zeroed(rdram, ctx, 12)); }
void func_8002DE48_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, zeroed(rdram, ctx, 8)); }
void func_8002DE64_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, zeroed(rdram, ctx, 8)); }

// a0 = holder word: a new behaviour state record in it, its transform saved in the restore list.
// A null holder (code 14) or one that already holds a record (13) stops the game.
void func_8002F820_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t holder = arg(ctx, 0);
    if (holder == 0 || quarn::load_u32(rdram, holder) != 0) {
        clear_report(rdram, ctx);
        report(rdram, ctx, 48, quarn::load_u8(rdram, engine_module), holder == 0 ? 14 : 13);
        return;
    }
    func_8002F8D4(rdram, ctx);
    const std::uint32_t record = result(ctx);
    quarn::store_u32(rdram, holder, record);
    call_game(rdram, ctx, func_8002FEAC, record);
}

void func_8002B3B0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, def_size); }
void func_8002B3B8_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, key_entry_size); }
void func_8002B3C0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 4); }
void func_8002B3C8_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, zeroed(rdram, ctx, 4)); }

void func_8002B3EC_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, def_steps); }
void func_8002B3F4_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, def_steps); }
void func_8002B3FC_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, def_next); }
void func_8002B404_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, def_next); }
void func_8002B42C_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, def_shape); }
void func_8002B40C_body(std::uint8_t* rdram, CpuContext* ctx) { set_byte(rdram, ctx, def_builder_a); }
void func_8002B41C_body(std::uint8_t* rdram, CpuContext* ctx) { get_byte(rdram, ctx, def_rate); }
void func_8002B424_body(std::uint8_t* rdram, CpuContext* ctx) { set_byte(rdram, ctx, def_rate); }
void func_8002B414_body(std::uint8_t* rdram, CpuContext* ctx) { set_byte(rdram, ctx, def_lenient); }
void func_8002B434_body(std::uint8_t* rdram, CpuContext* ctx) { get_byte(rdram, ctx, def_builder_b); }
void func_8002B43C_body(std::uint8_t* rdram, CpuContext* ctx) { set_byte(rdram, ctx, def_builder_b); }
void func_8002B444_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, 0); }
void func_8002B44C_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, 4); }
void func_8002B454_body(std::uint8_t* rdram, CpuContext* ctx) { get_byte(rdram, ctx, 8); }

// a0 = def, a1 = key: the def's first StateKeyEntry with that key, or 0.
void func_8002B45C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t def = arg(ctx, 0);
    const std::uint32_t key = arg(ctx, 1);
    const std::uint32_t entries = quarn::load_u32(rdram, def + def_keys);
    const std::int32_t count = quarn::load_s32(rdram, def + def_key_count);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t entry = entries + key_entry_size * static_cast<std::uint32_t>(i);
        if (quarn::load_u32(rdram, entry) == key) return set_result(ctx, entry);
    }
    set_result(ctx, 0);
}

// a0 = def, a1 = state number: 1 when the def's accepted list holds it.
void func_8002B4D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t def = arg(ctx, 0);
    const std::uint32_t number = arg(ctx, 1);
    const std::uint32_t list = quarn::load_u32(rdram, def + def_accepted);
    const std::int32_t count = quarn::load_s32(rdram, def + def_accepted_count);
    if (list == 0) return set_result(ctx, 0);
    for (std::int32_t i = 0; i < count; ++i) {
        if (quarn::load_u32(rdram, list + 4 * static_cast<std::uint32_t>(i)) == number) return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}

// f12 = glyph width, f14 = line height, a2 = size (float bits): the text layout defaults. A
// negative (or NaN) height or size leaves the previous value; no fixed width.
void func_8002B520_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float width = quarn::fpr_f32(ctx, 12);
    const float height = quarn::fpr_f32(ctx, 14);
    const float size = std::bit_cast<float>(arg(ctx, 2));
    quarn::store_f32(rdram, default_fixed_width, 0.0f);
    if (height >= 0.0f) quarn::store_f32(rdram, default_line_height, height);
    if (size >= 0.0f) quarn::store_f32(rdram, default_text_size, size);
    quarn::set_fpr_f32(ctx, 12, width);
    func_8002D2A4(rdram, ctx);
}

// f12 = width for all 256 glyphs.
void func_8002D2A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float width = quarn::fpr_f32(ctx, 12);
    for (std::uint32_t i = 256; i-- > 0;) quarn::store_f32(rdram, glyph_widths + 4 * i, width);
}
