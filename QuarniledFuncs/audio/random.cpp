// Random cues (kind 10): one child drawn by weight at each start, with a chance of silence, an
// optional rule against the same entry twice in a row and one against two silences in a row.
// The running instance is a ChildLink that forwards every operation to the child's handle.

#include "cue_layer.h"
#include "quarniled/globals.h"

using namespace quarniled::audio;
using namespace quarniled::audio::cues;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t c_silence = 0x18, c_no_double_silence = 0x1C, c_last = 0x20, c_entries = 0x24, c_count = 0x28;
constexpr std::uint32_t entry_size = 12, e_cue = 0x00, e_weight = 0x04, e_repeat = 0x08;
constexpr std::uint32_t link_size = 8, l_handle = 0x00, l_busy = 0x04;
constexpr std::int32_t silence = -1, before_first = -2;

std::int32_t s32(const std::uint8_t* rdram, std::uint32_t a) { return static_cast<std::int32_t>(word(rdram, a)); }
std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::uint32_t entry(const std::uint8_t* rdram, std::uint32_t cue, std::int32_t i) {
    return word(rdram, cue + c_entries) + entry_size * static_cast<std::uint32_t>(i);
}
bool valid_index(const std::uint8_t* rdram, std::uint32_t cue, std::int32_t i) {
    return i >= 0 && i < s32(rdram, cue + c_count);
}

std::uint32_t draw(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t cue) {
    const std::int32_t count = s32(rdram, cue + c_count), last = s32(rdram, cue + c_last);
    std::int32_t excluded = before_first;
    if (valid_index(rdram, cue, last) && word(rdram, entry(rdram, cue, last) + e_repeat) == 0) excluded = last;
    if (last == silence && word(rdram, cue + c_no_double_silence) != 0) excluded = silence;
    const auto r = static_cast<std::int32_t>(call_game(rdram, ctx, func_800B2610, 0x10000));
    std::int32_t drawn = silence;
    std::uint32_t result = 0;
    if (count > 0 && !(r < s32(rdram, cue + c_silence) && excluded != silence)) {
        std::int32_t rest = r - s32(rdram, cue + c_silence);
        for (std::int32_t i = 0;; ++i) {
            if (i == count) {
                drawn = count;
                result = word(rdram, entry(rdram, cue, count - 1) + e_cue);
                break;
            }
            const std::int32_t weight = s32(rdram, entry(rdram, cue, i) + e_weight);
            if (rest <= weight && i != excluded) {
                drawn = i;
                result = word(rdram, entry(rdram, cue, i) + e_cue);
                break;
            }
            rest -= weight;
        }
    }
    set(rdram, cue + c_last, u(drawn));
    return result;
}

std::uint32_t current(const std::uint8_t* rdram, std::uint32_t cue) {
    const std::int32_t last = s32(rdram, cue + c_last);
    return valid_index(rdram, cue, last) ? word(rdram, entry(rdram, cue, last) + e_cue) : word(rdram, unresolved_cue);
}

bool child_busy(const std::uint8_t* rdram, std::uint32_t link) { return word(rdram, link + l_busy) != 0; }
std::uint32_t child(const std::uint8_t* rdram, std::uint32_t link) { return word(rdram, link + l_handle); }

// Update and poll: 1 while the child goes on; otherwise the link is freed and 0 returned.
void step(std::uint8_t* rdram, CpuContext* ctx, GameFunction operation) {
    const std::uint32_t link = arg(ctx, 0);
    if (child_busy(rdram, link) && call_game(rdram, ctx, operation, child(rdram, link), arg(ctx, 1)) != 0)
        return set_result(ctx, 1);
    release(rdram, ctx, heap_records, link);
    set_result(ctx, 0);
}
void forward(std::uint8_t* rdram, CpuContext* ctx, GameFunction operation, bool answers) {
    const std::uint32_t link = arg(ctx, 0);
    if (!child_busy(rdram, link)) {
        if (answers) set_result(ctx, no_instance);
        return;
    }
    const std::uint32_t v = call_game(rdram, ctx, operation, child(rdram, link));
    if (answers) set_result(ctx, v);
}

} // namespace

// Draw and current entry: a0 = result word, a1 = cue; the child cue (or 0) is stored and a0 returned.
void func_800B5B10_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0);
    set(rdram, out, draw(rdram, ctx, arg(ctx, 1)));
    set_result(ctx, out);
}
void func_800B5C8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0);
    set(rdram, out, current(rdram, arg(ctx, 1)));
    set_result(ctx, out);
}

// Resolve: a0 = result word, a1 = cue, a2, a3 = draw flag (also passed on).
void func_800B601C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), cue = arg(ctx, 1), a2 = arg(ctx, 2), a3 = arg(ctx, 3);
    const std::uint32_t picked = a3 != 0 ? draw(rdram, ctx, cue) : current(rdram, cue);
    call_game(rdram, ctx, func_800B58C0, out, picked, a2, a3);
    set_result(ctx, out);
}

// Start: a0 = cue, a1 = source, a2, a3 and sp+0x10 (play id) passed to the child. v0 = the link or -1.
// A link that cannot be had (error 8 reported) starts nothing.
void func_800B5CDC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0), s = arg(ctx, 1), p2 = arg(ctx, 2), p3 = arg(ctx, 3);
    const std::uint32_t id = stack_arg(rdram, ctx, 4);
    const std::uint32_t link = allocate(rdram, ctx, heap_records, link_size);
    if (link == 0) return set_result(ctx, no_instance);
    set(rdram, link + l_busy, 1);
    const std::uint32_t c = draw(rdram, ctx, cue);
    if (c != 0) {
        const std::uint32_t h = play_child(rdram, ctx, c, s, p2, p3, id, link + l_busy);
        if (h != no_instance) {
            set(rdram, link + l_handle, h);
            return set_result(ctx, link);
        }
        set(rdram, link + l_handle, no_instance);
    }
    release(rdram, ctx, heap_records, link);
    set_result(ctx, no_instance);
}

void func_800B5D98_body(std::uint8_t* rdram, CpuContext* ctx) { step(rdram, ctx, func_800B4FDC); }
void func_800B5DE8_body(std::uint8_t* rdram, CpuContext* ctx) { step(rdram, ctx, func_800B5048); }
void func_800B5E38_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t link = arg(ctx, 0);
    if (child_busy(rdram, link)) call_game(rdram, ctx, func_800B50B4, child(rdram, link));
    release(rdram, ctx, heap_records, link);
}
void func_800B5E78_body(std::uint8_t* rdram, CpuContext* ctx) { forward(rdram, ctx, func_800B5114, false); }
void func_800B5EA0_body(std::uint8_t* rdram, CpuContext* ctx) { forward(rdram, ctx, func_800B5154, false); }
void func_800B5EC8_body(std::uint8_t* rdram, CpuContext* ctx) { forward(rdram, ctx, func_800B5194, false); }
void func_800B5EF0_body(std::uint8_t* rdram, CpuContext* ctx) { forward(rdram, ctx, func_800B5780, true); }
void func_800B5F1C_body(std::uint8_t* rdram, CpuContext* ctx) { forward(rdram, ctx, func_800B57CC, true); }

// Conversion: a0 = stored copy, a1 = cue in place, a2 = data base; v0 = 1.
void func_800B5F48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t t = arg(ctx, 1);
    copy_composite_header(rdram, arg(ctx, 0), t); // +0x18 is the silence weight
    set(rdram, t + c_last, u(before_first));
}
void func_800B5F8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = arg(ctx, 0), t = arg(ctx, 1), base = arg(ctx, 2);
    set(rdram, t + c_entries, word(rdram, s + 0x10) + base);
    set(rdram, t + c_count, word(rdram, s + 0x18));
    const std::int32_t count = s32(rdram, t + c_count);
    resolve_children(rdram, ctx, entry(rdram, t, 0) + e_cue, entry_size, count > 0 ? u(count) : 0);
    call_game(rdram, ctx, func_800B5F48, s, t);
    set_result(ctx, 1);
}
