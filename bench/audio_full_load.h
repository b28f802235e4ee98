#pragma once
// The full-load audio command list shared by the audio benchmarks: 48 voices, each loaded,
// ADPCM-decoded, resampled and envelope-mixed into the main and effect buses, then the effect
// return mixed in, a pole filter, the interleave and the save of one 160-sample frame; and the
// microcode data, codebooks, sound bytes and voice states it runs over.

#include "quarn/rdram.h"

#include <cstdint>
#include <random>
#include <vector>

namespace audio_full_load {

inline constexpr int voices = 48;
inline constexpr std::uint32_t frame_bytes = 320; // 160 samples

// Where the list's inputs lie in RDRAM.
struct Layout {
    std::uint32_t data, books, sounds, states;
};

enum Op : std::uint32_t {
    adpcm = 1,
    clear = 2,
    envelope = 3,
    load = 4,
    resample = 5,
    save = 6,
    segment = 7,
    set_buffers = 8,
    set_volume = 9,
    mix = 12,
    load_book = 11,
    interleave = 13,
    pole = 14,
};
inline constexpr std::uint16_t handlers[16] = {0x118, 0x470, 0x1DC, 0xB38, 0x214, 0x87C, 0x254, 0x2D0,
                                               0x2EC, 0x328, 0x40C, 0x294, 0xE24, 0x38C, 0x70C, 0x44C};

struct Writer {
    std::vector<std::uint32_t> words;
    void cmd(Op op, std::uint32_t flags, std::uint32_t low, std::uint32_t w1) {
        words.push_back(op << 24 | flags << 16 | (low & 0xFFFF));
        words.push_back(w1);
    }
    void buffers(std::uint32_t in, std::uint32_t out, std::uint32_t count) {
        cmd(set_buffers, 0, in, out << 16 | count);
    }
};

// Sample-area offsets, as the writers lay them out.
inline constexpr std::uint32_t main_left = 0x440, main_right = 0x580, wet_left = 0x6C0, wet_right = 0x800;
inline constexpr std::uint32_t frames_in = 0x280, decoded = 0x000, resampled = 0x2E0;

// The list that renders one frame to `output`; `first` starts every voice's state afresh.
inline std::vector<std::uint32_t> build_list(const Layout& at, bool first, std::uint32_t output) {
    Writer w;
    w.cmd(segment, 0, 0, 0);
    for (std::uint32_t b : {main_left, main_right, wet_left, wet_right}) w.cmd(clear, 0, b, frame_bytes);
    for (int v = 0; v < voices; ++v) {
        const std::uint32_t state = (at.states & 0xFFFFFF) + 0x100 * v;
        const std::uint32_t sound = (at.sounds & 0xFFFFFF) + 0x100 * v;
        w.cmd(load_book, 0, 4 * 32, (at.books & 0xFFFFFF) + 0x80 * (v % 8));
        w.buffers(frames_in, 0, 10 * 9);
        w.cmd(load, 0, 0, sound);
        w.buffers(frames_in, decoded, frame_bytes);
        w.cmd(adpcm, first ? 0x01 : 0x00, 0, state);
        w.buffers(decoded + 32, resampled, frame_bytes);
        w.cmd(resample, first ? 0x01 : 0x00, 0x7000 + 0x40 * v, state + 0x20);
        if (first) {
            w.cmd(set_volume, 0x06, 0x1000 + 0x80 * v, 0);
            w.cmd(set_volume, 0x04, 0x3000 - 0x40 * v, 0);
            w.cmd(set_volume, 0x02, 0x7000, 0x00010400);
            w.cmd(set_volume, 0x00, 0x0800, 0x0000F000);
            w.cmd(set_volume, 0x08, 0x6000, 0x2000);
        }
        w.buffers(resampled, main_left, frame_bytes);
        w.cmd(set_buffers, 0x08, main_right, wet_left << 16 | wet_right);
        w.cmd(envelope, first ? 0x09 : 0x08, 0, state + 0x40);
    }
    w.buffers(0, 0, frame_bytes);
    w.cmd(mix, 0, 0x7FFF, wet_left << 16 | main_left);
    w.cmd(mix, 0, 0x7FFF, wet_right << 16 | main_right);
    w.cmd(load_book, 0, 32, at.books & 0xFFFFFF);
    w.buffers(main_left, main_left, frame_bytes);
    w.cmd(pole, first ? 0x01 : 0x00, 0x1800, (at.states & 0xFFFFFF) + 0x100 * voices);
    w.buffers(0, 0, frame_bytes);
    w.cmd(interleave, 0, 0, main_left << 16 | main_right);
    w.buffers(0, 0, 2 * frame_bytes);
    w.cmd(save, 0, 0, output & 0xFFFFFF);
    return w.words;
}

// The microcode data, codebooks and sound bytes of the list.
inline void plant_inputs(std::uint8_t* rdram, const Layout& at) {
    std::mt19937 rng(34);
    const auto put16 = [&](std::uint32_t a, int v) { quarn::store_u16(rdram, a, static_cast<std::uint16_t>(v)); };
    const std::int16_t k[8] = {0, 0, 0, 0, 0x0020, 0x0800, 0x7FFF, 0};
    for (int i = 0; i < 8; ++i) {
        put16(at.data + 2 * i, k[i]);
        put16(at.data + 0x40 + 2 * i, 2 * (i + 1));
        put16(at.data + 0x50 + 2 * i, 1);
        put16(at.data + 0xB0 + 2 * i, 0x2000 * i);
    }
    put16(at.data + 0x68, 8);
    put16(at.data + 0x6A, 2);
    for (int i = 0; i < 16; ++i) put16(at.data + 0x10 + 2 * i, handlers[i]);
    const int g[4] = {0xF000, 0x0F00, 0x00F0, 0x000F}, h[4] = {1, 16, 256, 4096};
    for (int i = 0; i < 4; ++i) {
        put16(at.data + 0x30 + 2 * i, g[i]);
        put16(at.data + 0x38 + 2 * i, h[i]);
    }
    for (int r = 0; r < 64; ++r) {
        put16(at.data + 0xC0 + 8 * r, -r * 16);
        put16(at.data + 0xC2 + 8 * r, 32767 - r * 256);
        put16(at.data + 0xC4 + 8 * r, r * 256 + 500);
        put16(at.data + 0xC6 + 8 * r, -r * 8);
    }
    std::uniform_int_distribution<int> coefficient(-3000, 3000), byte(0, 255), header(0, 0xB3);
    for (int i = 0; i < 8 * 64; ++i) put16(at.books + 2 * i, coefficient(rng));
    for (int v = 0; v < voices; ++v)
        for (int b = 0; b < 0x100; ++b) {
            const bool is_header = b % 9 == 0;
            quarn::store_u8(rdram, at.sounds + 0x100 * v + b,
                            static_cast<std::uint8_t>(is_header ? (header(rng) & 0xB3) : byte(rng)));
        }
}

} // namespace audio_full_load
