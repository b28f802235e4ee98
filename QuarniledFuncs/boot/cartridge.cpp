// Cartridge reads: every transfer from the cartridge into RDRAM, the boot-time overlay's read,
// and the overlay area's wipe.

#include "boot.h"

#include "kalvane/message_queue.h"
#include "kalvane/os_noops.h"
#include "kalvane/os_threads_quarn.h"
#include "quarn/pi.h"
#include "quarn/rom.h"

#include <string>

using namespace quarniled;

namespace {

constexpr std::uint32_t command_buffer = 0x8001D100u;
constexpr std::uint32_t command_queue = 0x8001D120u;
constexpr std::uint32_t completion_queue = 0x8001D138u;
constexpr std::uint32_t completion_buffer = 0x8001D150u;
constexpr std::uint32_t request = 0x8001D154u; // the one I/O request record of every read

constexpr std::uint32_t overlay_area = 0x800F64A0u;
constexpr std::uint32_t overlay_area_size = 44832; // to 0x801013BF, past the image's 44,592 bytes
constexpr std::uint32_t overlay_start = 0xC5BF0u;
constexpr std::uint32_t overlay_end = 0xD0A20u;

char hex_digit(std::uint32_t v) { return "0123456789ABCDEF"[v & 15]; }
std::string hex(std::uint32_t v) {
    std::string s = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) s += hex_digit(v >> shift);
    return s;
}

// A range past the image's end is a damaged or foreign image: the PI would refuse it without a
// completion, and the blocking receive would wait for good. The read stops the program instead,
// with the range named.
void check_range(std::uint32_t offset, std::uint32_t size) {
    const auto image = quarn::get_rom();
    if (offset <= image.size() && size <= image.size() - offset) return;
    boot::data_stop("cartridge", "a read of " + std::to_string(size) + " bytes at cartridge offset " + hex(offset) +
                                     " reaches past the image's " + std::to_string(image.size()) + " bytes");
}

} // namespace

// Creates the PI manager and the completion queue of one message.
void func_80002690_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, quarn::osCreatePiManager_quarn, 150, command_queue, command_buffer, 8);
    call_game(rdram, ctx, kalvane::osCreateMesgQueue_quarn, completion_queue, completion_buffer, 1);
}

// a0 = cartridge start, a1 = cartridge end (exclusive), a2 = destination, a3 = non-zero not to
// wait. v0 = the receive's result: 0 when the completion was taken, -1 when not waiting and it
// was not there.
void func_800026D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t start = arg(ctx, 0);
    const std::uint32_t size = arg(ctx, 1) - start;
    const std::uint32_t destination = arg(ctx, 2);
    const bool wait = arg(ctx, 3) == 0;
    check_range(start, size);
    call_game(rdram, ctx, kalvane::osInvalDCache_quarn, destination, size);
    {
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, destination);
        frame.set_stack_arg(5, size);
        frame.set_stack_arg(6, completion_queue);
        call_game(rdram, ctx, quarn::osPiStartDma_quarn, request, 0, 0, start);
    }
    call_game(rdram, ctx, kalvane::osRecvMesg_quarn, completion_queue, 0,
              wait ? kalvane::mesg_block : kalvane::mesg_noblock);
}

// Reads the boot-time overlay into its area.
void func_80000B20_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_800026D8, overlay_start, overlay_end, overlay_area, 0);
}

// Wipes the whole overlay area with 0xFE.
void func_80000B54_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80016220, overlay_area, 0xFE, overlay_area_size);
}
