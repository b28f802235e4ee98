#pragma once
// The console's 64-byte SP task record (OSTask), as the game fills it in its own memory.

#include <cstdint>

namespace kalvane {

// A host copy of the record: the 16 words in RDRAM order (a plain copy of the words).
struct OSTask {
    std::uint32_t type; // 1 graphics, 2 audio
    std::uint32_t flags;
    std::uint32_t ucode_boot;
    std::uint32_t ucode_boot_size;
    std::uint32_t ucode;
    std::uint32_t ucode_size;
    std::uint32_t ucode_data;
    std::uint32_t ucode_data_size;
    std::uint32_t dram_stack;
    std::uint32_t dram_stack_size;
    std::uint32_t output_buff;
    std::uint32_t output_buff_size;
    std::uint32_t data_ptr;
    std::uint32_t data_size;
    std::uint32_t yield_data_ptr;
    std::uint32_t yield_data_size;
};
static_assert(sizeof(OSTask) == 64);

inline constexpr std::uint32_t task_type_graphics = 1;
inline constexpr std::uint32_t task_type_audio = 2;

} // namespace kalvane
