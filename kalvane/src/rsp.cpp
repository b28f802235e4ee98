#include "kalvane/rsp.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kalvane::rsp {

std::array<std::uint8_t, dmem_size> dmem{};
std::array<std::uint16_t, 512> reciprocal_table{};
std::array<std::uint16_t, 512> inverse_sqrt_table{};

namespace {
std::atomic<UcodeLookup> g_ucode_lookup{nullptr};
} // namespace

void constants_init() {
    reciprocal_table[0] = 0xFFFF;
    for (std::uint64_t k = 1; k < 512; ++k) {
        // The quotient is taken to 32 bits before the shift, so the leading 1 of the 17-bit
        // result falls off in the truncation to 16 bits.
        const std::uint32_t q = static_cast<std::uint32_t>((1ull << 34) / (512 + k)) + 1;
        reciprocal_table[k] = static_cast<std::uint16_t>(q >> 8);
    }
    for (std::uint64_t i = 0; i < 512; ++i) {
        const std::uint64_t a = (i | 0x200) >> (i & 1);
        // The smallest b >= 0x1FFFF with a * (b + 2)^2 >= 2^44: start from the square root and
        // settle on the exact integer.
        std::uint64_t x =
            static_cast<std::uint64_t>(std::sqrt(static_cast<double>(1ull << 44) / static_cast<double>(a)));
        while (x > 0 && a * (x - 1) * (x - 1) >= (1ull << 44)) --x;
        while (a * x * x < (1ull << 44)) ++x;
        const std::uint64_t b = x >= 0x1FFFF + 2 ? x - 2 : 0x1FFFF;
        inverse_sqrt_table[i] = static_cast<std::uint16_t>((b + 1) / 2);
    }
}

void set_ucode_lookup(UcodeLookup lookup) { g_ucode_lookup.store(lookup); }

bool run_task(std::uint8_t* rdram, const std::uint8_t* task_record) {
    kalvane::OSTask task;
    std::memcpy(&task, task_record, sizeof task);

    const UcodeLookup lookup = g_ucode_lookup.load();
    const UcodeFunction ucode = lookup ? lookup(task) : nullptr;
    if (ucode == nullptr) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", task.type);
        return false;
    }

    std::memcpy(dmem.data() + dmem_task_offset, &task, sizeof task);
    // Both sides hold bytes in swapped order within words and the source is word aligned, so the
    // data arrives as one straight copy.
    const std::uint32_t source = task.ucode_data & 0xFFFFF8;
    std::memcpy(dmem.data(), rdram + source, dmem_data_size);

    const int reason = ucode(rdram, task.ucode);
    if (reason == 1) return true;
    std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", task.type, reason);
    return false;
}

} // namespace kalvane::rsp
