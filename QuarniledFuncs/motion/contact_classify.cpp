// The classification of a sweep's contacts into the six slots of the step's StepContactSummary
// (first, up-facing, steep, actor, special or event, down-facing), the contact bits and the
// normals the later moves follow, and the report of an actor contact to the touched actor's
// extension, seen from its side.

#include "contacts.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::DynamicsRecord;
using quarniled::SceneNode;

using namespace quarniled::dynamics;
using namespace quarniled::dynamics::contacts;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t slot_first = 0, slot_up = 1, slot_steep = 2, slot_actor = 3, slot_special = 4, slot_down = 5;
constexpr std::uint32_t bit_up = 0x1, bit_steep = 0x4, bit_down = 0x10, bit_special = 0x40, bit_actor = 0x10000;
constexpr std::uint32_t x_bits = 0x04, x_reported_actor = 0x80, x_contact = 0x80;
constexpr std::uint32_t actor_flag_bits = 0x2, actor_flags_all = 0x9;

std::uint32_t slot(std::uint32_t i) { return step_summary + 4 + entry_size * i; }

struct Slots {
    bool taken[6] = {}, weak[6] = {};

    // An empty slot takes the contact; one holding a weak contact takes a contact that is not weak.
    void offer(std::uint8_t* rdram, std::uint32_t i, std::uint32_t e, bool is_weak) {
        if (taken[i] && !(weak[i] && !is_weak)) return;
        for (std::uint32_t w = 0; w < entry_words; ++w) set(rdram, slot(i) + 4 * w, word(rdram, e + 4 * w));
        taken[i] = true;
        weak[i] = is_weak;
    }
};

bool soft(const std::uint8_t* rdram, std::uint32_t element) {
    std::uint32_t flags = 0;
    return surface_flags(rdram, element, flags) && (flags & soft_surface) != 0;
}
bool event(const std::uint8_t* rdram, std::uint32_t element) {
    std::uint32_t flags = 0;
    return surface_flags(rdram, element, flags) && (flags & event_surface) != 0 && (flags & event_bits) != 0;
}

} // namespace

// Classify: a0 = record, a1 = node, a2 = count, a3 = contacts, sp+0x10 = index limit L.
void func_8007C748_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), node = arg(ctx, 1), array = arg(ctx, 3);
    const auto count = static_cast<std::int32_t>(arg(ctx, 2));
    const auto limit = static_cast<std::int32_t>(stack_arg(rdram, ctx, 4));
    const float h = quarn::load_f32(rdram, record + r_slope_limit);
    Slots slots;
    float previous = 2.0f;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t e = entry_at(array, static_cast<std::uint32_t>(i));
        if (skipped(rdram, e)) continue;
        const float t = quarn::load_f32(rdram, e + c_t);
        if (i > limit && t != previous) break;
        const bool weak = word(rdram, e + c_kind) - 7 <= 1;
        previous = t;
        slots.offer(rdram, slot_first, e, weak);
        const std::uint32_t flags = word(rdram, e + c_flags);
        if ((flags & actor_flag_bits) != 0 || (flags & actor_flags_all) == actor_flags_all) {
            slots.offer(rdram, slot_actor, e, weak);
        }
        const std::uint32_t touched = word(rdram, e + c_touched), own = word(rdram, e + c_own);
        if ((soft(rdram, touched) && soft(rdram, own)) || event(rdram, touched)) {
            slots.offer(rdram, slot_special, e, weak);
            continue;
        }
        const float z = height(load_vec3(rdram, e + c_normal));
        slots.offer(rdram, z > h ? slot_up : z > -h ? slot_steep : slot_down, e, weak);
    }
    const auto raise = [&](std::uint32_t bit) { set(rdram, step_summary, word(rdram, step_summary) | bit); };
    const bool keeps_normals = (word(rdram, record + DynamicsRecord::kind) & kind_middle) != 0;
    if (slots.taken[slot_actor]) {
        raise(bit_actor);
        call_game(rdram, ctx, func_8007C670, node, slot(slot_actor));
    }
    if (slots.taken[slot_special]) raise(bit_special);
    if (slots.taken[slot_up]) {
        raise(bit_up);
        if (keeps_normals) copy_vec3(rdram, record + DynamicsRecord::support_normal, slot(slot_up) + c_normal);
    }
    if (slots.taken[slot_steep]) {
        raise(bit_steep);
        if (keeps_normals) copy_vec3(rdram, record + DynamicsRecord::wall_normal, slot(slot_steep) + c_normal);
    }
    if (slots.taken[slot_down]) raise(bit_down);
}

// Report an actor contact: a0 = the mover's node, a1 = the contact.
void func_8007C670_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mover = arg(ctx, 0), e = arg(ctx, 1);
    const std::uint32_t node = word(rdram, e + c_node);
    if (node == 0) return;
    const std::uint32_t actor = call_game(rdram, ctx, func_800824F0, node);
    if (actor == 0) return;
    const std::uint32_t dyn = call_game(rdram, ctx, func_80032F6C, actor);
    if (dyn == 0 || (word(rdram, dyn + DynamicsRecord::kind) & has_extension) == 0) return;
    const std::uint32_t ext = word(rdram, dyn + DynamicsRecord::extension);
    set(rdram, ext + x_bits, word(rdram, ext + x_bits) | x_reported_actor);
    set(rdram, ext + x_contact, 0);
    for (std::uint32_t k = 0; k < 12; k += 4) set(rdram, ext + 0x84 + k, word(rdram, e + c_normal + k) ^ 0x80000000u);
    copy_vec3(rdram, ext + 0x90, e + c_point);
    set(rdram, ext + 0x9C, word(rdram, e + c_touched));
    set(rdram, ext + 0xA0, word(rdram, e + c_own));
    set(rdram, ext + 0xA4, mover);
}

// The actor node of a0: a0 itself when it is one, else its first actor ancestor, or 0.
void func_800824F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t node = arg(ctx, 0);
    while (node != 0 && word(rdram, node + SceneNode::kind) != quarniled::scene_node::actor_kind)
        node = word(rdram, node + SceneNode::parent);
    set_result(ctx, node);
}
