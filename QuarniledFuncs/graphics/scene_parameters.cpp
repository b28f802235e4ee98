// Per-scene drawing parameters (a parameter triple, the wave amplitudes, two colour triples and
// two flags, with one saved copy), the wave table and the vertex waves of prebuilt lists.
//
// The waves move each coordinate of a vertex by its amplitude times the table entry of a phase
// argument: x by the saved y + z, y by the saved x + z, z by the saved x + y, each plus the wave
// phase, without further offsets (this port's choice where the game's own was not recorded).

#include "geometric_object.h"
#include "texture.h"

#include <cmath>

#include "quarniled/globals.h"

using namespace quarniled::graphics;
namespace ob = quarniled::graphics::object;
namespace tx = quarniled::graphics::texture;

namespace {

using quarniled::FloatRounding;
using quarniled::to_s32;
using namespace quarniled::globals;

// Each triple is three consecutive 32-bit words, 12 bytes in all: integers for triple_a, floats
// for the amplitudes.
constexpr std::uint32_t triple_a = 0x800E3DEC, amplitudes = 0x800E72CC, saved_triple = 0x800E7288,
                        saved_amplitudes = 0x800EFF04;
constexpr std::uint32_t flag_1 = 0x800E3E58, flag_2 = 0x800F4B7E, saved_flag_1 = 0x800E3F78, saved_flag_2 = 0x800EFA14;
constexpr std::uint32_t colour_1 = 0x800EA338, colour_2 = 0x800EFEF0;
// A wave record is 20 bytes: the vertex address at +0, which is its key, the vertex count at +4,
// and at +8, +12 and +16 the addresses of the saved x, y and z arrays.
constexpr std::uint32_t wave_phase = 0x800C9370, wave_records = 0x800EC44C, wave_count = 0x800C9374,
                        wave_cleared = 0x800C9378, wave_capacity = 100, wave_record_size = 20;

std::uint32_t u32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void put(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
void putf(std::uint8_t* rdram, std::uint32_t a, float v) { quarn::store_f32(rdram, a, v); }
float f32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }

void set_three(std::uint8_t* rdram, std::uint32_t at, float a, float b, float c) {
    putf(rdram, at, a);
    putf(rdram, at + 4, b);
    putf(rdram, at + 8, c);
}

// Looks up the sine of argument plus wave phase, in radians. The factor is 128 / (2 x pi), so one
// turn spans the 128 entries and the mask wraps the rest: a sum of 1.0 gives 20.37, entry 20,
// while -0.5 gives -10, which the mask turns into entry 118.
float table(const std::uint8_t* rdram, float argument) {
    const std::int32_t i = to_s32((argument + f32(rdram, wave_phase)) * 20.371832f, FloatRounding::toward_zero);
    return f32(rdram, wave_table + 4 * (static_cast<std::uint32_t>(i) & 127));
}

// Returns the address of the record whose key is this vertex address, or 0 if there is none. The
// count is clamped so that the search stays within the 100 records.
std::uint32_t find_wave(const std::uint8_t* rdram, std::uint32_t vertices) {
    const std::uint32_t count = std::min(u32(rdram, wave_count), wave_capacity);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t r = wave_records + wave_record_size * i;
        if (u32(rdram, r) == vertices) return r;
    }
    return 0;
}

} // namespace

// f12 = x (double): f0 (double) = sin x.
void func_80016910_body(std::uint8_t*, CpuContext* ctx) { ctx->fpr[0].d = std::sin(ctx->fpr[12].d); }

// The wave table: entry i = sin(i x pi / 64).
void func_800985E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The step is pi / 64, so 128 entries make exactly one period, as the mask in table() needs;
    // entry 32 is sin(pi / 2) = 1. The sine is passed through f12 and f0, so the caller's f12 is
    // overwritten.
    for (std::uint32_t i = 0; i < 128; ++i) {
        ctx->fpr[12].d = static_cast<double>(static_cast<float>(i) * 0.049087387f);
        func_80016910(rdram, ctx);
        putf(rdram, wave_table + 4 * i, static_cast<float>(ctx->fpr[0].d));
    }
}

// Sets the defaults and fills the wave table. With amplitudes 1, 0, 0 only x coordinates wave. The
// saved copy is left as it was.
void func_800984A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_800985E4(rdram, ctx);
    put(rdram, triple_a, 1);
    put(rdram, triple_a + 4, 0);
    put(rdram, triple_a + 8, 0);
    set_three(rdram, amplitudes, 1.0f, 0.0f, 0.0f);
    quarn::store_u8(rdram, flag_1, 0);
    quarn::store_u8(rdram, flag_2, 0);
    set_three(rdram, colour_1, 0.3f, 0.3f, 3.0f);
    set_three(rdram, colour_2, 0.1f, 0.1f, 0.1f);
}

// Refills the wave table and forgets the recorded vertex blocks. The next wave call for a block
// therefore takes the positions it holds at that moment as its rest positions.
void func_80099178_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_800985E4(rdram, ctx);
    put(rdram, wave_count, 0);
    put(rdram, wave_cleared, 0);
}

// Stores the three arguments as raw words, without conversion.
void func_800985A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (int i = 0; i < 3; ++i) put(rdram, triple_a + 4 * static_cast<std::uint32_t>(i), arg(ctx, i));
}
// a0 is the address of three floats, which are copied bit for bit as the x, y and z amplitudes.
void func_800985BC_body(std::uint8_t* rdram, CpuContext* ctx) { copy_bytes(rdram, amplitudes, arg(ctx, 0), 12); }

// Only the low byte of a0 is kept, so 0x100 stores 0.
void func_80098560_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, flag_1, static_cast<std::uint8_t>(arg(ctx, 0)));
}
void func_8009856C_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, quarn::load_u8(rdram, flag_1)); }
void func_80098578_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, flag_2, static_cast<std::uint8_t>(arg(ctx, 0)));
}
// Reads the flag as signed: a stored 0xFF comes back as 0xFFFFFFFF, whereas the getter of flag_1
// would give 0xFF.
void func_80098584_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, static_cast<std::uint32_t>(static_cast<std::int32_t>(quarn::load_s8(rdram, flag_2))));
}
// Tests the low bit of flag_2 alone: 3 gives 1, 2 gives 0.
void func_80098590_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, quarn::load_u8(rdram, flag_2) & 1); }

// The first two floats come in f12 and f14, the third in the third integer argument. Each is
// scaled by 255 and then 1.3 with no clamp, so 0.5 is stored as 165.75 and 1.0 as 331.5.
void func_80099470_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float a = quarn::fpr_f32(ctx, 12), b = quarn::fpr_f32(ctx, 14), c = float_arg(ctx, 2);
    set_three(rdram, colour_2, a * 255.0f * 1.3f, b * 255.0f * 1.3f, c * 255.0f * 1.3f);
}
// Takes its arguments like func_80099470 but scales by 255 alone, so 0.5 is stored as 127.5.
void func_800994D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float a = quarn::fpr_f32(ctx, 12), b = quarn::fpr_f32(ctx, 14), c = float_arg(ctx, 2);
    set_three(rdram, colour_1, a * 255.0f, b * 255.0f, c * 255.0f);
}

// Saves the triple, the amplitudes and both flags, but not the colours. There is one slot, so a
// second save replaces the first.
void func_80099514_body(std::uint8_t* rdram, CpuContext*) {
    copy_bytes(rdram, saved_triple, triple_a, 12);
    copy_bytes(rdram, saved_amplitudes, amplitudes, 12);
    quarn::store_u8(rdram, saved_flag_1, quarn::load_u8(rdram, flag_1));
    quarn::store_u8(rdram, saved_flag_2, quarn::load_u8(rdram, flag_2));
}
// Copies the slot back without emptying it, so the same save can be restored repeatedly. A save
// must come first, since nothing here checks that the slot was filled.
void func_80099590_body(std::uint8_t* rdram, CpuContext*) {
    copy_bytes(rdram, triple_a, saved_triple, 12);
    copy_bytes(rdram, amplitudes, saved_amplitudes, 12);
    quarn::store_u8(rdram, flag_1, quarn::load_u8(rdram, saved_flag_1));
    quarn::store_u8(rdram, flag_2, quarn::load_u8(rdram, saved_flag_2));
}

// The secondary list back to its default state.
void func_8009840C_body(std::uint8_t* rdram, CpuContext*) {
    // The pipe sync has to precede the commands that change drawing state.
    append_command(rdram, secondary_pointer, gdl_pipesync, 0);
    append_command(rdram, secondary_pointer, 0x06000000, 0x800C92D8);
    // The cached state of list 1 is reset together with the commands, so that later state
    // comparisons start from the template.
    copy_bytes(rdram, tx::cache_of(1), state_template, tx::cache_size);
}

// a0 = object: the wave phase from the clock, then every prebuilt list with vertices waved.
void func_80098984_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0);
    // The phase must be stored before the loop because table() reads it for each vertex. It grows
    // by 0.08 radians a count, so a full wave takes about 78.5 counts.
    putf(rdram, wave_phase, static_cast<float>(u32(rdram, game_frame_counter)) * 0.05f * 1.6f);
    const std::uint32_t count = ob::slot_count(rdram, obj);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Only slots of type 0x80 are waved, and those without an element, vertex address or
        // vertex count are skipped.
        if (ob::slot_type(rdram, obj, i) != 0x80) continue;
        const std::uint32_t e = ob::element(rdram, obj, i);
        if (e == 0 || u32(rdram, e + 4) == 0 || u32(rdram, e + 0x0C) == 0) continue;
        call(rdram, ctx, func_80098658, u32(rdram, e + 4), u32(rdram, e + 0x0C));
    }
}

// a0 = vertex data, a1 = vertex count: the first call records the rest positions, later calls
// move the vertices about them.
void func_80098658_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t vertices = arg(ctx, 0), n = arg(ctx, 1);
    const std::uint32_t record = find_wave(rdram, vertices);
    if (record == 0) {
        const std::uint32_t used = u32(rdram, wave_count);
        // With all 100 records in use, a new block is left unrecorded and its vertices stay still.
        if (used >= wave_capacity) return;
        const std::uint32_t r = wave_records + wave_record_size * used;
        put(rdram, wave_count, used + 1);
        put(rdram, r, vertices);
        put(rdram, r + 4, n);
        // One array of n halfwords is allocated per axis, hence 2 x n bytes. Vertices are 16 bytes
        // apart with x, y and z in their first three halfwords. Nothing moves on this first call.
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t saved = call(rdram, ctx, func_8008AD94, 2 * n);
            put(rdram, r + 8 + 4 * k, saved);
            for (std::uint32_t v = 0; v < n; ++v)
                quarn::store_u16(rdram, saved + 2 * v, quarn::load_u16(rdram, vertices + 16 * v + 2 * k));
        }
        return;
    }
    const float s = f32(rdram, drawing_scale);
    // The drawing scale applies to all three amplitudes, and x gets a further 1.2.
    const float ax = f32(rdram, amplitudes) * s * 1.2f, ay = f32(rdram, amplitudes + 4) * s,
                az = f32(rdram, amplitudes + 8) * s;
    // A later call may pass a larger count than was recorded; the smaller one keeps the reads
    // inside the saved arrays.
    const std::uint32_t count = std::min(n, u32(rdram, record + 4));
    const std::uint32_t sx = u32(rdram, record + 8), sy = u32(rdram, record + 12), sz = u32(rdram, record + 16);
    for (std::uint32_t v = 0; v < count; ++v) {
        const float x = static_cast<float>(load_s16(rdram, sx + 2 * v)),
                    y = static_cast<float>(load_s16(rdram, sy + 2 * v)),
                    z = static_cast<float>(load_s16(rdram, sz + 2 * v));
        // Works from the saved positions, never the moved ones, so displacement does not build up
        // from frame to frame. With x = 100, ax = 12, y + z = 1 and phase 0, entry 20 is about
        // 0.831, giving 109.98, stored as 109.
        const float moved[3] = {x + ax * table(rdram, y + z), y + ay * table(rdram, x + z),
                                z + az * table(rdram, x + y)};
        for (std::uint32_t k = 0; k < 3; ++k) {
            // Keeping the low 16 bits preserves negative coordinates: -3 is stored as 0xFFFD.
            quarn::store_u16(rdram, vertices + 16 * v + 2 * k,
                             static_cast<std::uint16_t>(to_s32(moved[k], FloatRounding::toward_zero)));
        }
    }
}
