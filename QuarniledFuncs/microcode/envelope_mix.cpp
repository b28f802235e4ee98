// Envelope mixing: one voice into the dry and wet stereo buffers, its left and right volumes
// ramping toward their targets by a 16.16 factor per group of eight samples. The ramp lives in an
// 80-byte state block between calls.

#include "commands.h"

#include <algorithm>

namespace quarniled::microcode {

namespace {

// The state block: left volume integer and fraction halves, right the same, then the parameters.
constexpr std::uint32_t block_bytes = 80;
constexpr std::uint32_t left_int = 0x00, left_frac = 0x10, right_int = 0x20, right_frac = 0x30, params = 0x40;
// The parameter vector's elements.
enum Param { left_target, left_rate_hi, left_rate_lo, right_target, right_rate_hi, right_rate_lo, dry, wet };

// Eight per-sample 16.16 volumes of one channel, and where they ramp.
struct Channel {
    std::int32_t volume[8];
    std::int32_t rate;   // 16.16 factor per group
    std::int32_t target; // integer half
    bool rising;         // a rate of 1.0 or more; exactly 1.0 holds and is clamped from above

    QUARN_LANES void step() {
        for (auto& v : volume) {
            const std::int64_t p = (static_cast<std::int64_t>(v) * rate) >> 16;
            v = static_cast<std::int32_t>(p > INT32_MAX ? INT32_MAX : p < INT32_MIN ? INT32_MIN : p);
        }
    }
    // Compares and replaces only the integer halves; a lane that reached the target stays there.
    QUARN_LANES void clamp(std::int32_t levels[8]) {
        if (rising) {
            for (int k = 0; k < 8; ++k) levels[k] = std::min(volume[k] >> 16, target);
        } else {
            for (int k = 0; k < 8; ++k) levels[k] = std::max(volume[k] >> 16, target);
        }
        for (int k = 0; k < 8; ++k) {
            volume[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(levels[k]) << 16 |
                                                  (static_cast<std::uint32_t>(volume[k]) & 0xFFFF));
        }
    }
};

std::int32_t rate_of(std::int32_t hi, std::int32_t lo) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(hi) << 16 | static_cast<std::uint16_t>(lo));
}

// The first group of an init call: the volume v spread over the lanes toward where one ramp step
// would take it, lane k at v + d x frac(k) / 65536, with d = (v x rate >> 16) - v read out and
// subtracted with saturation, and frac the unsigned fractions at 0x0B0.
void spread(Channel& c, std::int32_t v, const Dmem& m) {
    const std::int32_t stepped = saturate16((static_cast<std::int64_t>(v) * c.rate) >> 16);
    const std::int32_t d = clamp16(stepped - v);
    for (int k = 0; k < 8; ++k) {
        const std::int64_t lane = (static_cast<std::int64_t>(v) << 16) +
                                  static_cast<std::int64_t>(d) * m.u16(dmem_at::spread_fractions + 2 * k);
        c.volume[k] = static_cast<std::int32_t>(lane > INT32_MAX ? INT32_MAX : lane < INT32_MIN ? INT32_MIN : lane);
    }
}

#if !defined(__SSE2__)
QUARN_LANES void mix_into(Dmem& m, std::uint32_t address, Vec& reg, const std::int16_t x[8], const std::int32_t gain[8],
              std::int32_t k6) {
    load_vector(m, address, reg);
    Vec y;
    for (int k = 0; k < 8; ++k) y.e[k] = static_cast<std::int16_t>(fmul_fmac(reg.e[k], k6, x[k], gain[k]));
    store_vector(m, address, y);
}

#endif

} // namespace

QUARN_VECTOR_CLONES void cmd_envelope_mix(Task& t, std::uint32_t w0, std::uint32_t w1) {
    Dmem& m = t.dmem;
    const std::uint32_t flags = command_flags(w0);
    const std::uint32_t state = segmented(m, w1);
    constexpr std::uint32_t s = dmem_at::state_scratch;

    std::int16_t p[8];
    Channel left{}, right{};
    if (flags & flag_init) {
        const std::uint32_t sources[8] = {dmem_at::left_target,  dmem_at::left_rate,      dmem_at::left_rate + 2,
                                          dmem_at::right_target, dmem_at::right_rate,     dmem_at::right_rate + 2,
                                          dmem_at::dry_gain,     dmem_at::wet_gain};
        for (int e = 0; e < 8; ++e) p[e] = m.s16(sources[e]);
    } else {
        dma_to_dmem(t, s, state, block_bytes);
        for (int e = 0; e < 8; ++e) p[e] = m.s16(s + params + 2 * e);
    }
    left.rate = rate_of(p[left_rate_hi], p[left_rate_lo]);
    right.rate = rate_of(p[right_rate_hi], p[right_rate_lo]);
    left.target = p[left_target];
    right.target = p[right_target];
    left.rising = p[left_rate_hi] >= 1;
    right.rising = p[right_rate_hi] >= 1;
    if (flags & flag_init) {
        spread(left, m.s16(dmem_at::left_volume), m);
        spread(right, m.s16(dmem_at::right_volume), m);
    } else {
        for (int k = 0; k < 8; ++k) {
            left.volume[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(m.u16(s + left_int + 2 * k)) << 16 |
                                                       m.u16(s + left_frac + 2 * k));
            right.volume[k] = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(m.u16(s + right_int + 2 * k)) << 16 | m.u16(s + right_frac + 2 * k));
        }
        left.step();
        right.step();
    }

    const std::int32_t k6 = m.s16(dmem_at::constants + 12);
    const bool aux = flags & flag_aux;
    std::uint32_t in = m.u16(dmem_at::in);
    std::uint32_t dry_left = m.u16(dmem_at::out);
    std::uint32_t dry_right = m.u16(dmem_at::dry_right);
    std::uint32_t wet_left = aux ? m.u16(dmem_at::wet_left) : dmem_at::discard_line;
    std::uint32_t wet_right = aux ? m.u16(dmem_at::wet_right) : dmem_at::discard_line;
    const std::uint32_t wet_step = aux ? 16 : 0;
    VectorRegisters& r = t.vregs;

    const std::uint32_t groups = groups_of_eight(m.u16(dmem_at::count));
    for (std::uint32_t g = 0;; ++g) {
        std::int32_t l[8], rr[8];
        left.clamp(l);
        right.clamp(rr);
        load_vector(m, in, r.envelope_in);
#if defined(__SSE2__)
        {
            using namespace lanes;
            const L left_level = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const L*>(l)),
                                                 _mm_loadu_si128(reinterpret_cast<const L*>(l + 4)));
            const L right_level = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const L*>(rr)),
                                                  _mm_loadu_si128(reinterpret_cast<const L*>(rr + 4)));
            const L dry_gain = splat(p[dry]), wet_gain = splat(p[wet]), k6_lanes = splat(k6);
            const L x = load(r.envelope_in);
            const auto into = [&](std::uint32_t address, Vec& reg, L gain) __attribute__((always_inline)) {
                store(m, address, fmul_fmac(load(m, address, reg), k6_lanes, x, gain));
            };
            into(dry_left, r.envelope_dry_left, fmul(left_level, dry_gain));
            into(dry_right, r.envelope_dry_right, fmul(right_level, dry_gain));
            into(wet_left, r.envelope_wet_left, fmul(left_level, wet_gain));
            into(wet_right, r.envelope_wet_right, fmul(right_level, wet_gain));
        }
#else
        std::int32_t gdl[8], gdr[8], gwl[8], gwr[8];
        for (int k = 0; k < 8; ++k) {
            gdl[k] = fmul(l[k], p[dry]);
            gdr[k] = fmul(rr[k], p[dry]);
            gwl[k] = fmul(l[k], p[wet]);
            gwr[k] = fmul(rr[k], p[wet]);
        }
        const std::int16_t* x = r.envelope_in.e;
        mix_into(m, dry_left, r.envelope_dry_left, x, gdl, k6);
        mix_into(m, dry_right, r.envelope_dry_right, x, gdr, k6);
        mix_into(m, wet_left, r.envelope_wet_left, x, gwl, k6);
        mix_into(m, wet_right, r.envelope_wet_right, x, gwr, k6);
#endif
        in += 16;
        dry_left += 16;
        dry_right += 16;
        wet_left += wet_step;
        wet_right += wet_step;
        if (g + 1 == groups) break;
        left.step();
        right.step();
    }

    for (int k = 0; k < 8; ++k) {
        m.set_u16(s + left_int + 2 * k, static_cast<std::uint16_t>(left.volume[k] >> 16));
        m.set_u16(s + left_frac + 2 * k, static_cast<std::uint16_t>(left.volume[k]));
        m.set_u16(s + right_int + 2 * k, static_cast<std::uint16_t>(right.volume[k] >> 16));
        m.set_u16(s + right_frac + 2 * k, static_cast<std::uint16_t>(right.volume[k]));
        m.set_u16(s + params + 2 * k, static_cast<std::uint16_t>(p[k]));
    }
    dma_to_rdram(t, s, state, block_bytes);
}

} // namespace quarniled::microcode
