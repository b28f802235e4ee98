// The input manager: per controller a device description, the current state and a short ring
// of past states, filled once per frame from the controller service's samples, and the queries
// the game asks of them (held, just pressed, just released, stick directions and axis values).
// Queries answer 0x7FFE true, 0x7FFD false or 0x7FFF error with the code in the error word.

#include "boot.h"

#include <bit>
#include <optional>

#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t running = 0x800C9520u;     // halfword
constexpr std::uint32_t slot_count = 0x800C9522u;  // halfword
constexpr std::uint32_t open_count = 0x800C9524u;  // halfword
constexpr std::uint32_t enable_mask = 0x800C952Cu; // halfword
constexpr std::uint32_t sample_counter = 0x800C9530u;
constexpr std::uint32_t history_length = 0x800C9534u; // halfword
// Counted from running, these 24 bytes reach 0x800C9537, so one fill also resets the enable mask,
// the sample counter and the history length. The error word and the pointer tables lie outside
// that range.
constexpr std::uint32_t manager_state_size = 24;
constexpr std::uint32_t error_word = 0x800CF620u;
// Three adjacent tables of 16 record pointers, 64 bytes each, indexed by controller number. A zero
// entry means no record is held, and a nonzero devices entry is what marks a controller as open.
constexpr std::uint32_t devices = 0x800CF624u, states = 0x800CF664u, rings = 0x800CF6A4u;
constexpr std::uint32_t axis_constant_x = 0x800CD250u, axis_constant_y = 0x800CD258u;

constexpr std::uint32_t answer_true = 0x7FFE, answer_false = 0x7FFD, answer_error = 0x7FFF;
constexpr std::uint32_t not_running = 4097, not_enabled = 4098, bad_mask = 4100, bad_controller = 4101, not_open = 4108,
                        already_open = 4111, no_memory = 4112;

// A ring entry is four words copied from the state record: flags, buttons, inverted y and x, in
// that order.
constexpr std::uint32_t device_size = 48, state_size = 28, entry_size = 16;
// Device record fields.
constexpr std::uint32_t d_buttons = 0x06, d_presence = 0x0C, d_x_min = 0x10, d_x_max = 0x14, d_x_upper = 0x18,
                        d_x_lower = 0x1C, d_y_min = 0x20, d_y_max = 0x24, d_y_upper = 0x28, d_y_lower = 0x2C;
// State record fields.
constexpr std::uint32_t s_flags = 0x00, s_buttons = 0x04, s_counter = 0x08, s_index = 0x0C, s_count = 0x0E,
                        s_inverted_y = 0x14, s_x = 0x18;

std::uint32_t u16(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u16(rdram, a); }
// Ranges, dead zones and stick values are kept as two's complement words, so comparisons on them
// need this signed load; read unsigned, -5 would rank above 100.
std::int32_t s32(const std::uint8_t* rdram, std::uint32_t a) {
    return static_cast<std::int32_t>(quarn::load_u32(rdram, a));
}
std::uint32_t device(const std::uint8_t* rdram, std::uint32_t n) { return quarn::load_u32(rdram, devices + 4 * n); }
std::uint32_t state(const std::uint8_t* rdram, std::uint32_t n) { return quarn::load_u32(rdram, states + 4 * n); }
std::uint32_t ring(const std::uint8_t* rdram, std::uint32_t n) { return quarn::load_u32(rdram, rings + 4 * n); }

void report(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code) {
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, 0xFFFFFFFFu);
    frame.set_stack_arg(5, 0xFF);
    frame.set_stack_arg(6, 0);
    frame.set_stack_arg(7, 0);
    call_game(rdram, ctx, func_80082C8C, 2, quarn::load_u8(rdram, controller_module), 0, code);
}
// After an allocation or a free: a memory-system error under key 0 becomes `code` of this module.
void pass_on_memory_error(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code) {
    // Just the low halfword of the answer counts; zero there means there is nothing to pass on.
    if ((call_game(rdram, ctx, func_800829BC, quarn::load_u8(rdram, memory_module), 0) & 0xFFFF) == 0) return;
    call_game(rdram, ctx, func_80082B24, 0);
    report(rdram, ctx, code);
}
void select_heap(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_800A5304, quarn::load_u8(rdram, controller_module), 0, 0);
}
// May return 0. The failure is reported here, but callers still have to test the block and undo
// what they already hold.
std::uint32_t allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    select_heap(rdram, ctx);
    const std::uint32_t block = call_game(rdram, ctx, func_800A4174, size, 0);
    pass_on_memory_error(rdram, ctx, 1);
    return block;
}
// An empty entry is skipped and a freed one is zeroed, so releasing twice is harmless and the
// controller counts as closed once its devices entry is gone.
void release(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t table, std::uint32_t n) {
    const std::uint32_t block = quarn::load_u32(rdram, table + 4 * n);
    if (block == 0) return;
    select_heap(rdram, ctx);
    call_game(rdram, ctx, func_800A451C, block, 0);
    pass_on_memory_error(rdram, ctx, 18);
    quarn::store_u32(rdram, table + 4 * n, 0);
}

// Sets the error word and the answer together. Successful calls leave the error word alone, so it
// is meaningful just after a failing answer.
void fail(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code, std::uint32_t answer = answer_error) {
    quarn::store_u32(rdram, error_word, code);
    set_result(ctx, answer);
}
// The checks of every query in their order; the controller number when they pass.
std::optional<std::uint32_t> checked(std::uint8_t* rdram, CpuContext* ctx, bool needs_enabled = true) {
    // Only the low halfword of a0 is the controller number. The range test must come before the
    // enable test, because n is used there as a shift count and later as an index into 16-entry
    // tables.
    const std::uint32_t n = arg(ctx, 0) & 0xFFFFu;
    if (u16(rdram, running) != 1) {
        fail(rdram, ctx, not_running);
        return std::nullopt;
    }
    if (n > 15) {
        fail(rdram, ctx, bad_controller);
        return std::nullopt;
    }
    // Enabling requires an open controller and freeing all records clears the mask, so a set bit
    // implies that the device, state and ring pointers exist. Callers that pass this test use them
    // without checking for 0; those that skip it must check the device themselves.
    if (needs_enabled && ((u16(rdram, enable_mask) >> n) & 1) == 0) {
        fail(rdram, ctx, not_enabled);
        return std::nullopt;
    }
    return n;
}
bool mask_fits(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, std::uint32_t mask) {
    const std::uint32_t count = u16(rdram, device(rdram, n) + d_buttons);
    // Bits at or above the button count are refused: with 16 buttons 0x8000 passes, while 0x10000
    // leaves 1 after the shift and fails. The count < 32 test comes first because shifting a
    // 32-bit value by 32 or more is undefined. A zero mask passes.
    if (count < 32 && (mask >> count) == 0) return true;
    fail(rdram, ctx, bad_mask);
    return false;
}
std::uint32_t answer(bool b) { return b ? answer_true : answer_false; }

// The previous ring entry's word at `field` (0 flags, 4 buttons).
std::uint32_t previous(const std::uint8_t* rdram, std::uint32_t n, std::uint32_t field) {
    const std::uint32_t s = state(rdram, n);
    const std::uint32_t index = u16(rdram, s + s_index);
    // The state's index names the newest entry, so the one before it is index - 1, or the last
    // slot when the index is 0. With a length of 4, index 0 leads to entry 3. Callers check
    // two_samples first; otherwise this slot may not have been filled.
    const std::uint32_t before = index == 0 ? u16(rdram, history_length) - 1 : index - 1;
    return quarn::load_u32(rdram, ring(rdram, n) + entry_size * before + field);
}
// The count stops at the history length, so a length of 1 never reaches 2 and the queries that
// compare samples then answer false. They need a history of at least two entries.
bool two_samples(const std::uint8_t* rdram, std::uint32_t n) { return u16(rdram, state(rdram, n) + s_count) >= 2; }

void flag_held(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t flag) {
    if (const auto n = checked(rdram, ctx)) {
        set_result(ctx, answer((quarn::load_u32(rdram, state(rdram, *n) + s_flags) & flag) != 0));
    }
}
void flag_newly_set(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t flag) {
    if (const auto n = checked(rdram, ctx)) {
        // Too little history is an ordinary false, not an error, so the error word stays
        // unchanged.
        if (!two_samples(rdram, *n)) return set_result(ctx, answer_false);
        // The current value comes from the state record, which matches the newest ring entry.
        // Nothing is consumed by asking: the answer stays the same until another sample is
        // recorded.
        const bool now = (quarn::load_u32(rdram, state(rdram, *n) + s_flags) & flag) != 0;
        set_result(ctx, answer(now && (previous(rdram, *n, 0) & flag) == 0));
    }
}

enum class Edge { held, pressed, released };
void buttons_query(std::uint8_t* rdram, CpuContext* ctx, Edge edge) {
    const std::uint32_t mask = arg(ctx, 1);
    const auto n = checked(rdram, ctx);
    if (!n || !mask_fits(rdram, ctx, *n, mask)) return;
    // The queries treat the mask as one combination. For mask 3, held needs both bits now; pressed
    // needs both now and neither before, so going from 1 to 3 is not a press; released needs both
    // before and neither now, so going from 3 to 1 is not a release.
    const std::uint32_t now = quarn::load_u32(rdram, state(rdram, *n) + s_buttons) & mask;
    if (edge == Edge::held) return set_result(ctx, answer(now == mask));
    if (!two_samples(rdram, *n)) return set_result(ctx, answer_false);
    const std::uint32_t before = previous(rdram, *n, 4) & mask;
    set_result(ctx, answer(edge == Edge::pressed ? now == mask && before == 0 : now == 0 && before == mask));
}

std::int32_t clamp(std::int32_t v, std::int32_t low, std::int32_t high) { return v > high ? high : v < low ? low : v; }

} // namespace

// a0 = history length: starts the manager (nothing while it runs).
void func_800A23F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t length = arg(ctx, 0) & 0xFFFFu;
    set_result(ctx, 0);
    if (u16(rdram, running) == 1) return;
    // The running halfword lies inside the cleared block, so it has to be set after this fill.
    quarn::fill_rdram(rdram, running, 0, manager_state_size);
    for (std::uint32_t table : {devices, states, rings}) quarn::fill_rdram(rdram, table, 0, 64);
    quarn::store_u16(rdram, slot_count, 4);
    // Each ring is sized from this value when its controller is opened and sampling wraps at it,
    // so it must not change while rings are allocated.
    quarn::store_u16(rdram, history_length, static_cast<std::uint16_t>(length));
    quarn::store_u16(rdram, open_count, 0);
    quarn::store_u16(rdram, running, 1);
    quarn::store_u16(rdram, enable_mask, 0);
}

// Frees every controller's records; the manager keeps running.
void func_800A28C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (u16(rdram, running) == 1) {
        for (std::uint32_t n = 0; n < 16; ++n) {
            // All 16 entries are walked, not just the slot count, since a controller number up to
            // 15 can be opened. Entries without a record are skipped by release.
            for (std::uint32_t table : {devices, states, rings}) release(rdram, ctx, table, n);
        }
        // The mask must be cleared along with the records, or sampling and the queries would
        // follow zero pointers for controllers still marked enabled.
        quarn::store_u16(rdram, enable_mask, 0);
        quarn::store_u16(rdram, open_count, 0);
    }
    set_result(ctx, 0);
}

// a0 = controller: allocates its records and probes it; it is not enabled.
void func_800A2AD0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto n = checked(rdram, ctx, false);
    if (!n) return;
    // Opening again would overwrite the pointers and lose the earlier blocks, so an open
    // controller is refused.
    if (device(rdram, *n) != 0) return fail(rdram, ctx, already_open);
    const std::uint32_t d = allocate(rdram, ctx, device_size);
    // The pointer is stored before the test, so a failed allocation leaves 0 here and the
    // controller remains closed and can be opened later.
    quarn::store_u32(rdram, devices + 4 * *n, d);
    if (d == 0) return fail(rdram, ctx, no_memory);
    call_game(rdram, ctx, func_800A3B60, *n, d);
    const std::uint32_t s = allocate(rdram, ctx, state_size);
    quarn::store_u32(rdram, states + 4 * *n, s);
    if (s == 0) {
        release(rdram, ctx, devices, *n);
        return fail(rdram, ctx, no_memory);
    }
    // A count of 0 marks the ring as empty; it sends the first sample to entry 0 and keeps the
    // comparing queries from reading unfilled entries.
    quarn::store_u16(rdram, s + s_index, 0);
    quarn::store_u16(rdram, s + s_count, 0);
    const bool in_use = call_game(rdram, ctx, func_8009F898, *n) != answer_false;
    // Presence is 2 for a port in use and 1 otherwise. An unused port does not make opening fail.
    quarn::store_u16(rdram, d + d_presence, in_use ? 2 : 1);
    // Sixteen bytes for each remembered sample, so a history length of 8 takes 128 bytes.
    const std::uint32_t r = allocate(rdram, ctx, u16(rdram, history_length) * entry_size);
    quarn::store_u32(rdram, rings + 4 * *n, r);
    if (r == 0) {
        // Undoes the earlier steps so that no half-open controller remains; a devices entry left
        // behind would make the next attempt fail as already open.
        release(rdram, ctx, states, *n);
        release(rdram, ctx, devices, *n);
        return fail(rdram, ctx, no_memory);
    }
    quarn::store_u16(rdram, open_count, static_cast<std::uint16_t>(u16(rdram, open_count) + 1));
    set_result(ctx, 0);
}

// a0 = mode (1: end at the first enabled controller not in use): one sampling pass.
void func_800A24B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mode = arg(ctx, 0) & 0xFFFFu;
    const std::uint32_t counter = quarn::load_u32(rdram, sample_counter) + 1;
    // The counter advances once per pass, even if no controller delivers a sample, so a state
    // whose stored counter lags behind it missed the latest pass.
    quarn::store_u32(rdram, sample_counter, counter);
    quarn::store_u16(rdram, running, 1);
    for (std::uint32_t n = 0; n < u16(rdram, slot_count) && n < 16; ++n) {
        if (((u16(rdram, enable_mask) >> n) & 1) == 0) continue;
        const std::uint32_t d = device(rdram, n), s = state(rdram, n);
        // In mode 1 this ends the whole pass, so enabled controllers with higher numbers are not
        // sampled either. In other modes the controller is still polled.
        if (mode == 1 && u16(rdram, d + d_presence) == 1) break;
        // A failed sample skips the flags and the ring. The sampler returns before writing the
        // state, so the last good sample and its predecessor stay in place for the queries.
        if (call_game(rdram, ctx, func_800A3BB0, n, s, d) == answer_error) {
            quarn::store_u16(rdram, d + d_presence, 1);
            continue;
        }
        // Must follow the sampler, because the direction flags are worked out from the stick
        // values it has just stored.
        call_game(rdram, ctx, func_800A3C9C, n, s, d);
        const std::uint32_t length = u16(rdram, history_length);
        const std::uint32_t count = u16(rdram, s + s_count);
        std::uint32_t index = 0;
        // The first sample goes to entry 0; later ones go one past the newest and wrap. With a
        // length of 4 the indexes run 0, 1, 2, 3, 0, and from the fifth sample on the oldest entry
        // is overwritten.
        if (count != 0) {
            index = u16(rdram, s + s_index) + 1;
            if (index == length) index = 0;
        }
        const std::uint32_t entry = ring(rdram, n) + entry_size * index;
        // previous() reads flags at offset 0 and buttons at offset 4, so this layout and its
        // callers must change together.
        quarn::store_u32(rdram, entry, quarn::load_u32(rdram, s + s_flags));
        quarn::store_u32(rdram, entry + 4, quarn::load_u32(rdram, s + s_buttons));
        quarn::store_u32(rdram, entry + 8, quarn::load_u32(rdram, s + s_inverted_y));
        quarn::store_u32(rdram, entry + 12, quarn::load_u32(rdram, s + s_x));
        quarn::store_u16(rdram, s + s_index, static_cast<std::uint16_t>(index));
        quarn::store_u32(rdram, s + s_counter, counter);
        // The count saturates at the length: with 4 entries it goes 1, 2, 3, 4 and stays there.
        if (count != length) quarn::store_u16(rdram, s + s_count, static_cast<std::uint16_t>(count + 1));
    }
    set_result(ctx, 0);
}

// v0 = the number of controller slots.
void func_800A309C_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (u16(rdram, running) != 1) return fail(rdram, ctx, not_running);
    set_result(ctx, u16(rdram, slot_count));
}

// a0 = controller: whether its port is in use.
void func_800A30CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto n = checked(rdram, ctx, false);
    if (!n) return;
    const std::uint32_t d = device(rdram, *n);
    // Unlike the other failures this one answers false, so a caller sees a closed controller as
    // not in use, while the error word still tells the two cases apart.
    if (d == 0) return fail(rdram, ctx, not_open, answer_false);
    set_result(ctx, answer(u16(rdram, d + d_presence) == 2));
}

// a0 = controller: enables it; it must be open.
void func_800A3148_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto n = checked(rdram, ctx, false);
    if (!n) return;
    // This test is what lets sampling and the enabled-only queries use the record pointers
    // unchecked.
    if (device(rdram, *n) == 0) return fail(rdram, ctx, not_open);
    // Enabling controller 2 while 0 is enabled turns mask 1 into 5. Enabling one that is already
    // enabled changes nothing and succeeds.
    quarn::store_u16(rdram, enable_mask, static_cast<std::uint16_t>(u16(rdram, enable_mask) | (1u << *n)));
    set_result(ctx, 0);
}

// a0 = controller: disables it; it must be enabled.
void func_800A31C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto n = checked(rdram, ctx);
    if (!n) return;
    // The records and their history are kept, so after enabling again the first new sample is
    // compared with the last one taken before.
    quarn::store_u16(rdram, enable_mask, static_cast<std::uint16_t>(u16(rdram, enable_mask) & ~(1u << *n)));
    set_result(ctx, 0);
}

// The flags tested here and below are those built by func_800A3C9C_body: 1 and 2 for x below and
// above its dead zone, 4 and 8 for the inverted y below and above its own.
void func_800A3244_body(std::uint8_t* rdram, CpuContext* ctx) { flag_held(rdram, ctx, 1); }
void func_800A32C8_body(std::uint8_t* rdram, CpuContext* ctx) { flag_held(rdram, ctx, 2); }
void func_800A334C_body(std::uint8_t* rdram, CpuContext* ctx) { flag_held(rdram, ctx, 4); }
void func_800A33D0_body(std::uint8_t* rdram, CpuContext* ctx) { flag_held(rdram, ctx, 8); }
// The same four flags, true when the newest sample has the flag and the one before it did not.
void func_800A3454_body(std::uint8_t* rdram, CpuContext* ctx) { flag_newly_set(rdram, ctx, 1); }
void func_800A3530_body(std::uint8_t* rdram, CpuContext* ctx) { flag_newly_set(rdram, ctx, 2); }
void func_800A360C_body(std::uint8_t* rdram, CpuContext* ctx) { flag_newly_set(rdram, ctx, 4); }
void func_800A36E8_body(std::uint8_t* rdram, CpuContext* ctx) { flag_newly_set(rdram, ctx, 8); }

// a0 = controller, a1 = button mask.
void func_800A37C4_body(std::uint8_t* rdram, CpuContext* ctx) { buttons_query(rdram, ctx, Edge::held); }
void func_800A3878_body(std::uint8_t* rdram, CpuContext* ctx) { buttons_query(rdram, ctx, Edge::pressed); }
void func_800A3978_body(std::uint8_t* rdram, CpuContext* ctx) { buttons_query(rdram, ctx, Edge::released); }

// a0 = controller, a1 = flag mask: every flag of the mask set before and none now.
void func_800A3A78_body(std::uint8_t* rdram, CpuContext* ctx) {
    // This mask is not checked against the button count, as it selects direction flags. For mask
    // 5, going from 5 to 0 answers true and going from 5 to 1 answers false.
    const std::uint32_t mask = arg(ctx, 1);
    const auto n = checked(rdram, ctx);
    if (!n) return;
    if (!two_samples(rdram, *n)) return set_result(ctx, answer_false);
    const std::uint32_t now = quarn::load_u32(rdram, state(rdram, *n) + s_flags) & mask;
    set_result(ctx, answer(now == 0 && (previous(rdram, *n, 0) & mask) == mask));
}

// a0 = controller, a1 = axis (1 x, 2 y; 4, 8, 16, 32 absent), a2 = double: the axis value.
void func_800A2754_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t axis = arg(ctx, 1), out = arg(ctx, 2);
    const auto n = checked(rdram, ctx);
    if (!n) return;
    double value = 0.0;
    if (axis == 1 || axis == 2) {
        const std::uint32_t d = device(rdram, *n), s = state(rdram, *n);
        // Taking the limits as doubles keeps the divisions below from truncating.
        const double low = s32(rdram, d + (axis == 1 ? d_x_min : d_y_min));
        const double high = s32(rdram, d + (axis == 1 ? d_x_max : d_y_max));
        const double k = quarn::load_f64(rdram, axis == 1 ? axis_constant_x : axis_constant_y);
        // The y value is the negated one while its limits describe the raw axis; this fits because
        // the standard range, -100 to 100, is symmetric.
        const double v = s32(rdram, s + (axis == 1 ? s_x : s_inverted_y));
        // Subtracts an offset derived from the two limits, then divides by a scale derived from
        // their difference. With limits -100 and 100 the offset is 0, so a stick value of 50 gives
        // 50 / (200 / k), that is k / 4.
        value = (v - (high + low) / k) / ((high - low) / k);
    } else if (axis != 4 && axis != 8 && axis != 16 && axis != 32) {
        // An unknown axis number leaves both the output double and the error word untouched,
        // whereas the absent axes succeed with 0.0.
        return set_result(ctx, answer_error);
    }
    quarn::store_f64(rdram, out, value);
    set_result(ctx, 0);
}

// a0 = controller, a1 = state, a2 = device: one sample, clamped to the ranges and with the dead
// zones at 0. v0 = 0, or 0x7FFF when the sampler has none.
void func_800A3BB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0) & 0xFFFFu, s = arg(ctx, 1), d = arg(ctx, 2);
    const std::uint32_t raw = call_game(rdram, ctx, func_8009FF70, n);
    // Leaves before the state is touched, which the sampling pass relies on to keep the last good
    // sample.
    if (raw == 0) return set_result(ctx, answer_error);
    const auto axis = [&](std::uint32_t at, std::uint32_t min, std::uint32_t max, std::uint32_t lower,
                          std::uint32_t upper) {
        // The stick byte is signed: 0x9C reads as -100. Clamping then brings 127 down to 100.
        std::int32_t v = static_cast<std::int8_t>(quarn::load_u8(rdram, raw + at));
        v = clamp(v, s32(rdram, d + min), s32(rdram, d + max));
        // Both bounds are exclusive: with -5 and 5, the values -4 to 4 become 0 while 5 itself is
        // kept.
        if (v > s32(rdram, d + lower) && v < s32(rdram, d + upper)) v = 0;
        // The adjusted value is also written back into the sampler's own record, so later readers
        // of that record see it instead of the raw byte.
        quarn::store_u8(rdram, raw + at, static_cast<std::uint8_t>(v));
        return v;
    };
    const std::int32_t x = axis(2, d_x_min, d_x_max, d_x_lower, d_x_upper);
    const std::int32_t y = axis(3, d_y_min, d_y_max, d_y_lower, d_y_upper);
    // After the sign flip a raw y of 60 is stored as -60. The direction flags and the axis query
    // both work on this flipped value.
    quarn::store_u32(rdram, s + s_inverted_y, static_cast<std::uint32_t>(-y));
    quarn::store_u32(rdram, s + s_x, static_cast<std::uint32_t>(x));
    quarn::store_u32(rdram, s + s_buttons, u16(rdram, raw));
    set_result(ctx, 0);
}

// a1 = state, a2 = device: the direction flags of the state's stick values.
void func_800A3C9C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = arg(ctx, 1), d = arg(ctx, 2);
    const std::int32_t x = s32(rdram, s + s_x), y = s32(rdram, s + s_inverted_y);
    std::uint32_t flags = 0;
    // The comparisons are strict, so a value of exactly 5 survives the dead zone but sets no flag,
    // and 6 is the first that does. One axis gives at most one flag, and a diagonal combines two,
    // such as 1 and 4 into 5.
    if (x < s32(rdram, d + d_x_lower)) {
        flags = 1;
    } else if (x > s32(rdram, d + d_x_upper)) {
        flags = 2;
    }
    if (y < s32(rdram, d + d_y_lower)) {
        flags |= 4;
    } else if (y > s32(rdram, d + d_y_upper)) {
        flags |= 8;
    }
    quarn::store_u32(rdram, s + s_flags, flags);
}

// a0 = controller, a1 = device record: the description of a standard controller.
void func_800A3B60_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 1);
    quarn::store_u16(rdram, d + 0x00, 0);
    quarn::store_u16(rdram, d + 0x02, 0);
    quarn::store_u16(rdram, d + 0x04, 2);
    // With this count the button queries accept masks up to 0xFFFF, matching the 16-bit button
    // halfword of a sample.
    quarn::store_u16(rdram, d + d_buttons, 16);
    for (const auto& [field, value] : {std::pair{d_x_min, -100},
                                       {d_x_max, 100},
                                       {d_x_upper, 5},
                                       {d_x_lower, -5},
                                       {d_y_min, -100},
                                       {d_y_max, 100},
                                       {d_y_upper, 5},
                                       {d_y_lower, -5}}) {
        // Negative limits are stored as two's complement, -100 as 0xFFFFFF9C, and s32 restores the
        // sign when they are read.
        quarn::store_u32(rdram, d + field, static_cast<std::uint32_t>(value));
    }
    set_result(ctx, 0);
}
