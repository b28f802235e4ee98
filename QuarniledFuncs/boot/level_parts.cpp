// The overlay's hooks that the game-flow services call as a unit, and the small level-start
// parts: the surface-sequence records of group 7 with their command streams, the table of
// sequences the level uses, 8-byte and material-flag records, the input-action start and the
// enabling of controller 1.

#include "resource_builders.h"

#include "quarn/overlays.h"
#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::boot;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t save_module_hook = 0x800C9448u;
constexpr std::uint32_t level_sequences = 0x800EFF24u;
constexpr std::uint32_t controller_states = 0x800E6CBFu;

constexpr std::uint32_t sequence_size = 52;
constexpr std::uint32_t entry_size = 20;

// An entry of a command: its value, byte +0x11 = 0 and byte +0x12 = 0xFF unless the command
// gives them.
void value_entry(std::uint8_t* rdram, std::uint32_t entry, std::uint16_t value) {
    quarn::store_u16(rdram, entry + 0x0C, value);
    quarn::store_u8(rdram, entry + 0x11, 0);
    quarn::store_u8(rdram, entry + 0x12, 0xFF);
}
void split_bytes(std::uint8_t* rdram, std::uint32_t entry, std::uint16_t value) {
    quarn::store_u8(rdram, entry + 0x11, static_cast<std::uint8_t>(value >> 8));
    quarn::store_u8(rdram, entry + 0x12, static_cast<std::uint8_t>(value));
}

std::uint32_t component_memory(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call_game(rdram, ctx, func_8008AD94, size);
}

} // namespace

// Calls the save module's hook when one is installed.
void func_800FED50_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (const std::uint32_t hook = word(rdram, save_module_hook); hook != 0) get_function(hook)(rdram, ctx);
}

void func_800FF4E0_body(std::uint8_t*, CpuContext*) {}
void func_800FFB00_body(std::uint8_t*, CpuContext*) {}
void func_800FFBC0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 1); }
void func_80100430_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }

// Builds every group-7 record with the entries of its command stream.
void func_800FF188_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = call_game(rdram, ctx, func_80001828, 7);
    quarn::store_u32(rdram, action_count_word, n);
    const std::uint32_t records = call_game(rdram, ctx, func_80085334, n * sequence_size);
    quarn::store_u32(rdram, action_array_word, records);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t r = records + sequence_size * i;
        quarn::store_u32(rdram, r + 0x28, 0xFFFFFFFEu);
        quarn::store_u8(rdram, r + 0x30, 1);
        const std::uint32_t b = load_owned(rdram, ctx, 7, i, r, 6);
        const std::uint16_t stream_id = half(rdram, b);
        const std::uint16_t length = half(rdram, b + 2);
        const std::uint16_t count = half(rdram, b + 4);
        if (length != 0) {
            const std::uint32_t stream = load(rdram, ctx, 120, stream_id, 2u * length);
            const std::uint32_t entries = call_game(rdram, ctx, func_80085334, count * entry_size);
            quarn::store_u32(rdram, r + 0x1C, entries);
            quarn::store_u32(rdram, r + 0x18, count);
            StackFrame frame(rdram, ctx, 0x20);
            const std::uint32_t cursor = frame.at(0x18);
            quarn::store_u32(rdram, cursor, entries);
            for (std::uint32_t j = 0; j < length;) j += call_game(rdram, ctx, func_800FEF5C, r, stream + 2 * j, cursor);
            heap_free(rdram, ctx, stream);
        }
        heap_free(rdram, ctx, b);
    }
}

// a0 = record (not read), a1 = stream position, a2 = address of the entry cursor: the entries of
// one command; v0 = the halfwords it took.
void func_800FEF5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t at = arg(ctx, 1);
    const std::uint32_t cursor = arg(ctx, 2);
    const std::uint32_t first = word(rdram, cursor);
    const std::uint16_t command = half(rdram, at);
    auto operand = [&](std::uint32_t k) { return half(rdram, at + 2 * k); };
    auto entry = [&](std::uint32_t k) { return first + entry_size * k; };
    value_entry(rdram, entry(0), command);
    std::uint32_t further = 0, written = 1;
    switch (command) {
    case 0xF010:
        for (std::uint32_t k = 1; k <= 4; ++k) value_entry(rdram, entry(k), operand(k));
        further = 4;
        written = 5;
        break;
    case 0xF011:
    case 0xF012:
    case 0xF013:
    case 0xF014:
        value_entry(rdram, entry(1), operand(1));
        value_entry(rdram, entry(2), operand(2));
        further = 2;
        written = 3;
        if (command >= 0xF013) {
            split_bytes(rdram, entry(2), operand(3));
            further = 3;
        }
        break;
    case 0xF008:
    case 0xF009:
    case 0xF00A:
    case 0xF00B: {
        const std::uint32_t id = static_cast<std::uint32_t>(static_cast<std::int16_t>(operand(1)));
        const std::uint32_t e = entry(1);
        value_entry(rdram, e, 0);
        quarn::store_u32(rdram, e + 0x0C, resident(rdram, ctx, 7, id));
        further = 1;
        written = 2;
        if (command >= 0xF00A) {
            split_bytes(rdram, e, operand(2));
            further = 2;
        }
        break;
    }
    case 0xF019: game_stop(rdram, ctx); break;
    default: break;
    }
    quarn::store_u32(rdram, cursor, entry(written));
    set_result(ctx, 1 + further);
}

// Fills the table of the level's sequences from the level header's list.
void func_800FF2E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t header = load(rdram, ctx, 0, 0x8000, 36);
    const std::uint32_t list = load(rdram, ctx, 118, half(rdram, header + 4), 4);
    if (const std::uint16_t count = half(rdram, list + 2); count != 0) {
        const std::uint32_t ids = load(rdram, ctx, 119, half(rdram, list), 2u * count);
        for (std::uint32_t j = 0; j < count; ++j)
            quarn::store_u32(rdram, level_sequences + 4 * j, resident(rdram, ctx, 7, half(rdram, ids + 2 * j)));
        heap_free(rdram, ctx, ids);
    }
    heap_free(rdram, ctx, list);
    heap_free(rdram, ctx, header);
}

void func_800FF3D8_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, resident(rdram, ctx, 7, arg(ctx, 0))); }

// a0 = id (group 37): a resident copy of the 8-byte resource.
void func_800FF450_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 37, id); r != 0) return set_result(ctx, r);
    const std::uint32_t record = component_memory(rdram, ctx, 8);
    const std::uint32_t b = load_owned(rdram, ctx, 37, id, record, 8);
    quarn::store_u32(rdram, record, word(rdram, b));
    quarn::store_u32(rdram, record + 4, word(rdram, b + 4));
    heap_free(rdram, ctx, b);
    set_result(ctx, record);
}

// a0 = id (group 33): a resident flags record {identifier := resource +2, flags := resource +0}.
void func_800FEE70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 33, id); r != 0) return set_result(ctx, r);
    const std::uint32_t flags = call_game(rdram, ctx, func_8009E2F0);
    const std::uint32_t b = load_owned(rdram, ctx, 33, id, flags, 4);
    const std::uint16_t bits = half(rdram, b);
    const std::uint16_t identifier = half(rdram, b + 2);
    call_game(rdram, ctx, func_8009E324, flags, identifier);
    call_game(rdram, ctx, func_8009E334, flags, bits);
    heap_free(rdram, ctx, b);
    set_result(ctx, flags);
}

// Starts the input actions for the level's controller count.
void func_800FF3FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t b = load(rdram, ctx, 116, 0, 8);
    const auto count = static_cast<std::uint32_t>(signed_half(rdram, b + 2));
    call_game(rdram, ctx, func_80084E38, count, 0, 0);
    heap_free(rdram, ctx, b);
}

// a0 = controller: enables it when its state byte is 1.
void func_800FEF00_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    if (quarn::load_u8(rdram, controller_states + c) != 1) return;
    call_game(rdram, ctx, func_800A3148, c);
    quarn::store_u8(rdram, controller_states + c, 4);
    quarn::store_u8(rdram, controller_mode, 2);
}
