// Actors that make positioned sound: the emitter list keyed by the audio manager's handles, the
// sound record's handlers, and the thirteen callbacks through which the audio side asks for an
// emitter's position, speed and orientation in 16.16 fixed point.
//
// The callbacks run on the game thread under the audio lock and take no lock of their own.

#include "records.h"

#include <algorithm>
#include <array>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::SceneNode;

using namespace quarniled::data;
using quarn::load_f32;
using quarn::load_u32;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t sound_size = 8, sound_transform = 0x00, sound_registered = 0x04;

// The emitter list descriptor and its entries.
constexpr std::uint32_t list_first = 0x800EA324u, list_last = 0x800EA328u, list_count = 0x800EA32Cu;
constexpr std::uint32_t entry_size = 20, entry_next = 0x00, entry_previous = 0x04, entry_list = 0x08,
                        entry_handle = 0x0C, entry_actor = 0x10;

constexpr std::uint32_t refused_handle = 0xFFFFFFFFu; // the audio manager had no room

constexpr float speed_limit = 32000.0f;

// The callbacks in the order the audio manager expects them.
constexpr std::array<std::uint32_t, 13> callbacks{0x80035578u, 0x800355C4u, 0x80035610u, 0x8003565Cu, 0x80035760u,
                                                  0x80035864u, 0x80035968u, 0x80035A0Cu, 0x80035AB0u, 0x80035B54u,
                                                  0x80035BF8u, 0x80035C9Cu, 0x80035D40u};

void answer(CpuContext* ctx, float value) { set_result(ctx, static_cast<std::uint32_t>(to_fixed_16_16(value))); }

// The actor node of the emitter with `handle`, or 0 when no entry holds the handle or its actor
// lost the records the answer needs (the entry outlives a released sound record).
std::uint32_t emitter_node(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t handle, bool needs_sound) {
    const std::uint32_t actor_data = call_game(rdram, ctx, func_80035540, handle);
    if (actor_data == 0) return 0;
    if (needs_sound && load_u32(rdram, actor_data + ActorData::sound) == 0) return 0;
    const std::uint32_t base = load_u32(rdram, actor_data + ActorData::base);
    if (base == 0) return 0;
    const std::uint32_t scene = call_game(rdram, ctx, func_800372A0, base);
    if (scene == 0 || load_u32(rdram, scene + SceneNode::world_transform) == 0) return 0;
    return scene;
}

void position(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t axis) {
    const std::uint32_t scene = emitter_node(rdram, ctx, arg(ctx, 0), false);
    if (scene == 0) return set_result(ctx, 0);
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t out = frame.at(0x18);
    call_game(rdram, ctx, func_80087D4C, load_u32(rdram, scene + SceneNode::world_transform), out);
    answer(ctx, load_f32(rdram, out + 4 * axis));
}

void speed(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t axis) {
    const std::uint32_t actor_data = call_game(rdram, ctx, func_80035540, arg(ctx, 0));
    const std::uint32_t holder = actor_data != 0 ? load_u32(rdram, actor_data + ActorData::dynamics) : 0;
    const std::uint32_t record = holder != 0 ? load_u32(rdram, holder) : 0;
    if (record == 0) return set_result(ctx, 0);
    float value = 0;
    if (load_u32(rdram, record) != 0) {
        value = load_f32(rdram, record + 0x3C + 4 * axis);
    } else {
        const std::uint32_t extension = load_u32(rdram, record + 0x150);
        if (extension == 0) return set_result(ctx, 0);
        const float per_second = 1000.0f / static_cast<float>(load_u32(rdram, frame_time_word));
        value = load_f32(rdram, extension + 0xF8 + 4 * axis) * per_second;
    }
    answer(ctx, std::clamp(value, -speed_limit, speed_limit));
}

// Entry (row, column) of R_s x R_n: the world direction of the emitter's axis `row`.
void orientation(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t row, std::uint32_t column) {
    const std::uint32_t scene = emitter_node(rdram, ctx, arg(ctx, 0), true);
    if (scene == 0) return set_result(ctx, 0);
    const std::uint32_t sound = load_u32(rdram, actor_data_of(rdram, scene) + ActorData::sound);
    const std::uint32_t own = load_u32(rdram, sound + sound_transform);
    if (own == 0) return set_result(ctx, 0);
    StackFrame frame(rdram, ctx, 0x70);
    const std::uint32_t node_rows = frame.at(0x18), sound_rows = frame.at(0x40);
    call_game(rdram, ctx, func_80087614, load_u32(rdram, scene + SceneNode::world_transform), node_rows, node_rows + 12,
              node_rows + 24);
    call_game(rdram, ctx, func_80087614, own, sound_rows, sound_rows + 12, sound_rows + 24);
    float sum = 0;
    for (std::uint32_t k = 0; k < 3; ++k)
        sum += load_f32(rdram, sound_rows + 12 * row + 4 * k) * load_f32(rdram, node_rows + 12 * k + 4 * column);
    answer(ctx, sum);
}

} // namespace

// ---- sound record ----

void func_80035160_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, sound_size); }
void func_80035538_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, quarn::load_u8(rdram, arg(ctx, 0) + sound_registered));
}

// Release handler of ActorData a0. An emitter entry of the actor stays in the list; the callbacks
// answer 0 for it.
void func_800352AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0);
    release(rdram, ctx, checked_record(rdram, ctx, actor_data, ActorData::sound));
    store_u32(rdram, actor_data + ActorData::sound, 0);
}

// Reset handler: mode 1 registers an actor that was an emitter again.
void func_80035378_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0);
    const std::uint32_t sound = checked_record(rdram, ctx, actor_data, ActorData::sound);
    if (arg(ctx, 1) == 1 && quarn::load_u8(rdram, sound + sound_registered) != 0)
        call_game(rdram, ctx, func_80035D48, actor_data);
}

void func_8003544C_body(std::uint8_t* rdram, CpuContext* ctx) {
    checked_record(rdram, ctx, arg(ctx, 0), ActorData::sound);
}

// Copies the sound record of ActorData a1 over that of a0.
void func_800354F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    copy_bytes(rdram, ctx, load_u32(rdram, arg(ctx, 0) + ActorData::sound),
               load_u32(rdram, arg(ctx, 1) + ActorData::sound), sound_size);
}

// ---- emitter list ----

// At game start: hands the audio manager the callback block and empties the list.
void func_80035F4C_body(std::uint8_t* rdram, CpuContext* ctx) {
    StackFrame frame(rdram, ctx, 0x50);
    const std::uint32_t block = frame.at(0x18);
    quarniled::engine::zero_bytes(rdram, ctx, block, 4 * callbacks.size());
    for (std::size_t i = 0; i < callbacks.size(); ++i)
        store_u32(rdram, block + 4 * static_cast<std::uint32_t>(i), callbacks[i]);
    call_game(rdram, ctx, func_800ADF44, block);
    store_u32(rdram, list_first, 0);
    store_u32(rdram, list_last, 0);
    store_u32(rdram, list_count, 0);
}

// Registers ActorData a0 as an emitter under a new audio handle, at the end of the list. An entry
// may hold the manager's refusal (-1, no room): it is listed like the others, but no look-up finds
// it and emptying the list does not hand it back.
void func_80035D48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0);
    const std::uint32_t entry = allocate(rdram, ctx, entry_size);
    for (std::uint32_t word : {entry_next, entry_previous, entry_list}) store_u32(rdram, entry + word, 0);
    store_u32(rdram, entry + entry_handle, call_game(rdram, ctx, func_800ADD1C));
    store_u32(rdram, entry + entry_actor, actor_data);
    const std::uint32_t last = load_u32(rdram, list_last);
    store_u32(rdram, entry + entry_list, list_first);
    store_u32(rdram, entry + entry_previous, last);
    if (load_u32(rdram, list_first) != 0)
        store_u32(rdram, last + entry_next, entry);
    else
        store_u32(rdram, list_first, entry);
    store_u32(rdram, list_last, entry);
    store_u32(rdram, list_count, load_u32(rdram, list_count) + 1);
    const std::uint32_t sound = load_u32(rdram, actor_data + ActorData::sound);
    if (sound != 0) store_u8(rdram, sound + sound_registered, 1);
}

// v0 = the ActorData of the first entry holding handle a0, 0 when none does.
void func_80035540_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t handle = arg(ctx, 0);
    if (handle == refused_handle) return set_result(ctx, 0);
    for (std::uint32_t entry = load_u32(rdram, list_first); entry != 0; entry = load_u32(rdram, entry + entry_next))
        if (load_u32(rdram, entry + entry_handle) == handle)
            return set_result(ctx, load_u32(rdram, entry + entry_actor));
    set_result(ctx, 0);
}

void func_8003602C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t first = load_u32(rdram, list_first);
    set_result(ctx, first != 0 ? load_u32(rdram, first + entry_actor) : 0);
}

// Empties the list, releasing every entry's handle first to last; the entries are not freed.
void func_80035E70_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t entry = load_u32(rdram, list_first);
    while (entry != 0) {
        const std::uint32_t next = load_u32(rdram, entry + entry_next);
        const std::uint32_t previous = load_u32(rdram, entry + entry_previous);
        const std::uint32_t handle = load_u32(rdram, entry + entry_handle);
        if (handle != refused_handle) call_game(rdram, ctx, func_800ADE78, handle);
        if (next != 0) store_u32(rdram, next + entry_previous, previous);
        if (previous != 0) store_u32(rdram, previous + entry_next, next);
        const std::uint32_t list = load_u32(rdram, entry + entry_list);
        if (list != 0) {
            store_u32(rdram, list + 8, load_u32(rdram, list + 8) - 1);
            if (load_u32(rdram, list) == entry) store_u32(rdram, list, next);
            if (load_u32(rdram, list + 4) == entry) store_u32(rdram, list + 4, previous);
        }
        for (std::uint32_t word : {entry_next, entry_previous, entry_list}) store_u32(rdram, entry + word, 0);
        entry = next;
    }
    store_u32(rdram, list_first, 0);
    store_u32(rdram, list_last, 0);
    store_u32(rdram, list_count, 0);
}

// ---- callbacks: a0 = the audio handle, v0 = the answer in 16.16 ----

void func_80035578_body(std::uint8_t* rdram, CpuContext* ctx) { position(rdram, ctx, 0); }
void func_800355C4_body(std::uint8_t* rdram, CpuContext* ctx) { position(rdram, ctx, 1); }
void func_80035610_body(std::uint8_t* rdram, CpuContext* ctx) { position(rdram, ctx, 2); }
void func_8003565C_body(std::uint8_t* rdram, CpuContext* ctx) { speed(rdram, ctx, 0); }
void func_80035760_body(std::uint8_t* rdram, CpuContext* ctx) { speed(rdram, ctx, 1); }
void func_80035864_body(std::uint8_t* rdram, CpuContext* ctx) { speed(rdram, ctx, 2); }
void func_80035968_body(std::uint8_t* rdram, CpuContext* ctx) { orientation(rdram, ctx, 0, 0); }
void func_80035A0C_body(std::uint8_t* rdram, CpuContext* ctx) { orientation(rdram, ctx, 0, 1); }
void func_80035AB0_body(std::uint8_t* rdram, CpuContext* ctx) { orientation(rdram, ctx, 0, 2); }
void func_80035B54_body(std::uint8_t* rdram, CpuContext* ctx) { orientation(rdram, ctx, 1, 0); }
void func_80035BF8_body(std::uint8_t* rdram, CpuContext* ctx) { orientation(rdram, ctx, 1, 1); }
void func_80035C9C_body(std::uint8_t* rdram, CpuContext* ctx) { orientation(rdram, ctx, 1, 2); }
void func_80035D40_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
