// The drawing side of a level's objects: images (texture descriptions with shared palettes),
// materials (render flags, colour, texture scale and their images), lights, and the raw data
// blocks of geometry elements. Each is built once and stays resident under its resource id.

#include "resource_builders.h"

#include <bit>

using namespace quarniled;
using namespace quarniled::boot;

namespace {

// Builds image, material, light and raw data records from cartridge resources. The builders share
// one path: look the id up with resident and return a hit at once, otherwise obtain the lasting
// block, load the packed resource with load_owned, which is given that block's address, fill the
// block field by field or by copying, and free the loaded buffer. A material pulls in its images
// by calling the image builder, so images used by several materials go through the same lookup.
// Results go back in v0 through set_result.
constexpr std::uint32_t inline_texels = 0x2000;
constexpr std::uint32_t small_palette = 0x0001, large_palette = 0x0002;
constexpr std::uint32_t texel_table = 18;
constexpr std::uint32_t keep_flags = 0xFFFF;
constexpr std::uint32_t bit_10 = 0x400;

std::uint32_t component_memory(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call_game(rdram, ctx, func_8008AD94, size);
}
// Texels, palettes and raw data blocks come from here, while a material's image tables come from
// component_memory. The builders free neither kind, since the finished records keep pointing at
// them.
std::uint32_t alternate_memory(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call_game(rdram, ctx, func_8008ADF4, size);
}

// Only the low byte of the mode counts here; the high byte drives bit 10 separately in the
// material builder.
std::uint32_t render_flags_for(std::uint32_t mode) {
    switch (mode & 0xFF) {
    case 1: return 0x4DDC07FEu;
    case 2: return 0x4DDC07FCu;
    case 3: return 0x49DC07F6u;
    default: return keep_flags;
    }
}

// The getter writes its answer through a pointer, which must be an RDRAM address, so a word in a
// guest stack frame receives it and is read before the frame goes.
std::uint32_t material_flags(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t m) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t out = frame.at(0x18);
    call_game(rdram, ctx, func_80091C6C, m, out);
    return word(rdram, out);
}
void set_material_flags(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t m, std::uint32_t flags) {
    call_game(rdram, ctx, func_80091C64, m, flags);
}

float negated(const std::uint8_t* rdram, std::uint32_t address) { return -quarn::load_f32(rdram, address); }

// A raw data block of `group` copied into the alternate memory block and kept resident.
void raw_block(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group) {
    const std::uint32_t size = arg(ctx, 0);
    const std::uint32_t id = arg(ctx, 1) & 0xFFFF;
    // A hit returns before the size is looked at, so the first request for an id fixes the block's
    // length.
    if (const std::uint32_t r = resident(rdram, ctx, group, id); r != 0) return set_result(ctx, r);
    const std::uint32_t block = alternate_memory(rdram, ctx, size);
    const std::uint32_t loaded = load_owned(rdram, ctx, group, id, block, size);
    call_game(rdram, ctx, func_8000C08C, block, loaded, size);
    heap_free(rdram, ctx, loaded);
    set_result(ctx, block);
}

} // namespace

// a0 = image id (group 17): the resident image record; an image of no header stays empty.
void func_800FD7AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const auto signed_id = static_cast<std::uint32_t>(static_cast<std::int16_t>(id));
    if (const std::uint32_t r = resident(rdram, ctx, 17, signed_id); r != 0) return set_result(ctx, r);
    const std::uint32_t image = made_through_word(rdram, ctx, func_800925C0);
    const std::uint32_t resource = load_owned(rdram, ctx, 17, id, image, 2);
    if (const std::uint16_t header_id = half(rdram, resource); header_id != no_id) {
        const std::uint32_t h = load(rdram, ctx, 63, header_id, 12);
        const std::uint16_t flags = half(rdram, h + 8);
        quarn::store_u8(rdram, image + 0x11, quarn::load_u8(rdram, h + 6));
        quarn::store_u8(rdram, image + 0x10, quarn::load_u8(rdram, h + 7));
        quarn::store_u16(rdram, image + 0x12, flags);
        quarn::store_u16(rdram, image + 0x14, half(rdram, h + 10));
        // The flags decide how image + 4 is laid out: a full word holding the texel block's
        // address here, two separate halfwords in the other branch. Code reading that field has to
        // test the flag first.
        if ((flags & inline_texels) != 0) {
            const std::uint32_t texels = alternate_memory(rdram, ctx, 128);
            quarn::store_u32(rdram, image + 4, texels);
            call_game(rdram, ctx, func_8009A524, texels, half(rdram, h + 4), texel_table, 128);
        } else {
            quarn::store_u32(rdram, image + 0x0C, 0);
            quarn::store_u16(rdram, image + 6, half(rdram, h + 4));
            quarn::store_u16(rdram, image + 4, half(rdram, h));
            // The small palette wins if both bits are set. At 16 bits a colour, 32 bytes hold 16
            // entries and 512 hold 256; with neither bit the size is 0 and the palette word is not
            // written.
            const std::uint32_t size = (flags & small_palette) != 0 ? 32 : (flags & large_palette) != 0 ? 512 : 0;
            const std::uint16_t palette_id = half(rdram, h + 2);
            if (size != 0) {
                std::uint32_t palette = 0;
                // Palettes have their own group, so images naming the same palette id share one
                // block. With no palette id, the lookup and load are both skipped and 0 is stored
                // as the palette address.
                if (palette_id != no_id) palette = resident(rdram, ctx, 21, palette_id);
                if (palette_id != no_id && palette == 0) {
                    palette = alternate_memory(rdram, ctx, size);
                    const std::uint32_t loaded = load_owned(rdram, ctx, 21, palette_id, palette, size);
                    call_game(rdram, ctx, func_8000C08C, palette, loaded, size);
                    heap_free(rdram, ctx, loaded);
                }
                quarn::store_u32(rdram, image, palette);
            }
        }
        heap_free(rdram, ctx, h);
    }
    heap_free(rdram, ctx, resource);
    set_result(ctx, image);
}

// a0 = material id (group 34): the resident material record with its images.
void func_800FD9C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 34, id); r != 0) return set_result(ctx, r);
    const std::uint32_t m = made_through_word(rdram, ctx, func_80091B80);
    const std::uint32_t r = load_owned(rdram, ctx, 34, id, m, 20);
    const std::uint16_t mode = half(rdram, r + 18);
    set_material_flags(rdram, ctx, m, render_flags_for(mode));
    const std::uint32_t flags = material_flags(rdram, ctx, m);
    // All values from render_flags_for already contain bit 10, so a zero high byte is the case
    // that changes them: 0x4DDC07FC becomes 0x4DDC03FC. This has to follow the call that sets the
    // base flags, which would otherwise overwrite the result.
    set_material_flags(rdram, ctx, m, (mode >> 8) != 0 ? flags | bit_10 : flags & ~bit_10);
    quarn::store_u32(rdram, m + 4, word(rdram, r));
    if (const std::uint16_t n = half(rdram, r + 14); n != 0) {
        set_material_flags(rdram, ctx, m, material_flags(rdram, ctx, m) | 1);
        {
            // The two scales are the fourth and fifth arguments. After integer arguments the
            // calling convention passes a float in a3 as raw bits, hence the bit_cast, and the
            // fifth goes on the stack, so the frame must stay open across the call.
            StackFrame frame(rdram, ctx, 0x20);
            frame.set_stack_float_arg(4, negated(rdram, r + 8));
            call_game(rdram, ctx, func_80092628, m, 0, 1, std::bit_cast<std::uint32_t>(negated(rdram, r + 4)));
        }
        // List entries are 4 bytes: an image id, then a halfword value. Three images therefore
        // load 12 bytes.
        const std::uint32_t list = load(rdram, ctx, 156, half(rdram, r + 12), 4u * n);
        if (n == 1) {
            // A single image is linked directly at 0x1C, and neither its list value nor the
            // halfword at r + 16 is used.
            quarn::store_u32(rdram, m + 0x1C, call_game(rdram, ctx, func_800FD7AC, half(rdram, list)));
        } else {
            // Several images go through a 12-byte table: image pointers at 0, values at 4, the
            // count at 8 and the halfword from r + 16 at 0x0A. The direct link at 0x1C is then set
            // to 0.
            const std::uint32_t table = component_memory(rdram, ctx, 12);
            quarn::store_u16(rdram, table + 8, n);
            quarn::store_u32(rdram, m + 0x20, table);
            const std::uint32_t images = component_memory(rdram, ctx, 4u * n);
            const std::uint32_t values = component_memory(rdram, ctx, 2u * n);
            quarn::store_u32(rdram, table, images);
            quarn::store_u32(rdram, table + 4, values);
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t image = call_game(rdram, ctx, func_800FD7AC, half(rdram, list + 4 * i));
                quarn::store_u32(rdram, images + 4 * i, image);
                quarn::store_u16(rdram, values + 2 * i, half(rdram, list + 4 * i + 2));
            }
            quarn::store_u16(rdram, table + 0x0A, half(rdram, r + 16));
            quarn::store_u32(rdram, m + 0x1C, 0);
        }
        heap_free(rdram, ctx, list);
    }
    heap_free(rdram, ctx, r);
    set_result(ctx, m);
}

// a0 = light id (group 16): the resident light record.
void func_800FD168_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t found = resident(rdram, ctx, 16, id); found != 0) return set_result(ctx, found);
    const std::uint32_t light = made_through_word(rdram, ctx, func_80091018, 1);
    const std::uint32_t r = load_owned(rdram, ctx, 16, id, light, 104);
    const std::uint16_t bits = half(rdram, r + 102);
    call_game(rdram, ctx, func_80091074, light, r + 32);
    call_game(rdram, ctx, func_80091060, light, bits >> 15);
    quarn::store_u32(rdram, light + 0x24, word(rdram, r));
    quarn::store_u32(rdram, light + 0x20, word(rdram, r + 4));
    call_game(rdram, ctx, func_80091254, light, word(rdram, r + 8), word(rdram, r + 8));
    call_game(rdram, ctx, func_800910BC, light, r + 16);
    // Pairs of source and destination offsets, three floats each. The middle two swap places: the
    // vector at 64 goes to 0x44 and the one at 76 to 0x38, so a single straight copy would mix
    // them up.
    constexpr std::uint32_t vectors[4][2] = {{52, 0x2C}, {64, 0x44}, {76, 0x38}, {88, 0x50}};
    for (const auto& [from, to] : vectors) {
        for (std::uint32_t i = 0; i < 12; i += 4) quarn::store_f32(rdram, light + to + i, negated(rdram, r + from + i));
    }
    // Kinds outside 1 to 6 leave the byte as the light's creation set it.
    if (const std::uint32_t kind = bits & 15; kind >= 1 && kind <= 6) quarn::store_u8(rdram, light + 2, kind);
    // The entry is optional; its temporary result is handed to the light and then freed here,
    // separately from the light resource.
    if (const std::uint16_t entry = half(rdram, r + 100); entry != no_id) {
        const std::uint32_t t = call_game(rdram, ctx, func_800FD67C, entry);
        call_game(rdram, ctx, func_80091104, light, t);
        heap_free(rdram, ctx, t);
    }
    heap_free(rdram, ctx, r);
    set_result(ctx, light);
}

// a0 = size in bytes, a1 = block id (group 22); v0 = the resident block. The next function differs
// only in using group 23, so equal ids in the two are looked up separately.
void func_800FDD74_body(std::uint8_t* rdram, CpuContext* ctx) { raw_block(rdram, ctx, 22); }
void func_800FDE0C_body(std::uint8_t* rdram, CpuContext* ctx) { raw_block(rdram, ctx, 23); }
