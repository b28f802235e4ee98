#pragma once
// The command handlers. Each runs one command (its two words) on the task's working state and
// returns to the command walk; every DMA it starts has completed when it returns.

#include "vector_unit.h"

namespace quarniled::microcode {

using Handler = void (*)(Task& t, std::uint32_t w0, std::uint32_t w1);

// The signal-processing handlers are built twice, for AVX2 and for the baseline, and the loader
// picks one at start from what the processor has. Their helpers are inlined so that each copy
// runs its eight-lane loops at that width.
#define QUARN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#define QUARN_LANES [[gnu::always_inline]] inline

void cmd_noop(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_clear_buffer(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_load_buffer(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_save_buffer(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_segment(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_set_buffers(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_set_volume(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_move_buffer(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_load_codebook(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_interleave(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_set_loop(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_adpcm_decode(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_resample(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_envelope_mix(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_mix(Task& t, std::uint32_t w0, std::uint32_t w1);
void cmd_pole_filter(Task& t, std::uint32_t w0, std::uint32_t w1);

// Command flag bits (w0 bits 16-23).
inline constexpr std::uint32_t flag_init = 0x01, flag_loop = 0x02, flag_aux = 0x08;
inline std::uint32_t command_flags(std::uint32_t w0) { return (w0 >> 16) & 0xFF; }

// Groups of eight samples for a byte count: the first always runs, another follows while 17 or
// more bytes remain before it.
inline std::uint32_t groups_of_eight(std::uint32_t count) { return count <= 16 ? 1 : (count + 15) / 16; }

} // namespace quarniled::microcode
