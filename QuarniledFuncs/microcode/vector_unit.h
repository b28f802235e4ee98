#pragma once
// What every audio command shares: the data memory image a task works on, its DMA to and from
// RDRAM, the segmented address translation, and the signal processor's vector arithmetic
// (accumulator read-outs, the fractional multiply with its single rounding, saturation, partial
// vector loads and stores). Each rule lives here once so that the commands cannot drift apart.
//
// Every DMEM address is reduced modulo 4096 at each byte; every RDRAM address is a 24-bit physical
// address reached through the guest accessors. Command lists, offsets and state addresses come
// from game data and mods, so no access here forms a pointer outside the 4 KiB image or outside
// the first 16 MiB of guest memory.

#include "quarn/rdram.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarniled::microcode {

inline constexpr std::uint32_t dmem_bytes = 0x1000;
inline constexpr std::uint32_t dmem_mask = 0xFFF;

// Fixed places in DMEM.
namespace dmem_at {
inline constexpr std::uint32_t constants = 0x000; // constant vector K
inline constexpr std::uint32_t command_table = 0x010;
inline constexpr std::uint32_t residual_masks = 0x030; // G0..G3, then H0..H3 at 0x038
inline constexpr std::uint32_t residual_shifts = 0x038;
inline constexpr std::uint32_t position_step = 0x040;  // C40
inline constexpr std::uint32_t position_unit = 0x050;  // C50
inline constexpr std::uint32_t address_steps = 0x060;  // C60
inline constexpr std::uint32_t spread_fractions = 0x0B0;
inline constexpr std::uint32_t resample_table = 0x0C0;
inline constexpr std::uint32_t segments = 0x320;
inline constexpr std::uint32_t in = 0x360, out = 0x362, count = 0x364;
inline constexpr std::uint32_t left_volume = 0x366, right_volume = 0x368;
inline constexpr std::uint32_t dry_right = 0x36A, wet_left = 0x36C, wet_right = 0x36E;
inline constexpr std::uint32_t left_target = 0x370, left_rate = 0x372; // left rate: two halves
inline constexpr std::uint32_t loop_state = 0x370;                   // shares the left target's word
inline constexpr std::uint32_t right_target = 0x376, right_rate = 0x378;
inline constexpr std::uint32_t dry_gain = 0x37C, wet_gain = 0x37E;
inline constexpr std::uint32_t commands = 0x380;
inline constexpr std::uint32_t codebook = 0x4C0;
inline constexpr std::uint32_t samples = 0x5C0; // base of every buffer offset in a command
inline constexpr std::uint32_t state_scratch = 0xF90;
inline constexpr std::uint32_t state_address = 0xFD0;
inline constexpr std::uint32_t discard_line = 0xFE0;
inline constexpr std::uint32_t list_address = 0xFF0, list_size = 0xFF4;
} // namespace dmem_at

// The absolute DMEM address of a command's 16-bit buffer offset.
inline std::uint32_t buffer_address(std::uint32_t offset) { return (offset + dmem_at::samples) & dmem_mask; }

inline std::int16_t saturate16(std::int64_t v) {
    return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
inline std::int32_t clamp16(std::int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// Fractional multiply (1.15 x 1.15), the first of a chain: (2ab + 0x8000) >> 16, saturated.
// Halving numerator and divisor keeps the sum inside 32 bits; only -32768 x -32768 saturates.
inline std::int32_t fmul(std::int32_t a, std::int32_t b) { return clamp16((a * b + 0x4000) >> 15); }

// A fractional multiply followed by one fractional multiply-accumulate: (2ab + 2cd + 0x8000) >> 16,
// saturated. The exact sum can reach 2^32, so the two halved terms are split into quotient and
// remainder of 2^15 and recombined without leaving 32 bits.
inline std::int32_t fmul_fmac(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    const std::int32_t p = a * b;
    const std::int32_t q = c * d + 0x4000;
    return clamp16((p >> 15) + (q >> 15) + (((p & 0x7FFF) + (q & 0x7FFF)) >> 15));
}

// Integer read-out of an exact sum of integer products through a 16-bit multiplier:
// (T x k) >> 16, saturated. The accumulator holds T exactly (48 bits, far above any sum of the
// commands' products), so no 32-bit wrap of T is modelled.
inline std::int32_t integer_readout(std::int64_t t, std::int32_t k) { return saturate16((t * k) >> 16); }

// The same read-out for a sum known to fit 32 bits: (hi * 65536 + lo) * k >> 16 split so that
// every step stays in 32 bits and the floor is exact.
inline std::int32_t integer_readout32(std::int32_t t, std::int32_t k) {
    return clamp16((t >> 16) * k + (((t & 0xFFFF) * k) >> 16));
}

// Eight 16-bit lanes, element 0 at the lowest DMEM address.
struct Vec {
    alignas(16) std::int16_t e[8];
};

#if defined(__SSE2__)
// The same rules on eight lanes at once (SSE2, every x86-64 processor has it). Each product pair
// goes through one multiply-add into 32 bits and back through a saturating pack, the shape of the
// console's vector unit.
namespace lanes {
using L = __m128i;
inline L load(const Vec& v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v.e)); }
inline L load(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(Vec& v, L x) { _mm_store_si128(reinterpret_cast<__m128i*>(v.e), x); }
inline L splat(std::int32_t v) { return _mm_set1_epi16(static_cast<std::int16_t>(v)); }

// fmul per lane: a x b + 0x4000 through a multiply-add against (b, 0x4000) and (a, 1); the pack
// saturates the single overflow, -32768 x -32768.
inline L fmul(L a, L b) {
    const L one = _mm_set1_epi16(1), round = _mm_set1_epi16(0x4000);
    const L lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, one), _mm_unpacklo_epi16(b, round)), 15);
    const L hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, one), _mm_unpackhi_epi16(b, round)), 15);
    return _mm_packs_epi32(lo, hi);
}

// fmul_fmac per lane. The pair sum y x k + x x g wraps only when all four are -32768 (2^31): that
// lane reads INT32_MIN, which no true sum reaches, and its result is flipped to 32767.
inline L fmul_fmac(L y, L k, L x, L g) {
    const L round = _mm_set1_epi32(0x4000), wrapped = _mm_set1_epi32(INT32_MIN);
    const L slo = _mm_madd_epi16(_mm_unpacklo_epi16(y, x), _mm_unpacklo_epi16(k, g));
    const L shi = _mm_madd_epi16(_mm_unpackhi_epi16(y, x), _mm_unpackhi_epi16(k, g));
    const L r = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(slo, round), 15),
                                _mm_srai_epi32(_mm_add_epi32(shi, round), 15));
    const L flip = _mm_packs_epi32(_mm_cmpeq_epi32(slo, wrapped), _mm_cmpeq_epi32(shi, wrapped));
    return _mm_xor_si128(r, flip);
}
} // namespace lanes
#endif

// The data memory a task works on: each big-endian halfword held as one host halfword, so that
// an aligned 16-byte line is eight lanes in element order. Byte a lives at host byte a ^ 1.
struct alignas(64) Dmem {
    std::uint16_t h[dmem_bytes / 2];

    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(h); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(h); }

    std::uint8_t u8(std::uint32_t a) const { return bytes()[(a & dmem_mask) ^ 1]; }
    void set_u8(std::uint32_t a, std::uint8_t v) { bytes()[(a & dmem_mask) ^ 1] = v; }

    std::uint16_t u16(std::uint32_t a) const {
        a &= dmem_mask;
        if ((a & 1) == 0) return h[a >> 1];
        return static_cast<std::uint16_t>(u8(a) << 8 | u8(a + 1));
    }
    std::int16_t s16(std::uint32_t a) const { return static_cast<std::int16_t>(u16(a)); }
    void set_u16(std::uint32_t a, std::uint16_t v) {
        a &= dmem_mask;
        if ((a & 1) == 0) {
            h[a >> 1] = v;
        } else {
            set_u8(a, static_cast<std::uint8_t>(v >> 8));
            set_u8(a + 1, static_cast<std::uint8_t>(v));
        }
    }
    std::uint32_t u32(std::uint32_t a) const { return static_cast<std::uint32_t>(u16(a)) << 16 | u16(a + 2); }
    void set_u32(std::uint32_t a, std::uint32_t v) {
        set_u16(a, static_cast<std::uint16_t>(v >> 16));
        set_u16(a + 2, static_cast<std::uint16_t>(v));
    }

    // Lanes of an aligned line, for code that has checked the alignment.
    std::int16_t* line(std::uint32_t a) { return reinterpret_cast<std::int16_t*>(h + ((a & dmem_mask) >> 1)); }
    const std::int16_t* line(std::uint32_t a) const {
        return reinterpret_cast<const std::int16_t*>(h + ((a & dmem_mask) >> 1));
    }
};

inline std::uint8_t vec_byte(const Vec& v, unsigned b) {
    const auto lane = static_cast<std::uint16_t>(v.e[b >> 1]);
    return static_cast<std::uint8_t>((b & 1) ? lane : lane >> 8);
}
inline void set_vec_byte(Vec& v, unsigned b, std::uint8_t x) {
    auto lane = static_cast<std::uint16_t>(v.e[b >> 1]);
    lane = (b & 1) ? static_cast<std::uint16_t>((lane & 0xFF00) | x) : static_cast<std::uint16_t>((lane & 0x00FF) | x << 8);
    v.e[b >> 1] = static_cast<std::int16_t>(lane);
}

// Vector load into a register that keeps its other lanes: at an address that is not a multiple
// of 16 only the bytes up to the next 16-byte boundary arrive.
inline void load_vector(const Dmem& m, std::uint32_t a, Vec& v) {
    a &= dmem_mask;
    if ((a & 15) == 0) {
        std::memcpy(v.e, m.line(a), 16);
        return;
    }
    const unsigned n = 16 - (a & 15);
    for (unsigned b = 0; b < n; ++b) set_vec_byte(v, b, m.u8(a + b));
}
// Vector store: at an unaligned address only the bytes up to the next 16-byte boundary leave.
inline void store_vector(Dmem& m, std::uint32_t a, const Vec& v) {
    a &= dmem_mask;
    if ((a & 15) == 0) {
        std::memcpy(m.line(a), v.e, 16);
        return;
    }
    const unsigned n = 16 - (a & 15);
    for (unsigned b = 0; b < n; ++b) m.set_u8(a + b, vec_byte(v, b));
}
// Whole 16-byte blocks, written at any alignment (wrapping at the end of DMEM).
inline void read_block(const Dmem& m, std::uint32_t a, Vec& v) {
    a &= dmem_mask;
    if ((a & 15) == 0) {
        std::memcpy(v.e, m.line(a), 16);
        return;
    }
    // Every lane is written whole, so the caller's register need not hold anything yet.
    for (unsigned lane = 0; lane < 8; ++lane) v.e[lane] = m.s16(a + 2 * lane);
}
inline void write_block(Dmem& m, std::uint32_t a, const Vec& v) {
    a &= dmem_mask;
    if ((a & 15) == 0) {
        std::memcpy(m.line(a), v.e, 16);
        return;
    }
    for (unsigned b = 0; b < 16; ++b) m.set_u8(a + b, vec_byte(v, b));
}

#if defined(__SSE2__)
namespace lanes {
// Vector load and store of a DMEM buffer in lanes, with the register rule of load_vector.
[[gnu::always_inline]] inline L load(const Dmem& m, std::uint32_t a, Vec& reg) {
    if ((a & 15) == 0) {
        const L v = _mm_load_si128(reinterpret_cast<const __m128i*>(m.line(a)));
        store(reg, v);
        return v;
    }
    load_vector(m, a, reg);
    return load(reg);
}
[[gnu::always_inline]] inline void store(Dmem& m, std::uint32_t a, L v) {
    if ((a & 15) == 0) {
        _mm_store_si128(reinterpret_cast<__m128i*>(m.line(a)), v);
        return;
    }
    Vec t;
    store(t, v);
    store_vector(m, a, t);
}
} // namespace lanes
#endif

// The vector registers whose lanes outlive a partial load. One per load site, zero at task start
// and kept between the commands of a task, so an unaligned buffer reads the lanes its site left.
struct VectorRegisters {
    Vec interleave_left, interleave_right;
    Vec mix_in, mix_out;
    Vec pole_in;
    Vec envelope_in, envelope_dry_left, envelope_dry_right, envelope_wet_left, envelope_wet_right;
};

// The working state of one task: DMEM, the guest memory it reaches, and the registers the
// register dump shows.
struct Task {
    Dmem dmem;
    std::uint8_t* rdram = nullptr;
    std::uint32_t gpr[32] = {};
    VectorRegisters vregs{};
};

inline std::uint32_t rdram_physical(std::uint32_t p) { return quarn::rdram_base_address + (p & 0xFFFFFF); }

// Segmented address translation: the segment table word plus the 24-bit offset, as a 32-bit sum.
// Segment numbers above 15 read the words after the table, as the microcode does.
inline std::uint32_t segmented(const Dmem& m, std::uint32_t w1) {
    return m.u32(dmem_at::segments + 4 * (w1 >> 24)) + (w1 & 0xFFFFFF);
}

// DMA of exactly n bytes. The RDRAM side starts at the address reduced to 0xFFFFF8 and wraps at
// 16 MiB; the DMEM side wraps modulo 4096 at every byte.
void dma_to_dmem(Task& t, std::uint32_t dmem_address, std::uint32_t rdram_address, std::uint32_t n);
void dma_to_rdram(Task& t, std::uint32_t dmem_address, std::uint32_t rdram_address, std::uint32_t n);

} // namespace quarniled::microcode
