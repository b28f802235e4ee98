// The node conversions of the script builder: each turns the 16-bit parameter of a script entry
// into the parameter word of its node, as a plain value, a value read from a small resource, a
// constant node (vector, string) or the address of a resident record. A record that is not
// resident yet leaves 0 and a pending link, filled when the loader resolves its fix-ups.
//
// Every handler takes a0 = the script entry (byte +0 type, byte +1 depth, halfword +2 parameter)
// and a1 = the node, and writes the node's word +0x00.

#include "resource_builders.h"

using namespace quarniled;
using namespace quarniled::boot;

namespace {

std::uint32_t parameter(const std::uint8_t* rdram, const CpuContext* ctx) { return half(rdram, arg(ctx, 0) + 2); }
std::uint32_t node(const CpuContext* ctx) { return arg(ctx, 1); }

void store_parameter(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, node(ctx), parameter(rdram, ctx));
}
void store_zero(std::uint8_t* rdram, CpuContext* ctx) { quarn::store_u32(rdram, node(ctx), 0); }

// The word of the 4-byte resource (group, p).
std::uint32_t resource_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t p) {
    const std::uint32_t block = load(rdram, ctx, group, p, 4);
    const std::uint32_t value = word(rdram, block);
    heap_free(rdram, ctx, block);
    return value;
}
void store_resource_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group) {
    const std::uint32_t n = node(ctx);
    quarn::store_u32(rdram, n, resource_word(rdram, ctx, group, parameter(rdram, ctx)));
}

// The node word := what `builder`(p, more...) returns.
template <typename... More>
void store_built(std::uint8_t* rdram, CpuContext* ctx, GameFunction builder, More... more) {
    const std::uint32_t n = node(ctx);
    quarn::store_u32(rdram, n, call_game(rdram, ctx, builder, parameter(rdram, ctx), more...));
}
// The same, with a pending link for (group, p) when the record is not resident yet.
template <typename... More>
void store_built_or_link(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, GameFunction builder,
                         More... more) {
    const std::uint32_t n = node(ctx);
    const std::uint32_t p = parameter(rdram, ctx);
    store_or_link(rdram, ctx, n, call_game(rdram, ctx, builder, p, more...), group, p);
}

} // namespace

void func_800F99EC_body(std::uint8_t* rdram, CpuContext* ctx) { store_parameter(rdram, ctx); }
void func_800F99F8_body(std::uint8_t* rdram, CpuContext* ctx) { store_parameter(rdram, ctx); }
void func_800F9A5C_body(std::uint8_t* rdram, CpuContext* ctx) { store_parameter(rdram, ctx); }
void func_800F9A68_body(std::uint8_t* rdram, CpuContext* ctx) { store_parameter(rdram, ctx); }
void func_800F9A74_body(std::uint8_t* rdram, CpuContext* ctx) { store_parameter(rdram, ctx); }
void func_800F9A04_body(std::uint8_t* rdram, CpuContext* ctx) { store_parameter(rdram, ctx); }
void func_800F9ACC_body(std::uint8_t* rdram, CpuContext* ctx) { store_zero(rdram, ctx); }
void func_800F9AD4_body(std::uint8_t* rdram, CpuContext* ctx) { store_zero(rdram, ctx); }
void func_800F9A10_body(std::uint8_t* rdram, CpuContext* ctx) { store_parameter(rdram, ctx); }
void func_800F9A80_body(std::uint8_t* rdram, CpuContext* ctx) { store_parameter(rdram, ctx); }
void func_800F9A1C_body(std::uint8_t* rdram, CpuContext* ctx) { store_resource_word(rdram, ctx, 99); }
void func_800F9A8C_body(std::uint8_t* rdram, CpuContext* ctx) { store_resource_word(rdram, ctx, 100); }
void func_800F9D88_body(std::uint8_t* rdram, CpuContext* ctx) { store_built(rdram, ctx, func_800FF3D8); }

// Vector constant of the three words of resource (101, p).
void func_800F9AE4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = node(ctx);
    const std::uint32_t block = load(rdram, ctx, 101, parameter(rdram, ctx), 12);
    call_game(rdram, ctx, func_80046088, n);
    const std::uint32_t vector = word(rdram, n);
    if (vector != 0) {
        for (std::uint32_t i = 0; i < 12; i += 4) quarn::store_u32(rdram, vector + i, word(rdram, block + i));
    }
    heap_free(rdram, ctx, block);
}

void func_800F9ADC_body(std::uint8_t*, CpuContext*) {}
void func_800F9E18_body(std::uint8_t* rdram, CpuContext* ctx) { store_parameter(rdram, ctx); }
void func_800F9D24_body(std::uint8_t* rdram, CpuContext* ctx) { store_parameter(rdram, ctx); }
void func_800F9D30_body(std::uint8_t*, CpuContext*) {}

// String constant of the text that resource (102, p) names; both temporary blocks go again,
// the string first.
void func_800F9DB4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = node(ctx);
    const std::uint32_t reference = load(rdram, ctx, 102, parameter(rdram, ctx), 4);
    const std::uint32_t text = call_game(rdram, ctx, func_80003470, reference);
    call_game(rdram, ctx, func_80046030, n, text);
    heap_free(rdram, ctx, text);
    heap_free(rdram, ctx, reference);
}

void func_800F9E24_body(std::uint8_t* rdram, CpuContext* ctx) { store_zero(rdram, ctx); }
void func_800F9E58_body(std::uint8_t* rdram, CpuContext* ctx) { store_built(rdram, ctx, func_800FA240); }

// The actor's data, stored by the lookup itself (or 0 and a pending link).
void func_800F9C84_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = node(ctx);
    call_game(rdram, ctx, func_800FBED0, n, parameter(rdram, ctx));
}

void func_800F9CA8_body(std::uint8_t* rdram, CpuContext* ctx) { store_built_or_link(rdram, ctx, 5, func_800FA430, 0); }
void func_800F9E2C_body(std::uint8_t* rdram, CpuContext* ctx) { store_built(rdram, ctx, func_80100438); }
void func_800F9CF8_body(std::uint8_t* rdram, CpuContext* ctx) { store_built(rdram, ctx, func_800F89D0); }
void func_800F9EE0_body(std::uint8_t* rdram, CpuContext* ctx) { store_parameter(rdram, ctx); }
void func_800F9D38_body(std::uint8_t* rdram, CpuContext* ctx) { store_built_or_link(rdram, ctx, 2, func_800F9404, 0); }
void func_800F9E84_body(std::uint8_t* rdram, CpuContext* ctx) { store_parameter(rdram, ctx); }

// The sound entry that the packed id in resource (99, p) names.
void func_800F9E90_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = node(ctx);
    const std::uint32_t packed = resource_word(rdram, ctx, 99, parameter(rdram, ctx));
    quarn::store_u32(rdram, n, call_game(rdram, ctx, func_800AFD84, packed));
}

void func_800F9EEC_body(std::uint8_t* rdram, CpuContext* ctx) { store_built(rdram, ctx, func_800FBFA0); }
void func_800F9F18_body(std::uint8_t* rdram, CpuContext* ctx) { store_built(rdram, ctx, func_800FED78); }
void func_800F9F44_body(std::uint8_t* rdram, CpuContext* ctx) { store_zero(rdram, ctx); }
void func_800F9F4C_body(std::uint8_t* rdram, CpuContext* ctx) { store_parameter(rdram, ctx); }

// The resident record (3, p); when there is none the word stays and waits for the fix-ups.
void func_800F9B54_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = node(ctx);
    const std::uint32_t p = parameter(rdram, ctx);
    const std::uint32_t record = resident(rdram, ctx, 3, p);
    if (record != 0) {
        quarn::store_u32(rdram, n, record);
    } else {
        pending_link(rdram, ctx, n, 3, p);
    }
}

void func_800F9F58_body(std::uint8_t* rdram, CpuContext* ctx) { store_built(rdram, ctx, func_800FD168); }
void func_800F9BF8_body(std::uint8_t* rdram, CpuContext* ctx) { store_resource_word(rdram, ctx, 104); }

// The resident waypoint network (13, p), built when absent.
void func_800F9BA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = node(ctx);
    const std::uint32_t p = parameter(rdram, ctx);
    std::uint32_t network = resident(rdram, ctx, 13, p);
    if (network == 0) network = call_game(rdram, ctx, func_800F88D0, p);
    quarn::store_u32(rdram, n, network);
}

void func_800F9C38_body(std::uint8_t* rdram, CpuContext* ctx) { store_built_or_link(rdram, ctx, 80, func_800F91E0); }
