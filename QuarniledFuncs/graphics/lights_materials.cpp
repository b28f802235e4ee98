// Lights and the light list, the microcode light records emitted for each drawn node, materials,
// the drawing level, the fog switch and the drawing code's small counters.

#include "lights.h"

#include "quarniled/fpu.h"
#include "quarniled/scene_node.h"

#include <algorithm>

using quarniled::SceneNode;
using namespace quarniled::graphics;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;

namespace {

namespace lr = quarniled::graphics::light;

// Nine words. Creation and copying both step through a material by words, so this must stay a
// multiple of 4.
constexpr std::uint32_t material_size = 36;

std::uint32_t u32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void put(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
float f32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
void putf(std::uint8_t* rdram, std::uint32_t a, float v) { quarn::store_f32(rdram, a, v); }

// The count is in words, not bytes. Raw bits are moved, so floats arrive unchanged.
void copy_words(std::uint8_t* rdram, std::uint32_t dest, std::uint32_t src, std::uint32_t count) {
    copy_bytes(rdram, dest, src, 4 * count);
}

// Gives an enabled light pointing along -z with all four colour components 0.8 and both radii 0.
// Fields not written here, such as the mark byte and the segment's end points, keep what the
// memory held.
void init_light(std::uint8_t* rdram, std::uint32_t record, std::uint32_t kind) {
    quarn::store_u8(rdram, record + lr::enabled, 1);
    quarn::store_u8(rdram, record + lr::kind, static_cast<std::uint8_t>(kind));
    putf(rdram, record + lr::vector, 0.0f);
    putf(rdram, record + lr::vector + 4, 0.0f);
    putf(rdram, record + lr::vector + 8, -1.0f);
    for (std::uint32_t i = 0; i < 4; ++i) putf(rdram, record + lr::colour + 4 * i, 0.8f);
    putf(rdram, record + lr::outer, 0.0f);
    putf(rdram, record + lr::inner, 0.0f);
    for (std::uint32_t i = 0; i < 4; ++i) putf(rdram, record + lr::second_colour + 4 * i, 0.0f);
}

// Truncation of a float already limited to 0..255.
std::uint8_t colour_byte(float v) {
    // Clamping before the conversion keeps overbright colours from wrapping in the byte cast:
    // 382.5 becomes 255, not 126.
    return static_cast<std::uint8_t>(
        quarniled::to_s32(std::clamp(v, 0.0f, 255.0f), quarniled::FloatRounding::toward_zero));
}
// Has no clamp, so callers must keep v within -128..127; the directions passed here are scaled to
// a length of 64. Negative values are stored as two's complement, -64 as 0xC0.
std::uint8_t signed_byte(float v) {
    return static_cast<std::uint8_t>(quarniled::to_s32(v, quarniled::FloatRounding::toward_zero));
}

// Tracks one node's light emission. n starts at 1 and rises with each light, so n - 1 lights have
// been written, and index always equals 0x84 + 2n, the place for the next record. The ambient
// record relies on that relation.
struct Emitter {
    std::uint8_t* rdram;
    std::uint32_t n = 1, index = 0x86;

    // A 16-byte record at the vertex pointer: colour at +0 and +4, direction at +8.
    std::uint32_t write_record(const std::uint8_t colour[3], const std::uint8_t direction[3]) {
        // Only three bytes of each group are written; bytes 3, 7 and 11 to 15 keep what the vertex
        // buffer held.
        const std::uint32_t v = u32(rdram, vertex_pointer);
        for (std::uint32_t k = 0; k < 3; ++k) {
            quarn::store_u8(rdram, v + k, colour[k]);
            quarn::store_u8(rdram, v + 4 + k, colour[k]);
            quarn::store_u8(rdram, v + 8 + k, direction[k]);
        }
        // The cache write-back of the record has no meaning on this host.
        put(rdram, vertex_pointer, v + 16);
        // The address from before the advance, which the load command needs.
        return v;
    }
    void light(const std::uint8_t colour[3], const std::uint8_t direction[3]) {
        const std::uint32_t v = write_record(colour, direction);
        // The index goes into bits 16 to 23 and the low part gives the 16-byte length, so the
        // first light's command word is 0x03860010. The display list takes the record's physical
        // address.
        append_command(rdram, main_pointer, 0x03000010u | index << 16, physical(v));
        append_command(rdram, main_pointer, gdl_pipesync, 0);
        ++n;
        index += 2;
    }
};

} // namespace

// ---- light records ----

void func_80090FB0_body(std::uint8_t*, CpuContext*) {}
// This slot and the three after it do nothing and leave the registers as they are.
void func_8009129C_body(std::uint8_t*, CpuContext*) {}
void func_8009185C_body(std::uint8_t*, CpuContext*) {}
void func_80091864_body(std::uint8_t*, CpuContext*) {}
void func_80091B10_body(std::uint8_t*, CpuContext*) {}

// Resets a record the caller already owns, without allocating; it must have room for a whole
// light.
void func_80090FC0_body(std::uint8_t* rdram, CpuContext* ctx) { init_light(rdram, arg(ctx, 0), arg(ctx, 1)); }

// a0 = address of the word to fill (0: allocate only), a1 = kind.
void func_80091018_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Both arguments are read first because the allocation call puts its size in a0 and may change
    // a1.
    const std::uint32_t out = arg(ctx, 0), kind = arg(ctx, 1);
    const std::uint32_t record = call(rdram, ctx, func_8008AD94, lr::size);
    // The allocation has already happened here, so a zero address still uses up 132 bytes, and
    // that record stays uninitialised.
    if (out == 0) return;
    put(rdram, out, record);
    init_light(rdram, record, kind);
}

// Sets the enabled byte at +0. Only the low byte of a1 counts, so 256 would switch the light off.
void func_80091060_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, arg(ctx, 0), static_cast<std::uint8_t>(arg(ctx, 1)));
}
// The enabled byte is widened to a full word at a1, so the caller must provide four bytes.
void func_80091068_body(std::uint8_t* rdram, CpuContext* ctx) {
    put(rdram, arg(ctx, 1), quarn::load_u8(rdram, arg(ctx, 0)));
}
void func_800912A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, quarn::load_u8(rdram, arg(ctx, 0) + lr::kind));
}
void func_80091854_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, arg(ctx, 0) + lr::kind, static_cast<std::uint8_t>(arg(ctx, 1)));
}
// Four words are copied without a range check; the emission reads just the first three and limits
// the results to bytes itself.
void func_80091074_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_words(rdram, arg(ctx, 0) + lr::colour, arg(ctx, 1), 4);
}
void func_80091098_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_words(rdram, arg(ctx, 1), arg(ctx, 0) + lr::colour, 4);
}
void func_800910BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_words(rdram, arg(ctx, 0) + lr::second_colour, arg(ctx, 1), 4);
}
void func_800910E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_words(rdram, arg(ctx, 1), arg(ctx, 0) + lr::second_colour, 4);
}
// a1 is the inner radius and a2 the outer, the reverse of their order in the record. Both arrive
// as float bits in integer registers and are stored unconverted.
void func_80091234_body(std::uint8_t* rdram, CpuContext* ctx) {
    put(rdram, arg(ctx, 0) + lr::inner, arg(ctx, 1));
    put(rdram, arg(ctx, 0) + lr::outer, arg(ctx, 2));
}
void func_80091240_body(std::uint8_t* rdram, CpuContext* ctx) {
    put(rdram, arg(ctx, 1), u32(rdram, arg(ctx, 0) + lr::inner));
    put(rdram, arg(ctx, 2), u32(rdram, arg(ctx, 0) + lr::outer));
}
// The word at +0x6C is the one func_80091AFC returns as a float.
void func_80091254_body(std::uint8_t* rdram, CpuContext* ctx) {
    put(rdram, arg(ctx, 0) + 0x6C, arg(ctx, 1));
    put(rdram, arg(ctx, 0) + 0x70, arg(ctx, 2));
}
// The third word lands at +0x34, which func_80091104 compares with +0x4C to orient a segment
// light. The closing call does nothing for lights of other kinds.
void func_80091260_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    for (int i = 0; i < 3; ++i) put(rdram, record + 0x2C + 4 * static_cast<std::uint32_t>(i), arg(ctx, 1 + i));
    call(rdram, ctx, func_800919C8, record);
}

// a0 = light, a1 = transform: the derived vector anew.
void func_80091104_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Directional lights take the negated third row of the transform, while point and remaining
    // kinds take the negated vector from func_80087D4C. The emission counts on that negation: it
    // adds the point light's vector to the node's position to get their difference.
    const std::uint32_t record = arg(ctx, 0), transform = arg(ctx, 1);
    const std::uint8_t kind = quarn::load_u8(rdram, record + lr::kind);
    if (kind == lr::segment) {
        putf(rdram, record + lr::vector, 0.0f);
        putf(rdram, record + lr::vector + 4, 0.0f);
        // A segment light ignores the transform and points along z by comparing two stored values;
        // equal values give -1.
        putf(rdram, record + lr::vector + 8, f32(rdram, record + 0x34) > f32(rdram, record + 0x4C) ? 1.0f : -1.0f);
        return;
    }
    // The callees write through console addresses, so the results need a console stack frame.
    // Three vectors of 12 bytes from 0x18 end at 0x3C, inside the 0x48 reserved.
    StackFrame frame(rdram, ctx, 0x48);
    const std::uint32_t rows = frame.at(0x18);
    if (kind == lr::directional) {
        call(rdram, ctx, func_80087614, transform, rows, rows + 12, rows + 24);
        store_vec3(rdram, record + lr::vector, -load_vec3(rdram, rows + 24));
    } else {
        call(rdram, ctx, func_80087D4C, transform, rows);
        store_vec3(rdram, record + lr::vector, -load_vec3(rdram, rows));
    }
}

// a0 = light (0 allowed): a segment light's centre and half length.
void func_800919C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    // The zero test must come first, as the kind byte is read through the same address.
    if (record == 0 || quarn::load_u8(rdram, record + lr::kind) != lr::segment) return;
    const Vec3 a = load_vec3(rdram, record + 0x38), b = load_vec3(rdram, record + 0x50);
    // Ends at (0, 0, 0) and (0, 0, 10) give the centre (0, 0, 5) and, from d·d = 100, a half
    // length of 5. Both are derived values and go stale if an end point changes without another
    // call.
    store_vec3(rdram, record + 0x5C, 0.5f * (a + b));
    const Vec3 d = b - a;
    putf(rdram, record + 0x68, 0.5f * quarniled::geometry::game_sqrt(rdram, ctx, quarniled::geometry::dot(d, d)));
}

// Copies the whole record from a1 to a0, including the enabled and mark bytes.
void func_80091878_body(std::uint8_t* rdram, CpuContext* ctx) { copy_bytes(rdram, arg(ctx, 0), arg(ctx, 1), lr::size); }

void func_80091AD0_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, f32(rdram, arg(ctx, 0) + lr::inner));
}
void func_80091AD8_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, f32(rdram, arg(ctx, 0) + lr::outer));
}
void func_80091AF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, f32(rdram, arg(ctx, 0) + 0x28));
}
void func_80091AFC_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, f32(rdram, arg(ctx, 0) + 0x6C));
}
// The same for every light; no record is read.
void func_80091AE0_body(std::uint8_t*, CpuContext* ctx) { quarn::set_fpr_f32(ctx, 0, 50000.0f); }
void func_800919C0_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 2); }

// ---- the light list ----

// a1 = light: listed while there is room; a light that finds the list full is counted.
void func_800912AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The list keeps addresses, not copies, so a listed record must stay valid until it is removed
    // or the list is reset. A light added twice is listed twice.
    const std::uint32_t count = u32(rdram, lr::list_count);
    if (count < lr::list_capacity) {
        put(rdram, lr::list + 4 * count, arg(ctx, 1));
        put(rdram, lr::list_count, count + 1);
    } else {
        put(rdram, lr::list_overflow, u32(rdram, lr::list_overflow) + 1);
    }
}

// a1 = n: removes the last n additions, the uncounted ones first.
void func_800912F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    // With 20 listed and 3 uncounted, removing 5 gives r = -2, so the overflow becomes 0 and the
    // count 18. Removing 2 gives r = 1 and leaves all 20 listed.
    const std::int32_t r = load_s32(rdram, lr::list_overflow) - static_cast<std::int32_t>(arg(ctx, 1));
    std::int32_t count = load_s32(rdram, lr::list_count);
    if (r <= 0) {
        put(rdram, lr::list_overflow, 0);
        count += r;
    } else {
        put(rdram, lr::list_overflow, static_cast<std::uint32_t>(r));
    }
    // Removing more than was added leaves an empty list rather than a negative count, which the
    // unsigned readers would take for a huge one.
    put(rdram, lr::list_count, static_cast<std::uint32_t>(std::max(count, 0)));
}

// Both words must be cleared together, since a leftover overflow would absorb later removals and
// keep lights listed.
void func_8009135C_body(std::uint8_t* rdram, CpuContext*) {
    put(rdram, lr::list_count, 0);
    put(rdram, lr::list_overflow, 0);
}

void func_80091978_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Lights that found the list full are not reached, so their mark keeps its old value.
    const std::uint32_t count = std::min(u32(rdram, lr::list_count), lr::list_capacity);
    for (std::uint32_t i = 0; i < count; ++i)
        quarn::store_u8(rdram, u32(rdram, lr::list + 4 * i) + lr::mark, static_cast<std::uint8_t>(arg(ctx, 0)));
}

// ---- emission ----

// a0 = node, a1 = view block: the listed lights as microcode light records, loaded at the front
// of the node's commands in the main list; words 0x800C8DD8 / 0x800C8DDC bound what was appended
// (0 / the pointer for an unlit node). A main list without room is left as it is.
void func_80094004_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), view = arg(ctx, 1);
    // Taken before anything is appended, so that the range covers every command of this emission.
    put(rdram, lr::emitted_begin, u32(rdram, main_pointer));
    // The node's unlit flag is 0x20000; 0x20 of the same word marks a registered root, which is lit
    // like any other node.
    if ((u32(rdram, node + SceneNode::flags) & 0x20000) != 0 || !has_room(rdram, ctx)) {
        put(rdram, lr::emitted_begin, 0);
        put(rdram, lr::emitted_end, u32(rdram, main_pointer));
        return;
    }
    const std::uint32_t camera = u32(rdram, u32(rdram, view + ViewportBlock::view_record) + ViewRecord::camera) +
                                 quarniled::CameraRecord::placement;
    // The vectors at 0x18 and 0x28 and the three rows from 0x38, which end at 0x5C, share one
    // console frame because the game routines write their results there.
    StackFrame frame(rdram, ctx, 0x80);
    const std::uint32_t p_at = frame.at(0x18), turned = frame.at(0x28), rows = frame.at(0x38);
    call(rdram, ctx, func_80087D4C, u32(rdram, node + SceneNode::world_transform), p_at);
    const Vec3 p = load_vec3(rdram, p_at);
    call(rdram, ctx, func_80087614, camera, rows, rows + 12, rows + 24);
    const Vec3 row0 = load_vec3(rdram, rows), row1 = load_vec3(rdram, rows + 12), row2 = load_vec3(rdram, rows + 24);

    Emitter out{rdram};
    std::uint32_t ambient = 0;
    const std::uint32_t count = std::min(u32(rdram, lr::list_count), lr::list_capacity);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t l = u32(rdram, lr::list + 4 * i);
        // Disabled lights are dropped before they can take one of the places available.
        if (quarn::load_u8(rdram, l + lr::enabled) == 0) continue;
        const std::uint8_t kind = quarn::load_u8(rdram, l + lr::kind);
        const Vec3 colour = load_vec3(rdram, l + lr::colour);
        if (kind == lr::directional) {
            // Six lights at most. The loop goes on instead of stopping, because an ambient light
            // may still follow in the list.
            if (out.n > 6) continue;
            // Turns the light's vector by the camera's placement, since the emitted directions are
            // relative to the camera.
            call(rdram, ctx, func_80085820, turned, camera, l + lr::vector);
            const Vec3 d = load_vec3(rdram, turned);
            const std::uint8_t c[3] = {colour_byte(colour.x * 255.0f), colour_byte(colour.y * 255.0f),
                                       colour_byte(colour.z * 255.0f)};
            // Scaled to 64 with x and z negated, so a turned vector of (0, 0, -1) is stored as (0,
            // 0, 64).
            const std::uint8_t dir[3] = {signed_byte(d.x * -64.0f), signed_byte(d.y * 64.0f),
                                         signed_byte(-d.z * 64.0f)};
            out.light(c, dir);
        } else if (kind == lr::point) {
            // An outer radius below 0.1 is replaced by 0.5, which avoids dividing by nearly
            // nothing; q is then inner / 0.5, written as a doubling.
            float radius = f32(rdram, l + lr::outer), q;
            if (radius >= 0.1f) {
                q = f32(rdram, l + lr::inner) / radius;
            } else {
                radius = 0.5f;
                q = 2.0f * f32(rdram, l + lr::inner);
            }
            // Keeping q at or below 0.9 leaves a band between the inner and outer radius, so the
            // falloff's divisor cannot reach zero.
            q = std::clamp(q, 0.5f, 0.9f);
            // The stored vector is the negated light position, so this sum points from the light
            // to the node.
            const Vec3 d = p + load_vec3(rdram, l + lr::vector);
            const float d2 = quarniled::geometry::dot(d, d), inner = q * radius, outer2 = radius * radius;
            float intensity = 0.0f;
            if (d2 <= inner * inner) {
                intensity = 255.0f;
            } else if (d2 < outer2) {
                // Falls off linearly in the squared distance. With radius 10, q = 0.5 and a
                // distance of 8 it is (100 - 64) x 255 / (100 - 25) = 122.4.
                intensity = (outer2 - d2) * 255.0f / (outer2 - inner * inner);
            }
            // A light out of reach takes no place, and the square root below is spared for it.
            if (intensity == 0.0f || out.n > 6) continue;
            // The factor 1.5 brightens point lights: a component of 0.8 at intensity 122.4 gives
            // 146, and at 255 it is 306, held at 255.
            const std::uint8_t c[3] = {colour_byte(1.5f * colour.x * intensity),
                                       colour_byte(1.5f * colour.y * intensity),
                                       colour_byte(1.5f * colour.z * intensity)};
            const float length = quarniled::geometry::game_sqrt(rdram, ctx, d2);
            // A node exactly at the light has no direction, so a zero vector replaces the division
            // by zero.
            const Vec3 w = length == 0.0f ? Vec3{0, 0, 0} : (64.0f / length) * d;
            // Products with the columns of the camera's rows express w in those axes, the same
            // result as row0, row1 and row2 weighted by w's components.
            const Vec3 column[3] = {{row0.x, row1.x, row2.x}, {row0.y, row1.y, row2.y}, {row0.z, row1.z, row2.z}};
            // y is negated after truncation, on the byte itself, so 30 is stored as 226, which
            // reads as -30.
            const std::uint8_t dir[3] = {
                signed_byte(quarniled::geometry::dot(w, column[0])),
                static_cast<std::uint8_t>(-signed_byte(quarniled::geometry::dot(w, column[1]))),
                signed_byte(quarniled::geometry::dot(w, column[2]))};
            out.light(c, dir);
        } else if (kind == lr::ambient) {
            // The last enabled ambient light in the list wins, and it does not count towards the
            // six. Kinds matched by no branch, segment lights among them, emit nothing.
            ambient = l;
        }
    }
    // When no light was emitted, a black one fills the first place, so that the light count and
    // the ambient index below still describe at least one light.
    if (out.n == 1) {
        const std::uint8_t black[3] = {0, 0, 0}, dir[3] = {50, static_cast<std::uint8_t>(-50), 50};
        out.light(black, dir);
    }

    // Used when no ambient light is listed: 63 in each component.
    std::uint8_t a[3] = {0x3F, 0x3F, 0x3F};
    if (ambient != 0) {
        const Vec3 colour = load_vec3(rdram, ambient + lr::colour);
        // A component of 0.8 gives (0.15 + 0.8) x 255, truncated to 242, while 0.9 passes 255 and
        // drops to 80.
        for (int k = 0; k < 3; ++k) a[k] = lr::ambient_byte(colour[k]);
    }
    const std::uint8_t none[3] = {0, 0, 0};
    // Written without light(), which would count it as one more light and load it at once.
    const std::uint32_t v = out.write_record(a, none);
    // The ambient record must directly follow the last light. With two lights n is 3 and the index
    // 0x8A, right after the second light's 0x88.
    append_command(rdram, main_pointer, 0x03000010u | ((0x84 + 2 * out.n) & 0xFE) << 16, physical(v));
    // Tells the microcode how many records to use, 32 for each including the ambient one: two
    // lights give 0x80000060.
    append_command(rdram, main_pointer, 0xBC000002u, out.n < 2 ? 0x80000040u : 0x80000000u + 32 * out.n);
    put(rdram, lr::emitted_end, u32(rdram, main_pointer));
}

// ---- materials ----

namespace {
// The first two words get fixed values and the seven after them are cleared, which leaves nothing
// from the allocation in the record.
void init_material(std::uint8_t* rdram, std::uint32_t m) {
    put(rdram, m + 0x00, 0xFFFF);
    put(rdram, m + 0x04, 0xF0F0F0FF);
    for (std::uint32_t o = 0x08; o < material_size; o += 4) put(rdram, m + o, 0);
}
} // namespace

// Unlike the light's creation there is no zero case, so a0 must name a word that can be written.
void func_80091B80_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0);
    const std::uint32_t m = call(rdram, ctx, func_8008AD94, material_size);
    put(rdram, out, m);
    init_material(rdram, m);
}
// Words are copied as they stand, so whatever address a material holds is shared by the source and
// the copy.
void func_80091BFC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), source = arg(ctx, 1);
    const std::uint32_t m = call(rdram, ctx, func_8008AD94, material_size);
    put(rdram, out, m);
    copy_bytes(rdram, m, source, material_size);
}
// Sets the material's first word, which creation leaves at 0xFFFF; the next function reads it
// back.
void func_80091C64_body(std::uint8_t* rdram, CpuContext* ctx) { put(rdram, arg(ctx, 0), arg(ctx, 1)); }
void func_80091C6C_body(std::uint8_t* rdram, CpuContext* ctx) { put(rdram, arg(ctx, 1), u32(rdram, arg(ctx, 0))); }

// ---- drawing level, fog and counters ----

// f12 = level: its integer (an unsigned conversion, console rounding) limited to a byte, any
// value with bits 8 to 15 set (above 255, and every negative one from -1.0 on) giving 255.
void func_800918BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float level = quarn::fpr_f32(ctx, 12);
    // Levels from 2147483648 up do not fit a signed conversion, so that amount is taken off first
    // and added back as an integer.
    const std::uint32_t i =
        level >= 2147483648.0f
            ? static_cast<std::uint32_t>(
                  quarniled::to_s32(level - 2147483648.0f, quarniled::FloatRounding::toward_zero)) +
                  0x80000000u
            : static_cast<std::uint32_t>(quarniled::to_s32(level, quarniled::FloatRounding::toward_zero));
    // 127.9 is stored as 127, and 300, which is 0x12C, has a bit above the low byte and becomes
    // 255. -0.5 truncates to 0, but -1 becomes 0xFFFFFFFF and so 255.
    quarn::store_u16(rdram, drawing_level, (i & 0xFF00) != 0 ? 255 : static_cast<std::uint16_t>(i & 0xFF));
}
// Returns the stored integer as a float, so a fraction passed to the setter does not come back.
void func_80091960_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, static_cast<float>(quarn::load_u16(rdram, drawing_level)));
}

void func_80091370_body(std::uint8_t* rdram, CpuContext*) { put(rdram, fog_switch, 1); }
void func_80091380_body(std::uint8_t* rdram, CpuContext*) { put(rdram, fog_switch, 0); }

// Adds to a running sum, counts the additions and keeps the latest value separately.
void func_80091C78_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float x = quarn::fpr_f32(ctx, 12);
    putf(rdram, 0x800C8D80, f32(rdram, 0x800C8D80) + x);
    put(rdram, 0x800C8D84, u32(rdram, 0x800C8D84) + 1);
    putf(rdram, 0x800F4B78, x);
}
// Clears one bit in the word at a0 and keeps the others.
void func_80091CAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    put(rdram, arg(ctx, 0), u32(rdram, arg(ctx, 0)) & ~0x400000u);
}
// a1 counts from 1 while the stored frame counts from 0, so 1 gives 0. Passing 0 wraps to 255, and
// a0 is ignored.
void func_80091CC4_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, animation_frame, static_cast<std::uint8_t>(arg(ctx, 1) - 1));
}
void func_8009186C_body(std::uint8_t* rdram, CpuContext*) { put(rdram, 0x800EFA18, 0); }
