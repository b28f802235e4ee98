// The older text family: strings wrapped into lines of a width limit and laid out into a model
// whose glyph slots already exist. Its codes form a dialect of their own (fonts by number,
// jitter, sizes that scale the widths and the line height).

#include "text_layout.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using namespace quarniled;
using namespace quarniled::engine;
using namespace quarniled::engine::text;

namespace {

float limit_of(const std::uint8_t* r, std::uint32_t state) {
    const float w = f(r, state, width);
    return w < 0.0f ? 1000.0f : w;
}

void line_break(std::uint8_t* r, std::uint32_t state) {
    set_f(r, state, pen_x, 0.0f);
    set_f(r, state, advance, 0.0f);
    set_f(r, state, pen_y, f(r, state, pen_y) - f(r, state, line_height));
}

// Applies the wrapping dialect's code whose letter is at `letter`; returns the position after
// its ':' (or the string's end, when the ':' is missing); `broke` is set by a line break.
std::uint32_t apply_code(std::uint8_t* r, CpuContext* ctx, std::uint32_t state, std::uint32_t node,
                         std::uint32_t letter, bool& broke) {
    std::uint32_t close = letter;
    if (byte(r, close) != ':') {
        ++close;
        while (byte(r, close) != ':' && byte(r, close) != 0) ++close;
    }
    const std::uint32_t after = byte(r, close) == ':' ? close + 1 : close;
    const std::uint8_t code = byte(r, letter);
    auto number = [&] { return static_cast<std::int32_t>(call_game(r, ctx, func_80015E5C, letter + 1)); };
    auto value = [&] { return static_cast<float>(number()) / 1000.0f; };
    switch (code >= 'a' && code <= 'z' ? code - 32 : code) {
    case 'C': {
        const std::uint32_t model = word(r, text_record(r, node) + 0x14);
        quarn::store_u32(r, state + font,
                         call_game(r, ctx, func_80042050, model, static_cast<std::uint32_t>(number())));
        break;
    }
    case 'H': set_f(r, state, line_height, value() * f(r, state, size)); break;
    case 'J': quarn::store_u8(r, state + justification, byte(r, letter + 1)); break;
    case 'L':
        line_break(r, state);
        broke = true;
        break;
    case 'O': quarn::store_u32(r, font_base, static_cast<std::uint32_t>(number())); break;
    case 'R': set_f(r, state, jitter, value()); break;
    case 'W': set_f(r, state, fixed_width, value() * f(r, state, size)); break;
    case 'Z': set_f(r, state, size, value()); break;
    default: break;
    }
    return after;
}

std::uint32_t step(std::uint8_t* r, CpuContext* ctx, std::uint32_t state, std::uint32_t node, std::uint32_t p,
                   std::uint32_t out, std::uint32_t line_flag) {
    StackFrame frame(r, ctx, 0x18);
    frame.set_stack_arg(4, line_flag);
    return call_game(r, ctx, func_8002B644, state, node, p, out);
}

} // namespace

// One character step. a0 = layout state, a1 = text node, a2 = position, a3 = output character
// byte, sp+16 = line-flag byte. v0 = the next position, 0 at the end of the string.
void func_8002B644_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t state = arg(ctx, 0);
    const std::uint32_t node = arg(ctx, 1);
    std::uint32_t p = arg(ctx, 2);
    const std::uint32_t out = arg(ctx, 3);
    const std::uint32_t line_flag = stack_arg(rdram, ctx, 4);
    quarn::store_u8(rdram, line_flag, 0);
    if (p == 0 || byte(rdram, p) == 0) {
        quarn::store_u8(rdram, line_flag, 1);
        quarn::store_u8(rdram, out, 0);
        return set_result(ctx, 0);
    }
    bool broke = false;
    std::uint8_t c = byte(rdram, p);
    while (c == '/') {
        p = apply_code(rdram, ctx, state, node, p + 1, broke);
        c = byte(rdram, p);
    }
    if (broke) quarn::store_u8(rdram, line_flag, 1);
    if (f(rdram, state, pen_x) == 0.0f && c == ' ') {
        while (c == ' ') c = byte(rdram, ++p);
    }
    set_f(rdram, state, pen_x, f(rdram, state, pen_x) + f(rdram, state, advance));
    if (!broke) {
        const float fixed = f(rdram, state, fixed_width);
        float s = f(rdram, state, size);
        if (s == 0.0f) s = word(rdram, size_cycle_count) != 0 ? quarn::load_f32(rdram, size_cycle) : 1.0f;
        set_f(rdram, state, advance,
              fixed != 0.0f ? fixed : s * quarn::load_f32(rdram, glyph_widths + 4 * width_index_of(c)));
    }
    quarn::store_u8(rdram, out, c);
    set_result(ctx, broke ? p : p + 1);
}

// Fits the next line. a0 = layout state, a1 = text node, a2 = position, a3 = f32 for the line's
// width. v0 = its character count; the layout state is as it was.
void func_8002B9C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t state = arg(ctx, 0);
    const std::uint32_t node = arg(ctx, 1);
    std::uint32_t p = arg(ctx, 2);
    const std::uint32_t total_at = arg(ctx, 3);
    StackFrame frame(rdram, ctx, 0x60);
    const std::uint32_t saved = frame.at(0x20), out = frame.at(0x50), line_flag = frame.at(0x51);
    quarn::copy_within_rdram(rdram, saved, state, state_bytes);
    const float limit = limit_of(rdram, state);
    std::uint32_t count = 0;
    float total = 0.0f;
    for (;;) {
        p = step(rdram, ctx, state, node, p, out, line_flag);
        if (byte(rdram, line_flag) != 0) break;
        const float a = f(rdram, state, advance);
        if (!(total + a < limit)) break;
        total += a;
        ++count;
    }
    quarn::copy_within_rdram(rdram, state, saved, state_bytes);
    quarn::store_f32(rdram, total_at, total);
    set_result(ctx, count & 0xFFFF);
}

// Lays a string out into the model's existing glyph slots. a0 = layout state, a1 = text node,
// a2 = string, a3 = start offset; stack: +16 length (negative: all), +20 width limit (float
// bits), +24 line table or 0, +28 the table's last index (signed 16-bit). v0 = the line count.
void func_8002BB20_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t state = arg(ctx, 0);
    const std::uint32_t node = arg(ctx, 1);
    const std::uint32_t text = arg(ctx, 2);
    const std::uint32_t start = arg(ctx, 3);
    const auto length = static_cast<std::int32_t>(stack_arg(rdram, ctx, 4));
    const std::uint32_t limit_bits = stack_arg(rdram, ctx, 5);
    const std::uint32_t table = stack_arg(rdram, ctx, 6);
    auto index = static_cast<std::int16_t>(stack_arg(rdram, ctx, 7));
    const std::uint32_t record = text_record(rdram, node);
    const std::uint32_t slots = word(rdram, record + 0x10);
    const std::uint32_t slot_count = quarn::load_u16(rdram, slots + 4);

    std::uint32_t whole = 0;
    while (byte(rdram, text + whole) != 0) ++whole;
    const std::uint32_t end = text + (length < 0 ? whole : static_cast<std::uint32_t>(length));

    StackFrame frame(rdram, ctx, 0x60);
    const std::uint32_t line_width = frame.at(0x30), out = frame.at(0x34), line_flag = frame.at(0x35);
    const std::uint32_t scratch = frame.at(0x38);
    call_game(rdram, ctx, func_8002B57C, state, node, limit_bits);
    const float limit = limit_of(rdram, state);

    std::uint32_t p = text + start;
    std::uint32_t slot = 0;
    std::uint32_t lines = 0;
    while (p != 0 && p < end && byte(rdram, p) != 0) {
        const std::uint32_t n = call_game(rdram, ctx, func_8002B9C8, state, node, p, line_width);
        const float w = quarn::load_f32(rdram, line_width);
        const std::uint8_t how = byte(rdram, state + justification);
        const float x_offset = how == 'r' ? limit - w : how == 'c' ? (limit - w) / 2.0f : 0.0f;
        const bool record_line = table != 0 && index >= 0;
        if (record_line) quarn::store_u16(rdram, table + 16 * lines, static_cast<std::uint16_t>(p - text));

        for (std::uint32_t i = 0; i < n && p != 0 && p < end; ++i, ++slot) {
            p = step(rdram, ctx, state, node, p, out, line_flag);
            if (table != 0) continue;
            const std::uint32_t number = width_index_of(byte(rdram, out)) + word(rdram, font_base);
            const std::uint32_t font_array = word(rdram, state + font);
            if (byte(rdram, out) < 32 || number >= quarn::load_u16(rdram, font_array + 4)) continue;
            call_game(rdram, ctx, func_800420A0, slots, font_array, slot, number);
            const std::uint32_t entries = word(rdram, record + BehaviourStateRecord::channel_table);
            const std::uint32_t glyph_node = entries != 0 ? word(rdram, entries + part_entry_size * slot) : 0;
            if (glyph_node == 0) continue;
            const std::uint32_t transform = word(rdram, glyph_node + SceneNode::local_transform);
            const float j = f(rdram, state, jitter);
            const float x = f(rdram, state, pen_x) + x_offset + random_offset(rdram, ctx, j);
            const float z = f(rdram, state, pen_y) + random_offset(rdram, ctx, j);
            place_glyph(rdram, ctx, transform, x, z, f(rdram, state, size), scratch);
        }
        if (record_line) {
            const std::uint32_t entry = table + 16 * lines;
            quarn::store_u32(rdram, entry + 8, 0);
            quarn::store_f32(rdram, entry + 4, x_offset);
            quarn::store_u16(rdram, entry + 2, static_cast<std::uint16_t>((p != 0 ? p : end) - text));
            quarn::store_f32(rdram, entry + 12, f(rdram, state, pen_y));
        }
        if (p != 0 && byte(rdram, p) == '/') {
            do {
                p = step(rdram, ctx, state, node, p, out, line_flag);
            } while (byte(rdram, line_flag) == 0);
        } else {
            line_break(rdram, state);
        }
        --index;
        ++lines;
    }
    const std::uint32_t font_array = word(rdram, state + font);
    for (; slot < slot_count; ++slot) call_game(rdram, ctx, func_800420A0, slots, font_array, slot, 0);
    set_result(ctx, lines);
}
