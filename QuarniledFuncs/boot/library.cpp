// The boot segment's small string, memory and number routines, its empty debug print, and the
// debug halt through the development cartridge's port.

#include "boot.h"

#include "kalvane/message_queue.h"
#include "kalvane/os_noops.h"

#include <atomic>
#include <cstdio>

using namespace quarniled;

namespace {

std::uint32_t copy_text(std::uint8_t* rdram, std::uint32_t destination, std::uint32_t text) {
    for (;; ++destination, ++text) {
        const std::uint8_t c = quarn::load_u8(rdram, text);
        quarn::store_u8(rdram, destination, c);
        if (c == 0) return destination;
    }
}

// Bytes until `destination` is word-aligned (at most 3): one byte, then a halfword, as needed.
template <typename Byte, typename Half, typename Word>
void by_alignment(std::uint32_t destination, std::uint32_t count, Byte byte, Half half, Word word) {
    std::uint32_t offset = 0;
    if ((destination & 1) != 0 && count > 0) byte(offset), offset += 1, count -= 1;
    if (((destination + offset) & 2) != 0 && count >= 2) half(offset), offset += 2, count -= 2;
    for (; count >= 4; count -= 4, offset += 4) word(offset);
    if (count >= 2) half(offset), offset += 2, count -= 2;
    if (count >= 1) byte(offset);
}

} // namespace

// strcpy: a0 = destination, a1 = text; v0 = a0.
void func_80003414_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_text(rdram, arg(ctx, 0), arg(ctx, 1));
    set_result(ctx, arg(ctx, 0));
}

// a0 = destination, a1 = text, a2 = count: at most count characters and always a terminator after
// them, so up to count + 1 bytes are written; v0 = a0.
void func_800033B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t destination = arg(ctx, 0);
    const std::uint32_t text = arg(ctx, 1);
    const std::uint32_t count = arg(ctx, 2);
    std::uint32_t i = 0;
    for (; i < count; ++i) {
        const std::uint8_t c = quarn::load_u8(rdram, text + i);
        if (c == 0) break;
        quarn::store_u8(rdram, destination + i, c);
    }
    quarn::store_u8(rdram, destination + i, 0);
    set_result(ctx, destination);
}

// strcat: a0 = text, a1 = text to append (terminator included).
void func_80003360_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t end = arg(ctx, 0);
    while (quarn::load_u8(rdram, end) != 0) ++end;
    copy_text(rdram, end, arg(ctx, 1));
    set_result(ctx, arg(ctx, 0));
}

// a0 = destination, a1 = source, a2 = count. Ranges that differ in their address modulo 4 go byte
// by byte; others reach the destination's word boundary with a byte and a halfword, then copy words.
void func_800030C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t destination = arg(ctx, 0);
    const std::uint32_t source = arg(ctx, 1);
    const std::uint32_t count = arg(ctx, 2);
    if (((destination ^ source) & 3) != 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            quarn::store_u8(rdram, destination + i, quarn::load_u8(rdram, source + i));
        }
        return;
    }
    by_alignment(
        destination, count,
        [&](std::uint32_t o) { quarn::store_u8(rdram, destination + o, quarn::load_u8(rdram, source + o)); },
        [&](std::uint32_t o) { quarn::store_u16(rdram, destination + o, quarn::load_u16(rdram, source + o)); },
        [&](std::uint32_t o) { quarn::store_u32(rdram, destination + o, quarn::load_u32(rdram, source + o)); });
}

// a0 = destination, a1 = count: zeroes count bytes along the same alignment paths.
void func_800031EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t destination = arg(ctx, 0);
    by_alignment(
        destination, arg(ctx, 1), [&](std::uint32_t o) { quarn::store_u8(rdram, destination + o, 0); },
        [&](std::uint32_t o) { quarn::store_u16(rdram, destination + o, 0); },
        [&](std::uint32_t o) { quarn::store_u32(rdram, destination + o, 0); });
}

// a0 = destination, a1 = byte count: count / 2 halfwords of 0x0001 (black with the alpha bit).
void func_800031C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t destination = arg(ctx, 0);
    const std::uint32_t halfwords = arg(ctx, 1) / 2;
    for (std::uint32_t i = 0; i < halfwords; ++i) quarn::store_u16(rdram, destination + 2 * i, 1);
}

// f0 = the smaller of f12 and f14 (f14 unless f12 is below it).
void func_80003280_body(std::uint8_t*, CpuContext* ctx) {
    const float a = quarn::fpr_f32(ctx, 12), b = quarn::fpr_f32(ctx, 14);
    quarn::set_fpr_f32(ctx, 0, a < b ? a : b);
}

// f0 = the larger of f12 and f14 (f14 unless f12 is above it).
void func_800032A0_body(std::uint8_t*, CpuContext* ctx) {
    const float a = quarn::fpr_f32(ctx, 12), b = quarn::fpr_f32(ctx, 14);
    quarn::set_fpr_f32(ctx, 0, a > b ? a : b);
}

// Debug print: a0 = message, a1-a3 = values. It stores its argument registers into the caller's
// argument area, as a variadic routine does, and prints nothing.
void func_80003450_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t sp = quarn::gpr_u32(ctx, reg::sp);
    for (int n = 0; n < 4; ++n) quarn::store_u32(rdram, sp + 4 * static_cast<std::uint32_t>(n), arg(ctx, n));
}

// Debug halt.
void func_80002B40_body(std::uint8_t* rdram, CpuContext* ctx) { func_80004710(rdram, ctx); }

// Writes 16 to the development cartridge's debug port, then parks the thread for good.
void func_80004710_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_8000BC30, 16);
    kalvane::idle_forever(rdram);
}

// a0 = value for the debug port, written with interrupts masked.
void func_8000BC30_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t value = arg(ctx, 0);
    kalvane::__osDisableInt_quarn(rdram, ctx);
    const std::uint32_t mask = result(ctx);
    call_game(rdram, ctx, func_80013E90, value);
    call_game(rdram, ctx, kalvane::__osRestoreInt_quarn, mask);
}

// The debug port write. The console waited for the PI to be idle and wrote a0 to 0xB8000000;
// neither the PI status register nor the development cartridge exists here (both lie outside
// RDRAM), so the PI counts as idle and the write is dropped, with one line in the log.
void func_80013E90_body(std::uint8_t*, CpuContext* ctx) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        std::fprintf(stderr, "debug port write 0x%08X dropped (no development cartridge)\n", arg(ctx, 0));
    }
}
