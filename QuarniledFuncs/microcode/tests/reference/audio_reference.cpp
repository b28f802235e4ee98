/*
 * Interprets a list of 8-byte audio commands on a 4096-byte memory image. The task must be loaded
 * first, because run finds the list address, its length and the constant tables in DMEM. It copies
 * the list in chunks and dispatches each command by a value from the table at 0x010. Setup
 * commands leave addresses, counts, volumes and segment bases in fixed DMEM slots that later
 * signal commands read, so their order matters. Decoder, resampler, envelope and pole filter also
 * carry state from call to call through a block in RDRAM.
 */
#include "audio_reference.h"

#include "quarn/rdram.h"

namespace audio_reference {

namespace {

using i64 = std::int64_t;
using u32 = std::uint32_t;

// Row numbers into Machine::sites, which has room for exactly these ten.
enum Site { il, ir, mi, mo, pi, ei, edl, edr, ewl, ewr };

// Addresses below zero wrap correctly too, since 4096 divides 2^32: 0 - 8 becomes 0xFF8.
u32 w(u32 a) { return a % 4096; }
u32 rd8(const Machine& m, u32 a) { return m.dmem[w(a)]; }
void wr8(Machine& m, u32 a, u32 v) { m.dmem[w(a)] = static_cast<std::uint8_t>(v); }
u32 rd16(const Machine& m, u32 a) { return rd8(m, a) * 256 + rd8(m, a + 1); }
i64 rds16(const Machine& m, u32 a) {
    const i64 v = rd16(m, a);
    return v >= 32768 ? v - 65536 : v;
}
void wr16(Machine& m, u32 a, i64 v) {
    const u32 u = static_cast<u32>(v) & 0xFFFF;
    wr8(m, a, u / 256);
    wr8(m, a + 1, u % 256);
}
u32 rd32(const Machine& m, u32 a) { return rd16(m, a) * 65536u + rd16(m, a + 2); }
void wr32(Machine& m, u32 a, u32 v) {
    wr16(m, a, v >> 16);
    wr16(m, a + 2, v & 0xFFFF);
}
i64 sat(i64 v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }
// Wraps where sat clamps: 40000 becomes -25536 here and 32767 there.
i64 s16(i64 v) {
    v &= 0xFFFF;
    return v >= 32768 ? v - 65536 : v;
}
i64 frac_mul(i64 a, i64 b) { return sat((2 * a * b + 0x8000) >> 16); }
// Both products are summed before the single rounding. With y = x = 1 and k = g = 0x4000 the
// result is 1; rounding each product separately would give 2.
i64 mac2(i64 y, i64 k, i64 x, i64 g) { return sat((2 * y * k + 2 * x * g + 0x8000) >> 16); }
u32 abs_addr(u32 offset) { return (offset + 0x5C0) % 4096; }

void dma_in(Machine& m, u32 d, u32 r, u32 n) {
    // The RDRAM address is cut to 24 bits and an 8-byte boundary; the DMEM address and the length
    // are used as given.
    r &= 0xFFFFF8;
    for (u32 i = 0; i < n; ++i) wr8(m, d + i, quarn::load_u8(m.rdram, 0x80000000u + ((r + i) & 0xFFFFFF)));
}
void dma_out(Machine& m, u32 d, u32 r, u32 n) {
    r &= 0xFFFFF8;
    for (u32 i = 0; i < n; ++i) quarn::store_u8(m.rdram, 0x80000000u + ((r + i) & 0xFFFFFF), rd8(m, d + i));
}
// The top byte picks a base from the table at 0x320: with 0x200000 in entry 2, 0x02001000 gives
// 0x201000.
u32 seg(const Machine& m, u32 w1) { return rd32(m, 0x320 + 4 * (w1 >> 24)) + (w1 & 0xFFFFFF); }

// Partial vector load into a site's register, then its eight lanes.
void vload(Machine& m, Site s, u32 a, i64 lanes[8]) {
    a = w(a);
    // Loads stop at the next 16-byte boundary. At a % 16 = 6 only 10 bytes arrive, and lanes 5 to
    // 7 keep what the site's previous load left.
    const u32 n = 16 - a % 16;
    for (u32 b = 0; b < n; ++b) m.sites[s][b] = m.dmem[a + b];
    for (int k = 0; k < 8; ++k) lanes[k] = s16(m.sites[s][2 * k] * 256 + m.sites[s][2 * k + 1]);
}
void vstore(Machine& m, u32 a, const i64 lanes[8]) {
    a = w(a);
    // The same boundary limits stores: at a % 16 = 6 lanes 0 to 4 are written and the rest
    // dropped.
    const u32 n = 16 - a % 16;
    for (u32 b = 0; b < n; ++b) {
        const u32 v = static_cast<u32>(lanes[b / 2]) & 0xFFFF;
        m.dmem[a + b] = static_cast<std::uint8_t>(b % 2 ? v % 256 : v / 256);
    }
}

u32 param(const Machine& m, u32 a) { return rd16(m, a); }

// Turns 9-byte frames into 16 samples each. The output starts with a 32-byte history block,
// zeroed, read from the address at 0x370 or read from the state, and decoded frames follow it.
void adpcm(Machine& m, u32 w0, u32 w1) {
    const u32 flags = (w0 >> 16) & 0xFF;
    const u32 st = seg(m, w1);
    const u32 in = param(m, 0x360), out = param(m, 0x362), count = param(m, 0x364);
    if (flags & 1) {
        for (u32 i = 0; i < 32; ++i) wr8(m, out + i, 0);
    } else {
        dma_in(m, out, (flags & 2) ? rd32(m, 0x370) : st, 32);
    }
    u32 pos = out + 32;
    if (count > 0) {
        i64 hist[2] = {rds16(m, out + 28), rds16(m, out + 30)}; // second-last, last
        for (u32 f = 0; f < (count + 31) / 32; ++f) {
            const u32 fr = in + 9 * f;
            const u32 scale = rd8(m, fr) >> 4, pred = rd8(m, fr) & 15;
            i64 r[16];
            for (int wd = 0; wd < 4; ++wd) {
                const u32 word = rd16(m, fr + 1 + 2 * wd);
                for (int j = 0; j < 4; ++j) {
                    i64 c = s16(static_cast<i64>(word & rd16(m, 0x30 + 2 * j)) * rd16(m, 0x38 + 2 * j));
                    // Amounts to a right shift by 12 - scale: 0x7000 gives 7 at scale 0 and 0x3800
                    // at scale 11. From 12 up the value stays whole, and the guard keeps the shift
                    // count from going below zero.
                    if (scale < 12) c = (c * (0x8000 >> (11 - scale))) >> 16;
                    r[4 * wd + j] = c;
                }
            }
            for (int g = 0; g < 2; ++g) {
                i64 o[8];
                for (int i = 0; i < 8; ++i) {
                    const u32 book = 0x4C0 + 32 * pred;
                    i64 t = rds16(m, book + 2 * i) * hist[0] + rds16(m, book + 16 + 2 * i) * hist[1] +
                            rds16(m, 0x00A) * r[8 * g + i];
                    for (int k = 0; k < i; ++k) t += rds16(m, book + 16 + 2 * (i - k - 1)) * r[8 * g + k];
                    o[i] = sat((t * rds16(m, 0x008)) >> 16);
                }
                vstore(m, pos + 16 * g, o);
                hist[0] = o[6];
                hist[1] = o[7];
            }
            pos += 32;
        }
    }
    // Saves the last block written; with count 0 that is the history block itself.
    dma_out(m, pos - 32, st, 32);
}

// The 32-byte state at 0xF90 holds four history samples, the phase at 0xF98, the splice length at
// 0xF9A and a 16-byte input block at 0xFA0. A count of 0 still produces one group.
void resample(Machine& m, u32 w0, u32 w1) {
    const u32 flags = (w0 >> 16) & 0xFF, pitch = w0 & 0xFFFF;
    const u32 st = seg(m, w1);
    const u32 in = param(m, 0x360), out = param(m, 0x362), count = param(m, 0x364);
    wr32(m, 0xFD0, st);
    if (flags & 1) {
        for (u32 i = 0; i < 32; ++i) wr8(m, 0xF90 + i, 0);
    } else {
        dma_in(m, 0xF90, st, 32);
    }
    u32 b = in;
    if (flags & 2) {
        for (u32 i = 0; i < 16; ++i) wr8(m, in - 16 + i, rd8(m, 0xFA0 + i));
        b = in - rd16(m, 0xF9A);
    }
    // Must follow the splice, because it overwrites part of it: with length 6, history fills in -
    // 14 to in - 7 and the six spliced bytes before in survive.
    for (u32 i = 0; i < 8; ++i) wr8(m, b - 8 + i, rd8(m, 0xF90 + i));

    auto c40 = [&](int j) { return rds16(m, 0x40 + 2 * j); };
    auto c50 = [&](int j) { return rds16(m, 0x50 + 2 * j); };
    auto c60 = [&](int j) { return rds16(m, 0x60 + 2 * j); };
    const i64 origin = w(b - 8);
    auto tap_of = [&](int j, i64 p) { return static_cast<u32>(c50(j) * origin + sat(p >> 16) * c60(5)); };

    const u32 groups = count <= 16 ? 1 : (count + 15) / 16;
    i64 posn[8];
    // With C40(j) = 2(j + 1) and C50 = 1, lane j starts at phase + 2j x pitch, so pitch 0x8000
    // moves one whole sample per output.
    for (int j = 0; j < 8; ++j) posn[j] = c50(j) * rd16(m, 0xF98) + sat(sat(c40(j) - c50(j)) - c50(j)) * pitch;
    for (u32 g = 0; g < groups; ++g) {
        i64 o[8];
        for (int j = 0; j < 8; ++j) {
            const i64 fr = (posn[j] + c50(j) * c60(0)) & 0xFFFF;
            const u32 tap = tap_of(j, posn[j]);
            // The top six bits of the fraction pick one of 64 rows: 0x8000 picks row 32, at 0x1C0
            // with 8-byte rows.
            const u32 row = static_cast<u32>(c50(j) * 0x0C0 + ((fr * 64) >> 16) * c60(4));
            i64 p[4];
            for (int k = 0; k < 4; ++k) p[k] = frac_mul(rds16(m, tap + 2 * k), rds16(m, row + 2 * k));
            // The order of the clamps matters: 30000 + 10000 - 20000 + 0 gives 12767, not 20000.
            o[j] = sat(sat(sat(p[0] + p[1]) + sat(p[2] + p[3])));
        }
        vstore(m, out + 16 * g, o);
        const i64 last = static_cast<std::int32_t>(static_cast<u32>(posn[7]));
        for (int j = 0; j < 8; ++j) posn[j] = c50(j) * last + c40(j) * pitch;
    }
    // posn[0] is now the first output not yet made, so its taps become the history of the next
    // call.
    const u32 e = tap_of(0, posn[0]);
    for (u32 i = 0; i < 8; ++i) wr8(m, 0xF90 + i, rd8(m, e + i));
    wr16(m, 0xF98, posn[0] & 0xFFFF);
    // Finds the input block holding the sample after the history. For e = in + 6, d is 14: the
    // block at in is saved and its last 2 bytes are the splice.
    const u32 d = (e - in + 8) % 16;
    for (u32 i = 0; i < 16; ++i) wr8(m, 0xFA0 + i, rd8(m, e + 8 - d + i));
    wr16(m, 0xF9A, d == 0 ? 0 : 16 - d);
    dma_out(m, 0xF90, st, 32);
}

i64 sat32(i64 v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x80000000LL ? -0x80000000LL : v; }

// Volumes are multiplied by a 16.16 rate once per group of eight samples. The 80-byte state holds
// the volumes and the parameters, so a call without flag 1 ignores the parameter slots from 0x370.
void envelope(Machine& m, u32 w0, u32 w1) {
    const u32 flags = (w0 >> 16) & 0xFF;
    const u32 st = seg(m, w1);
    i64 par[8];
    i64 vol[2][8]; // 16.16 per lane, left then right
    if (flags & 1) {
        const u32 src[8] = {0x370, 0x372, 0x374, 0x376, 0x378, 0x37A, 0x37C, 0x37E};
        for (int e = 0; e < 8; ++e) par[e] = rds16(m, src[e]);
    } else {
        dma_in(m, 0xF90, st, 80);
        for (int e = 0; e < 8; ++e) par[e] = rds16(m, 0xFD0 + 2 * e);
    }
    const i64 rate[2] = {s16(par[1]) * 65536 + (par[2] & 0xFFFF), s16(par[4]) * 65536 + (par[5] & 0xFFFF)};
    const i64 target[2] = {par[0], par[3]};
    const bool rising[2] = {par[1] >= 1, par[4] >= 1};
    auto ramp = [&] {
        for (auto& ch : vol) {
            const int c = static_cast<int>(&ch - vol);
            for (auto& v : ch) v = sat32((v * rate[c]) >> 16);
        }
    };
    if (flags & 1) {
        for (int c = 0; c < 2; ++c) {
            const i64 v = rds16(m, c == 0 ? 0x366 : 0x368);
            const i64 d = sat(sat((v * rate[c]) >> 16) - v);
            // Spreads the first step over the lanes: v = 0x1000 at rate 2.0 gives d = 0x1000, and
            // a fraction of 0x8000 starts that lane at 0x1800.
            for (int k = 0; k < 8; ++k) vol[c][k] = sat32(v * 65536 + d * rd16(m, 0x0B0 + 2 * k));
        }
    } else {
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 8; ++k)
                vol[c][k] = rds16(m, 0xF90 + 32 * c + 2 * k) * 65536 + rd16(m, 0xFA0 + 32 * c + 2 * k);
        // The saved volumes were already used by the last group, so they advance once before this
        // one.
        ramp();
    }
    const bool aux = flags & 8;
    // Without aux the last two outputs go to scratch just past the state block and do not advance.
    u32 addr[5] = {param(m, 0x360), param(m, 0x362), param(m, 0x36A), aux ? param(m, 0x36C) : 0xFE0u,
                   aux ? param(m, 0x36E) : 0xFE0u};
    const Site sites[5] = {ei, edl, edr, ewl, ewr};
    const i64 k6 = rds16(m, 0x00C);
    const u32 count = param(m, 0x364);
    const u32 groups = count <= 16 ? 1 : (count + 15) / 16;
    for (u32 g = 0; g < groups; ++g) {
        if (g > 0) ramp();
        i64 lvl[2][8];
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 8; ++k) {
                i64 hi = vol[c][k] >> 16;
                const bool past = rising[c] ? hi > target[c] : hi < target[c];
                if (past) {
                    hi = target[c];
                    // The volume is held at the target but keeps its fraction, and the next ramp
                    // continues from there.
                    vol[c][k] = hi * 65536 + (vol[c][k] & 0xFFFF);
                }
                lvl[c][k] = hi;
            }
        i64 x[8];
        vload(m, ei, addr[0], x);
        for (int o = 1; o < 5; ++o) {
            const int c = (o == 1 || o == 3) ? 0 : 1;
            const i64 gain = o <= 2 ? par[6] : par[7];
            i64 y[8];
            vload(m, sites[o], addr[o], y);
            for (int k = 0; k < 8; ++k) y[k] = mac2(y[k], k6, x[k], frac_mul(lvl[c][k], gain));
            vstore(m, addr[o], y);
        }
        for (int o = 0; o < 5; ++o)
            if (o <= 2 || aux) addr[o] += 16;
    }
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 8; ++k) {
            wr16(m, 0xF90 + 32 * c + 2 * k, vol[c][k] >> 16);
            wr16(m, 0xFA0 + 32 * c + 2 * k, vol[c][k] & 0xFFFF);
        }
    for (int e = 0; e < 8; ++e) wr16(m, 0xFD0 + 2 * e, par[e]);
    dma_out(m, 0xF90, st, 80);
}

void mix(Machine& m, u32 w0, u32 w1) {
    const u32 count = param(m, 0x364);
    if (count == 0) return;
    const u32 in = abs_addr(w1 >> 16), out = abs_addr(w1 & 0xFFFF);
    const i64 gain = s16(w0), k6 = rds16(m, 0x00C);
    // Whole 32-byte blocks are mixed, so count 16 also changes the following 16 bytes.
    for (u32 off = 0; off < 32 * ((count + 31) / 32); off += 16) {
        i64 x[8], y[8];
        vload(m, mi, in + off, x);
        vload(m, mo, out + off, y);
        for (int k = 0; k < 8; ++k) y[k] = mac2(y[k], k6, x[k], gain);
        vstore(m, out + off, y);
    }
}

void pole(Machine& m, u32 w0, u32 w1) {
    const u32 count = param(m, 0x364);
    if (count == 0) return;
    const u32 in = param(m, 0x360), out = param(m, 0x362);
    const u32 st = seg(m, w1);
    const i64 g = s16(w0);
    i64 y2 = 0, y1 = 0;
    if (!((w0 >> 16) & 1)) {
        dma_in(m, 0xF90, st, 8);
        y2 = rds16(m, 0xF94);
        y1 = rds16(m, 0xF96);
    }
    i64 a[8], b[8], bp[8];
    for (int i = 0; i < 8; ++i) {
        a[i] = rds16(m, 0x4C0 + 2 * i);
        b[i] = rds16(m, 0x4D0 + 2 * i);
        // 4g is taken as unsigned 16 bits: gain -0x1000 gives 0xC000, which turns 0x0400 into
        // 0x0300. The result replaces row 1 in DMEM, so another call needs the coefficients loaded
        // again; b keeps the original for this one.
        bp[i] = (b[i] * ((4 * g) & 0xFFFF)) >> 16;
        wr16(m, 0x4D0 + 2 * i, bp[i]);
    }
    const u32 groups = (count + 15) / 16;
    for (u32 j = 0; j < groups; ++j) {
        i64 x[8], y[8];
        vload(m, pi, in + 16 * j, x);
        for (int i = 0; i < 8; ++i) {
            i64 t = a[i] * y2 + b[i] * y1 + g * x[i];
            for (int k = 0; k < i; ++k) t += bp[i - k - 1] * x[k];
            y[i] = sat((t * 4) >> 16);
        }
        vstore(m, out + 16 * j, y);
        y2 = y[6];
        y1 = y[7];
    }
    // The last four outputs are saved, though only the final two are read back.
    dma_out(m, out + 16 * (groups - 1) + 8, st, 8);
}

void interleave(Machine& m, u32, u32 w1) {
    const u32 count = param(m, 0x364);
    if (count == 0) return;
    const u32 l = abs_addr(w1 >> 16), r = abs_addr(w1 & 0xFFFF), o = param(m, 0x362);
    // The count is bytes per input, so 16 bytes from each side make 32 bytes of output.
    for (u32 g = 0; g < (count + 15) / 16; ++g) {
        i64 a[8], b[8];
        vload(m, il, l + 16 * g, a);
        vload(m, ir, r + 16 * g, b);
        for (int k = 0; k < 8; ++k) {
            wr16(m, o + 32 * g + 4 * k, a[k]);
            wr16(m, o + 32 * g + 4 * k + 2, b[k]);
        }
    }
}

bool command(Machine& m, u32 target, u32 w0, u32 w1) {
    const u32 count = param(m, 0x364);
    switch (target % 4096) {
    case 0x118: return true;
    case 0x1DC:
        for (u32 i = 0; i < 16 * (((w1 & 0xFFFF) + 15) / 16); ++i) wr8(m, abs_addr(w0 & 0xFFFF) + i, 0);
        return true;
    case 0x214:
        if (count) dma_in(m, param(m, 0x360), seg(m, w1), count);
        return true;
    case 0x254:
        if (count) dma_out(m, param(m, 0x362), seg(m, w1), count);
        return true;
    case 0x2D0: wr32(m, 0x320 + 4 * (w1 >> 24), w1 & 0xFFFFFF); return true;
    case 0x2EC:
        if (w0 & 0x80000) {
            wr16(m, 0x36A, (w0 & 0xFFFF) + 0x5C0);
            wr16(m, 0x36C, (w1 >> 16) + 0x5C0);
            wr16(m, 0x36E, (w1 & 0xFFFF) + 0x5C0);
        } else {
            wr16(m, 0x360, (w0 & 0xFFFF) + 0x5C0);
            wr16(m, 0x362, (w1 >> 16) + 0x5C0);
            wr16(m, 0x364, w1 & 0xFFFF);
        }
        return true;
    case 0x328:
        // The highest set bit decides: gains, then a start volume, then the left target and rate;
        // with none set, the right ones.
        if (w0 & 0x80000) {
            wr16(m, 0x37C, w0);
            wr16(m, 0x37E, w1);
        } else if (w0 & 0x40000) {
            wr16(m, (w0 & 0x20000) ? 0x366 : 0x368, w0);
        } else if (w0 & 0x20000) {
            wr16(m, 0x370, w0);
            wr16(m, 0x372, w1 >> 16);
            wr16(m, 0x374, w1);
        } else {
            wr16(m, 0x376, w0);
            wr32(m, 0x378, w1);
        }
        return true;
    case 0x40C: {
        const u32 src = abs_addr(w0 & 0xFFFF), dst = abs_addr(w1 >> 16);
        for (u32 k = 0; k < ((w1 & 0xFFFF) + 15) / 16; ++k) {
            // A whole block is read before it is written, so overlap within a block copies the old
            // bytes.
            std::uint8_t block[16];
            for (u32 i = 0; i < 16; ++i) block[i] = static_cast<std::uint8_t>(rd8(m, src + 16 * k + i));
            for (u32 i = 0; i < 16; ++i) wr8(m, dst + 16 * k + i, block[i]);
        }
        return true;
    }
    case 0x294:
        if (w0 & 0xFFFF) dma_in(m, 0x4C0, seg(m, w1), w0 & 0xFFFF);
        return true;
    // Shares 0x370 with the first two envelope parameters, so whichever was written last is what a
    // later command sees.
    case 0x44C: wr32(m, 0x370, seg(m, w1)); return true;
    case 0x470: adpcm(m, w0, w1); return true;
    case 0x87C: resample(m, w0, w1); return true;
    case 0xB38: envelope(m, w0, w1); return true;
    case 0xE24: mix(m, w0, w1); return true;
    case 0x70C: pole(m, w0, w1); return true;
    case 0x38C: interleave(m, w0, w1); return true;
    default: return false;
    }
}

} // namespace

void load_task(Machine& m, std::uint32_t task_address) {
    const u32 data = quarn::load_u32(m.rdram, task_address + 0x18) & 0xFFFFF8;
    for (u32 i = 0; i < 0xF80; ++i) m.dmem[i] = quarn::load_u8(m.rdram, 0x80000000u + data + i);
    for (u32 i = 0; i < 64; ++i) m.dmem[0xFC0 + i] = quarn::load_u8(m.rdram, task_address + i);
}

int run(Machine& m) {
    m.sites = {};
    u32 a = rd32(m, 0xFF0);
    i64 r = static_cast<std::int32_t>(rd32(m, 0xFF4));
    bool first = true;
    for (;;) {
        // A chunk of 320 bytes at 0x380 ends at 0x4C0, just before the coefficients. A 648-byte
        // list runs as 320, 320 and 8.
        const i64 len = r - 320 <= 0 ? r : 320;
        if (len > 0) dma_in(m, 0x380, a, static_cast<u32>(len));
        i64 q = len;
        u32 p = 0x380;
        if (first) wr32(m, 0x320, 0);
        first = false;
        do {
            const u32 w0 = rd32(m, p), w1 = rd32(m, p + 4);
            const u32 target = rd16(m, 0x010 + ((w0 >> 24) * 2) % 256);
            a += 8;
            p += 8;
            q -= 8;
            r -= 8;
            if (!command(m, target, w0, w1)) return 3;
        } while (q >= 1);
        if (r < 1) return 1;
    }
}

} // namespace audio_reference
