// The three bands of a contact normal against an object's slope limit (up-facing, steep,
// down-facing), and the filters that the support-following and wall-attached moves run over a
// sweep's contacts before they choose one. A discarded contact keeps its place with kind 99.

#include "contacts.h"

using namespace quarniled::dynamics;
using namespace quarniled::dynamics::contacts;

namespace {

float slope_limit(const std::uint8_t* rdram, std::uint32_t record) {
    return quarn::load_f32(rdram, record + r_slope_limit);
}
float normal_height(const std::uint8_t* rdram, std::uint32_t normal) { return height(load_vec3(rdram, normal)); }

bool up_facing(const std::uint8_t* rdram, std::uint32_t record, std::uint32_t normal) {
    return normal_height(rdram, normal) >= slope_limit(rdram, record);
}
bool steep(const std::uint8_t* rdram, std::uint32_t record, std::uint32_t normal) {
    const float z = normal_height(rdram, normal), h = slope_limit(rdram, record);
    return -h < z && z < h;
}
bool down_facing(const std::uint8_t* rdram, std::uint32_t record, std::uint32_t normal) {
    return normal_height(rdram, normal) < -slope_limit(rdram, record);
}

void discard(std::uint8_t* rdram, std::uint32_t e) { set(rdram, e + c_kind, discarded); }

} // namespace

void func_800800DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, up_facing(rdram, arg(ctx, 0), arg(ctx, 1)) ? 1 : 0);
}
void func_80080050_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, steep(rdram, arg(ctx, 0), arg(ctx, 1)) ? 1 : 0);
}
// a1 is the contact, not its normal.
void func_80080138_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, down_facing(rdram, arg(ctx, 0), arg(ctx, 1) + c_normal) ? 1 : 0);
}

// Support-following filter: a0 = count, a1 = contacts, a2 = record, a3 = step displacement.
void func_80081A40_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto count = static_cast<std::int32_t>(arg(ctx, 0));
    const std::uint32_t array = arg(ctx, 1), record = arg(ctx, 2);
    const Vec3 displacement = load_vec3(rdram, arg(ctx, 3));
    each_contact(rdram, count, array, [&](std::uint32_t e) {
        const Vec3 n = load_vec3(rdram, e + c_normal);
        if (typed_contact(rdram, e, ground_surface)) {
            if (n.z > 0.0f) discard(rdram, e);
        } else if (call_game(rdram, ctx, func_80080138, record, e) != 0) {
            discard(rdram, e);
        } else if (call_game(rdram, ctx, func_80080050, record, e + c_normal) != 0) {
            if (dot(n, displacement) > 0.0f) discard(rdram, e);
        }
    });
}

// Wall-attached filter: a0 = count, a1 = contacts, a2 = record, a3 = unit lateral direction.
void func_80081BC4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto count = static_cast<std::int32_t>(arg(ctx, 0));
    const std::uint32_t array = arg(ctx, 1), record = arg(ctx, 2);
    const Vec3 lateral = load_vec3(rdram, arg(ctx, 3));
    each_contact(rdram, count, array, [&](std::uint32_t e) {
        Vec3 row{};
        {
            StackFrame frame(rdram, ctx, 0x20);
            const std::uint32_t rows = frame.at(0x10);
            call_game(rdram, ctx, func_80087660, record + 0xD0, rows, rows + 4, rows + 8);
            row = load_vec3(rdram, word(rdram, rows + 4));
        }
        const Vec3 n = load_vec3(rdram, e + c_normal);
        const float c = dot(n, row);
        if (typed_contact(rdram, e, wall_surface)) {
            if (c < -0.707f) discard(rdram, e);
        } else if (c < -0.95f || dot(n, lateral) > 0.001f) {
            discard(rdram, e);
        }
    });
}
