// Mixing one buffer into another with a gain, and the two-pole recursive filter.

#include "commands.h"

namespace quarniled::microcode {

QUARN_VECTOR_CLONES void cmd_mix(Task& t, std::uint32_t w0, std::uint32_t w1) {
    Dmem& m = t.dmem;
    const std::uint32_t count = m.u16(dmem_at::count);
    if (count == 0) return;
    const std::uint32_t in = buffer_address(w1 >> 16);
    const std::uint32_t out = buffer_address(w1 & 0xFFFF);
    const std::int32_t gain = static_cast<std::int16_t>(w0);
    const std::int32_t k6 = m.s16(dmem_at::constants + 12);
    Vec& x = t.vregs.mix_in;
    Vec& y = t.vregs.mix_out;
    // Blocks of sixteen samples: up to 31 bytes past the count are mixed too.
    for (std::uint32_t half = 0; half < 2 * ((count + 31) / 32); ++half) {
        const std::uint32_t offset = 16 * half;
        load_vector(m, in + offset, x);
        load_vector(m, out + offset, y);
        Vec result;
        for (int k = 0; k < 8; ++k) result.e[k] = static_cast<std::int16_t>(fmul_fmac(y.e[k], k6, x.e[k], gain));
        store_vector(m, out + offset, result);
    }
}

QUARN_VECTOR_CLONES void cmd_pole_filter(Task& t, std::uint32_t w0, std::uint32_t w1) {
    Dmem& m = t.dmem;
    const std::uint32_t count = m.u16(dmem_at::count);
    if (count == 0) return;
    const std::uint32_t in = m.u16(dmem_at::in);
    const std::uint32_t out = m.u16(dmem_at::out);
    const std::uint32_t state = segmented(m, w1);
    const std::int32_t gain = static_cast<std::int16_t>(w0);

    std::int32_t y1 = 0, y2 = 0;
    if (!(command_flags(w0) & flag_init)) {
        dma_to_dmem(t, dmem_at::state_scratch, state, 8);
        y2 = m.s16(dmem_at::state_scratch + 4);
        y1 = m.s16(dmem_at::state_scratch + 6);
    }

    // The in-group weights are row 1 times the gain's 16-bit lane value 4g taken unsigned; the
    // prepared row replaces row 1 in DMEM, so each filter needs its coefficients loaded afresh.
    std::int32_t row0[8], row1[8], prepared[8];
    const auto gain4 = static_cast<std::uint16_t>(gain * 4);
    for (int i = 0; i < 8; ++i) {
        row0[i] = m.s16(dmem_at::codebook + 2 * i);
        row1[i] = m.s16(dmem_at::codebook + 16 + 2 * i);
        prepared[i] = (row1[i] * static_cast<std::int32_t>(gain4)) >> 16;
        m.set_u16(dmem_at::codebook + 16 + 2 * i, static_cast<std::uint16_t>(prepared[i]));
    }

    Vec& x = t.vregs.pole_in;
    const std::uint32_t groups = (count + 15) / 16;
    for (std::uint32_t j = 0; j < groups; ++j) {
        load_vector(m, in + 16 * j, x);
        std::int64_t sum[8];
        for (int i = 0; i < 8; ++i) {
            sum[i] = static_cast<std::int64_t>(row0[i]) * y2 + static_cast<std::int64_t>(row1[i]) * y1 +
                     static_cast<std::int64_t>(gain) * x.e[i];
            for (int k = 0; k < i; ++k) sum[i] += static_cast<std::int64_t>(prepared[i - k - 1]) * x.e[k];
        }
        Vec y;
        for (int i = 0; i < 8; ++i) y.e[i] = saturate16((sum[i] * 4) >> 16);
        store_vector(m, out + 16 * j, y);
        y1 = y.e[7];
        y2 = y.e[6];
    }
    dma_to_rdram(t, out + 16 * (groups - 1) + 8, state, 8);
}

} // namespace quarniled::microcode
