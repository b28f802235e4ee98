// The audio task: task start, the command-list walk in 320-byte chunks, the table-driven dispatch,
// DMA and the two exits.

#include "quarniled/audio_microcode.h"

#include "commands.h"

#include <bit>
#include <cstdio>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quarniled::microcode {

namespace {

// Registers of the working state that the command walk keeps, shown by the register dump.
namespace walk_reg {
inline constexpr int target = 1;    // the handler address read from the table
inline constexpr int pointer = 20;  // command pointer P in the command buffer
inline constexpr int chunk = 21;    // bytes left in the chunk, Q
inline constexpr int remaining = 22; // bytes left in the list, R
inline constexpr int address = 23;  // RDRAM address of the next command, A
inline constexpr int word0 = 24, word1 = 25;
} // namespace walk_reg

// Where the dispatch jump sits in the microcode's source, for the unhandled-target message.
constexpr const char* source_name = "QuarniledFuncs/aspMain_rsp";
constexpr int dispatch_jump_line = 118;
constexpr std::uint32_t chunk_bytes = 320;

// Handler addresses of the microcode. The table loaded with the task decides which opcode reaches
// which; a value that is not one of these (a continuation point inside a handler, the task start,
// anything else) is refused as an unhandled jump target rather than entered midway.
Handler handler_at(std::uint32_t target) {
    switch (target) {
    case 0x118: return cmd_noop;
    case 0x470: return cmd_adpcm_decode;
    case 0x1DC: return cmd_clear_buffer;
    case 0xB38: return cmd_envelope_mix;
    case 0x214: return cmd_load_buffer;
    case 0x87C: return cmd_resample;
    case 0x254: return cmd_save_buffer;
    case 0x2D0: return cmd_segment;
    case 0x2EC: return cmd_set_buffers;
    case 0x328: return cmd_set_volume;
    case 0x40C: return cmd_move_buffer;
    case 0x294: return cmd_load_codebook;
    case 0xE24: return cmd_mix;
    case 0x38C: return cmd_interleave;
    case 0x70C: return cmd_pole_filter;
    case 0x44C: return cmd_set_loop;
    default: return nullptr;
    }
}

void print_unhandled(const Task& t, std::uint32_t target) {
    std::fprintf(stderr, "Unhandled jump target 0x%04X in microcode aspMain_run, coming from [%s:%d]\n", target,
                 source_name, dispatch_jump_line);
    std::fputs("Register dump: ", stderr);
    for (int r = 0; r < 32; ++r) {
        char name[8];
        std::snprintf(name, sizeof name, "r%d", r);
        std::fprintf(stderr, "%-4s= %08X", name, t.gpr[r]);
        if (r % 8 == 7) {
            std::fputc('\n', stderr);
            if (r != 31) std::fputs("               ", stderr);
        } else {
            std::fputc(' ', stderr);
        }
    }
    std::fflush(stderr);
}

// Copies whole words, swapping the two halfwords of each: the difference between RDRAM order
// (byte a at a ^ 3, which the runner's DMEM and guest memory use) and the task's image (byte a at
// a ^ 1). The same swap serves both directions.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUARN_SWAP_AVX2 1
// 32 bytes a step; returns how many bytes it swapped.
__attribute__((target("avx2"))) std::uint32_t swap_word_halves_wide(std::uint8_t* to, const std::uint8_t* from,
                                                                    std::uint32_t bytes) {
    const __m256i order = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5,
                                           10, 11, 8, 9, 14, 15, 12, 13);
    std::uint32_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), _mm256_shuffle_epi8(v, order));
    }
    return i;
}
#endif

void swap_word_halves(std::uint8_t* to, const std::uint8_t* from, std::uint32_t bytes) {
    std::uint32_t i = 0;
#if defined(QUARN_SWAP_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // Only the long copies: a state block was mostly just written in lines, and 16-byte reads
    // take each line straight from the store that wrote it, which a 32-byte read cannot.
    if (avx2 && bytes >= 256) i = swap_word_halves_wide(to, from, bytes);
#endif
#if defined(__SSE2__)
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1));
    }
#endif
    for (; i + 4 <= bytes; i += 4) {
        std::uint32_t v;
        std::memcpy(&v, from + i, 4);
        v = std::rotl(v, 16);
        std::memcpy(to + i, &v, 4);
    }
}

void import_dmem(Dmem& image) { swap_word_halves(image.bytes(), kalvane::rsp::dmem.data(), dmem_bytes); }
void export_dmem(const Dmem& image) { swap_word_halves(kalvane::rsp::dmem.data(), image.bytes(), dmem_bytes); }

AudioExitReason run_commands(Task& t) {
    Dmem& m = t.dmem;
    std::uint32_t a = m.u32(dmem_at::list_address);
    auto r = static_cast<std::int32_t>(m.u32(dmem_at::list_size));
    bool first_chunk = true;

    for (;;) {
        // A list that is empty or already used up fetches nothing; the stale command buffer then
        // runs once, as on the console.
        const std::int64_t left = r;
        const std::uint32_t length = left - chunk_bytes <= 0 ? static_cast<std::uint32_t>(left < 0 ? 0 : left) : chunk_bytes;
        dma_to_dmem(t, dmem_at::commands, a, length);
        auto q = static_cast<std::int32_t>(length);
        std::uint32_t p = dmem_at::commands;
        if (first_chunk) {
            m.set_u32(dmem_at::segments, 0);
            first_chunk = false;
        }
        for (;;) {
            const std::uint32_t w0 = m.u32(p);
            const std::uint32_t w1 = m.u32(p + 4);
            const std::uint32_t index = ((w0 >> 24) * 2) & 0xFF;
            const auto target = static_cast<std::uint16_t>(m.u16(dmem_at::command_table + index));
            a += 8;
            p += 8;
            q -= 8;
            r -= 8;
            t.gpr[walk_reg::target] = static_cast<std::uint32_t>(static_cast<std::int16_t>(target));
            t.gpr[walk_reg::pointer] = p;
            t.gpr[walk_reg::chunk] = static_cast<std::uint32_t>(q);
            t.gpr[walk_reg::remaining] = static_cast<std::uint32_t>(r);
            t.gpr[walk_reg::address] = a;
            t.gpr[walk_reg::word0] = w0;
            t.gpr[walk_reg::word1] = w1;

            const Handler handler = handler_at(target & dmem_mask);
            if (handler == nullptr) {
                print_unhandled(t, target);
                return AudioExitReason::UnhandledJumpTarget;
            }
            handler(t, w0, w1);
            if (q < 1) break;
        }
        if (r < 1) return AudioExitReason::TaskDone;
    }
}

} // namespace

namespace {
enum class Toward { dmem, rdram };

void dma(Task& t, std::uint32_t d, std::uint32_t rdram_address, std::uint32_t n, Toward toward) {
    const std::uint32_t p = rdram_address & 0xFFFFF8;
    d &= dmem_mask;
    std::uint32_t i = 0;
    // Whole words while neither side wraps: an RDRAM word in host order is two DMEM halfwords.
    if ((d & 3) == 0 && d + n <= dmem_bytes && p + n <= 0x1000000) {
        // The range lies inside the first 16 MiB of guest memory, checked just above.
        std::uint8_t* guest = quarn::host_pointer(t.rdram, quarn::rdram_base_address + p);
        std::uint8_t* image = t.dmem.bytes() + d;
        i = n & ~3u;
        if (toward == Toward::dmem) {
            swap_word_halves(image, guest, i);
        } else {
            swap_word_halves(guest, image, i);
        }
    }
    for (; i < n; ++i) {
        if (toward == Toward::dmem) {
            t.dmem.set_u8(d + i, quarn::load_u8(t.rdram, rdram_physical(p + i)));
        } else {
            quarn::store_u8(t.rdram, rdram_physical(p + i), t.dmem.u8(d + i));
        }
    }
}
} // namespace

void dma_to_dmem(Task& t, std::uint32_t d, std::uint32_t rdram_address, std::uint32_t n) {
    dma(t, d, rdram_address, n, Toward::dmem);
}
void dma_to_rdram(Task& t, std::uint32_t d, std::uint32_t rdram_address, std::uint32_t n) {
    dma(t, d, rdram_address, n, Toward::rdram);
}

void cmd_noop(Task&, std::uint32_t, std::uint32_t) {}

} // namespace quarniled::microcode

int aspMain_run(std::uint8_t* rdram, std::uint32_t) {
    using namespace quarniled::microcode;
    // The working state starts from zero for every task; DMEM comes from the runner.
    Task t;
    t.rdram = rdram;
    import_dmem(t.dmem);
    const AudioExitReason reason = run_commands(t);
    export_dmem(t.dmem);
    return static_cast<int>(reason);
}

kalvane::rsp::UcodeFunction audio_microcode_for_task(const kalvane::OSTask& task) {
    if (task.type == kalvane::task_type_audio) return aspMain_run;
    std::fprintf(stderr, "Unknown task: %u\n", task.type);
    return nullptr;
}
