// Layered cues (kind 6): several children cross-faded by one control value of the source (its
// word +0x00). Each layer owns a range with a fade-in ramp, a full section and a fade-out ramp;
// layers coming into range start their child, layers leaving it stop theirs, and every running
// child gets a copy of the source with its own volume and a scaled control value.

#include "cue_layer.h"
#include "sound_manager.h"

#include <vector>

#include "quarniled/globals.h"

using namespace quarniled::audio;
using namespace quarniled::audio::cues;
using quarniled::audio::sound::List;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t layer_count = 32, instance_size = 28;
constexpr std::uint32_t i_cue = 0x00, i_group = 0x04, i_valid = 0x08, i_free = 0x0C, i_nodes = 0x10;
constexpr std::uint32_t node_size = 24, n_handle = 0x00, n_layer = 0x04, n_busy = 0x08;
constexpr std::uint32_t c_keep_alive = 0x18, c_layers = 0x1C, c_layer_count = 0x20;
constexpr std::uint32_t layer_size = 36, y_cue = 0x00, y_start = 0x04, y_full_in = 0x08, y_full_out = 0x0C,
                        y_end = 0x10, y_scale = 0x14, y_level = 0x18, y_in_slope = 0x1C, y_out_slope = 0x20;
constexpr std::uint32_t error_no_instance = 25;

List nodes(std::uint32_t instance) { return {instance + i_nodes, 0x0C, 0x10, 0x14}; }
std::int32_t s32(const std::uint8_t* rdram, std::uint32_t a) { return static_cast<std::int32_t>(word(rdram, a)); }
std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::int32_t multiply(std::uint8_t* rdram, CpuContext* ctx, std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(call_game(rdram, ctx, func_800B5960, u(a), u(b)));
}
bool keeps_alive(const std::uint8_t* rdram, std::uint32_t instance) {
    return word(rdram, word(rdram, instance + i_cue) + c_keep_alive) != 0;
}
// Stops a node's child while it runs, then frees the node.
void drop(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t node) {
    if (word(rdram, node + n_busy) != 0) {
        set(rdram, node + n_busy, 0);
        call_game(rdram, ctx, func_800B50B4, word(rdram, node + n_handle));
    }
    call_game(rdram, ctx, func_800B43B0, node);
}
// Bytes of a source block with its extra entries.
std::uint32_t source_bytes(const std::uint8_t* rdram, std::uint32_t source) {
    return 56 + 8 * word(rdram, source + 0x24);
}

} // namespace

// ---- instances and nodes ----

// Take instance: a0 = cue, a1 = group word, a2 = parent's valid flag address; v0 = instance or -1.
void func_800B4468_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0), group = arg(ctx, 1), valid = arg(ctx, 2);
    for (std::uint32_t i = 0; i < layer_count; ++i) {
        const std::uint32_t r = layer_pool + instance_size * i;
        if (word(rdram, r + i_free) != 0) continue;
        for (std::uint32_t n = nodes(r).head(rdram); n != 0;) {
            const std::uint32_t following = nodes(r).after(rdram, n);
            if (word(rdram, n + n_busy) == 0) call_game(rdram, ctx, func_800B43B0, n);
            n = following;
        }
    }
    for (std::uint32_t i = 0; i < layer_count; ++i) {
        const std::uint32_t r = layer_pool + instance_size * i;
        if (word(rdram, r + i_free) == 0) continue;
        set(rdram, r + i_free, 0);
        set(rdram, r + i_cue, cue);
        set(rdram, r + i_group, group);
        set(rdram, r + i_valid, valid);
        nodes(r).reset(rdram);
        return set_result(ctx, r);
    }
    call_game(rdram, ctx, func_800BA00C, error_no_instance, text_cue_layer, 3);
    set_result(ctx, no_instance);
}

// Free instance: the parent handle's valid flag is cleared; the nodes stay as they are.
void func_800B4448_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    set(rdram, r + i_free, 1);
    const std::uint32_t valid = word(rdram, r + i_valid);
    if (valid != 0) {
        set(rdram, valid, 0);
        set(rdram, r + i_valid, 0);
    }
}

void func_800B42B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t n = allocate(rdram, ctx, heap_records, node_size);
    if (n != 0) nodes(r).append(rdram, n);
    set_result(ctx, n);
}

void func_800B43B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint32_t list = word(rdram, n + 0x14);
    if (list != 0) List{list, 0x0C, 0x10, 0x14}.unlink(rdram, n);
    set(rdram, n + 0x14, 0);
    release(rdram, ctx, heap_records, n);
}

void func_800B4670_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t count = 0;
    for (std::uint32_t n = nodes(arg(ctx, 0)).head(rdram); n != 0; n = nodes(arg(ctx, 0)).after(rdram, n)) ++count;
    set_result(ctx, count);
}

// Source copy: a0 = target, a1 = source, a2 = bytes.
void func_800B4080_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_8000C08C, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2));
}

// Child source: a0 = layer, a1 = source, a2 = target block.
void func_800B458C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t y = arg(ctx, 0), s = arg(ctx, 1), t = arg(ctx, 2);
    call_game(rdram, ctx, func_800B4080, t, s, source_bytes(rdram, s));
    set(rdram, t + 0x20, word(rdram, t + 0x20) | 8);
    const std::int32_t x = s32(rdram, s);
    set(rdram, t, u(multiply(rdram, ctx, x, s32(rdram, y + y_scale))));
    std::int32_t volume = 0;
    if (x <= s32(rdram, y + y_start) || x >= s32(rdram, y + y_end)) {
        volume = 0;
    } else if (x < s32(rdram, y + y_full_in)) {
        volume = multiply(rdram, ctx, x - s32(rdram, y + y_start), s32(rdram, y + y_in_slope));
    } else if (x <= s32(rdram, y + y_full_out)) {
        volume = static_cast<std::int32_t>((quarn::load_u8(rdram, y + y_level) * quarn::load_u8(rdram, s + 4)) >> 7);
    } else {
        volume = multiply(rdram, ctx, x - s32(rdram, y + y_end), s32(rdram, y + y_out_slope));
    }
    quarn::store_u8(rdram, t + 4, static_cast<std::uint8_t>(volume));
}

// Layer update: a0 = instance, a1 = source; v0 = the number of layers in range. The children's
// source blocks are made as large as the source's entries need.
void func_800B4690_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), s = arg(ctx, 1);
    if (r == no_instance || word(rdram, r + i_free) != 0) return set_result(ctx, 0);
    const std::uint32_t cue = word(rdram, r + i_cue);
    const std::int32_t x = s32(rdram, s);
    struct InRange {
        std::uint32_t layer, node;
    };
    std::vector<InRange> in_range;
    for (std::uint32_t i = 0; i < word(rdram, cue + c_layer_count); ++i) {
        const std::uint32_t y = word(rdram, cue + c_layers) + layer_size * i;
        if (s32(rdram, y + y_start) <= x && x <= s32(rdram, y + y_end)) in_range.push_back({y, 0});
    }
    for (std::uint32_t n = nodes(r).head(rdram); n != 0;) {
        const std::uint32_t following = nodes(r).after(rdram, n);
        bool kept = false;
        for (InRange& e : in_range) {
            if (e.layer == word(rdram, n + n_layer)) {
                e.node = n;
                kept = true;
            }
        }
        if (!kept) drop(rdram, ctx, n);
        n = following;
    }
    StackFrame frame(rdram, ctx, (0x18 + source_bytes(rdram, s) + 7) & ~7u);
    const std::uint32_t block = frame.at(0x18);
    for (const InRange& e : in_range) {
        if (e.node == 0) {
            const std::uint32_t n = call_game(rdram, ctx, func_800B42B4, r);
            if (n == 0) continue; // out of audio memory (error 8 reported): the layer waits for the next update
            set(rdram, n + n_layer, e.layer);
            call_game(rdram, ctx, func_800B458C, e.layer, s, block);
            frame.set_stack_arg(4, 0);
            frame.set_stack_arg(5, n + n_busy);
            set(rdram, n + n_handle,
                call_game(rdram, ctx, func_800B4E10, word(rdram, e.layer + y_cue), block, word(rdram, r + i_group), 0));
            continue;
        }
        call_game(rdram, ctx, func_800B458C, e.layer, s, block);
        if (word(rdram, e.node + n_busy) != 0) {
            set(rdram, e.node + n_busy, call_game(rdram, ctx, func_800B4FDC, word(rdram, e.node + n_handle), block));
        } else {
            call_game(rdram, ctx, func_800B43B0, e.node);
        }
    }
    set_result(ctx, static_cast<std::uint32_t>(in_range.size()));
}

// ---- kind-6 operations ----

// Start: a0 = cue, a1 = source, a2 = group word, sp+0x14 = parent's valid flag address.
void func_800B4ACC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cue = arg(ctx, 0), s = arg(ctx, 1), group = arg(ctx, 2), valid = stack_arg(rdram, ctx, 5);
    const std::uint32_t r = call_game(rdram, ctx, func_800B4468, cue, group, valid);
    if (r == no_instance) return set_result(ctx, no_instance);
    if (call_game(rdram, ctx, func_800B4690, r, s) == 0 && !keeps_alive(rdram, r)) {
        call_game(rdram, ctx, func_800B4448, r);
        return set_result(ctx, no_instance);
    }
    set_result(ctx, r);
}

void func_800B4B3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    if (call_game(rdram, ctx, func_800B4690, r, arg(ctx, 1)) == 0 && !keeps_alive(rdram, r)) {
        call_game(rdram, ctx, func_800B4448, r);
        return set_result(ctx, 0);
    }
    set_result(ctx, r);
}

void func_800B4B84_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    const bool going = nodes(r).head(rdram) != 0 || keeps_alive(rdram, r);
    if (!going) call_game(rdram, ctx, func_800B4448, r);
    set_result(ctx, going ? 1 : 0);
}

void func_800B4BC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    for (std::uint32_t n = nodes(r).head(rdram); n != 0;) {
        const std::uint32_t following = nodes(r).after(rdram, n);
        drop(rdram, ctx, n);
        n = following;
    }
    call_game(rdram, ctx, func_800B4448, r);
}

void func_800B4C30_body(std::uint8_t*, CpuContext*) {}
void func_800B4C38_body(std::uint8_t*, CpuContext*) {}
void func_800B4C40_body(std::uint8_t*, CpuContext*) {}
void func_800B4D1C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, no_instance); }
void func_800B4D24_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, no_instance); }

// ---- conversion ----

// Slopes of one layer: a0 = layer.
void func_800B4A5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t y = arg(ctx, 0);
    const auto level = static_cast<std::int32_t>(quarn::load_u8(rdram, y + y_level));
    const auto slope = [&](std::uint32_t from, std::uint32_t to) {
        const std::int32_t span = s32(rdram, y + to) - s32(rdram, y + from);
        return span == 0 ? 0x10000u : call_game(rdram, ctx, func_800B5AA8, u(level), u(span));
    };
    set(rdram, y + y_in_slope, slope(y_start, y_full_in));
    set(rdram, y + y_out_slope, slope(y_end, y_full_out));
}

void func_800B4C48_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_composite_header(rdram, arg(ctx, 0), arg(ctx, 1)); // +0x18 is the keep-alive flag
}

// Conversion: a0 = stored copy, a1 = cue in place, a2 = data base; v0 = 0.
void func_800B4C84_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = arg(ctx, 0), t = arg(ctx, 1), base = arg(ctx, 2);
    set(rdram, t + c_layers, word(rdram, s + 0x10) + base);
    set(rdram, t + c_layer_count, word(rdram, s + 0x18));
    for (std::uint32_t i = 0; i < word(rdram, t + c_layer_count); ++i) {
        const std::uint32_t y = word(rdram, t + c_layers) + layer_size * i;
        set(rdram, y + y_cue, call_game(rdram, ctx, func_800AFE6C, word(rdram, y + y_cue)));
        call_game(rdram, ctx, func_800B4A5C, y);
    }
    call_game(rdram, ctx, func_800B4C48, s, t);
    set_result(ctx, 0);
}
