// Game materials: the 16-byte material a model element carries (its drawing material, two
// builder values and a small record of surface flag bits), the material type's handler table,
// the accessors and the flag tests.

#include "boot.h"

#include "quarn/overlays.h"

using namespace quarniled;

namespace {

constexpr std::uint32_t handler_table = 0x800C9440u; // create, copy, release
constexpr std::uint32_t material_size = 16;
constexpr std::uint32_t flags_size = 4;
constexpr std::uint32_t no_record = 0xFFFFFFFFu;
constexpr std::uint32_t bad_pointer = 0xCDCDCDCDu;

std::uint32_t word(const std::uint8_t* rdram, std::uint32_t address) { return quarn::load_u32(rdram, address); }

std::uint32_t allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call_game(rdram, ctx, func_8008AD94, size);
}

void get_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    set_result(ctx, word(rdram, arg(ctx, 0) + offset));
}
void set_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    quarn::store_u32(rdram, arg(ctx, 0) + offset, arg(ctx, 1));
}

std::uint16_t flag_bits(const std::uint8_t* rdram, std::uint32_t flags) { return quarn::load_u16(rdram, flags + 2); }

} // namespace

// Any arguments: the create handler's result, 0 when no create handler is installed.
void func_8009E0C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t create = word(rdram, handler_table);
    if (create == 0) return set_result(ctx, 0);
    get_function(create)(rdram, ctx);
}

void func_8009E1F0_body(std::uint8_t* rdram, CpuContext*) {
    quarn::store_u32(rdram, handler_table, 0x8009E230u);
    quarn::store_u32(rdram, handler_table + 4, 0x8009E27Cu);
    quarn::store_u32(rdram, handler_table + 8, 0x8009E2DCu);
}

// Create: v0 = a new material with no drawing material and no flags record, or 0.
void func_8009E230_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t m = allocate(rdram, ctx, material_size);
    if (m != 0) {
        quarn::store_u32(rdram, m, 0);
        quarn::store_u32(rdram, m + 4, 0);
        quarn::store_u32(rdram, m + 8, no_record);
        quarn::store_u32(rdram, m + 0xC, no_record);
    }
    set_result(ctx, m);
}

// Copy a1 into a0: the destination gets a drawing material of its own; the flags record is shared.
void func_8009E27C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t destination = arg(ctx, 0);
    const std::uint32_t source = arg(ctx, 1);
    call_game(rdram, ctx, func_80091BFC, destination, word(rdram, source));
    for (const std::uint32_t offset : {4u, 8u, 0xCu})
        quarn::store_u32(rdram, destination + offset, word(rdram, source + offset));
}

// Release: the material's memory goes with its heap.
void func_8009E2DC_body(std::uint8_t*, CpuContext*) {}

// v0 = a new flags record (identifier 0xFFFF, no flags), or 0.
void func_8009E2F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t f = allocate(rdram, ctx, flags_size);
    if (f != 0) {
        quarn::store_u16(rdram, f, 0xFFFF);
        quarn::store_u16(rdram, f + 2, 0);
    }
    set_result(ctx, f);
}

// a0 = material, a1 = bit number. The game takes only -1 in the flags word to mean "no record"
// here and would read through a 0; a 0 answers 0 as well.
void func_8009E14C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t flags = word(rdram, arg(ctx, 0) + 0xC);
    if (flags == no_record || flags == 0) return set_result(ctx, 0);
    set_result(ctx, (flag_bits(rdram, flags) >> (arg(ctx, 1) & 31)) & 1);
}

// a0 = material, a1 = mask: an empty mask always holds; 0 and -1 both mean "no record".
void func_8009E18C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint16_t mask = static_cast<std::uint16_t>(arg(ctx, 1));
    if (mask == 0) return set_result(ctx, 1);
    const std::uint32_t flags = word(rdram, arg(ctx, 0) + 0xC);
    if (flags == 0 || flags == no_record) return set_result(ctx, 0);
    set_result(ctx, (flag_bits(rdram, flags) & mask) == mask ? 1 : 0);
}

void func_8009E33C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, (flag_bits(rdram, arg(ctx, 0)) >> (arg(ctx, 1) & 31)) & 1);
}
void func_8009E370_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, (arg(ctx, 1) & ~static_cast<std::uint32_t>(flag_bits(rdram, arg(ctx, 0)))) == 0 ? 1 : 0);
}

void func_8009E0F0_body(std::uint8_t*, CpuContext* ctx) {
    set_result(ctx, arg(ctx, 0) != 0 && arg(ctx, 0) != bad_pointer ? 1 : 0);
}

void func_8009E10C_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, 0x0); }
void func_8009E114_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 0x0); }
void func_8009E11C_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, 0x4); }
void func_8009E124_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 0x4); }
void func_8009E12C_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, 0x8); }
void func_8009E134_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 0x8); }
void func_8009E13C_body(std::uint8_t* rdram, CpuContext* ctx) { get_word(rdram, ctx, 0xC); }
void func_8009E144_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 0xC); }

void func_8009E324_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u16(rdram, arg(ctx, 0), static_cast<std::uint16_t>(arg(ctx, 1)));
}
void func_8009E32C_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, flag_bits(rdram, arg(ctx, 0))); }
void func_8009E334_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u16(rdram, arg(ctx, 0) + 2, static_cast<std::uint16_t>(arg(ctx, 1)));
}
void func_8009E3A4_body(std::uint8_t* rdram, CpuContext* ctx) { quarn::store_u16(rdram, arg(ctx, 0), 0); }
