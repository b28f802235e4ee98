// The effect pool: a part of an actor's model given a private copy of its geometry whose vertex
// positions and normals are blended between the part's own model (A) and a second model (B).
// Stopped records are freed only at the next graphics task start, once no submitted display list
// can still point into their vertex buffers.

#include "../utilities/geometry.h"

#include "quarniled/fpu.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

#include <cstdint>

using quarniled::ActorData;
using quarniled::SceneNode;
using namespace quarniled::geometry;
using namespace quarniled::globals;

namespace {

// These are addresses, not values. The first five words are filled by func_800BB02C_body when the
// pool is made, and the pool word holds a pointer to the record array. The last two name doubles
// that func_800BA970_body reads when it renormalises normals.
constexpr std::uint32_t pool_word = 0x800E5D34u, count_word = 0x800E73C4u, highest_word = 0x800CA480u,
                        slots_word = 0x800E4DBCu, vertices_word = 0x800F5BFCu, normal_scale = 0x800CD810u,
                        normal_length = 0x800CD818u;

// EffectRecord.
constexpr std::uint32_t record_size = 136;
// e_key_low is the lower half of the big-endian word at e_key, so storing the full key also sets
// it. The content record at 0x2C takes two words and is followed by the embedded geometry, which
// fills 0x34 up to 0x78 (68 bytes) and so ends exactly where e_table begins. Changing
// geometry_size means moving the fields after it.
constexpr std::uint32_t e_state = 0x00, e_mode = 0x01, e_owner = 0x04, e_part_a = 0x08, e_part_b = 0x0C,
                        e_period = 0x10, e_start = 0x14, e_end = 0x18, e_rate = 0x1C, e_time = 0x20, e_key = 0x24,
                        e_key_low = 0x26, e_own_content = 0x28, e_content = 0x2C, e_geometry = 0x34, e_table = 0x78,
                        e_elements = 0x7C, e_buffer1 = 0x80, e_buffer2 = 0x84;
constexpr std::uint32_t geometry_size = 68, element_record_size = 16, vertex_size = 16;
// A normal stop runs active, stopping, to free, free, with a separate function making each move,
// so the vertex buffers outlive the frame that last drew them. Level end skips the stopping step,
// and func_800BB210_body goes from active straight to free.
constexpr std::uint32_t state_free = 0, state_active = 1, state_to_free = 2, state_stopping = 3;
// Mode to_end finishes by handing over to part B, hold stays at the end value, back_and_forth
// bounces between start and end, and still is left alone by the per-frame update.
constexpr std::uint32_t mode_to_end = 1, mode_hold = 2, mode_back_and_forth = 3, mode_still = 4;
// The elements whose vertices the pool copies and blends: plain vertex lists.
constexpr std::uint32_t vertex_list_type = 0x80;

// GeometricObject fields.
constexpr std::uint32_t g_types = 0x0C, g_elements = 0x10, g_level = 0x28, g_slots = 0x38;
// Vertex-list element fields.
constexpr std::uint32_t v_vertices = 0x04, v_count = 0x0C;

std::uint32_t word(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void set(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }
std::int32_t sword(const std::uint8_t* rdram, std::uint32_t a) { return static_cast<std::int32_t>(word(rdram, a)); }
void set_s(std::uint8_t* rdram, std::uint32_t a, std::int32_t v) { set(rdram, a, static_cast<std::uint32_t>(v)); }

// The index is not checked here. Callers either loop within the pool or turn -1 away first, since
// -1 would give an address just before the pool.
std::uint32_t record(const std::uint8_t* rdram, std::int32_t i) {
    return word(rdram, pool_word) + record_size * static_cast<std::uint32_t>(i);
}
// Read as signed because -1 means that no record is in use, which makes loops of the form i <=
// highest run zero times.
std::int32_t highest(const std::uint8_t* rdram) { return sword(rdram, highest_word); }
std::uint32_t state(const std::uint8_t* rdram, std::uint32_t r) { return quarn::load_u8(rdram, r + e_state); }
void set_state(std::uint8_t* rdram, std::uint32_t r, std::uint32_t s) {
    quarn::store_u8(rdram, r + e_state, static_cast<std::uint8_t>(s));
}

// All three argument registers are overwritten, with 0 for arguments left out, and the callee may
// change more. A body must therefore copy its own arguments into locals before its first call.
std::uint32_t call(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, std::uint32_t a0 = 0, std::uint32_t a1 = 0,
                   std::uint32_t a2 = 0) {
    set_arg(ctx, 0, a0);
    set_arg(ctx, 1, a1);
    set_arg(ctx, 2, a2);
    f(rdram, ctx);
    return result(ctx);
}

// The owner's behaviour state record, part table entries and key list.
std::uint32_t behaviour(const std::uint8_t* rdram, std::uint32_t owner) {
    return word(rdram, word(rdram, owner + SceneNode::linked_data) + ActorData::behaviour_state);
}
// Part entries are 16 bytes long with the content pointer at offset 4, so part 3 is read from
// parts + 52. The result may be 0, which func_800BA7A8_body checks before it starts a new effect.
std::uint32_t part_content(const std::uint8_t* rdram, std::uint32_t owner, std::uint32_t part) {
    const std::uint32_t parts = word(rdram, word(rdram, behaviour(rdram, owner) + 0x10));
    return word(rdram, parts + 16 * part + 4);
}
std::uint32_t key_list(const std::uint8_t* rdram, std::uint32_t owner) {
    return word(rdram, behaviour(rdram, owner) + 0xB0);
}

std::uint32_t element_of(const std::uint8_t* rdram, std::uint32_t geometry, std::uint32_t m) {
    return word(rdram, word(rdram, geometry + g_elements) + 4 * m);
}
std::uint32_t type_of(const std::uint8_t* rdram, std::uint32_t geometry, std::uint32_t m) {
    return word(rdram, word(rdram, geometry + g_types) + 4 * m);
}
// Each element slot owns a fixed stretch of the vertex buffer, however few vertices it uses. With
// 100 vertices per element, slot 2 starts at 2 * 100 * 16 = 3200 bytes.
std::uint32_t buffer_offset(const std::uint8_t* rdram, std::uint32_t m) {
    return m * word(rdram, vertices_word) * vertex_size;
}

// Whether the geometry of content P fits the pool's records: its slots within the element slots,
// each vertex list within the vertices per element.
bool fits(const std::uint8_t* rdram, std::uint32_t content) {
    const std::uint32_t geometry = word(rdram, content);
    const std::uint32_t slots = word(rdram, geometry + g_slots);
    if (slots > word(rdram, slots_word)) return false;
    for (std::uint32_t m = 0; m < slots; ++m) {
        // Elements of other types are never copied into the vertex buffers, so their fields set no
        // limit.
        if (type_of(rdram, geometry, m) != vertex_list_type) continue;
        if (word(rdram, element_of(rdram, geometry, m) + v_count) > word(rdram, vertices_word)) return false;
    }
    return true;
}

// Nodes that show an effect hold the address of the record's own content, the same address
// func_800BB364_body returns. The search from the owner finds that node and points it at other
// content, so that nothing in the scene refers to the record once it is reused. The search result
// is ignored.
void detach(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t r, std::uint32_t shown) {
    call(rdram, ctx, func_800BB2D4, word(rdram, r + e_owner), r + e_content, shown);
}
void release_key(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t owner, std::uint32_t key) {
    call(rdram, ctx, func_80041AC8, key_list(rdram, owner), key);
}
void blend(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t r) { call(rdram, ctx, func_800BA970, r); }

// The difference is scaled and cut toward zero before it is added, so t = 0 gives exactly a and t
// = 1 exactly b. For a = 10, b = -5 and t = 0.5 the step -7.5 becomes -7 and the result is 3.
std::int32_t blend_value(std::int32_t a, std::int32_t b, float t) {
    return a + quarniled::to_s32(static_cast<float>(b - a) * t, quarniled::FloatRounding::toward_zero);
}

} // namespace

// Makes the pool: a0 records, a1 element slots, a2 vertices per element, a3 second buffer.
void func_800BB02C_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Only the low 16 bits of each argument count. The values are kept in locals because the
    // allocation calls below overwrite the argument registers.
    const std::uint32_t count = arg(ctx, 0) & 0xFFFF, slots = arg(ctx, 1) & 0xFFFF, k = arg(ctx, 2) & 0xFFFF;
    const bool second = (arg(ctx, 3) & 0xFFFF) != 0;
    set(rdram, count_word, count);
    set(rdram, slots_word, slots);
    set(rdram, vertices_word, k);
    // With no record in use, the loops over the pool do nothing until func_800BA7A8_body raises
    // this.
    set_s(rdram, highest_word, -1);
    set(rdram, pool_word, call(rdram, ctx, func_8009A704, count * record_size));
    // The pool word must be set before this loop, since record() reads it. Each record gets its
    // own table, element records and vertex memory once, and these stay with it through every
    // reuse. A second buffer lets the blend write one copy while the other may still be drawn;
    // without it the pointer is 0 and the blend works in place.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t r = record(rdram, static_cast<std::int32_t>(i));
        set_state(rdram, r, state_free);
        set(rdram, r + e_table, call(rdram, ctx, func_8009A704, slots * 4));
        set(rdram, r + e_elements, call(rdram, ctx, func_8009A704, slots * element_record_size));
        set(rdram, r + e_buffer1, call(rdram, ctx, func_8008ADF4, slots * k * vertex_size));
        set(rdram, r + e_buffer2, second ? call(rdram, ctx, func_8008ADF4, slots * k * vertex_size) : 0);
    }
}

// Starts or restarts an effect: a0 owner, a1 part A, a2 part B, a3 level, fifth argument the key;
// v0 = pool index, or -1 when no record is free or part A's geometry does not fit the records.
void func_800BA7A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), part_a = arg(ctx, 1), part_b = arg(ctx, 2);
    const auto level = static_cast<std::int32_t>(arg(ctx, 3));
    const std::uint32_t key = stack_arg(rdram, ctx, 4);
    const std::uint32_t list = key_list(rdram, owner);
    // The lookup uses just the low 16 bits of the key, while the record keeps the full word.
    const auto found = static_cast<std::int32_t>(call(rdram, ctx, func_80041BA4, list, key & 0xFFFF));
    std::int32_t index = -1;
    bool restart = false;
    // An entry counts as a restart only while its record is active. If the record is already
    // stopping or waiting to be freed, its buffers may still be in use, so a free record is taken
    // instead.
    if (found != -1 && state(rdram, record(rdram, found)) == state_active) {
        index = found;
        restart = true;
    } else {
        const auto count = sword(rdram, count_word);
        // The lowest free index wins, which keeps the highest used index, and with it the
        // per-frame loops, short.
        for (std::int32_t i = 0; i < count && index < 0; ++i) {
            if (state(rdram, record(rdram, i)) == state_free) index = i;
        }
    }
    const std::uint32_t content = part_content(rdram, owner, part_a);
    // A restart skips the content and size checks because the private copy made at the first start
    // is kept and not filled again.
    if (index < 0 || (!restart && (content == 0 || !fits(rdram, content)))) return set_result(ctx, 0xFFFFFFFFu);
    const std::uint32_t r = record(rdram, index);
    set_state(rdram, r, state_active);
    // With a period of 100, times and levels are percentages: time 40 blends at t = 0.4.
    set_s(rdram, r + e_period, 100);
    set(rdram, r + e_key, key);
    set(rdram, r + e_owner, owner);
    set(rdram, r + e_part_a, part_a);
    set(rdram, r + e_part_b, part_b);
    set_s(rdram, r + e_end, level);
    set_s(rdram, r + e_start, level - 1);
    // Restarting with the time already at the target stores -1, which func_800BA970_body takes as
    // a sign to leave the vertices alone. For level 50 and a stored time of 49, the first restart
    // writes -1; another restart at 50 then finds -1 instead of 49 and writes 49 again.
    set_s(rdram, r + e_time, restart && sword(rdram, r + e_time) == level - 1 ? -1 : level - 1);
    // The per-frame update passes over this mode, so the time stays put until something changes
    // the mode, and a blend has to be asked for, as through func_800BB398_body.
    quarn::store_u8(rdram, r + e_mode, mode_still);
    set_s(rdram, r + e_rate, 10);
    set(rdram, r + e_own_content, content);
    // Only a new record needs its geometry copied and its index entered in the owner's key list;
    // on a restart both are still in place.
    if (!restart) {
        call(rdram, ctx, func_800BB3E0, r, content);
        call(rdram, ctx, func_8004187C, list, key, static_cast<std::uint32_t>(index));
    }
    // Must cover the new record, because the update, stop and free loops look no further than this
    // index.
    if (index > highest(rdram)) set_s(rdram, highest_word, index);
    set_result(ctx, static_cast<std::uint32_t>(index));
}

// Fills record a0's private copy from part A's content a1.
void func_800BB3E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), content = arg(ctx, 1);
    set(rdram, r + e_own_content, content);
    set(rdram, r + e_content, r + e_geometry);
    set(rdram, r + e_content + 4, word(rdram, content + 4));
    const std::uint32_t source = word(rdram, content);
    // This is a shallow copy: pointers such as the type table still lead to part A's data. The
    // element table pointer is replaced right after, so that the blend can change vertex pointers
    // without touching the model itself.
    for (std::uint32_t i = 0; i < geometry_size; i += 4) set(rdram, r + e_geometry + i, word(rdram, source + i));
    const std::uint32_t table = word(rdram, r + e_table), elements = word(rdram, r + e_elements);
    set(rdram, r + e_geometry + g_elements, table);
    const std::uint32_t slots = word(rdram, slots_word);
    // The table is rebuilt for all slots of the pool, not just those the source uses, so entry h
    // always leads to element record h of this effect.
    for (std::uint32_t h = 0; h < slots; ++h) set(rdram, table + 4 * h, elements + element_record_size * h);
    const std::uint32_t buffer1 = word(rdram, r + e_buffer1), buffer2 = word(rdram, r + e_buffer2);
    const std::uint32_t source_slots = word(rdram, source + g_slots);
    for (std::uint32_t m = 0; m < source_slots && m < slots; ++m) {
        if (type_of(rdram, source, m) != vertex_list_type) continue;
        const std::uint32_t from = element_of(rdram, source, m), to = elements + element_record_size * m;
        // The whole element is copied first so that its other fields, the count among them, match
        // the source; the vertex pointer is then overwritten below.
        for (std::uint32_t i = 0; i < element_record_size; ++i) {
            quarn::store_u8(rdram, to + i, quarn::load_u8(rdram, from + i));
        }
        const std::uint32_t vertices = word(rdram, from + v_vertices);
        const std::uint32_t bytes = word(rdram, from + v_count) * vertex_size;
        // Both buffers need the full vertices, because the blend rewrites only bytes 0 to 5 and 12
        // to 14 of each 16-byte vertex and the rest must already be there. The element ends up
        // pointing at the last buffer filled, so with two buffers the first blend switches to
        // buffer 1. The count is not limited here; fits must have accepted the content.
        for (std::uint32_t buffer : {buffer1, buffer2}) {
            if (buffer == 0) continue;
            const std::uint32_t at = buffer + buffer_offset(rdram, m);
            set(rdram, to + v_vertices, at);
            for (std::uint32_t i = 0; i < bytes; i += 4) set(rdram, at + i, word(rdram, vertices + i));
        }
    }
}

// The blend of record a0 for its current time.
void func_800BA970_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    const std::int32_t time = sword(rdram, r + e_time);
    // The value -1 is the mark set by func_800BA7A8_body for a restart that needs no new blend.
    if (time == -1) return;
    float t = static_cast<float>(time) / static_cast<float>(sword(rdram, r + e_period));
    // Times beyond the period or below zero occur when a step overshoots, and the clamp keeps the
    // blend between the two models.
    if (t > 1.0f) t = 1.0f;
    if (t < 0.0f) t = 0.0f;
    const std::uint32_t owner = word(rdram, r + e_owner);
    const std::uint32_t ga = word(rdram, part_content(rdram, owner, word(rdram, r + e_part_a)));
    const std::uint32_t gb = word(rdram, part_content(rdram, owner, word(rdram, r + e_part_b)));
    const float la = quarn::load_f32(rdram, ga + g_level), lb = quarn::load_f32(rdram, gb + g_level);
    quarn::store_f32(rdram, r + e_geometry + g_level, la + (lb - la) * t);
    const std::uint32_t buffer1 = word(rdram, r + e_buffer1), buffer2 = word(rdram, r + e_buffer2);
    const std::uint32_t elements = word(rdram, r + e_elements);
    const std::uint32_t k = word(rdram, vertices_word);
    const double scale = quarn::load_f64(rdram, normal_scale), length = quarn::load_f64(rdram, normal_length);
    const std::uint32_t slots = word(rdram, ga + g_slots);
    // Vertices and normals are always computed from the two source models, never from the previous
    // result, so rounding does not build up over frames. Part B must have the same layout as part
    // A: its elements are read with A's types and counts.
    for (std::uint32_t n = slots; n-- > 0;) {
        if (n >= word(rdram, slots_word) || type_of(rdram, ga, n) != vertex_list_type) continue;
        const std::uint32_t copy = elements + element_record_size * n;
        const std::uint32_t off = buffer_offset(rdram, n);
        // The element switches to the buffer it does not point at now, and the new vertices go
        // there, leaving the previously shown ones untouched.
        if (buffer2 != 0) {
            set(rdram, copy + v_vertices,
                word(rdram, copy + v_vertices) == buffer1 + off ? buffer2 + off : buffer1 + off);
        }
        const std::uint32_t ea = element_of(rdram, ga, n), eb = element_of(rdram, gb, n);
        const std::uint32_t va = word(rdram, ea + v_vertices), vb = word(rdram, eb + v_vertices);
        const std::uint32_t vd = word(rdram, copy + v_vertices);
        std::uint32_t count = word(rdram, ea + v_count);
        // Keeps the writes inside this slot's stretch of the buffer, which holds k vertices.
        if (count > k) count = k;
        for (std::uint32_t i = count; i-- > 0;) {
            const std::uint32_t a = va + vertex_size * i, b = vb + vertex_size * i, d = vd + vertex_size * i;
            // Offsets 0, 2 and 4 are the signed 16-bit x, y and z of the position.
            for (std::uint32_t c = 0; c < 6; c += 2) {
                const auto value = blend_value(static_cast<std::int16_t>(quarn::load_u16(rdram, a + c)),
                                               static_cast<std::int16_t>(quarn::load_u16(rdram, b + c)), t);
                quarn::store_u16(rdram, d + c, static_cast<std::uint16_t>(value));
            }
            float u[3];
            for (std::uint32_t c = 0; c < 3; ++c) {
                const auto value = blend_value(static_cast<std::int8_t>(quarn::load_u8(rdram, a + 0xC + c)),
                                               static_cast<std::int8_t>(quarn::load_u8(rdram, b + 0xC + c)), t);
                // The blended component is narrowed to a signed byte before it is scaled, so the
                // length below is that of the stored form of the normal.
                const auto stored = static_cast<std::int8_t>(value);
                u[c] = static_cast<float>(stored / scale);
            }
            const float s = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
            // Opposite normals can cancel out, as 100 and -100 do at t = 0.5. The division by the
            // length is then skipped and the normal (127, 0, 0) is stored.
            if (s != 0.0f) {
                const float len = game_sqrt(rdram, ctx, s);
                const float m = static_cast<float>(length / len) * 127.0f;
                for (std::uint32_t c = 0; c < 3; ++c) {
                    const auto v = quarniled::to_s32(m * u[c], quarniled::FloatRounding::toward_zero);
                    quarn::store_u8(rdram, d + 0xC + c, static_cast<std::uint8_t>(v));
                }
            } else {
                quarn::store_u8(rdram, d + 0xC, 127);
                quarn::store_u8(rdram, d + 0xD, 0);
                quarn::store_u8(rdram, d + 0xE, 0);
            }
        }
    }
}

// Stops the effect of owner a0 under key a1: part B's content is shown for good; v0 = 0, or -1
// when there was none.
void func_800BA674_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t owner = arg(ctx, 0), key = arg(ctx, 1);
    const auto i = static_cast<std::int32_t>(call(rdram, ctx, func_80041BA4, key_list(rdram, owner), key & 0xFFFF));
    if (i == -1 || state(rdram, record(rdram, i)) == state_free) return set_result(ctx, 0xFFFFFFFFu);
    // The lookup above matched only the low half of the key, so the record is searched for again
    // by owner and full key among the active ones. If the one found is already stopping, this loop
    // finds nothing and the result is -1.
    for (std::int32_t j = 0; j <= highest(rdram); ++j) {
        const std::uint32_t r = record(rdram, j);
        if (state(rdram, r) != state_active || word(rdram, r + e_owner) != owner || word(rdram, r + e_key) != key) {
            continue;
        }
        // The node is moved to part B's content before the state changes, so no new display list
        // uses the private copy while the record waits to be freed.
        detach(rdram, ctx, r, part_content(rdram, owner, word(rdram, r + e_part_b)));
        set_state(rdram, r, state_stopping);
        release_key(rdram, ctx, owner, key);
        return set_result(ctx, 0);
    }
    set_result(ctx, 0xFFFFFFFFu);
}

// Blend of pool index a0; nothing for -1.
void func_800BB398_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto i = static_cast<std::int32_t>(arg(ctx, 0));
    if (i == -1) return;
    blend(rdram, ctx, record(rdram, i));
}

// v0 = the content record of pool index a0, 0 for -1.
void func_800BB364_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto i = static_cast<std::int32_t>(arg(ctx, 0));
    set_result(ctx, i == -1 ? 0 : record(rdram, i) + e_content);
}

// Per-frame update of the active effects by their playback modes.
void func_800BAE28_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::int32_t i = 0; i <= highest(rdram); ++i) {
        const std::uint32_t r = record(rdram, i);
        const std::uint32_t mode = quarn::load_u8(rdram, r + e_mode);
        if (state(rdram, r) != state_active || mode == mode_still) continue;
        // Only modes 1 to 3 go on from here.
        if (mode == 0 || mode > mode_still) continue;
        const std::int32_t rate = sword(rdram, r + e_rate);
        const std::int32_t step = sword(rdram, raw_step) * rate;
        std::int32_t time = sword(rdram, r + e_time) + step;
        const std::int32_t start = sword(rdram, r + e_start), end = sword(rdram, r + e_end);
        if (mode == mode_hold) {
            // The end value is blended once and then left alone. With end 50, time 45 and step 10,
            // the sum 55 passes the end while the old time 45 had not, so 50 is stored and
            // blended. The next frame starts from 50 and merely advances the time to 60.
            if (end < time) {
                if (time - step < end) {
                    set_s(rdram, r + e_time, end);
                    blend(rdram, ctx, r);
                } else {
                    set_s(rdram, r + e_time, time);
                }
            } else {
                set_s(rdram, r + e_time, time);
                blend(rdram, ctx, r);
            }
        } else if (mode == mode_back_and_forth) {
            // Past a bound the time is mirrored back: with start 0 and end 100, 110 becomes 90 and
            // -10 becomes 10. An overshoot of a whole range or more is placed on the bound it
            // crossed, so 230 becomes 100. The rate's sign is forced by the bound instead of being
            // flipped, so the motion heads back inside whatever sign it had.
            if (end < time) {
                time = time >= 2 * end - start ? end : 2 * end - time;
                set_s(rdram, r + e_rate, rate < 0 ? rate : -rate);
            } else if (time < start) {
                time = time <= 2 * start - end ? start : 2 * start - time;
                set_s(rdram, r + e_rate, rate < 0 ? -rate : rate);
            }
            set_s(rdram, r + e_time, time);
            blend(rdram, ctx, r);
        } else {
            set_s(rdram, r + e_time, time);
            // Reaching the end exactly still blends; only passing it finishes the effect. Part B's
            // own content then replaces the private copy, so no last blend is needed, and the
            // record goes to the stopping state.
            if (end < time) {
                const std::uint32_t owner = word(rdram, r + e_owner);
                detach(rdram, ctx, r, part_content(rdram, owner, word(rdram, r + e_part_b)));
                release_key(rdram, ctx, owner, quarn::load_u16(rdram, r + e_key_low));
                call(rdram, ctx, func_800BA548, r);
            } else {
                blend(rdram, ctx, r);
            }
        }
    }
}

namespace {
template <typename Each>
void each_record(std::uint8_t* rdram, Each&& each) {
    // The highest index is read again on each pass, so a callback that lowers it also shortens the
    // loop.
    for (std::int32_t i = 0; i <= highest(rdram); ++i) each(i, record(rdram, i));
}
} // namespace

// Stopping records become records to free.
void func_800BA560_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Separating this step from the freeing gives a stopped record one more stage to pass before
    // func_800BA5DC_body may release it.
    each_record(rdram, [&](std::int32_t, std::uint32_t r) {
        if (state(rdram, r) == state_stopping) call(rdram, ctx, func_800BA530, r);
    });
}

// At the graphics task start: records to free are freed; the highest used index drops by one
// when the record at it is freed.
void func_800BA5DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    each_record(rdram, [&](std::int32_t i, std::uint32_t r) {
        if (state(rdram, r) != state_to_free) return;
        call(rdram, ctx, func_800BAE14, r);
        // The index is an upper bound, not an exact count. If records 4 and 5 are both freed with
        // 5 the highest, it ends at 4 although 4 is free too. That costs a little looping but
        // never hides a record in use.
        if (i == highest(rdram)) set_s(rdram, highest_word, i - 1);
    });
}

// Level end: every active record is freed at the next graphics task start.
void func_800BB194_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Nodes and key lists are left as they are here; only the state changes.
    each_record(rdram, [&](std::int32_t, std::uint32_t r) {
        if (state(rdram, r) == state_active) call(rdram, ctx, func_800BA530, r);
    });
}

// Stops and frees every active effect at once, part A's own content shown again.
void func_800BB210_body(std::uint8_t* rdram, CpuContext* ctx) {
    each_record(rdram, [&](std::int32_t, std::uint32_t r) {
        if (state(rdram, r) != state_active) return;
        const std::uint32_t owner = word(rdram, r + e_owner);
        detach(rdram, ctx, r, word(rdram, r + e_own_content));
        // The key list is reached through the owner's data, so the key is given back only while
        // the owner's base word is set.
        if (word(rdram, word(rdram, owner + SceneNode::linked_data) + ActorData::base) != 0)
            release_key(rdram, ctx, owner, quarn::load_u16(rdram, r + e_key_low));
        set_state(rdram, r, state_free);
    });
    set_s(rdram, highest_word, -1);
}

// Depth-first search of node a0's subtree for the node whose content is a1; it gets content a2
// (kind 8, or kind 1 for 0). v0 = 1 when found.
void func_800BB2D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The recursion passes its arguments through the same registers, so they are held in locals
    // for the sibling loop. A node matches by its linked data address alone, whatever its kind,
    // and the search ends at the first match.
    const std::uint32_t node = arg(ctx, 0), find = arg(ctx, 1), content = arg(ctx, 2);
    if (node == 0) return set_result(ctx, 0);
    if (word(rdram, node + SceneNode::linked_data) == find) {
        set(rdram, node + SceneNode::linked_data, content);
        set(rdram, node + SceneNode::kind, content != 0 ? 8 : 1);
        return set_result(ctx, 1);
    }
    for (std::uint32_t child = word(rdram, node + SceneNode::first_child); child != 0;
         child = word(rdram, child + SceneNode::next_sibling)) {
        if (call(rdram, ctx, func_800BB2D4, child, find, content) != 0) return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}

// Marks a record in use for freeing at the next graphics task start. A free record stays free, so
// calling this twice or late cannot bring one back.
void func_800BA530_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    if (state(rdram, r) != 0) set_state(rdram, r, state_to_free);
}
// Like func_800BA530_body but one stage earlier: the record still has to pass func_800BA560_body
// before it can be freed.
void func_800BA548_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    if (state(rdram, r) != 0) set_state(rdram, r, state_stopping);
}
// Frees the record and returns the state it had, 0 when it was free already. Its buffers are kept
// for the next effect.
void func_800BAE14_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    const std::uint32_t s = state(rdram, r);
    if (s != 0) set_state(rdram, r, state_free);
    set_result(ctx, s);
}
