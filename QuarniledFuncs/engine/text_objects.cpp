// Text objects: a string with embedded control codes becomes glyph nodes under a text node,
// placed all at once or revealed one character per call (a typewriter whose pauses and delays
// are written into the string). The layout state is the caller's 48-byte TextLayoutState.

#include "text_layout.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using namespace quarniled;
using namespace quarniled::engine;
using namespace quarniled::engine::text;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t building_entries = 0x800C6F68u;

float glyph_width(const std::uint8_t* r, std::uint32_t state, std::uint32_t index) {
    const float fixed = f(r, state, fixed_width);
    return fixed != 0.0f ? fixed : quarn::load_f32(r, glyph_widths + 4 * index);
}

// The layout's size, or entry k of the size cycle when the size is 0, or 1.
float size_for(const std::uint8_t* r, std::uint32_t state, std::uint32_t k) {
    const float s = f(r, state, size);
    if (s != 0.0f) return s;
    const std::uint32_t n = word(r, size_cycle_count);
    return n != 0 ? quarn::load_f32(r, size_cycle + 4 * (k % n)) : 1.0f;
}

// Applies the code whose letter is at `letter`; returns its length up to its ':'.
std::uint32_t apply_code(std::uint8_t* r, CpuContext* ctx, std::uint32_t state, std::uint32_t letter,
                         std::uint32_t line_flag, std::uint32_t second_flag) {
    return call_game(r, ctx, func_8002C020, state, letter, line_flag, second_flag);
}

// Whether a character has a glyph in the layout's font; `number` receives its glyph number.
bool has_glyph(const std::uint8_t* r, std::uint32_t state, std::uint8_t c, std::uint32_t& number) {
    if (c < 32) return false;
    number = width_index_of(c) + word(r, font_base);
    return number < quarn::load_u16(r, word(r, state + font) + 4);
}

// Sets the kind and image of a glyph node from entry `number` of the text record's glyph array.
void show_glyph(std::uint8_t* r, std::uint32_t glyph_node, std::uint32_t record, std::uint32_t number) {
    const std::uint32_t image = word(r, word(r, word(r, record + 0x10)) + 16 * number + 4);
    quarn::store_u32(r, glyph_node + SceneNode::kind, image != 0 ? 8 : 1);
    quarn::store_u32(r, glyph_node + SceneNode::linked_data, image);
}

// Takes `child` from its old parent and appends it as the last child of `parent`.
void adopt(std::uint8_t* r, std::uint32_t parent, std::uint32_t child) {
    constexpr std::uint32_t first = 0x08, last = 0x0C, count = 0x10, next = 0x14, previous = 0x18, up = 0x1C;
    const std::uint32_t old = word(r, child + up);
    const std::uint32_t n = word(r, child + next), p = word(r, child + previous);
    if (n != 0) quarn::store_u32(r, n + previous, p);
    if (p != 0) quarn::store_u32(r, p + next, n);
    if (old != 0) {
        quarn::store_u32(r, old + count, word(r, old + count) - 1);
        if (word(r, old + first) == child) quarn::store_u32(r, old + first, n);
        if (word(r, old + last) == child) quarn::store_u32(r, old + last, p);
    }
    const std::uint32_t tail = word(r, parent + last);
    quarn::store_u32(r, child + previous, tail);
    quarn::store_u32(r, child + next, 0);
    quarn::store_u32(r, child + up, parent);
    quarn::store_u32(r, tail != 0 ? tail + next : parent + first, child);
    quarn::store_u32(r, parent + last, child);
    quarn::store_u32(r, parent + count, word(r, parent + count) + 1);
}

std::uint32_t string_end(const std::uint8_t* r, std::uint32_t text) {
    while (byte(r, text) != 0) ++text;
    return text;
}

} // namespace

// a0 = layout state, a1 = text node, a2 = width (float bits): starts a layout with the defaults.
void func_8002B57C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t state = arg(ctx, 0);
    const std::uint32_t node = arg(ctx, 1);
    const std::uint32_t limit = arg(ctx, 2);
    if (word(rdram, jitter_stream) == 0xFFFFFFFFu)
        quarn::store_u32(rdram, jitter_stream, call_game(rdram, ctx, func_800A55F4));
    quarn::store_u32(rdram, font_base, 0);
    quarn::store_u32(rdram, state + width, limit);
    for (std::uint32_t field : {pen_x, pen_y, advance, jitter, glyph_size}) set_f(rdram, state, field, 0.0f);
    set_f(rdram, state, fixed_width, quarn::load_f32(rdram, default_fixed_width));
    set_f(rdram, state, line_height, quarn::load_f32(rdram, default_line_height));
    set_f(rdram, state, size, quarn::load_f32(rdram, default_text_size));
    quarn::store_u8(rdram, state + justification, 'l');
    const std::uint32_t model = word(rdram, text_record(rdram, node) + 0x14);
    quarn::store_u32(rdram, state + font, call_game(rdram, ctx, func_80042050, model, 0));
}

// a0 = layout state, a1 = the code letter after '/', a2, a3 = flag bytes set by a line break:
// applies one code; v0 = its length from the letter to its ':' inclusive. A code without its
// ':' ends at the string's end (the game would search on through memory).
void func_8002C020_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t state = arg(ctx, 0);
    const std::uint32_t letter = arg(ctx, 1);
    std::uint32_t end = letter;
    while (byte(rdram, end) != ':' && byte(rdram, end) != 0) ++end;
    const std::uint32_t length = end - letter + (byte(rdram, end) == ':' ? 1 : 0);
    const std::uint8_t code = byte(rdram, letter);
    auto value = [&] {
        return static_cast<float>(static_cast<std::int32_t>(call_game(rdram, ctx, func_80015E5C, letter + 1))) /
               1000.0f;
    };
    switch (code >= 'a' && code <= 'z' ? code - 32 : code) {
    case 'C': quarn::store_u8(rdram, state + justification, 'c'); break;
    case 'H': set_f(rdram, state, line_height, value()); break;
    case 'L':
        set_f(rdram, state, pen_x, 0.0f);
        set_f(rdram, state, advance, 0.0f);
        set_f(rdram, state, pen_y, f(rdram, state, pen_y) - f(rdram, state, line_height));
        quarn::store_u8(rdram, arg(ctx, 2), 1);
        quarn::store_u8(rdram, arg(ctx, 3), 1);
        break;
    case 'O': quarn::store_u32(rdram, font_base, call_game(rdram, ctx, func_80015E5C, letter + 1)); break;
    case 'W': set_f(rdram, state, fixed_width, value()); break;
    case 'Z': set_f(rdram, state, size, value()); break;
    default: break;
    }
    set_result(ctx, length);
}

// a0 = string, a1 = layout state: the widest line's width into the state's width.
void func_8002C178_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t p = arg(ctx, 0);
    const std::uint32_t state = arg(ctx, 1);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t flags = frame.at(0x18);
    float widest = 0.0f;
    std::uint32_t k = 0;
    for (std::uint8_t c = byte(rdram, p); c != 0; c = byte(rdram, p)) {
        if (c == '/') {
            quarn::store_u16(rdram, flags, 0);
            p += 1 + apply_code(rdram, ctx, state, p + 1, flags, flags + 1);
            if (byte(rdram, flags) != 0) {
                widest = std::max(f(rdram, state, width), widest);
                set_f(rdram, state, width, 0.0f);
            }
            continue;
        }
        // Characters count as signed here: 128 and above take index 0.
        const auto s = static_cast<std::int8_t>(c);
        const std::uint32_t index = s < 32 ? 0 : width_index_of(c);
        set_f(rdram, state, width,
              f(rdram, state, width) + size_for(rdram, state, k) * glyph_width(rdram, state, index));
        ++k;
        ++p;
    }
    set_f(rdram, state, width, std::max(f(rdram, state, width), widest));
}

// Places the next glyph. a0 = layout state, a1 = text node, a2 = string position (typewriter:
// the string's start), a3 = output character byte; stack: +16 line-flag byte, +20 mode (non-zero
// all at once), +24 shown index, +28 pause word, +32 word holding the delay word's address,
// +36 glyph entry index, +40 glyph counter. v0 = where to continue.
void func_8002C364_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t state = arg(ctx, 0);
    std::uint32_t p = arg(ctx, 2);
    const std::uint32_t out = arg(ctx, 3);
    const std::uint32_t line_flag = stack_arg(rdram, ctx, 4);
    const bool all_at_once = stack_arg(rdram, ctx, 5) != 0;
    const std::uint32_t shown_at = stack_arg(rdram, ctx, 6);
    const std::uint32_t pause_at = stack_arg(rdram, ctx, 7);
    const std::uint32_t delay_at = word(rdram, stack_arg(rdram, ctx, 8));
    const std::uint32_t entry_at = stack_arg(rdram, ctx, 9);
    const std::uint32_t counter_at = stack_arg(rdram, ctx, 10);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t local_flag = frame.at(0x18);
    quarn::store_u8(rdram, line_flag, 0);
    quarn::store_u8(rdram, local_flag, 0);

    if (all_at_once) {
        while (byte(rdram, p) == '/') p += 1 + apply_code(rdram, ctx, state, p + 1, line_flag, local_flag);
        const std::uint8_t c = byte(rdram, p++);
        const std::uint16_t counter = quarn::load_u16(rdram, counter_at);
        const float s = size_for(rdram, state, counter);
        set_f(rdram, state, glyph_size, s);
        if (byte(rdram, local_flag) == 0) set_f(rdram, state, pen_x, f(rdram, state, pen_x) + f(rdram, state, advance));
        const float a = glyph_width(rdram, state, width_index_of(c)) * s;
        set_f(rdram, state, advance, a);
        set_f(rdram, state, glyph_advance, a);
        quarn::store_u8(rdram, out, c);
        quarn::store_u16(rdram, counter_at, static_cast<std::uint16_t>(counter + 1));
        return set_result(ctx, p);
    }

    const std::uint32_t text = p;
    const std::uint32_t end = string_end(rdram, text);
    std::uint32_t shown = quarn::load_u16(rdram, shown_at);
    while (byte(rdram, text + shown) == '/') {
        const std::uint32_t letter = text + shown + 1;
        std::uint32_t close = letter;
        while (byte(rdram, close) != ':' && byte(rdram, close) != 0) ++close;
        shown = close - text + (byte(rdram, close) == ':' ? 1 : 0);
        const std::uint8_t code = byte(rdram, letter) | 0x20;
        if (code == 'e' || code == 'd' || code == 'p') {
            const std::uint32_t n = call_game(rdram, ctx, func_80015E5C, letter + 1);
            if (code == 'e') quarn::store_u32(rdram, pause_at, n);
            if (code == 'd') quarn::store_u32(rdram, delay_at, n);
            if (code == 'p') quarn::store_u32(rdram, delay_at, 0u - n);
            quarn::store_u16(rdram, shown_at, static_cast<std::uint16_t>(shown));
            quarn::store_u8(rdram, out, 0);
            return set_result(ctx, end);
        }
    }
    quarn::store_u16(rdram, shown_at, static_cast<std::uint16_t>(shown));

    // The string again from its start to the shown character, for the pen position.
    std::int32_t entry = -1;
    bool first = true;
    float previous = 0.0f;
    float current = 0.0f;
    std::uint8_t c = 0;
    for (std::uint32_t q = text; q <= text + shown;) {
        c = byte(rdram, q);
        if (c == '/' && q < text + shown) {
            quarn::store_u8(rdram, local_flag, 0);
            q += 1 + apply_code(rdram, ctx, state, q + 1, line_flag, local_flag);
            if (byte(rdram, local_flag) != 0) first = true;
            continue;
        }
        ++entry;
        const float s = size_for(rdram, state, static_cast<std::uint32_t>(entry));
        if (!first) set_f(rdram, state, advance, f(rdram, state, advance) + previous);
        first = false;
        current = s * glyph_width(rdram, state, width_index_of(c));
        set_f(rdram, state, glyph_size, s);
        previous = current;
        ++q;
    }
    quarn::store_u16(rdram, entry_at, static_cast<std::uint16_t>(entry));
    set_f(rdram, state, pen_x, f(rdram, state, pen_x) + f(rdram, state, advance));
    set_f(rdram, state, glyph_advance, current);
    quarn::store_u8(rdram, out, c);
    set_result(ctx, end);
}

// Builds or extends a text object. a0 = layout state, a1 = text node, a2 = string, a3 = start
// offset; stack: +16 length (negative: the whole string), +20 build flag byte, +24 shown index
// (-1: all at once), +28 delay word. v0 = the pause of an /e code met, else 0.
void func_8002C9F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t state = arg(ctx, 0);
    const std::uint32_t node = arg(ctx, 1);
    const std::uint32_t text = arg(ctx, 2);
    const std::uint32_t start = arg(ctx, 3);
    const auto length = static_cast<std::int32_t>(stack_arg(rdram, ctx, 4));
    const std::uint32_t build_flag = stack_arg(rdram, ctx, 5);
    const std::uint32_t shown_at = stack_arg(rdram, ctx, 6);
    const std::uint32_t delay_at = stack_arg(rdram, ctx, 7);
    const std::uint32_t record = text_record(rdram, node);

    const std::uint32_t whole = string_end(rdram, text) - text;
    const std::uint32_t end = text + (length < 0 ? whole : static_cast<std::uint32_t>(length));
    const std::uint32_t capacity = whole;
    const bool all_at_once = quarn::load_u16(rdram, shown_at) == 0xFFFF;

    StackFrame frame(rdram, ctx, 0x60);
    const std::uint32_t shown = frame.at(0x30), counter = frame.at(0x32), entry_index = frame.at(0x34);
    const std::uint32_t out = frame.at(0x36), line_flag = frame.at(0x37);
    const std::uint32_t pause = frame.at(0x38), delay_word = frame.at(0x3C);
    const std::uint32_t scratch = frame.at(0x40);
    quarn::store_u16(rdram, shown, all_at_once ? 0 : quarn::load_u16(rdram, shown_at));
    quarn::store_u32(rdram, pause, 0);
    quarn::store_u32(rdram, delay_word, delay_at);
    call_game(rdram, ctx, func_8002B57C, state, node, 0);
    quarn::store_u16(rdram, counter, static_cast<std::uint16_t>(start));
    quarn::store_u16(rdram, entry_index, 0);

    std::uint32_t p = all_at_once ? text + start : text;
    std::int32_t last_entry = -1;
    while (p < end) {
        frame.set_stack_arg(4, line_flag);
        frame.set_stack_arg(5, all_at_once ? 1 : 0);
        frame.set_stack_arg(6, shown);
        frame.set_stack_arg(7, pause);
        frame.set_stack_arg(8, delay_word);
        frame.set_stack_arg(9, entry_index);
        frame.set_stack_arg(10, counter);
        p = call_game(rdram, ctx, func_8002C364, state, node, p, out);
        std::uint32_t number = 0;
        if (!has_glyph(rdram, state, byte(rdram, out), number)) {
            if (!all_at_once) quarn::store_u16(rdram, shown_at, quarn::load_u16(rdram, shown));
            return set_result(ctx, word(rdram, pause));
        }
        if (quarn::load_u8(rdram, build_flag) == 1) {
            call_game(rdram, ctx, func_8004158C, record + BehaviourStateRecord::channel_table);
            quarn::store_u32(rdram, record + BehaviourStateRecord::descriptor_count, capacity);
            call_game(rdram, ctx, func_80041520, record + BehaviourStateRecord::channel_table, capacity);
            quarn::store_u32(rdram, building_entries, word(rdram, record + BehaviourStateRecord::channel_table));
            quarn::store_u32(rdram, record + BehaviourStateRecord::channel_chain,
                             word(rdram, record + BehaviourStateRecord::channel_table));
            quarn::store_u8(rdram, build_flag, 0);
        } else {
            quarn::store_u32(rdram, building_entries, word(rdram, record + BehaviourStateRecord::channel_table));
        }

        const std::uint32_t glyph_node = call_game(rdram, ctx, func_80038744);
        adopt(rdram, node, glyph_node);
        const std::uint32_t e = quarn::load_u16(rdram, entry_index);
        const std::uint32_t entry = word(rdram, building_entries) + part_entry_size * e;
        quarn::store_u32(rdram, entry, glyph_node);
        quarn::store_u8(rdram, entry + 0x10, 1);
        if (e > 0) quarn::store_u32(rdram, entry - part_entry_size + 8, entry);
        last_entry = static_cast<std::int32_t>(e);
        const std::uint32_t transform = word(rdram, glyph_node + SceneNode::local_transform);
        call_game(rdram, ctx, func_80085598, transform);
        show_glyph(rdram, glyph_node, record, number);
        quarn::store_f32(rdram, glyph_node + SceneNode::opacity, 255.0f);

        const float j = f(rdram, state, jitter);
        const float x = f(rdram, state, pen_x) + random_offset(rdram, ctx, j) + f(rdram, state, glyph_advance) / 2.0f;
        const float z = f(rdram, state, pen_y) + random_offset(rdram, ctx, j);
        place_glyph(rdram, ctx, transform, x, z, f(rdram, state, glyph_size), scratch);
        quarn::store_u16(rdram, entry_index, static_cast<std::uint16_t>(e + 1));
        quarn::store_u16(rdram, shown, static_cast<std::uint16_t>(quarn::load_u16(rdram, shown) + 1));
        if (!all_at_once) quarn::store_u16(rdram, shown_at, quarn::load_u16(rdram, shown));
    }
    if (last_entry >= 0) {
        quarn::store_u32(
            rdram, word(rdram, building_entries) + part_entry_size * static_cast<std::uint32_t>(last_entry) + 8, 0);
    }
    set_result(ctx, word(rdram, pause));
}

// a0 = text node, a1 = glyph entry index, a2 = character: that glyph node shows the character,
// when font 0 of the actor model has it.
void func_8002CF98_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0);
    const std::uint32_t e = arg(ctx, 1) & 0xFFFF;
    const auto c = static_cast<std::uint8_t>(arg(ctx, 2));
    const std::uint32_t record = text_record(rdram, node);
    const std::uint32_t font0 =
        call_game(rdram, ctx, func_80042050, word(rdram, record + BehaviourStateRecord::model), 0);
    if (c < 32) return;
    const std::uint32_t number = width_index_of(c) + word(rdram, font_base);
    if (number >= quarn::load_u16(rdram, font0 + 4)) return;
    const std::uint32_t glyph_node =
        word(rdram, word(rdram, record + BehaviourStateRecord::channel_table) + part_entry_size * e);
    show_glyph(rdram, glyph_node, record, number);
}
