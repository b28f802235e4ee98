// The frame-buffer picture player: a stream of packed 16-bit pictures read whole from the
// cartridge and drawn straight into a frame buffer, one picture a retrace, and the dissolve of a
// frame buffer to black through a byte mask. Its thread wakes on every forwarded retrace.

#include "graphics.h"

using namespace quarniled::graphics;

namespace {

inline constexpr std::uint32_t counter_byte = 0x800C8D12u, block_word = 0x800C8D14u, read_word = 0x800C8D18u,
                               end_word = 0x800C8D1Cu;
inline constexpr std::uint32_t stream_rom = 0x1A51E80u, slack = 5000;
inline constexpr std::int8_t idle = 0, dissolve_requested = 1, dissolving = 2, playing = 127;

std::uint32_t word(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void set_word(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
std::int8_t state(const std::uint8_t* rdram) {
    return static_cast<std::int8_t>(quarn::load_u8(rdram, picture_player_state));
}
void set_state(std::uint8_t* rdram, std::int8_t s) {
    quarn::store_u8(rdram, picture_player_state, static_cast<std::uint8_t>(s));
}
std::uint8_t counter(const std::uint8_t* rdram) { return quarn::load_u8(rdram, counter_byte); }
void set_counter(std::uint8_t* rdram, std::uint32_t c) {
    quarn::store_u8(rdram, counter_byte, static_cast<std::uint8_t>(c));
}

void read_rom(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t start, std::uint32_t end, std::uint32_t to) {
    set_arg(ctx, 0, start);
    set_arg(ctx, 1, end);
    set_arg(ctx, 2, to);
    set_arg(ctx, 3, 0);
    func_800026D8(rdram, ctx);
}

void dissolve(std::uint8_t* rdram) {
    const std::uint32_t mask = word(rdram, picture_mask), target = word(rdram, picture_target);
    const std::uint32_t width = word(rdram, frame_width), height = word(rdram, frame_height);
    const std::uint8_t level = counter(rdram);
    if (level == 0) {
        if (target != 0) {
            const std::uint32_t words = (width >> 1) * height;
            for (std::uint32_t k = 0; k < words; ++k) set_word(rdram, target + 4 * k, 0);
        }
        set_state(rdram, idle);
        return;
    }
    if (mask == 0 || target == 0) {
        set_counter(rdram, 0);
        set_state(rdram, idle);
        return;
    }
    const std::uint32_t pixels = width * height;
    if (pixels > 7) {
        for (std::uint32_t g = 0; g < (pixels >> 3); ++g) {
            for (std::uint32_t k = 0; k < 4; ++k) {
                if (quarn::load_u8(rdram, mask + 4 * g + k) == level) set_word(rdram, target + 16 * g + 4 * k, 0);
            }
        }
    }
    set_counter(rdram, level - 1u);
}

// Draws the picture at the read pointer, clipped to the screen and to the stream's end, and
// moves the pointer past it.
void draw_picture(std::uint8_t* rdram) {
    const std::uint32_t at = word(rdram, read_word), end = word(rdram, end_word);
    if (at == 0) return;
    if (at + 8 > end) {
        set_state(rdram, idle);
        return;
    }
    const std::int32_t x = quarn::load_u16(rdram, at) + 124, y = quarn::load_u16(rdram, at + 2) + 70;
    const std::uint32_t width = quarn::load_u16(rdram, at + 4), rows = quarn::load_u16(rdram, at + 6);
    const std::uint32_t row_words = width / 2;
    const auto screen_w = static_cast<std::int32_t>(word(rdram, frame_width));
    const auto screen_h = static_cast<std::int32_t>(word(rdram, frame_height));
    const std::uint32_t target = word(rdram, picture_target);
    const std::uint32_t pixels = at + 8;
    const std::uint64_t size = 8 + 4ull * row_words * rows;
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::int32_t row = y + static_cast<std::int32_t>(r);
        if (row < 0 || row >= screen_h) continue;
        for (std::uint32_t p = 0; p < 2 * row_words; ++p) {
            const std::uint32_t from = pixels + 4 * row_words * r + 2 * p;
            if (from + 2 > end) break;
            const std::int32_t column = x + static_cast<std::int32_t>(p);
            if (column < 0 || column >= screen_w) continue;
            quarn::store_u16(rdram, target + 2 * static_cast<std::uint32_t>(screen_w * row + column),
                             quarn::load_u16(rdram, from));
        }
    }
    const std::uint64_t next = at + size;
    set_word(rdram, read_word, next >= end ? end : static_cast<std::uint32_t>(next));
    if (next >= end) set_state(rdram, idle);
}

} // namespace

// Loads the picture stream from the cartridge and starts playing it.
void func_8008F224_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t length = 0;
    {
        StackFrame frame(rdram, ctx, 0x20);
        read_rom(rdram, ctx, stream_rom, stream_rom + 4, frame.at(0x18));
        length = word(rdram, frame.at(0x18));
    }
    if (length > 0x00800000u) length = 0x00800000u; // more than all of memory: nothing can hold it
    set_arg(ctx, 0, length + slack + 3);
    func_80002EDC(rdram, ctx);
    const std::uint32_t block = result(ctx);
    if (block == 0) { // no memory: the player stays idle
        set_word(rdram, block_word, 0);
        set_word(rdram, read_word, 0);
        set_state(rdram, idle);
        return;
    }
    const std::uint32_t start = (block + 3) & ~3u;
    set_word(rdram, block_word, block);
    set_word(rdram, read_word, start);
    set_word(rdram, end_word, start + length);
    set_arg(ctx, 0, start + length);
    set_arg(ctx, 1, 0);
    set_arg(ctx, 2, slack);
    func_80016220(rdram, ctx);
    if (length == 0) {
        set_state(rdram, idle);
        return;
    }
    read_rom(rdram, ctx, stream_rom + 4, stream_rom + 4 + length, start);
    set_counter(rdram, 0);
    set_state(rdram, playing);
    const std::uint32_t index = quarn::load_u16(rdram, build_index);
    set_word(rdram, picture_target, word(rdram, frame_base) + index * word(rdram, frame_pixels) * 2);
}

// v0 = the player's state, sign-extended.
void func_8008EF6C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, static_cast<std::uint32_t>(static_cast<std::int32_t>(state(rdram))));
}

// Stops the player and gives its stream buffer back.
void func_8008F314_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_state(rdram, idle);
    const std::uint32_t block = word(rdram, block_word);
    if (block != 0) {
        set_arg(ctx, 0, block);
        func_80002DA4(rdram, ctx);
    }
    set_word(rdram, block_word, 0); // a second release frees nothing twice
    set_word(rdram, read_word, 0);
}

// Waits until the player is idle, then releases it.
void func_8008F344_body(std::uint8_t* rdram, CpuContext* ctx) {
    while (state(rdram) != idle) os().yield(rdram);
    func_8008F314(rdram, ctx);
}

// The player thread: one step a retrace, for ever.
void func_8008EF78_body(std::uint8_t* rdram, CpuContext*) {
    for (;;) {
        os().receive(rdram, retrace_forward_queue, 0, os_block);
        if (state(rdram) == dissolve_requested) {
            set_state(rdram, dissolving);
            set_counter(rdram, 128);
        }
        if (state(rdram) == dissolving) dissolve(rdram);
        if (state(rdram) == playing) {
            set_counter(rdram, counter(rdram) - 1u);
            if (static_cast<std::int8_t>(counter(rdram)) > 0) continue;
            set_counter(rdram, 1);
            draw_picture(rdram);
        }
    }
}
