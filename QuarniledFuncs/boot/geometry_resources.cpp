// The solid shape of a level's objects: a geometric object of points and typed elements
// (triangle sets, sphere, box and point sets, vertex blocks), its element records, the surfaces
// (game materials) they name, and the geometry sets through which actors reach their shapes.
// Objects and shared element records stay resident under their resource ids.

#include "resource_builders.h"

#include <array>
#include <cmath>

using namespace quarniled;
using namespace quarniled::boot;

namespace {

// Stands in for block b in func_800FDFD8 when the resource names a b id but gives it size 0, so
// the record still holds an address there. A b id of no_id gives 0 instead.
constexpr std::uint32_t empty_block_b = 0x80100A30u;
// Read from game memory as a double each time a code-25 record is built; both of that record's
// floats are divided by it.
constexpr std::uint32_t code_25_divisor = 0x801011B0u; // double

namespace object {
// Byte offsets into the geometric object. The words at types and records are addresses of two
// parallel word arrays indexed by slot, so slot k of one belongs with slot k of the other.
// part_count holds the highest part number used plus one, not the number of parts assigned.
constexpr std::uint32_t types = 0x0C, records = 0x10, mode = 0x24, scale = 0x28, value = 0x2C, half_30 = 0x30,
                        half_32 = 0x32, word_3c = 0x3C, part_count = 0x40;
}
// Both bits live in the object's half_32. format_bit is set by func_800FE570 from image formats;
// sphere_kind_bit is set while the extra slots are filled.
constexpr std::uint16_t format_bit = 0x4000, sphere_kind_bit = 0x100;

std::uint32_t component_memory(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call_game(rdram, ctx, func_8008AD94, size);
}

using Vec = std::array<float, 3>;

// Fetches one point through the game's own accessor, which writes three floats to the out address.
// They occupy 0x10 to 0x1B of the 0x20-byte frame, leaving the low 16 bytes free for the callee's
// argument area.
Vec point(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t obj, std::uint32_t index) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t out = frame.at(0x10);
    call_game(rdram, ctx, func_8008BA14, obj, out, index);
    return {quarn::load_f32(rdram, out), quarn::load_f32(rdram, out + 4), quarn::load_f32(rdram, out + 8)};
}

// Unit normals of a triangle set, one per triangle, from the object's points.
void triangle_normals(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t obj, std::uint32_t set) {
    // The count at +4 and the triples at +0x0C must already be in the set, and the object's points
    // must be loaded, since the normals are computed from them. The normals address goes into the
    // set before the triples are checked, so +0x14 is written in either case.
    const std::uint32_t count = word(rdram, set + 4);
    const std::uint32_t normals = component_memory(rdram, ctx, 12 * count);
    quarn::store_u32(rdram, set + 0x14, normals);
    const std::uint32_t triples = word(rdram, set + 0x0C);
    if (triples == 0) return; // a set without index triples has no triangles to face
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each triangle is three word indexes, 12 bytes in all: triangle 2 reads its point numbers
        // at +24, +28 and +32.
        const Vec p0 = point(rdram, ctx, obj, word(rdram, triples + 12 * i));
        const Vec p1 = point(rdram, ctx, obj, word(rdram, triples + 12 * i + 4));
        const Vec p2 = point(rdram, ctx, obj, word(rdram, triples + 12 * i + 8));
        const Vec e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        // The second edge starts at p1, not p0; the cross product is the same either way, because
        // the difference is a multiple of e1. The point order decides the facing: (0,0,0),
        // (1,0,0), (1,1,0) gives e1 = (1,0,0), e2 = (0,1,0) and the normal (0,0,1).
        const Vec e2{p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
        Vec n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        // A triangle with repeated points or points in one line has a zero cross product and no
        // direction of its own, so it gets +Z instead of a division by zero.
        if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) {
            n = {0.0f, 0.0f, 1.0f};
        } else {
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // The length can still be 0 for a non-zero vector: components near 1e-30 square to
            // values below the float range. Such a vector is stored unscaled.
            if (length != 0.0f) {
                // Multiplying by the reciprocal can round differently from dividing each
                // component, so replacing it with a division may change the last bit of a normal.
                const float inverse = 1.0f / length;
                for (float& c : n) c = c * inverse;
            }
        }
        for (std::uint32_t c = 0; c < 3; ++c) quarn::store_f32(rdram, normals + 12 * i + 4 * c, n[c]);
    }
}

std::uint32_t material_or_zero(std::uint8_t* rdram, CpuContext* ctx, std::uint16_t id) {
    return id == no_id ? 0 : call_game(rdram, ctx, func_800FD9C4, id);
}

// A new game material from the create handler holding `drawing`.
std::uint32_t game_material(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t drawing) {
    // Only word 0, the drawing material, is set here; the other words keep what the create handler
    // put there. Nothing registers the result under an id, so each call makes a separate material.
    const std::uint32_t g = call_game(rdram, ctx, func_8009E0C0);
    call_game(rdram, ctx, func_8009E114, g, drawing);
    return g;
}

// Surfaces are resident, so equal ids give the same material address, and a change made through
// one element shows in all that share it.
std::uint32_t surface(std::uint8_t* rdram, CpuContext* ctx, std::uint16_t id) {
    return call_game(rdram, ctx, func_800FED78, id);
}

// The shared scheme of the element records: resident check, the record as the tag of its
// resource, `fill`(record, resource block), the block freed.
template <typename Fill>
void element_record(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t size,
                    std::uint32_t resource_size, Fill&& fill) {
    // The id is taken from the argument register before any nested call, since those calls load
    // registers of their own. The mask keeps the 16 bits that resource ids use.
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, group, id); r != 0) return set_result(ctx, r);
    // The record has to exist before the load because its address is handed to load_owned as the
    // tag; fill then writes the contents from the temporary block.
    const std::uint32_t record = component_memory(rdram, ctx, size);
    const std::uint32_t block = load_owned(rdram, ctx, group, id, record, resource_size);
    fill(record, block);
    heap_free(rdram, ctx, block);
    set_result(ctx, record);
}

// A set of `n` 12-byte entries at record +0x00 (count at +0x04) from the entry list `list_group`.
template <typename Entry>
void entry_set(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record, std::uint32_t block,
               std::uint32_t list_group, std::uint32_t entry_size, Entry&& entry) {
    // The block holds the list id at +0 and the count at +2. The output stride is fixed at 12
    // bytes while the input stride varies: 3 entries of 8 bytes read 24 bytes and fill 36.
    const std::uint16_t n = half(rdram, block + 2);
    const std::uint32_t entries = component_memory(rdram, ctx, 12u * n);
    if (n != 0) {
        const std::uint32_t list = load(rdram, ctx, list_group, half(rdram, block), entry_size * n);
        for (std::uint32_t i = 0; i < n; ++i) entry(entries + 12 * i, list + entry_size * i);
        heap_free(rdram, ctx, list);
    }
    // The address and count are stored after the entries are converted, and also for an empty set,
    // where no list is loaded and the count is 0.
    quarn::store_u32(rdram, record, entries);
    quarn::store_u32(rdram, record + 4, n);
}

} // namespace

// a0 = geometry id (group 31): the resident geometric object with its points and elements.
void func_800FE688_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 31, id); r != 0) return set_result(ctx, r);
    // The 28-byte header has two floats at +0 and +4, then halfwords: list ids at +8, +10 and +12,
    // counts at +14, +16 and +18, and object settings from +20 on.
    const std::uint32_t h = load(rdram, ctx, 31, id, 28);
    const std::uint16_t points = half(rdram, h + 14);
    // Without points the object has only the extra slots, so it has no elements either.
    const std::uint16_t elements = points != 0 ? half(rdram, h + 16) : 0;
    const std::uint16_t extras = half(rdram, h + 18);
    // Ordinary elements take the first slots and extras follow. With 5 elements and 2 extras the
    // object has 7 slots, the extras being 5 and 6.
    const std::uint32_t obj = made_through_word(rdram, ctx, func_8008B984, points, elements + extras);
    // A header float of 0 means keep the value the object was created with. The comparison is made
    // on the float, but the raw word is copied, so the bits arrive unchanged.
    if (quarn::load_f32(rdram, h + 4) != 0.0f) quarn::store_u32(rdram, obj + object::value, word(rdram, h + 4));
    if (quarn::load_f32(rdram, h) != 0.0f) quarn::store_u32(rdram, obj + object::scale, word(rdram, h));
    quarn::store_u16(rdram, obj + object::half_30, half(rdram, h + 22));
    quarn::store_u16(rdram, obj + object::half_32, half(rdram, h + 24));
    const std::uint16_t mode = half(rdram, h + 26);
    // Modes other than 1 and 2 become 0; a header value of 3, for example, is stored as 0.
    quarn::store_u32(rdram, obj + object::mode, mode == 1 || mode == 2 ? mode : 0);
    quarn::store_u32(rdram, obj + object::word_3c, half(rdram, h + 20));
    // From here on the id resolves to this object, although its points and slots are still to be
    // filled.
    make_resident(rdram, ctx, 31, id, obj);

    // Points come before elements because the triangle sets below need them for their normals.
    if (points != 0) {
        const std::uint32_t list = load(rdram, ctx, 50, half(rdram, h + 8), 6u * points);
        // Read back from the object, not the header, so that the creation-time scale applies when
        // the header gives 0. A stored coordinate of -300 with scale 10 becomes -30.
        const float scale = quarn::load_f32(rdram, obj + object::scale);
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t p = frame.at(0x10);
        for (std::uint32_t i = 0; i < points; ++i) {
            for (std::uint32_t c = 0; c < 3; ++c)
                quarn::store_f32(rdram, p + 4 * c,
                                 static_cast<float>(signed_half(rdram, list + 6 * i + 2 * c)) / scale);
            call_game(rdram, ctx, func_8008B9E4, obj, p, i);
        }
        heap_free(rdram, ctx, list);
    }

    // Writes both parallel arrays together, so a slot's type and record cannot get out of step.
    auto set_slot = [&](std::uint32_t slot, std::uint32_t type, std::uint32_t record) {
        quarn::store_u32(rdram, word(rdram, obj + object::types) + 4 * slot, type);
        quarn::store_u32(rdram, word(rdram, obj + object::records) + 4 * slot, record);
    };

    if (elements != 0) {
        const std::uint32_t list = load(rdram, ctx, 150, half(rdram, h + 10), 8u * elements);
        // List entries are 8 bytes: record id, code and part number, with the last halfword not
        // read here.
        for (std::uint32_t k = 0; k < elements; ++k) {
            const std::uint16_t record_id = half(rdram, list + 8 * k);
            const std::uint16_t code = half(rdram, list + 8 * k + 2);
            const std::uint16_t part = half(rdram, list + 8 * k + 4);
            std::uint32_t type = 0, record = 0;
            // The code is the resource's element kind, the type is what the object stores. An
            // unknown code still fills its slot with two zeros, which keeps slot numbers equal to
            // list positions.
            switch (code) {
            case 149:
                type = 1;
                record = call_game(rdram, ctx, func_800FDEA4, record_id);
                // func_800FDEA4 returns a new record with +0x14 cleared, so the normals are worked
                // out from this object's points. Sharing such a record between objects would mix
                // up their normals.
                if (word(rdram, record + 0x14) == 0) triangle_normals(rdram, ctx, obj, record);
                break;
            case 25: type = 3, record = call_game(rdram, ctx, func_800FE0E4, record_id); break;
            case 28: type = 5, record = call_game(rdram, ctx, func_800FE44C, record_id); break;
            case 26: type = 7, record = call_game(rdram, ctx, func_800FE1DC, record_id); break;
            case 27: type = 8, record = call_game(rdram, ctx, func_800FE320, record_id); break;
            default: break;
            }
            set_slot(k, type, record);
            // Part 0 means the element belongs to no part.
            if (part != 0) {
                call_game(rdram, ctx, func_8008CD5C, obj, k, part);
                // Keeps the maximum: part 4 raises the count to 5, and a later part 2 leaves it at
                // 5.
                if (part + 1u > word(rdram, obj + object::part_count))
                    quarn::store_u32(rdram, obj + object::part_count, part + 1u);
            }
        }
        heap_free(rdram, ctx, list);
    }

    if (extras != 0) {
        const std::uint32_t list = load(rdram, ctx, 148, half(rdram, h + 12), 8u * extras);
        // Drops a format bit that came from the header, so that the bit then reflects only the
        // images tested below. An object without extras keeps the header's bit.
        quarn::store_u16(rdram, obj + object::half_32, half(rdram, obj + object::half_32) & ~format_bit);
        for (std::uint32_t k = 0; k < extras; ++k) {
            const std::uint16_t record_id = half(rdram, list + 8 * k);
            const std::uint16_t code = half(rdram, list + 8 * k + 2);
            std::uint32_t type = 0, record = 0;
            if (record_id != no_id && code == 25) {
                type = 3;
                record = call_game(rdram, ctx, func_800FE0E4, record_id);
                // Bit 8 is what func_800FE0E4 stores for a resource kind of 2.
                if ((half(rdram, record + 0x14) & 8) != 0)
                    quarn::store_u16(rdram, obj + object::half_32,
                                     half(rdram, obj + object::half_32) | sphere_kind_bit);
            } else if (record_id != no_id && code == 24) {
                type = 128;
                record = call_game(rdram, ctx, func_800FDFD8, record_id);
            }
            // Both extra record types keep their drawing material in word 0, so one call serves
            // both; it may set format_bit on the object. Ordinary elements are not tested.
            if (record != 0) call_game(rdram, ctx, func_800FE5E8, obj, word(rdram, record));
            set_slot(elements + k, type, record);
        }
        heap_free(rdram, ctx, list);
    }
    // The header is kept until now because the list ids are read from it at each stage above.
    heap_free(rdram, ctx, h);
    // Runs after the points, slots and flags are in place, and only when the object is built; a
    // resident hit returns before it.
    call_game(rdram, ctx, func_8008C318, obj);
    set_result(ctx, obj);
}

// a0 = geometry-set id (group 15): the resident set of objects, each with its collision data.
void func_800FCF40_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 15, id); r != 0) return set_result(ctx, r);
    const std::uint32_t s = call_game(rdram, ctx, func_8002DE2C);
    const std::uint32_t r = load_owned(rdram, ctx, 15, id, s, 4);
    const std::uint16_t n = half(rdram, r + 2);
    // The halfword count at +8 is stored even when the set has no list; the address at +0 and the
    // word count at +4 are written only with one.
    quarn::store_u16(rdram, s + 8, n);
    if (const std::uint16_t list_id = half(rdram, r); list_id != no_id) {
        const std::uint32_t list = load(rdram, ctx, 83, list_id, 2u * n);
        const std::uint32_t objects = component_memory(rdram, ctx, 4u * n);
        quarn::store_u32(rdram, s, objects);
        quarn::store_u32(rdram, s + 4, n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint16_t g = half(rdram, list + 2 * i);
            // An entry without a geometry id stays in the array as 0, so the later entries keep
            // their index.
            std::uint32_t o = 0;
            if (g != no_id) {
                o = call_game(rdram, ctx, func_800FE688, g);
                // Called per list entry, not per object: a geometry id listed twice yields the
                // same resident object and this call runs on it again.
                call_game(rdram, ctx, func_8006E1C4, o, 5, 10, 3);
            }
            quarn::store_u32(rdram, objects + 4 * i, o);
        }
        heap_free(rdram, ctx, list);
    }
    heap_free(rdram, ctx, r);
    set_result(ctx, s);
}

// a0 = triangle-set id (group 149): a new triangle-set record with its surface and triples.
void func_800FDEA4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    // There is no resident check, unlike the other element records: each call gives a fresh
    // record, because its normals depend on the object that uses it. The index triples and
    // surfaces it points to can be shared.
    const std::uint32_t record = component_memory(rdram, ctx, 40);
    const std::uint32_t r = load(rdram, ctx, 149, id, 12);
    const std::uint16_t count = half(rdram, r + 6);
    // Must be stored before func_800FDC6C runs, which takes the number of triples from this word.
    quarn::store_u32(rdram, record + 4, count);
    for (const std::uint32_t offset : {0x08u, 0x0Cu, 0x10u, 0x14u}) quarn::store_u32(rdram, record + offset, 0);
    // When this is skipped, +0x0C stays 0, which triangle_normals takes as a set without triples.
    if (const std::uint16_t triples = half(rdram, r + 2); count != 0 && triples != no_id)
        call_game(rdram, ctx, func_800FDC6C, record, triples);
    if (const std::uint16_t surface_id = half(rdram, r); surface_id != no_id) {
        // The kind says which resource the surface id belongs to: 32 is a shared game material, 34
        // a drawing material that gets a new game material around it, and 0 leaves the word at 0.
        const std::uint16_t kind = half(rdram, r + 10);
        std::uint32_t s = 0;
        if (kind == 32) {
            s = surface(rdram, ctx, surface_id);
        } else if (kind == 34) {
            s = game_material(rdram, ctx, call_game(rdram, ctx, func_800FD9C4, surface_id));
        } else if (kind != 0) {
            // The game parks its thread here and freezes without a word.
            resource_stop("triangle surface kind", 149, id, kind);
        }
        quarn::store_u32(rdram, record, s);
    }
    // Written to the same word as the surface, so when both ids are present this result replaces
    // it.
    if (const std::uint16_t tree = half(rdram, r + 4); tree != no_id)
        quarn::store_u32(rdram, record, call_game(rdram, ctx, func_80100438, tree));
    heap_free(rdram, ctx, r);
    set_result(ctx, record);
}

// a0 = triangle-set record, a1 = index-triple id (group 42): record +0x0C := the resident words.
void func_800FDC6C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const std::uint32_t id = arg(ctx, 1) & 0xFFFF;
    // On a hit the existing array is used as it is and this record's count is not consulted. The
    // array was sized by the record that loaded it first, so sets sharing an id need matching
    // counts.
    if (const std::uint32_t r = resident(rdram, ctx, 42, id); r != 0) return quarn::store_u32(rdram, record + 0x0C, r);
    const std::uint32_t n = word(rdram, record + 4);
    // Indexes widen from unsigned halfwords to words: 4 triangles read 24 bytes and fill 48, in 12
    // steps of the loop.
    const std::uint32_t words = component_memory(rdram, ctx, 12 * n);
    quarn::store_u32(rdram, record + 0x0C, words);
    const std::uint32_t block = load_owned(rdram, ctx, 42, id, words, 6 * n);
    for (std::uint32_t i = 0; i < 3 * n; ++i) quarn::store_u32(rdram, words + 4 * i, half(rdram, block + 2 * i));
    heap_free(rdram, ctx, block);
}

// a0 = surface id (group 32): the resident game material.
void func_800FED78_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t found = resident(rdram, ctx, 32, id); found != 0) return set_result(ctx, found);
    // Fields whose id is no_id below keep the create handler's values; with func_8009E230 these
    // are 0, 0, -1 and -1, and the flag tests read -1 as no flags record.
    const std::uint32_t g = call_game(rdram, ctx, func_8009E0C0);
    const std::uint32_t r = load_owned(rdram, ctx, 32, id, g, 8);
    if (const std::uint16_t m = half(rdram, r); m != no_id)
        call_game(rdram, ctx, func_8009E114, g, call_game(rdram, ctx, func_800FD9C4, m));
    if (const std::uint16_t v = half(rdram, r + 2); v != no_id)
        call_game(rdram, ctx, func_8009E124, g, call_game(rdram, ctx, func_800FF450, v));
    // The order changes here: the resource's third halfword goes to the material's last word,
    // +0x0C, and its fourth to +8.
    if (const std::uint16_t f = half(rdram, r + 4); f != no_id)
        call_game(rdram, ctx, func_8009E144, g, call_game(rdram, ctx, func_800FEE70, f));
    // Stored as a plain number, while the other three ids are first turned into addresses.
    if (const std::uint16_t w = half(rdram, r + 6); w != no_id) call_game(rdram, ctx, func_8009E134, g, w);
    heap_free(rdram, ctx, r);
    set_result(ctx, g);
}

// a0 = id (group 24): the resident vertex-block record.
void func_800FDFD8_body(std::uint8_t* rdram, CpuContext* ctx) {
    element_record(rdram, ctx, 24, 16, 10, [&](std::uint32_t v, std::uint32_t r) {
        quarn::store_u32(rdram, v, material_or_zero(rdram, ctx, half(rdram, r)));
        // The resource lists b before a, for ids and sizes alike, while the record holds a at +4
        // and b at +8.
        const std::uint16_t b_id = half(rdram, r + 2), a_id = half(rdram, r + 4);
        const std::uint16_t b_size = half(rdram, r + 6), a_size = half(rdram, r + 8);
        quarn::store_u32(rdram, v + 4, a_id == no_id ? 0 : call_game(rdram, ctx, func_800FDD74, a_size, a_id));
        std::uint32_t b = 0;
        // Three outcomes: no id gives 0, an id with size 0 gives the fixed empty block, and
        // anything else is loaded.
        if (b_id != no_id) b = b_size == 0 ? empty_block_b : call_game(rdram, ctx, func_800FDE0C, b_size, b_id);
        quarn::store_u32(rdram, v + 8, b);
        // Whole 16-byte units in block a: 160 bytes give 10, and a remainder is dropped, so 170
        // also gives 10.
        quarn::store_u32(rdram, v + 0x0C, a_size / 16u);
    });
}

// a0 = id (group 25): the resident code-25 record.
void func_800FE0E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    element_record(rdram, ctx, 25, 24, 16, [&](std::uint32_t c, std::uint32_t r) {
        quarn::store_u32(rdram, c, material_or_zero(rdram, ctx, half(rdram, r + 8)));
        // The division is done in double and narrowed once at the end; doing it in float could
        // round differently.
        const double d = quarn::load_f64(rdram, code_25_divisor);
        quarn::store_f32(rdram, c + 4, static_cast<float>(static_cast<double>(quarn::load_f32(rdram, r)) / d));
        quarn::store_f32(rdram, c + 8, static_cast<float>(static_cast<double>(quarn::load_f32(rdram, r + 4)) / d));
        quarn::store_u32(rdram, c + 0x10, half(rdram, r + 10));
        const std::uint16_t kind = half(rdram, r + 12);
        // Kind 1 becomes 1, kind 2 becomes 8 and others 0. The 8 is the bit func_800FE688 tests to
        // set sphere_kind_bit.
        quarn::store_u16(rdram, c + 0x14, kind == 1 ? 1 : kind == 2 ? 8 : 0);
    });
}

// a0 = id (group 26): the resident sphere set.
void func_800FE1DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    element_record(rdram, ctx, 26, 12, 4, [&](std::uint32_t record, std::uint32_t r) {
        entry_set(rdram, ctx, record, r, 85, 8, [&](std::uint32_t e, std::uint32_t in) {
            // The first word is copied as raw bits, with no conversion or scaling.
            quarn::store_u32(rdram, e, word(rdram, in));
            quarn::store_u32(rdram, e + 4, surface(rdram, ctx, half(rdram, in + 4)));
            quarn::store_u32(rdram, e + 8, half(rdram, in + 6));
        });
    });
}

// a0 = id (group 27): the resident box set.
void func_800FE320_body(std::uint8_t* rdram, CpuContext* ctx) {
    element_record(rdram, ctx, 27, 12, 4, [&](std::uint32_t record, std::uint32_t r) {
        entry_set(rdram, ctx, record, r, 84, 6, [&](std::uint32_t e, std::uint32_t in) {
            // The source entry begins with the surface id, but the output puts the surface last,
            // after the two widened halfwords.
            quarn::store_u32(rdram, e, half(rdram, in + 2));
            quarn::store_u32(rdram, e + 4, half(rdram, in + 4));
            quarn::store_u32(rdram, e + 8, surface(rdram, ctx, half(rdram, in)));
        });
    });
}

// a0 = id (group 28): the resident point set; without a surface it gets a default material.
void func_800FE44C_body(std::uint8_t* rdram, CpuContext* ctx) {
    element_record(rdram, ctx, 28, 20, 12, [&](std::uint32_t p, std::uint32_t r) {
        quarn::store_u32(rdram, p, word(rdram, r));
        const std::uint16_t n = half(rdram, r + 8);
        // The array is requested for an empty set too, with size 0; the list is loaded only when
        // there are indexes to widen from 2 to 4 bytes.
        const std::uint32_t indexes = component_memory(rdram, ctx, 4u * n);
        if (n != 0) {
            const std::uint32_t list = load(rdram, ctx, 87, half(rdram, r + 4), 2u * n);
            for (std::uint32_t i = 0; i < n; ++i) quarn::store_u32(rdram, indexes + 4 * i, half(rdram, list + 2 * i));
            heap_free(rdram, ctx, list);
        }
        quarn::store_u32(rdram, p + 4, indexes);
        const std::uint16_t surface_id = half(rdram, r + 6);
        std::uint32_t s = 0;
        if (surface_id != no_id) {
            s = surface(rdram, ctx, surface_id);
        } else {
            // The default material is made for this record alone, not looked up by id. As the
            // point set itself is resident, that happens once per point-set id.
            s = game_material(rdram, ctx, made_through_word(rdram, ctx, func_80091B80));
        }
        quarn::store_u32(rdram, p + 8, s);
        quarn::store_u32(rdram, p + 0x0C, n);
    });
}

// a0 = object, a1 = material: the image test on the material's single image or each of its table.
void func_800FE5E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0);
    const std::uint32_t material = arg(ctx, 1);
    if (material == 0) return; // an element of no material has no image to test
    // The single image at +0x1C takes precedence: when it is set, the table at +0x20 is not looked
    // at.
    if (const std::uint32_t image = word(rdram, material + 0x1C); image != 0) {
        call_game(rdram, ctx, func_800FE570, obj, image);
        return;
    }
    const std::uint32_t table = word(rdram, material + 0x20);
    if (table == 0) return;
    // The table has the address of its image list at +0 and the number of images as a halfword at
    // +8.
    const std::uint16_t n = half(rdram, table + 8);
    for (std::uint32_t i = 0; i < n; ++i)
        call_game(rdram, ctx, func_800FE570, obj, word(rdram, word(rdram, table) + 4 * i));
}

// a0 = object, a1 = image: the image formats 0x200-0x600 and 0x900 set bit 14 of the object's +0x32.
void func_800FE570_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0);
    // The mask keeps only the third hex digit of the image's halfword at +0x12: 0x1234 gives 0x200
    // and sets the bit, while 0x0734 gives 0x700 and changes nothing.
    switch (half(rdram, arg(ctx, 1) + 0x12) & 0xF00) {
    case 0x200:
    case 0x300:
    case 0x400:
    case 0x500:
    case 0x600:
    // The bit is only ever set here, so one matching image among several is enough and later
    // images cannot undo it.
    case 0x900: quarn::store_u16(rdram, obj + object::half_32, half(rdram, obj + object::half_32) | format_bit); break;
    default: break;
    }
}
