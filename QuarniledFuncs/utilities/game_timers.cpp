// The engine's sixteen software timers, measured against the console's 64-bit time counter. A
// timer counts in milliseconds (unit 0), in counts / 45 (unit 1) or in raw counts (unit 2); it is
// started, stopped, read, reset, or preset to a value from which it continues. Time values are
// two words with the low word first, unlike the register pairs of the calling convention. Misuse
// is reported as a warning (threshold 1) and answered with 0x7FFF; the records are left as they
// were.

#include "engine.h"
#include "quarniled/globals.h"

using namespace quarniled::engine;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t timers = 0x800EFA1Cu;
constexpr std::uint32_t timer_size = 36;
constexpr std::int32_t timer_count = 16;

constexpr std::uint32_t handed_out = 0x800C95C2u;   // s16, never decreases
constexpr std::uint32_t initialised = 0x800C95C4u;  // s16 count of initialisations
constexpr std::uint32_t first_set_up = 0x800C95C6u; // s16
constexpr std::uint32_t module_byte = 0x800C95C0u;  // set by the game's data
constexpr std::uint32_t unit_rates = 0x800E5B1Cu;   // u32 per unit
constexpr std::uint32_t unit_words = 0x800E702Cu;   // u32 per unit

// GameTimer fields.
constexpr std::uint32_t unit_field = 0x00, state_field = 0x02, start_time = 0x04, stop_time = 0x0C, accumulated = 0x14;
enum State : std::uint16_t { free_timer = 0, idle = 1, running = 2, stopped = 3, preset = 4 };

constexpr std::uint32_t not_initialised = 2, bad_unit = 3, unit_without_rate = 4, bad_index = 5, bad_record_unit = 6,
                        none_left = 7;

std::uint32_t timer(std::int32_t index) { return timers + timer_size * static_cast<std::uint32_t>(index); }

// Reports `code` and answers the call with 0x7FFF.
void refuse(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code) {
    report_error(rdram, ctx, 1, quarn::load_u8(rdram, module_byte), 0, code);
    set_result(ctx, refused);
}

std::int16_t index_arg(const CpuContext* ctx) { return static_cast<std::int16_t>(arg(ctx, 0)); }
bool is_initialised(const std::uint8_t* rdram) { return quarn::load_s16(rdram, initialised) != 0; }
bool names_a_timer(std::int32_t index) { return index >= 0 && index < timer_count; }
bool unit_ok(const std::uint8_t* rdram, std::uint32_t t) { return quarn::load_u16(rdram, t + unit_field) < 3; }

// The checks of start, stop, read and reset; the record's address, or 0 after a refusal.
std::uint32_t checked_timer(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int16_t index = index_arg(ctx);
    if (!is_initialised(rdram)) return refuse(rdram, ctx, not_initialised), 0;
    if (!names_a_timer(index)) return refuse(rdram, ctx, bad_index), 0;
    const std::uint32_t t = timer(index);
    if (quarn::load_u16(rdram, t + state_field) == free_timer) return refuse(rdram, ctx, bad_index), 0;
    if (!unit_ok(rdram, t)) return refuse(rdram, ctx, bad_record_unit), 0;
    return t;
}

void set_state(std::uint8_t* rdram, std::uint32_t t, State state) { quarn::store_u16(rdram, t + state_field, state); }

void clear_time(std::uint8_t* rdram, std::uint32_t address) {
    quarn::store_u32(rdram, address, 0);
    quarn::store_u32(rdram, address + 4, 0);
}
void copy_time(std::uint8_t* rdram, std::uint32_t dest, std::uint32_t src) {
    quarn::store_u32(rdram, dest, quarn::load_u32(rdram, src));
    quarn::store_u32(rdram, dest + 4, quarn::load_u32(rdram, src + 4));
}

// The current time in the timer's unit, written at `out`.
void current_time(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t t, std::uint32_t out) {
    set_arg(ctx, 0, quarn::load_u16(rdram, t + unit_field));
    set_arg(ctx, 1, out);
    func_800AB720(rdram, ctx);
}

// In-place 64-bit arithmetic on two time values.
void add_time(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t value, std::uint32_t addend) {
    set_arg(ctx, 0, value);
    set_arg(ctx, 1, addend);
    func_800AAD20(rdram, ctx);
}
void subtract_time(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t value, std::uint32_t subtrahend) {
    set_arg(ctx, 0, value);
    set_arg(ctx, 1, subtrahend);
    func_800AAD5C(rdram, ctx);
}

} // namespace

// Initialises the timers on the first call (v0 = 0 on every call). The frame clock and the first
// display set-up both call it; only the first call changes anything.
void func_800AADCC_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (is_initialised(rdram)) return set_result(ctx, 0);
    quarn::fill_rdram(rdram, timers, 0, timer_size * timer_count);
    quarn::store_u16(rdram, handed_out, 0);
    for (std::uint32_t unit = 0; unit < 3; ++unit) {
        set_arg(ctx, 0, unit);
        func_800AB7D0(rdram, ctx);
        quarn::store_u32(rdram, unit_rates + 4 * unit, result(ctx));
    }
    for (std::uint32_t unit = 0; unit < 3; ++unit) {
        set_arg(ctx, 0, unit);
        func_800AB84C(rdram, ctx);
        quarn::store_u32(rdram, unit_words + 4 * unit, result(ctx));
    }
    if (quarn::load_s16(rdram, first_set_up) == 0) quarn::store_u16(rdram, first_set_up, 1);
    quarn::store_u16(rdram, initialised, static_cast<std::uint16_t>(quarn::load_s16(rdram, initialised) + 1));
    set_result(ctx, 0);
}

// Nominal rate of unit a0 in counts per second (v0), 0 for an unknown unit. The rates only decide
// whether a unit is accepted; the conversions use fixed divisors.
void func_800AB7D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const bool ntsc = quarn::load_u32(rdram, tv_type) == 1;
    switch (static_cast<std::int16_t>(arg(ctx, 0))) {
    case 0: return set_result(ctx, 1000);
    case 1: return set_result(ctx, ntsc ? 1014166 : 1034500);
    case 2: return set_result(ctx, ntsc ? 45637500 : 46552500);
    default: return set_result(ctx, 0);
    }
}

void func_800AB84C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }

// Hands out a timer of unit a0 (v0 = its index, or 0x7FFF).
void func_800AAEA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int16_t unit = static_cast<std::int16_t>(arg(ctx, 0));
    if (!is_initialised(rdram)) return refuse(rdram, ctx, not_initialised);
    const std::int16_t count = quarn::load_s16(rdram, handed_out);
    if (count >= timer_count) return refuse(rdram, ctx, none_left);
    if (unit < 0 || unit > 2) return refuse(rdram, ctx, bad_unit);
    if (quarn::load_u32(rdram, unit_rates + 4 * static_cast<std::uint32_t>(unit)) == 0) {
        return refuse(rdram, ctx, unit_without_rate);
    }
    for (std::int32_t index = 0; index < timer_count; ++index) {
        const std::uint32_t t = timer(index);
        if (quarn::load_u16(rdram, t + state_field) != free_timer) continue;
        quarn::store_u16(rdram, t + unit_field, static_cast<std::uint16_t>(unit));
        set_state(rdram, t, idle);
        quarn::store_u16(rdram, handed_out, static_cast<std::uint16_t>(count + 1));
        return set_result(ctx, static_cast<std::uint32_t>(index));
    }
    refuse(rdram, ctx, none_left);
}

// Starts timer a0 from zero, or from its preset value when it is preset (v0 = 0 or 0x7FFF).
void func_800AB00C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t t = checked_timer(rdram, ctx);
    if (t == 0) return;
    current_time(rdram, ctx, t, t + start_time);
    if (quarn::load_u16(rdram, t + state_field) != preset) clear_time(rdram, t + accumulated);
    set_state(rdram, t, running);
    set_result(ctx, 0);
}

// Stops timer a0 (v0 = 0 or 0x7FFF). A preset timer keeps its preset value as its reading.
void func_800AB15C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t t = checked_timer(rdram, ctx);
    if (t == 0) return;
    const std::uint16_t state = quarn::load_u16(rdram, t + state_field);
    if (state == running) {
        current_time(rdram, ctx, t, t + stop_time);
    } else if (state == preset) {
        copy_time(rdram, t + stop_time, t + accumulated);
        clear_time(rdram, t + start_time);
        clear_time(rdram, t + accumulated);
    }
    set_state(rdram, t, stopped);
    set_result(ctx, 0);
}

// Presets timer a0 to the time value at a1 (v0 = 0 or 0x7FFF). The state is not checked: a free
// timer becomes preset without being counted as handed out.
void func_800AB304_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int16_t index = index_arg(ctx);
    if (!is_initialised(rdram)) return refuse(rdram, ctx, not_initialised);
    if (!names_a_timer(index)) return refuse(rdram, ctx, bad_index);
    const std::uint32_t t = timer(index);
    if (!unit_ok(rdram, t)) return refuse(rdram, ctx, bad_record_unit);
    copy_time(rdram, t + accumulated, arg(ctx, 1));
    set_state(rdram, t, preset);
    set_result(ctx, 0);
}

// Reads timer a0 into the time value at a1 (v0 = 0 or 0x7FFF): the time since its start (running),
// between start and stop (stopped) or 0 (idle, preset), plus the accumulated time.
void func_800AB3F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 1);
    const std::uint32_t t = checked_timer(rdram, ctx);
    if (t == 0) return;
    switch (quarn::load_u16(rdram, t + state_field)) {
    case running:
        current_time(rdram, ctx, t, out);
        subtract_time(rdram, ctx, out, t + start_time);
        break;
    case stopped:
        copy_time(rdram, out, t + stop_time);
        subtract_time(rdram, ctx, out, t + start_time);
        break;
    default: clear_time(rdram, out); break;
    }
    add_time(rdram, ctx, out, t + accumulated);
    set_result(ctx, 0);
}

// Resets timer a0 to idle with every time cleared (v0 = 0 or 0x7FFF).
void func_800AB5DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t t = checked_timer(rdram, ctx);
    if (t == 0) return;
    set_state(rdram, t, idle);
    clear_time(rdram, t + start_time);
    clear_time(rdram, t + stop_time);
    clear_time(rdram, t + accumulated);
    set_result(ctx, 0);
}

// The console time in unit a0, written at a1 (v0 = 0): unit 1 is the count / 45, unit 2 the count
// itself, unit 0 and any other unit the count / 46,875 (milliseconds).
void func_800AB720_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int16_t unit = static_cast<std::int16_t>(arg(ctx, 0));
    const std::uint32_t out = arg(ctx, 1);
    // osGetTime, the OS entry point at 0x8000D0A0: v0 high word, v1 low word.
    func_8000D0A0(rdram, ctx);
    if (unit != 2) {
        const std::uint32_t high = quarn::gpr_u32(ctx, reg::v0), low = quarn::gpr_u32(ctx, reg::v1);
        set_arg(ctx, 0, high);
        set_arg(ctx, 1, low);
        set_arg(ctx, 2, 0);
        set_arg(ctx, 3, unit == 1 ? 45 : 46875);
        func_800172D0(rdram, ctx);
    }
    quarn::store_u32(rdram, out, quarn::gpr_u32(ctx, reg::v1));
    quarn::store_u32(rdram, out + 4, quarn::gpr_u32(ctx, reg::v0));
    set_result(ctx, 0);
}
