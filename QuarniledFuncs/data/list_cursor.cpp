// Three small per-actor records: the list cursor (an index over a script list that scripts step
// through, optionally wrapping around), the word pair whose two words the restore list keeps, and
// the creation of the sound record.
//
// The cursor's index order runs backwards through the list: index n - 1 is the list's first item
// and index 0 its last; the value at an index is the item's key.

#include "records.h"
#include "quarniled/actor_records.h"

using namespace quarniled;
using namespace quarniled::data;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u32;
using quarn::store_u8;

namespace {

constexpr std::uint32_t cursor_size = 12, pair_size = 8, sound_size = 8;
constexpr std::uint32_t cursor_list = 0x00, cursor_index = 0x04, cursor_wrap = 0x08;
constexpr std::uint32_t list_first = 0x00, list_count = 0x08, item_next = 0x00, item_key = 0x0C;
constexpr std::uint32_t pair_tag = 50;
constexpr std::uint32_t none = 0xFFFFFFFFu;

std::uint32_t list_of(const std::uint8_t* rdram, std::uint32_t cursor) {
    return cursor == 0 ? 0 : load_u32(rdram, cursor + cursor_list);
}
std::int32_t count_of(const std::uint8_t* rdram, std::uint32_t list) {
    return static_cast<std::int32_t>(load_u32(rdram, list + list_count));
}
bool wraps(const std::uint8_t* rdram, std::uint32_t cursor) { return load_u8(rdram, cursor + cursor_wrap) != 0; }
std::int32_t modulo(std::int32_t i, std::int32_t n) {
    const std::int32_t r = i % n;
    return r < 0 ? r + n : r;
}
// The index an item lookup uses, or -1 when there is no such item.
std::int32_t item_index(const std::uint8_t* rdram, std::uint32_t cursor, std::int32_t i) {
    const std::int32_t n = count_of(rdram, list_of(rdram, cursor));
    if (n <= 0) return -1;
    if (wraps(rdram, cursor)) return modulo(i, n);
    return i >= 0 && i < n ? i : -1;
}
std::uint32_t key_at(const std::uint8_t* rdram, std::uint32_t cursor, std::int32_t i) {
    const std::uint32_t list = list_of(rdram, cursor);
    if (list == 0) return 0;
    const std::int32_t k = item_index(rdram, cursor, i);
    if (k < 0) return 0;
    std::uint32_t item = load_u32(rdram, list + list_first);
    for (std::int32_t step = count_of(rdram, list) - 1 - k; step > 0 && item != 0; --step) {
        item = load_u32(rdram, item + item_next);
    }
    return item == 0 ? 0 : load_u32(rdram, item + item_key);
}

void reset(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t cursor) { call_game(rdram, ctx, func_80034D28, cursor); }

void register_pair(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record) {
    call_game(rdram, ctx, func_80088848, record, pair_tag);
    call_game(rdram, ctx, func_80088848, record + 4, pair_tag);
}

} // namespace

// ---- ListCursor ----

void func_80034990_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, cursor_size); }

// v0 = a new, empty cursor.
void func_80034A44_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cursor = allocate(rdram, ctx, cursor_size);
    call_game(rdram, ctx, func_80034D0C, cursor);
    set_result(ctx, cursor);
}

// a0 = ActorData: creates its cursor.
void func_80034998_body(std::uint8_t* rdram, CpuContext* ctx) {
    create_component(rdram, ctx, arg(ctx, 0), ActorData::list_cursor, func_80034A44);
}

// a0 = ActorData: its cursor released with its list.
void func_80034A7C_body(std::uint8_t* rdram, CpuContext* ctx) {
    destroy_component(rdram, ctx, arg(ctx, 0), ActorData::list_cursor, func_80034D0C, 0x800CABF8u, 176);
}

// a0 = ActorData, a1 = mode: the cursor is reset whatever the mode.
void func_80034B58_body(std::uint8_t* rdram, CpuContext* ctx) {
    reset(rdram, ctx, checked_record(rdram, ctx, arg(ctx, 0), ActorData::list_cursor));
}
void func_80034C00_body(std::uint8_t* rdram, CpuContext* ctx) {
    reset(rdram, ctx, checked_record(rdram, ctx, arg(ctx, 0), ActorData::list_cursor));
}

// a0 = destination ActorData, a1 = source: the destination's cursor is left empty; the source's
// cursor and list are not shared.
void func_80034CA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t destination = arg(ctx, 0);
    if (destination != 0) reset(rdram, ctx, load_u32(rdram, destination + ActorData::list_cursor));
}

void func_80034D0C_body(std::uint8_t* rdram, CpuContext* ctx) { reset(rdram, ctx, arg(ctx, 0)); }

// a0 = cursor: its list released; no list, no index, no wrap.
void func_80034D28_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cursor = arg(ctx, 0);
    if (cursor == 0) return;
    const std::uint32_t list = list_of(rdram, cursor);
    if (list != 0) call_game(rdram, ctx, func_80046110, list);
    store_u32(rdram, cursor + cursor_list, 0);
    store_u32(rdram, cursor + cursor_index, none);
    store_u8(rdram, cursor + cursor_wrap, 0);
}

// a0 = cursor, a1 = list, a2 = wrap: the cursor takes the list (releasing its old one) at index 0.
void func_80034D70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cursor = arg(ctx, 0), list = arg(ctx, 1), wrap = arg(ctx, 2);
    if (cursor == 0 || list == 0) return;
    const std::uint32_t old = list_of(rdram, cursor);
    if (old != 0) call_game(rdram, ctx, func_80046110, old);
    store_u32(rdram, cursor + cursor_list, list);
    store_u32(rdram, cursor + cursor_index, 0);
    store_u8(rdram, cursor + cursor_wrap, static_cast<std::uint8_t>(wrap));
}

void func_80034DD8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cursor = arg(ctx, 0);
    set_result(ctx, list_of(rdram, cursor) == 0 ? none : load_u32(rdram, cursor + cursor_index));
}

void func_80034DF8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t list = list_of(rdram, arg(ctx, 0));
    set_result(ctx, list == 0 ? none : static_cast<std::uint32_t>(count_of(rdram, list) - 1));
}

void func_80034E1C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, list_of(rdram, arg(ctx, 0)) == 0 ? none : 0);
}

// a0 = cursor, a1 = index: v0 = the index set (clamped, or wrapped around the item count).
void func_80034E38_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cursor = arg(ctx, 0);
    auto i = static_cast<std::int32_t>(arg(ctx, 1));
    const std::uint32_t list = list_of(rdram, cursor);
    if (list == 0) return set_result(ctx, none);
    const std::int32_t n = count_of(rdram, list);
    if (n <= 0) {
        i = 0;
    } else if (wraps(rdram, cursor)) {
        i = modulo(i, n);
    } else {
        i = std::max(std::min(i, n - 1), 0);
    }
    store_u32(rdram, cursor + cursor_index, static_cast<std::uint32_t>(i));
    set_result(ctx, static_cast<std::uint32_t>(i));
}

// a0 = cursor, a1 = step: v0 = the new index, -1 (index kept) when the move leaves the list.
void func_80034F10_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cursor = arg(ctx, 0);
    const auto step = static_cast<std::int32_t>(arg(ctx, 1));
    const std::uint32_t list = list_of(rdram, cursor);
    if (list == 0) return set_result(ctx, none);
    const std::int32_t n = count_of(rdram, list);
    const std::int64_t moved =
        static_cast<std::int64_t>(static_cast<std::int32_t>(load_u32(rdram, cursor + cursor_index))) + step;
    std::int32_t a;
    if (wraps(rdram, cursor)) {
        if (n <= 0) return set_result(ctx, none);
        a = static_cast<std::int32_t>(((moved % n) + n) % n);
    } else {
        if (moved < 0 || moved >= n) return set_result(ctx, none);
        a = static_cast<std::int32_t>(moved);
    }
    store_u32(rdram, cursor + cursor_index, static_cast<std::uint32_t>(a));
    set_result(ctx, static_cast<std::uint32_t>(a));
}

// a0 = cursor, a1 = key: v0 = the index of the first item with the key, -1 for none.
void func_80034EC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t list = list_of(rdram, arg(ctx, 0)), key = arg(ctx, 1);
    if (list == 0) return set_result(ctx, none);
    std::int32_t index = count_of(rdram, list) - 1;
    for (std::uint32_t item = load_u32(rdram, list + list_first); item != 0; item = load_u32(rdram, item + item_next)) {
        if (load_u32(rdram, item + item_key) == key) return set_result(ctx, static_cast<std::uint32_t>(index));
        --index;
    }
    set_result(ctx, none);
}

// a0 = cursor, a1 = index: v0 = the key there, 0 when there is none.
void func_80034FB0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, key_at(rdram, arg(ctx, 0), static_cast<std::int32_t>(arg(ctx, 1))));
}

// a0 = cursor, a1 = index: v0 = the flag word of the link from the item there to the next.
void func_80035070_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cursor = arg(ctx, 0);
    const auto i = static_cast<std::int32_t>(arg(ctx, 1));
    const std::int32_t k = list_of(rdram, cursor) == 0 ? -1 : item_index(rdram, cursor, i);
    if (k < 0) return set_result(ctx, 0);
    const std::uint32_t a = key_at(rdram, cursor, k), b = key_at(rdram, cursor, k + 1);
    if (b == 0) return set_result(ctx, 0);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t out = frame.at(0x18);
    if (call_game(rdram, ctx, func_800463FC, list_of(rdram, cursor), a, b, out) == none) return set_result(ctx, 0);
    set_result(ctx, load_u32(rdram, out));
}

// ---- ActorWordPair ----

void func_80034550_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, pair_size); }
void func_8003460C_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, allocate(rdram, ctx, pair_size)); }

void func_80034558_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = create_component(rdram, ctx, arg(ctx, 0), ActorData::builder_pair, func_8003460C);
    call_game(rdram, ctx, func_8003491C, record);
}

void func_80034630_body(std::uint8_t* rdram, CpuContext* ctx) {
    destroy_component(rdram, ctx, arg(ctx, 0), ActorData::builder_pair, func_80034958, 0x800CABA8u, 194);
}

// a0 = ActorData, a1 = mode: mode 1 registers the words again.
void func_80034708_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mode = arg(ctx, 1);
    const std::uint32_t record = checked_record(rdram, ctx, arg(ctx, 0), ActorData::builder_pair);
    if (mode != 1) return;
    call_game(rdram, ctx, func_8003491C, record);
    call_game(rdram, ctx, func_80034950, record);
}

void func_800347E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    checked_record(rdram, ctx, arg(ctx, 0), ActorData::builder_pair);
}

void func_80034890_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_bytes(rdram, ctx, load_u32(rdram, arg(ctx, 0) + ActorData::builder_pair),
               load_u32(rdram, arg(ctx, 1) + ActorData::builder_pair), pair_size);
}

void func_800348D0_body(std::uint8_t* rdram, CpuContext* ctx) { store_u32(rdram, arg(ctx, 0), arg(ctx, 1)); }
void func_800348D8_body(std::uint8_t* rdram, CpuContext* ctx) { store_u32(rdram, arg(ctx, 0) + 4, arg(ctx, 1)); }

// a0 = SceneNode, a1 = two words: v0 = 1 with the actor's pair copied there, else 0.
void func_800348E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene_node = arg(ctx, 0), out = arg(ctx, 1);
    if (scene_node == 0 || scene_node == none) return set_result(ctx, 0);
    const std::uint32_t actor_data = actor_data_of(rdram, scene_node);
    const std::uint32_t record = actor_data == 0 ? 0 : load_u32(rdram, actor_data + ActorData::builder_pair);
    if (record == 0) return set_result(ctx, 0);
    store_u32(rdram, out, load_u32(rdram, record));
    store_u32(rdram, out + 4, load_u32(rdram, record + 4));
    set_result(ctx, 1);
}

void func_8003491C_body(std::uint8_t* rdram, CpuContext* ctx) { register_pair(rdram, ctx, arg(ctx, 0)); }

void func_80034958_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    drop_restore(rdram, ctx, record, pair_tag);
    drop_restore(rdram, ctx, record + 4, pair_tag);
}

void func_80034950_body(std::uint8_t*, CpuContext*) {}

// ---- Sound record ----

// v0 = a new sound record with an identity transform.
void func_80035274_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = allocate(rdram, ctx, sound_size);
    store_u32(rdram, record, call_game(rdram, ctx, func_800A8EE0));
    set_result(ctx, record);
}

// a0 = ActorData: its sound record, turned to face the actor's way (mirrored for a moving actor).
void func_80035168_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0);
    const std::uint32_t record = create_component(rdram, ctx, actor_data, ActorData::sound, func_80035274);
    const float s = load_u32(rdram, actor_data + ActorData::motion) != 0 ? -1.0f : 1.0f;
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t rows = frame.at(0x18);
    const float values[9] = {0, s, 0, -1, 0, 0, 0, 0, 1};
    for (std::uint32_t i = 0; i < 9; ++i) store_f32(rdram, rows + 4 * i, values[i]);
    call_game(rdram, ctx, func_80087334, load_u32(rdram, record), rows, rows + 12, rows + 24);
}
