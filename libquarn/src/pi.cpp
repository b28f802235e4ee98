/*
 * Carries out PI transfers between RDRAM and either the cartridge image or save memory, and
 * provides the osPi entry points that translated game code calls. do_dma checks the RDRAM range
 * and picks the direction; a helper then picks the device by address and copies the bytes at once,
 * on the calling thread. The completion message goes to the queue only after a copy has succeeded,
 * so a refused transfer posts none. Refusals for a bad range are logged once per kind until
 * reset_dma_warnings is called.
 */
#include "quarn/pi.h"

#include "kalvane/error_handling.h"
#include "kalvane/message_queue.h"
#include "quarn/cpu_context.h"
#include "quarn/game.h"
#include "quarn/rdram.h"
#include "quarn/rom.h"
#include "quarn/save_memory.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace quarn {

namespace {

// The two starts cut the device addresses into three ranges: below 0x08000000 is unknown, from
// there up to 0x0FFFFFFF is save memory, and from 0x10000000 on is the cartridge.
constexpr std::uint32_t save_window_start = 0x08000000u;
constexpr std::uint32_t cartridge_start = 0x10000000u;

enum class DmaWarning { past_rom, past_save, outside_rdram, count };
// One flag for each kind of warning. The array takes its size from count, so a new kind has to be
// added before count.
std::atomic<bool> g_warned[static_cast<int>(DmaWarning::count)];

// exchange returns the old value, so when several threads hit the same problem together, exactly
// one of them gets true and prints.
bool first_time(DmaWarning kind) { return !g_warned[static_cast<int>(kind)].exchange(true); }

bool rdram_range_committed(std::uint32_t address, std::uint32_t size) {
    const std::uint64_t offset = rdram_offset(address);
    // The sum is made in 64 bits: offset 0x100 with size 0xFFFFFF80 gives 0x100000080 and is
    // refused, where a 32-bit sum would wrap to 0x80 and pass.
    return offset + size <= rdram_committed_size;
}

void complete(std::uint32_t queue) { kalvane::enqueue_external_message(queue, 0, false, kalvane::MessageSource::pi); }

// sram_permitted accepts save types 3 and 5 only. With another type, or with no game started, a
// transfer that reaches the save window ends in error_exit.
void require_save_window() {
    if (!sram_permitted()) {
        kalvane::report_error("Attempted to use SRAM saving with other save type");
        kalvane::error_exit("libquarn\\src\\pi", __LINE__, "do_dma", 1);
    }
}

// size() takes the save memory's own lock, so this may run only after the failed transfer call has
// returned and released it.
void warn_past_save(std::uint32_t device_address, std::uint32_t size) {
    if (first_time(DmaWarning::past_save)) {
        std::fprintf(stderr,
                     "[WARN] PI DMA past the end of save memory refused, phys address 0x%08X, %u bytes (save memory "
                     "holds %zu)\n",
                     device_address, size, save_memory().size());
    }
}

void read_from_device(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t rdram_address,
                      std::uint32_t device_address, std::uint32_t size) {
    if (device_address >= cartridge_start) {
        const std::span<const std::uint8_t> rom = get_rom();
        const std::uint64_t offset = device_address - cartridge_start;
        // A transfer that ends exactly at the end of the image still passes. For device address
        // 0x10001000 the offset is 0x1000.
        if (offset + size > rom.size()) {
            if (first_time(DmaWarning::past_rom)) {
                std::fprintf(stderr,
                             "[WARN] PI DMA read past the end of the cartridge image refused, phys address 0x%08X, "
                             "%u bytes (the image holds %zu)\n",
                             device_address, size, rom.size());
            }
            return;
        }
        copy_to_rdram(rdram, rdram_address, rom.data() + offset, size);
        complete(queue);
    } else if (device_address >= save_window_start) {
        require_save_window();
        // The bounds check happens inside the call, under the save memory's lock. Device address
        // 0x08000100 becomes offset 0x100.
        if (!save_memory().read_to_rdram(rdram, rdram_address, device_address - save_window_start, size)) {
            return warn_past_save(device_address, size);
        }
        complete(queue);
    } else {
        std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08X\n", device_address);
    }
}

void write_to_device(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t rdram_address,
                     std::uint32_t device_address, std::uint32_t size) {
    if (device_address >= cartridge_start) {
        // The cartridge cannot be written; nothing on a game thread catches this.
        throw std::runtime_error("ROM DMA write unimplemented");
    }
    if (device_address < save_window_start) {
        std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08X\n", device_address);
        return;
    }
    require_save_window();
    if (!save_memory().write_from_rdram(rdram, rdram_address, device_address - save_window_start, size)) {
        return warn_past_save(device_address, size);
    }
    // At this point the bytes are in the save buffer, not yet on disk; the saving thread writes
    // the file later.
    complete(queue);
}

} // namespace

// Only the value of device_to_rdram reads from the device; every other direction value is treated
// as a write.
void do_dma(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t rdram_address, std::uint32_t device_address,
            std::uint32_t size, std::uint32_t direction) {
    // Addresses below the save window skip this check because the helpers copy nothing for them
    // and print their own warning about the unknown region.
    if (device_address >= save_window_start && !rdram_range_committed(rdram_address, size)) {
        if (first_time(DmaWarning::outside_rdram)) {
            std::fprintf(stderr, "[WARN] PI DMA refused: RDRAM range 0x%08X, %u bytes, lies outside game memory\n",
                         rdram_address, size);
        }
        return;
    }
    if (direction == static_cast<std::uint32_t>(DmaDirection::device_to_rdram)) {
        read_from_device(rdram, queue, rdram_address, device_address, size);
    } else {
        write_to_device(rdram, queue, rdram_address, device_address, size);
    }
}

void reset_dma_warnings() {
    for (std::atomic<bool>& warned : g_warned) warned.store(false);
}

namespace {
// Follows the MIPS O32 calling convention: the first four arguments travel in a0 to a3 and own 16
// reserved bytes on the stack, so argument 4 is at sp + 16, 5 at sp + 20 and 6 at sp + 24. n
// counts from zero and must be at least 4.
std::uint32_t stack_arg(const std::uint8_t* rdram, const CpuContext* ctx, int n) {
    return load_u32(rdram, gpr_u32(ctx, reg::sp) + 16 + 4 * (n - 4));
}
} // namespace

// The mask and the cartridge bit turn 0xB0001000 and 0x00001000 alike into 0x10001000. The result
// is never below the cartridge start, so this call cannot reach save memory.
void osPiStartDma_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t direction = gpr_u32(ctx, reg::a2);
    // The game names cartridge addresses in more than one domain; all of them are the cartridge.
    const std::uint32_t device_address = (gpr_u32(ctx, reg::a3) & 0x0FFFFFFFu) | cartridge_start;
    const std::uint32_t rdram_address = stack_arg(rdram, ctx, 4);
    const std::uint32_t size = stack_arg(rdram, ctx, 5);
    const std::uint32_t queue = stack_arg(rdram, ctx, 6);
    do_dma(rdram, queue, rdram_address, device_address, size, direction);
    // The game gets 0 even when the transfer was refused.
    set_gpr_u32(ctx, reg::v0, 0);
}

// Fills in the handle at its fixed RDRAM address and returns that address. The base 0xB0000000
// goes through the mask in osPiStartDma_quarn and comes out as the cartridge start, 0x10000000.
void osCartRomInit_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    store_u8(rdram, cart_handle_address + 0x04, 0);            // type
    store_u8(rdram, cart_handle_address + 0x09, 0);            // domain
    store_u32(rdram, cart_handle_address + 0x0C, 0xB0000000u); // base address
    set_gpr_u32(ctx, reg::v0, cart_handle_address);
}

// There is no manager to start, since do_dma finishes each transfer inside the call.
void osCreatePiManager_quarn(std::uint8_t*, CpuContext*) {}

void osEPiRawStartDma_quarn(std::uint8_t*, CpuContext*) {
    kalvane::report_error(
        "Stub `osEPiRawStartDma_quarn` function called!\n"
        "Most games do not call this function directly, which means the libultra function\n"
        "that uses this function was not properly named.\n"
        "Make sure every libultra function of the translated game was identified; if it was, please report this "
        "problem with the steps that lead to it.\n"
        "The application will close now, bye and good luck!");
    kalvane::error_exit("libquarn\\src\\pi", __LINE__, "osEPiRawStartDma_quarn", 1);
}

} // namespace quarn
