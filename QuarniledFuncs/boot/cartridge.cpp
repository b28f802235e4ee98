// Cartridge reads: every transfer from the cartridge into RDRAM, the boot-time overlay's read,
// and the overlay area's wipe.

#include "boot.h"

#include "kalvane/message_queue.h"
#include "quarn/rom.h"

#include <string>

using namespace quarniled;

namespace {

constexpr std::uint32_t command_buffer = 0x8001D100u;
constexpr std::uint32_t command_queue = 0x8001D120u;
constexpr std::uint32_t completion_queue = 0x8001D138u;
constexpr std::uint32_t completion_buffer = 0x8001D150u;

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

// The PI transfer: copies from the loaded cartridge image and posts the completion message.
// A range past the image's end is a damaged or foreign image: the read stops the program with
// the range named instead of copying what is not there.
void cartridge_dma(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t destination, std::uint32_t offset,
                   std::uint32_t size) {
    const auto image = quarn::get_rom();
    if (offset > image.size() || size > image.size() - offset) {
        boot::data_stop("cartridge", "a read of " + std::to_string(size) + " bytes at cartridge offset " +
                                         hex(offset) + " reaches past the image's " +
                                         std::to_string(image.size()) + " bytes");
    }
    quarn::copy_to_rdram(rdram, destination, image.data() + offset, size);
    kalvane::osSendMesg(rdram, queue, 0, kalvane::mesg_noblock);
}

} // namespace


// Creates the PI manager (nothing to start on this host: transfers are served at once) and the
// completion queue of one message.
void func_80002690_body(std::uint8_t* rdram, CpuContext*) {
    static_cast<void>(command_buffer);
    static_cast<void>(command_queue);
    kalvane::osCreateMesgQueue(rdram, completion_queue, completion_buffer, 1);
}

// a0 = cartridge start, a1 = cartridge end (exclusive), a2 = destination, a3 = non-zero not to
// wait. v0 = the receive's result: 0 when the completion was taken, -1 when not waiting and it
// was not there. The data cache needs no invalidation here.
void func_800026D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t start = arg(ctx, 0);
    const std::uint32_t size = arg(ctx, 1) - start;
    const std::uint32_t destination = arg(ctx, 2);
    const bool wait = arg(ctx, 3) == 0;
    cartridge_dma(rdram, completion_queue, destination, start, size);
    quarn::set_gpr_s32(ctx, reg::v0,
                       kalvane::osRecvMesg(rdram, completion_queue, 0, wait ? kalvane::mesg_block : kalvane::mesg_noblock));
}

// Reads the boot-time overlay into its area.
void func_80000B20_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_with(rdram, ctx, func_800026D8, overlay_start, overlay_end, overlay_area, 0);
}

// Wipes the whole overlay area with 0xFE.
void func_80000B54_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_with(rdram, ctx, func_80016220, overlay_area, 0xFE, overlay_area_size);
}
