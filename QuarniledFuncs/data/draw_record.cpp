// The draw record of an actor: the zone it is in, the link by which that zone lists it and its
// last placed position; placing an actor into the zone around a position, attaching and detaching
// it, and the record's handlers.

#include "records.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using quarniled::ActorBaseRecord;
using quarniled::ActorData;
using quarniled::BehaviourStateRecord;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::data;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t record_size = 20;
constexpr std::uint32_t zone_word = 0x00, link_word = 0x04, last_position = 0x08;
constexpr std::uint32_t hidden_by_light = 0x20000;

std::uint32_t draw_record_of(const std::uint8_t* rdram, std::uint32_t scene) {
    return load_u32(rdram, actor_data_of(rdram, scene) + ActorData::draw);
}
std::uint32_t visual_of(const std::uint8_t* rdram, std::uint32_t scene) {
    return load_u32(rdram, actor_data_of(rdram, scene) + ActorData::visual);
}
std::uint32_t base_of(const std::uint8_t* rdram, std::uint32_t scene) {
    return load_u32(rdram, actor_data_of(rdram, scene) + ActorData::base);
}

// The light's draw node takes the light's record as what it draws.
void bind_draw_node(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t visual) {
    const std::uint32_t draw_node = call_game(rdram, ctx, func_80033700, visual);
    call_game(rdram, ctx, func_800A6520, draw_node, call_game(rdram, ctx, func_800338F4, visual));
}

void copy_position(std::uint8_t* rdram, std::uint32_t dest, std::uint32_t source) {
    for (std::uint32_t i = 0; i < 12; i += 4) store_u32(rdram, dest + i, load_u32(rdram, source + i));
}

} // namespace

void func_80036050_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, record_size); }

// Creates the draw record of ActorData a0.
void func_80036058_body(std::uint8_t* rdram, CpuContext* ctx) {
    create_component(rdram, ctx, arg(ctx, 0), ActorData::draw, func_80036104);
}

// v0 = a new draw record with its zone-list link.
void func_80036104_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = allocate(rdram, ctx, record_size);
    store_u32(rdram, record + link_word, call_game(rdram, ctx, func_800A64C8));
    set_result(ctx, record);
}

// Release handler of ActorData a0; the link record stays allocated.
void func_8003613C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0);
    release(rdram, ctx, checked_record(rdram, ctx, actor_data, ActorData::draw));
    store_u32(rdram, actor_data + ActorData::draw, 0);
}

// Reset handler: a0 = ActorData, a1 = reset mode.
void func_80036210_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0), mode = arg(ctx, 1);
    const std::uint32_t record = checked_record(rdram, ctx, actor_data, ActorData::draw);
    if (mode == 0 || mode > 5) return;
    const std::uint32_t base = load_u32(rdram, actor_data + ActorData::base);
    const std::uint32_t scene = base != 0 ? load_u32(rdram, base + ActorBaseRecord::scene_node) : 0;
    if (mode == 1) {
        store_u32(rdram, record + zone_word, 0);
        call_game(rdram, ctx, func_800364D4);
    }
    if (scene == 0) return;
    if (mode <= 4) {
        const std::uint32_t position = load_u32(rdram, actor_data + ActorData::behaviour_state) +
                                       BehaviourStateRecord::transform + TransformRecord::translation;
        call_game(rdram, ctx, func_800364E4, scene, position);
        copy_position(rdram, record + last_position, position);
        return;
    }
    call_game(rdram, ctx, func_80036590, load_u32(rdram, record + zone_word), scene);
    call_game(rdram, ctx, func_800A64F0, load_u32(rdram, record + link_word), scene);
    copy_position(rdram, record + last_position,
                  load_u32(rdram, scene + SceneNode::world_transform) + TransformRecord::translation);
    const std::uint32_t visual = load_u32(rdram, actor_data + ActorData::visual);
    if (visual != 0) bind_draw_node(rdram, ctx, visual);
}

// Post-reset handler: modes 1 to 5 detach an actor that has a node.
void func_800363F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor_data = arg(ctx, 0), mode = arg(ctx, 1);
    checked_record(rdram, ctx, actor_data, ActorData::draw);
    if (mode < 1 || mode > 5) return;
    const std::uint32_t base = load_u32(rdram, actor_data + ActorData::base);
    const std::uint32_t scene = base != 0 ? load_u32(rdram, base + ActorBaseRecord::scene_node) : 0;
    if (scene != 0) call_game(rdram, ctx, func_800366D0, scene);
}

// Places actor node a0 into the zone around the position a1 points to (three floats): the zone
// whose box contains it with the nearest centre, or the last zone when none does.
void func_800364E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0), position = arg(ctx, 1);
    const std::uint32_t record = draw_record_of(rdram, scene);
    const std::uint32_t root = load_u32(rdram, zone_root);
    std::uint32_t zone = call_game(rdram, ctx, func_800A65F8, root, position);
    if (zone == 0)
        zone = call_game(rdram, ctx, func_800AA554, root, load_u32(rdram, root + SceneNode::child_count) - 1);
    store_u32(rdram, record + zone_word, zone);
    call_game(rdram, ctx, func_800A64F0, load_u32(rdram, record + link_word), scene);
    const std::uint32_t visual = visual_of(rdram, scene);
    if (visual != 0) bind_draw_node(rdram, ctx, visual);
    call_game(rdram, ctx, func_80036590, zone, scene);
}

// Moves actor node a1's zone-list link into zone a0's actor list: at the head when the base
// record's byte +0x24 is set, else at the tail. The base record's byte +0x1C (written by action
// 253) asks for the visual attachment; it is one byte, the three state bytes follow it.
void func_80036590_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t zone = arg(ctx, 0), scene = arg(ctx, 1);
    const std::uint32_t link = load_u32(rdram, draw_record_of(rdram, scene) + link_word);
    const std::uint32_t base = base_of(rdram, scene);
    call_game(rdram, ctx, func_800A691C, link);
    call_game(rdram, ctx, load_u8(rdram, base + ActorBaseRecord::drawing_mode) != 0 ? func_800A6A6C : func_800A699C,
              zone, link);
    if (load_u8(rdram, base + ActorBaseRecord::draw_link) != 0) call_game(rdram, ctx, func_80036620, zone, scene);
}

// The light of actor node a1 in zone a0: a handed-out light only shows or hides the node, any
// other light's draw node moves to the zone's drawing list.
void func_80036620_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t zone = arg(ctx, 0), scene = arg(ctx, 1);
    const std::uint32_t visual = visual_of(rdram, scene);
    if (visual == 0) return;
    if (call_game(rdram, ctx, func_8003390C, visual) != 0) {
        const bool hide = call_game(rdram, ctx, func_8003391C, visual) != 0;
        const std::uint32_t flags = load_u32(rdram, scene + SceneNode::flags);
        store_u32(rdram, scene + SceneNode::flags, hide ? flags | hidden_by_light : flags & ~hidden_by_light);
        return;
    }
    const std::uint32_t draw_node = call_game(rdram, ctx, func_80033700, visual);
    call_game(rdram, ctx, func_800A6B3C, draw_node);
    call_game(rdram, ctx, func_800A6BBC, zone, draw_node);
}

// Detaches actor node a0 from its zone's list, and its light's draw node from its list.
void func_800366D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    call_game(rdram, ctx, func_800A691C, load_u32(rdram, draw_record_of(rdram, scene) + link_word));
    const std::uint32_t visual = visual_of(rdram, scene);
    if (visual != 0) call_game(rdram, ctx, func_800A6B3C, call_game(rdram, ctx, func_80033700, visual));
}

// v0 = the zone of node a0 when it is an actor with a draw record, else 0.
void func_80036730_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    if (load_u32(rdram, scene + SceneNode::kind) != quarniled::scene_node::actor_kind) return set_result(ctx, 0);
    const std::uint32_t record = draw_record_of(rdram, scene);
    set_result(ctx, record != 0 ? load_u32(rdram, record + zone_word) : 0);
}

void func_80036720_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, load_u32(rdram, arg(ctx, 0))); }
void func_80036728_body(std::uint8_t* rdram, CpuContext* ctx) { store_u32(rdram, arg(ctx, 0), arg(ctx, 1)); }
void func_800367F0_body(std::uint8_t* rdram, CpuContext* ctx) { store_u32(rdram, tracked_actor, arg(ctx, 0)); }
void func_80036208_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 0); }
void func_800364D4_body(std::uint8_t*, CpuContext*) {}
void func_800364DC_body(std::uint8_t*, CpuContext*) {}
