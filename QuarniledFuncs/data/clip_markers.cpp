// The markers of an animation clip: binding a clip's marker list to its marker records (the
// markers that belong at the start moved to the front), the countdown bytes a clip gets when it
// becomes current, and the walk that runs the markers the current frame has passed.

#include "clip.h"
#include "resource.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::BehaviourStateRecord;
using quarniled::SceneNode;

using namespace quarniled::data;
using namespace quarniled::data::clip;
using quarn::load_s8;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t marker_size = 12;
constexpr std::uint32_t marker_record = 0x00, marker_selector = 0x04, marker_frame = 0x06, marker_parameter = 0x08;
constexpr std::uint32_t record_value = 0x00, record_kind = 0x04, record_countdown = 0x06, record_reload = 0x07;
constexpr std::uint8_t at_start = 0xFF, before_first = 0xFF;
constexpr std::uint32_t first_event = 6, event_count = 8;
constexpr std::uint32_t channel_size = 20;
constexpr std::uint32_t rebuild_flag = 0x02;

std::uint32_t record_of(const std::uint8_t* rdram, std::uint32_t marker) {
    return load_u32(rdram, marker + marker_record);
}
// A field byte of a marker's record; 0 for a marker not bound to one.
std::uint32_t record_byte(const std::uint8_t* rdram, std::uint32_t marker, std::uint32_t field) {
    const std::uint32_t record = record_of(rdram, marker);
    return record != 0 ? load_u8(rdram, record + field) : 0;
}

void swap_markers(std::uint8_t* rdram, std::uint32_t a, std::uint32_t b) {
    for (std::uint32_t i = 0; i < marker_size; i += 4) {
        const std::uint32_t t = load_u32(rdram, a + i);
        store_u32(rdram, a + i, load_u32(rdram, b + i));
        store_u32(rdram, b + i, t);
    }
}

// Binds the unbound markers of a list of `count` to their records through the selector table;
// those whose record has countdown 0xFF go to frame 0 and ahead of every other marker bound here.
void bind(std::uint8_t* rdram, std::uint32_t list, std::uint32_t count, std::uint32_t selector) {
    const std::uint32_t table = selector != 0 ? load_u32(rdram, selector) : 0;
    std::int64_t first = -1; // the first marker bound here that does not belong at the start
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t m = list + marker_size * i;
        if (record_of(rdram, m) != 0) continue;
        if (table == 0) continue;
        store_u32(rdram, m + marker_record, load_u32(rdram, table + 16u * load_u16(rdram, m + marker_selector) + 4));
        if (record_byte(rdram, m, record_countdown) == at_start) {
            store_u16(rdram, m + marker_frame, 0);
            store_u16(rdram, m + marker_parameter, 0);
            if (first >= 0) {
                for (std::uint32_t j = i; j > static_cast<std::uint32_t>(first); --j)
                    swap_markers(rdram, list + marker_size * (j - 1), list + marker_size * j);
                ++first;
            }
        } else if (first < 0) {
            first = i;
        }
    }
}

std::uint32_t marker_list(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, std::uint32_t frame,
                          std::uint32_t selector) {
    return call_game(rdram, ctx, func_8003BD34, d, frame, selector);
}

// The countdown rule of marker i: a zero countdown runs it and reloads; 0xFF never runs again.
void count_down(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t scene, std::uint32_t s, std::uint32_t list,
                std::uint32_t i, std::uint32_t direction) {
    const std::uint32_t bytes = load_u32(rdram, s + BehaviourStateRecord::countdowns);
    if (bytes == 0) return;
    const std::uint32_t m = list + marker_size * i;
    const std::uint8_t c = load_u8(rdram, bytes + i);
    if (c == 0) {
        call_game(rdram, ctx, func_8003A770, m, direction, scene);
        store_u8(rdram, bytes + i, static_cast<std::uint8_t>(call_game(rdram, ctx, func_8003A8EC, m)));
    } else if (c != 0xFF) {
        store_u8(rdram, bytes + i, static_cast<std::uint8_t>(c - 1));
    }
}

// What a walk needs: the record, the marker list and its length, the playing direction.
struct Walk {
    std::uint32_t s = 0, list = 0, count = 0;
    bool forward = false;
};
bool start_walk(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t scene, Walk& w) {
    w.s = state_of(rdram, scene);
    const std::uint32_t a = load_u32(rdram, w.s + BehaviourStateRecord::current);
    const std::uint32_t d = clip_data_of(rdram, a);
    if (d == 0) return false;
    w.list = marker_list(rdram, ctx, d, load_u16(rdram, w.s + BehaviourStateRecord::frame),
                         load_u32(rdram, w.s + BehaviourStateRecord::selector));
    if (w.list == 0) return false;
    w.count = load_u8(rdram, d + data::marker_count);
    w.forward = load_s8(rdram, a + node_clip::rate) > 0;
    return true;
}

} // namespace

// Accessors of a marker's record (a0 = marker): value, kind, initial countdown, reload.
void func_8003A8D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = record_of(rdram, arg(ctx, 0));
    set_result(ctx, record != 0 ? load_u32(rdram, record + record_value) : 0);
}
void func_8003A8C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, record_byte(rdram, arg(ctx, 0), record_kind));
}
void func_8003A8E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, record_byte(rdram, arg(ctx, 0), record_countdown));
}
void func_8003A8EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, record_byte(rdram, arg(ctx, 0), record_reload));
}

// a0 = clip data, a1 = frame (unused), a2 = selector record: v0 = the clip's marker list in its
// resident resource, bound to the marker records; 0 when the clip has none.
void func_8003BD34_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    const std::uint32_t selector = arg(ctx, 2);
    const std::uint32_t id = load_u16(rdram, d + data::resource);
    if (id == resource::none) return set_result(ctx, load_u32(rdram, d + data::markers));
    const std::uint32_t count = load_u8(rdram, d + data::marker_count);
    if (count == 0) {
        store_u32(rdram, d + data::markers, 0);
        return set_result(ctx, 0);
    }
    const std::uint32_t variant = load_u16(rdram, load_u32(rdram, resource::variant_map) + 2 * id);
    const std::uint32_t h = call_game(rdram, ctx, func_8003B078, variant);
    const std::uint32_t list =
        load_u32(rdram, resource::section_globals[10]) + marker_size * load_u16(rdram, h + resource::header::s10_start);
    store_u32(rdram, d + data::markers, list);
    bind(rdram, list, count, selector);
    set_result(ctx, list);
}

// a0 = node, a1 = start frame: the countdown bytes and the marker cursor of the current clip.
void func_80039F80_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    const std::uint32_t f = arg(ctx, 1) & 0xFFFF;
    const std::uint32_t s = state_of(rdram, scene);
    const std::uint32_t a = load_u32(rdram, s + BehaviourStateRecord::current);
    const std::uint32_t d = clip_data_of(rdram, a);
    if (d == 0) return;
    const std::uint32_t list = marker_list(rdram, ctx, d, f, load_u32(rdram, s + BehaviourStateRecord::selector));
    if (list == 0) return;
    const std::uint32_t count = load_u8(rdram, d + data::marker_count);
    const std::uint32_t bytes = call_game(rdram, ctx, func_80089308, count);
    store_u32(rdram, s + BehaviourStateRecord::countdowns, bytes);

    std::uint32_t cursor = 0;
    if (f != 0) {
        while (cursor < count && load_u16(rdram, list + marker_size * cursor + marker_frame) < f) ++cursor;
    } else if (load_s8(rdram, a + node_clip::rate) <= 0) {
        cursor = count - 1;
    }
    store_u8(rdram, s + BehaviourStateRecord::cursor, static_cast<std::uint8_t>(cursor));
    for (std::uint32_t i = 0; i < count; ++i)
        store_u8(rdram, bytes + i,
                 static_cast<std::uint8_t>(call_game(rdram, ctx, func_8003A8E0, list + marker_size * i)));
}

// a0 = node: runs the markers the current frame has passed since the last walk, in the playing
// direction. A cursor outside the list ends the walk.
void func_8003A3A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    Walk w;
    if (!start_walk(rdram, ctx, scene, w)) return;
    const std::uint32_t frame = load_u16(rdram, w.s + BehaviourStateRecord::frame);
    std::uint32_t cursor = load_u8(rdram, w.s + BehaviourStateRecord::cursor);
    if (w.forward) {
        while (cursor < w.count) {
            if (frame < load_u16(rdram, w.list + marker_size * cursor + marker_frame)) break;
            count_down(rdram, ctx, scene, w.s, w.list, cursor, 1);
            ++cursor;
        }
    } else {
        while (cursor != before_first && cursor < w.count) {
            if (load_u16(rdram, w.list + marker_size * cursor + marker_frame) < frame) break;
            count_down(rdram, ctx, scene, w.s, w.list, cursor, 0);
            cursor = cursor == 0 ? before_first : cursor - 1;
        }
    }
    store_u8(rdram, w.s + BehaviourStateRecord::cursor, static_cast<std::uint8_t>(cursor));
}

// a0 = node: runs the rest of the markers in the playing direction without frame tests and puts
// the cursor at the other end (the clip starts over).
void func_8003A58C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    Walk w;
    if (!start_walk(rdram, ctx, scene, w)) return;
    const std::int32_t cursor = load_s8(rdram, w.s + BehaviourStateRecord::cursor);
    if (w.forward) {
        // Before the first marker (0xFF) all of them are still to run.
        for (std::int32_t i = cursor < 0 ? 0 : cursor; i < static_cast<std::int32_t>(w.count); ++i)
            count_down(rdram, ctx, scene, w.s, w.list, static_cast<std::uint32_t>(i), 1);
        store_u8(rdram, w.s + BehaviourStateRecord::cursor, 0);
    } else {
        const std::int32_t last = static_cast<std::int32_t>(w.count) - 1;
        const std::int32_t from = (static_cast<std::uint32_t>(cursor) & 0xFF) == before_first ? -1
                                  : (static_cast<std::int32_t>(static_cast<std::uint32_t>(cursor) & 0xFF) > last)
                                      ? last
                                      : static_cast<std::int32_t>(static_cast<std::uint32_t>(cursor) & 0xFF);
        for (std::int32_t i = from; i >= 0; --i)
            count_down(rdram, ctx, scene, w.s, w.list, static_cast<std::uint32_t>(i), 0);
        store_u8(rdram, w.s + BehaviourStateRecord::cursor, static_cast<std::uint8_t>(last));
    }
}

// a0 = marker, a1 = direction (unused), a2 = node: runs one marker by its record's kind.
void func_8003A770_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t m = arg(ctx, 0);
    const std::uint32_t scene = arg(ctx, 2);
    const std::uint32_t kind = call_game(rdram, ctx, func_8003A8C8, m);
    const std::uint32_t value = call_game(rdram, ctx, func_8003A8D4, m);
    if (kind == 0) {
        StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_arg(4, 0);
        call_game(rdram, ctx, func_800AD8D0, scene, load_u32(rdram, actor_sounds), value, 0);
        return;
    }
    if (kind != 3 || value - first_event >= event_count) return;
    const std::uint32_t s = state_of(rdram, scene);
    const std::uint32_t table = load_u32(rdram, s + BehaviourStateRecord::channel_table);
    if (table == 0) return;
    const std::uint32_t entry_node = load_u32(rdram, table + channel_size * load_u16(rdram, m + marker_parameter));
    if (entry_node == 0) return;
    const std::uint32_t flags = call_game(rdram, ctx, func_800372D4, scene);
    if ((flags & rebuild_flag) == 0) {
        call_game(rdram, ctx, func_800372E4, scene, flags | rebuild_flag);
        call_game(rdram, ctx, func_800393CC, scene);
        call_game(rdram, ctx, func_800372E4, scene, flags);
    }
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t vector = frame.at(0x18);
    call_game(rdram, ctx, func_80087D4C, load_u32(rdram, entry_node + SceneNode::world_transform), vector);
    call_game(rdram, ctx, func_8003016C, s, value - first_event, 1, vector);
}
