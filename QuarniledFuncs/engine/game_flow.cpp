// Game-flow services: the one routine that requests engine states, the level-name buffers and
// the level table, the attract and script level changes, the memory-block switches around a
// level start, and the game clock (milliseconds, with a clamped per-frame step).

#include "memory.h"

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <bit>
#include <cstdint>

#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t pending_name = 0x800E5D62u;
constexpr std::uint32_t first_name = 0x800E5D80u;
constexpr std::uint32_t level_list = 0x800E6000u;
constexpr std::uint32_t level_number = 0x800E60B4u;
constexpr std::uint32_t level_names = 0x800E60BAu;
constexpr std::uint32_t level_count = 0x800E6A1Au;
constexpr std::uint32_t name_bytes = 30;
// The name table ends at the level count byte.
constexpr std::uint32_t level_room = (level_count - level_names) / name_bytes;
constexpr std::uint32_t level_record = 64;

constexpr std::uint32_t clock_timer = 0x800E5DB0u; // signed half
constexpr std::uint32_t phases = 0x800E5DBCu;
constexpr std::uint32_t demo_step = 50;
constexpr std::uint32_t demo_playing = 4;

constexpr std::uint32_t threshold = 48;
constexpr std::uint32_t warning_no_state = 49;
constexpr std::uint32_t bad_request = 19;

std::uint32_t timer(const std::uint8_t* rdram) {
    return static_cast<std::uint32_t>(
        static_cast<std::int32_t>(static_cast<std::int16_t>(quarn::load_u16(rdram, clock_timer))));
}

// Copies the text at `src` into a name buffer: at most 29 bytes and the terminator, so a long
// name is cut instead of running into the next buffer.
void copy_name(std::uint8_t* rdram, std::uint32_t dst, std::uint32_t src) {
    std::uint32_t i = 0;
    for (; i + 1 < name_bytes; ++i) {
        const std::uint8_t b = quarn::load_u8(rdram, src + i);
        if (b == 0) break;
        quarn::store_u8(rdram, dst + i, b);
    }
    quarn::store_u8(rdram, dst + i, 0);
}

std::uint32_t text_length(const std::uint8_t* rdram, std::uint32_t text) {
    std::uint32_t n = 0;
    while (quarn::load_u8(rdram, text + n) != 0) ++n;
    return n;
}

void request(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t s) { call_game(rdram, ctx, func_80040908, s); }

std::uint32_t clamp_step(std::uint32_t step) { return step < 16 ? 16 : step > 133 ? 133 : step; }

// Reads the clock timer; v0 of the read is ignored, the low word of the reading is returned.
std::uint32_t read_timer(std::uint8_t* rdram, CpuContext* ctx) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t value = frame.at(0x18);
    // A refused read (the timer reports its error and writes nothing) reads as 0, not as
    // whatever the stack held.
    quarn::store_u64(rdram, value, 0);
    call_game(rdram, ctx, func_800AB3F0, timer(rdram), value);
    return quarn::load_u32(rdram, value);
}

} // namespace

// a0 = the wanted engine state. Ignored while the leave-to-title flag is 1; a request made with
// no state yet is a warning; a value outside 1..9 stops the game.
void func_80040908_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t wanted = arg(ctx, 0);
    if (static_cast<std::int8_t>(quarn::load_u8(rdram, leave_to_title)) == 1) return;
    const std::uint32_t module = quarn::load_u8(rdram, engine_module);
    if (quarn::load_u32(rdram, engine_state) == 0) engine::report(rdram, ctx, threshold, module, warning_no_state);
    if (wanted - 1 >= 9) {
        engine::clear_report(rdram, ctx);
        engine::report(rdram, ctx, threshold, module, bad_request);
    }
    quarn::store_u32(rdram, engine_state, wanted);
}

void func_80040AB8_body(std::uint8_t* rdram, CpuContext* ctx) { copy_name(rdram, first_name, arg(ctx, 0)); }
void func_80040BA4_body(std::uint8_t* rdram, CpuContext* ctx) { copy_name(rdram, pending_name, arg(ctx, 0)); }

// a0 = level name, perhaps with a $N or $N$M suffix: the part before the first $ becomes the
// current name and (N << 16) | M the level number word.
void func_80040AE8_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_name(rdram, current_level_name, arg(ctx, 0));
    const std::uint32_t dollar = call_game(rdram, ctx, func_8000C030, current_level_name, '$');
    if (dollar == 0) return quarn::store_u32(rdram, level_number, 0);
    quarn::store_u8(rdram, dollar, 0);
    const std::uint32_t n = call_game(rdram, ctx, func_800409D8, dollar + 1);
    const std::uint32_t second = call_game(rdram, ctx, func_8000C030, dollar + 1, '$');
    const std::uint32_t m = second != 0 ? call_game(rdram, ctx, func_800409D8, second + 1) & 0xFFFF : 0;
    quarn::store_u32(rdram, level_number, (n << 16) | m);
}

void func_800409D8_body(std::uint8_t* rdram, CpuContext* ctx) { func_80015E5C(rdram, ctx); }
void func_80040ADC_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, first_name); }
void func_80040B8C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, current_level_name); }
void func_80040BC8_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, pending_name); }
void func_80040BD4_body(std::uint8_t* rdram, CpuContext*) { quarn::store_u8(rdram, pending_name, 0); }
void func_80040BE0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, quarn::load_u8(rdram, pending_name) != 0 ? 1 : 0);
}
void func_80040B98_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, quarn::load_u32(rdram, level_number)); }

// Builds the level list and the name table from the level records (43, 0x8000). The name table
// holds 80 names; levels past that are listed but get no table entry.
void func_80040660_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = quarn::load_u16(rdram, archive_level_count);
    quarn::store_u16(rdram, option_10, 0);
    quarn::store_u8(rdram, level_count, static_cast<std::uint8_t>(n));
    const std::uint32_t header = call_game(rdram, ctx, func_8008AD94, 12);
    const std::uint32_t records = call_game(rdram, ctx, func_80001E48, 43, 0x8000, n * level_record);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t name = records + i * level_record + 2;
        const std::uint32_t node = call_game(rdram, ctx, func_8008AD94, 16);
        const std::uint32_t length = text_length(rdram, name);
        const std::uint32_t copy = call_game(rdram, ctx, func_8008AD94, length + 1);
        for (std::uint32_t k = 0; k <= length; ++k) quarn::store_u8(rdram, copy + k, quarn::load_u8(rdram, name + k));
        quarn::store_u32(rdram, node + 12, copy);
        if (i < level_room) copy_name(rdram, level_names + name_bytes * i, name);
        const std::uint32_t last = quarn::load_u32(rdram, header + 4);
        quarn::store_u32(rdram, node + 8, header);
        quarn::store_u32(rdram, node + 4, last);
        quarn::store_u32(rdram, last != 0 ? last : header, node);
        quarn::store_u32(rdram, header + 4, node);
        quarn::store_u32(rdram, header + 8, quarn::load_u32(rdram, header + 8) + 1);
    }
    quarn::store_u32(rdram, level_list, header);
    call_game(rdram, ctx, func_80040AB8, records + 2);
    call_game(rdram, ctx, func_80002578, records);
}

// Starts the attract sequence: the next demo record's level, reached through state 6.
void func_800408A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, attract_flag, 1);
    func_8005DCFC(rdram, ctx);
    const std::uint32_t name = call_game(rdram, ctx, func_8009FC18, 0);
    call_game(rdram, ctx, func_80040BA4, name);
    request(rdram, ctx, 6);
}

void func_800408DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_8005DCFC(rdram, ctx);
    quarn::store_u8(rdram, attract_flag, 1);
    func_8009FE00(rdram, ctx);
}

// a0 = level name, a1 = checkpoint-save flag: a level change asked for by a script.
void func_8004141C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t name = arg(ctx, 0);
    quarn::store_u8(rdram, frame_empty_flag, 1);
    quarn::store_u8(rdram, checkpoint_save, static_cast<std::uint8_t>(arg(ctx, 1)));
    call_game(rdram, ctx, func_80040BA4, name);
    request(rdram, ctx, 6);
}

void func_80041450_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_8008AC54, 0);
    func_8002F554(rdram, ctx);
    func_800435C8(rdram, ctx);
    func_80088080(rdram, ctx);
    call_game(rdram, ctx, func_800FBF30, 1);
    call_game(rdram, ctx, func_800FBF3C, 1);
}

void func_80041494_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_8008AC54, 1);
    func_8002F560(rdram, ctx);
    func_800435D4(rdram, ctx);
    func_8008808C(rdram, ctx);
    call_game(rdram, ctx, func_800FBF30, 2);
    call_game(rdram, ctx, func_800FBF3C, 2);
}

void func_80040A6C_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (const GameFunction f :
         {func_800FF4E0, func_800FFBC0, func_80100430, func_800FD160, func_800FD430, func_800FED50, func_800FFB00})
        f(rdram, ctx);
}

void func_800414E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, paused, 0);
    quarn::store_u32(rdram, scene_stamp, quarn::load_u32(rdram, 0x800C71F4u));
    func_80041F18(rdram, ctx);
}

void func_80041510_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, quarn::load_u8(rdram, paused)); }
void func_800414D8_body(std::uint8_t*, CpuContext*) {}
void func_80041C98_body(std::uint8_t*, CpuContext*) {}
void func_8003DD80_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 1); }

void func_80040854_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u32(rdram, memory_size) > 0x400000u) call_game(rdram, ctx, func_800974B8, 2);
}
void func_80040884_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800974B8, 1); }

void func_80041C30_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_800AADCC(rdram, ctx);
    quarn::store_u16(rdram, clock_timer, static_cast<std::uint16_t>(call_game(rdram, ctx, func_800AAEA0, 0)));
}

// f0 = the frame period in seconds: 1/50 on PAL (TV type 0), else 1/60.
void func_80041C5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float period = quarn::load_u32(rdram, tv_type) == 0 ? 0.02f : std::bit_cast<float>(0x3C888889u);
    quarn::store_u32(rdram, frame_period, std::bit_cast<std::uint32_t>(period));
    quarn::set_fpr_f32(ctx, 0, period);
}

void func_80041CCC_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_800AB5DC, timer(rdram));
    call_game(rdram, ctx, func_800AB00C, timer(rdram));
    const std::uint32_t now = read_timer(rdram, ctx);
    func_80041EE4(rdram, ctx);
    quarn::store_u32(rdram, game_clock, now);
    if ((call_game(rdram, ctx, func_8009FF28) & ~2u) == 1) {
        quarn::store_u32(rdram, frame_time_word, demo_step);
        quarn::store_u32(rdram, game_clock, 0);
    } else {
        quarn::store_u32(rdram, frame_time_word, call_game(rdram, ctx, func_80041CA0));
    }
    quarn::store_u32(rdram, game_frame_counter, 1);
    quarn::store_u32(rdram, phases, 1);
    for (std::uint32_t n = 1; n < 16; ++n) quarn::store_u32(rdram, phases + 4 * n, 0);
}

// One tick, once per world frame.
void func_80041DC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, game_frame_counter, quarn::load_u32(rdram, game_frame_counter) + 1);
    const std::uint32_t s = call_game(rdram, ctx, func_8009FF28);
    const std::uint32_t old = quarn::load_u32(rdram, game_clock);
    std::uint32_t step = 0;
    std::uint32_t next = 0;
    if (s == 1 || s == 3) {
        step = demo_step;
        next = old + demo_step;
    } else if (s == demo_playing) {
        step = call_game(rdram, ctx, func_800A0034);
        next = old + step;
    } else {
        next = read_timer(rdram, ctx);
        step = next >= old ? next - old : old - next;
    }
    quarn::store_u32(rdram, raw_step, step);
    quarn::store_u32(rdram, game_clock, next);
    quarn::store_u32(rdram, frame_time_word, clamp_step(step));
    for (std::uint32_t n = 2; n < 16; ++n) {
        const std::uint32_t w = phases + 4 * n;
        const std::uint32_t v = quarn::load_u32(rdram, w);
        quarn::store_u32(rdram, w, v == n - 1 ? 0 : v + 1);
    }
}

void func_80041CA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, clamp_step(quarn::load_u32(rdram, raw_step)));
}

void func_80041EE4_body(std::uint8_t* rdram, CpuContext* ctx) {
    read_timer(rdram, ctx);
    quarn::store_u32(rdram, stopped_clock, quarn::load_u32(rdram, game_clock));
}

// Resumes from the snapshot: the timer continues from the saved clock.
void func_80041F18_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t saved = quarn::load_u32(rdram, stopped_clock);
    quarn::store_u32(rdram, game_clock, saved);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t value = frame.at(0x18);
    quarn::store_u32(rdram, value, saved);
    quarn::store_u32(rdram, value + 4, 0);
    call_game(rdram, ctx, func_800AB304, timer(rdram), value);
    call_game(rdram, ctx, func_800AB00C, timer(rdram));
}

void func_80041D9C_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_800AB15C, timer(rdram)); }
