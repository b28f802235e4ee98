// Script functions over script lists used as waypoint networks: link flags, a path or a tour
// handed to the target actor's list cursor, the cursor's own operations, the nearest waypoint
// (optionally in sight), the cheapest link out of a waypoint, an item's value and a waypoint's
// world position. Operand values are taken as their first words, unconverted.

#include "function_calls.h"

#include "../utilities/geometry.h"
#include "../utilities/transform.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using quarniled::ActorData;
using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_f32;
using quarn::load_u32;
using quarn::store_u32;
using quarniled::geometry::game_sqrt;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;

namespace {

constexpr std::uint32_t flag_word = 43; // value type of an item's value or a link's flag word
constexpr std::uint32_t none = 0xFFFFFFFFu;
constexpr std::uint32_t actor_node_type = 2;
constexpr std::uint32_t list_first = 0x00, item_next = 0x00, item_key = 0x0C, item_value = 0x10;
constexpr std::uint32_t link_next = 0x00, link_key = 0x0C, link_flags = 0x10, link_weight = 0x18;

// The ActorData of an actor's SceneNode, 0 for anything else.
std::uint32_t actor_data(const std::uint8_t* rdram, std::uint32_t scene_node) {
    if (scene_node == 0 || load_u32(rdram, scene_node) != actor_node_type) return 0;
    return load_u32(rdram, scene_node + SceneNode::linked_data);
}
std::uint32_t cursor_of(const std::uint8_t* rdram, std::uint32_t scene_node) {
    const std::uint32_t data = actor_data(rdram, scene_node);
    return data == 0 ? 0 : load_u32(rdram, data + ActorData::list_cursor);
}

std::uint32_t count_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t list) {
    return call_game(rdram, ctx, func_80046EC0, list);
}

Vec3 waypoint_position(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record) {
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t out = frame.at(0x18);
    call_game(rdram, ctx, func_80061F28, record, out);
    return load_vec3(rdram, out);
}

} // namespace

// 86: the flag word of A's link towards B; 87: changes it (bits, operation).
void func_8004EFC4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    const std::uint32_t list = s.word(), a = s.word(), b = s.word();
    if (n == 87) {
        const std::uint32_t bits = s.word(), operation = s.word();
        std::int32_t r = -1;
        if (list != 0) {
            StackFrame frame(rdram, ctx, 0x20);
            frame.set_stack_arg(4, operation);
            r = static_cast<std::int32_t>(call_game(rdram, ctx, func_8004636C, list, a, b, bits));
        }
        store_int(rdram, s.v, r);
    } else if (list == 0) {
        store_int(rdram, s.v, -1);
    } else if (n == 86) {
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t out = frame.at(0x18);
        store_u32(rdram, out, 0);
        const bool found = call_game(rdram, ctx, func_800463FC, list, a, b, out) != none;
        store_result(rdram, s.v, found ? load_u32(rdram, out) : 0, flag_word);
    } else {
        unserved(rdram, ctx);
    }
    set_result(ctx, s.next);
}

// 72: the cheapest path S to G; 73, 74: a tour from S (74 wraps); 75: a tour from the first
// item. The new list goes to the target's cursor; v = its item count, 0 for none.
void func_8004F13C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    const std::uint32_t target = target_of(rdram, ctx, n, s.actor);
    const std::uint32_t list = s.word();
    const std::uint32_t cursor = cursor_of(rdram, target);
    std::uint32_t made = 0, wrap = 0;
    const bool usable = list != 0 && cursor != 0;
    if (n == 72) {
        const std::uint32_t start = s.word(), goal = s.word();
        if (usable) {
            const std::uint32_t mask = call_game(rdram, ctx, func_800C354C, actor_data(rdram, target));
            made = call_game(rdram, ctx, func_80046564, list, start, goal, mask);
        }
    } else if (n == 73 || n == 74) {
        const std::uint32_t start = s.word();
        if (usable) made = call_game(rdram, ctx, func_800469F4, list, start);
        wrap = n == 74 ? 1 : 0;
    } else if (n == 75) {
        const std::uint32_t first = list == 0 ? 0 : load_u32(rdram, list + list_first);
        if (usable && first != 0) made = call_game(rdram, ctx, func_800469F4, list, load_u32(rdram, first + item_key));
    } else {
        unserved(rdram, ctx);
        return set_result(ctx, s.next);
    }
    std::uint32_t count = 0;
    if (usable) {
        if (made != 0) {
            call_game(rdram, ctx, func_80034D70, cursor, made, wrap);
            count = count_of(rdram, ctx, made);
        } else {
            call_game(rdram, ctx, func_80034D28, cursor);
        }
    }
    store_int(rdram, s.v, static_cast<std::int32_t>(count));
    set_result(ctx, s.next);
}

// 76-85: the target's cursor: index, set, has a list, last index, move forward and back, key at
// an index, link flag at an index, index of a key, and move to a key.
void func_8004F394_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    if (n < 76 || n > 85) {
        unserved(rdram, ctx);
        return set_result(ctx, s.next);
    }
    const std::uint32_t target = target_of(rdram, ctx, n, s.actor);
    const std::uint32_t cursor = cursor_of(rdram, target);
    const bool operand = n != 76 && n != 78 && n != 79;
    if (cursor == 0) {
        // No cursor: the operand is skipped and the result left as it was.
        if (operand) s.next = call_game(rdram, ctx, func_800451E4, s.next);
        return set_result(ctx, s.next);
    }
    const std::uint32_t x = operand ? s.word() : 0;
    std::uint32_t r = 0, type = type::integer;
    switch (n) {
    case 76: r = call_game(rdram, ctx, func_80034DD8, cursor); break;
    case 77: r = call_game(rdram, ctx, func_80034E38, cursor, x); break;
    case 78: r = call_game(rdram, ctx, func_80034E1C, cursor); break;
    case 79: r = call_game(rdram, ctx, func_80034DF8, cursor); break;
    case 80: r = call_game(rdram, ctx, func_80034F10, cursor, x); break;
    case 81: r = call_game(rdram, ctx, func_80034F10, cursor, 0u - x); break;
    case 82:
        r = call_game(rdram, ctx, func_80034FB0, cursor, x);
        type = type::list_key;
        break;
    case 83:
        r = call_game(rdram, ctx, func_80035070, cursor, x);
        type = flag_word;
        break;
    case 84: r = call_game(rdram, ctx, func_80034EC0, cursor, x); break;
    default: {
        const std::uint32_t j = call_game(rdram, ctx, func_80034EC0, cursor, x);
        r = j == none ? none : call_game(rdram, ctx, func_80034E38, cursor, j);
        break;
    }
    }
    store_result(rdram, s.v, r, type);
    set_result(ctx, s.next);
}

// 68: the waypoint nearest the target (in sight when F is set); 69: the same among the items
// whose value has every bit of M, but E1 and E2.
void func_8004F5EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    const std::uint32_t target = target_of(rdram, ctx, n, s.actor);
    const std::uint32_t list = s.word(), sight = s.word();
    std::uint32_t mask = 0, excluded_1 = 0, excluded_2 = 0;
    if (n == 69) {
        mask = s.word();
        excluded_1 = s.word();
        excluded_2 = s.word();
    } else if (n != 68) {
        unserved(rdram, ctx);
        return set_result(ctx, s.next);
    }
    std::uint32_t chosen = 0;
    const std::uint32_t transform = target == 0 ? 0 : load_u32(rdram, target + SceneNode::world_transform);
    if (list != 0 && transform != 0) {
        const Vec3 p = load_vec3(rdram, transform + quarniled::TransformRecord::translation);
        const std::uint32_t data = actor_data(rdram, target);
        const std::uint32_t area =
            data == 0 ? 0 : call_game(rdram, ctx, func_80036720, load_u32(rdram, data + ActorData::draw));
        StackFrame frame(rdram, ctx, 0x40);
        const std::uint32_t item_value_word = frame.at(0x18), from = frame.at(0x20), along = frame.at(0x30);
        float best = -1.0f;
        const std::uint32_t count = count_of(rdram, ctx, list);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t key = call_game(rdram, ctx, func_80046EC8, list, i, item_value_word);
            if (n == 69 &&
                (key == excluded_1 || key == excluded_2 || (load_u32(rdram, item_value_word) & mask) != mask)) {
                continue;
            }
            const Vec3 d = waypoint_position(rdram, ctx, key) - p;
            const float dist = game_sqrt(rdram, ctx, d.x * d.x + d.y * d.y + d.z * d.z);
            if (best != -1.0f && !(dist < best)) continue;
            if (sight != 0) {
                store_vec3(rdram, from, p);
                store_vec3(rdram, along, d);
                if (call_game(rdram, ctx, func_800A9BDC, from, along, area, sight) == 1) continue;
            }
            best = dist;
            chosen = key;
        }
    }
    store_result(rdram, s.v, chosen, type::list_key);
    set_result(ctx, s.next);
}

// 71: the item the lightest link of K's item leads to, among the links with a bit of M.
void func_8004F918_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    const std::uint32_t list = s.word(), key = s.word();
    std::uint32_t links = 0;
    if (list != 0 && key != 0) {
        for (std::uint32_t i = load_u32(rdram, list + list_first); i != 0; i = load_u32(rdram, i + item_next)) {
            if (load_u32(rdram, i + item_key) == key) {
                links = call_game(rdram, ctx, func_80046FE0, i);
                break;
            }
        }
    }
    if (n != 71) {
        unserved(rdram, ctx);
        return set_result(ctx, s.next);
    }
    const std::uint32_t mask = s.word();
    std::uint32_t chosen = 0;
    std::int32_t lightest = 0x7FFFFFFF;
    bool any = false;
    for (std::uint32_t e = links == 0 ? 0 : load_u32(rdram, links + list_first); e != 0;
         e = load_u32(rdram, e + link_next)) {
        if ((load_u32(rdram, e + link_flags) & mask) == 0) continue;
        const auto weight = static_cast<std::int32_t>(load_u32(rdram, e + link_weight));
        // The first of equal weights; one at the top of the range still counts.
        if (!any || weight < lightest) {
            any = true;
            lightest = weight;
            chosen = load_u32(rdram, load_u32(rdram, e + link_key) + item_key);
        }
    }
    store_result(rdram, s.v, chosen, type::list_key);
    set_result(ctx, s.next);
}

// The current value of the item with key K, 0 when there is none.
void func_8004FA78_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::uint32_t list = s.word(), key = s.word();
    std::uint32_t found = 0;
    if (list != 0) {
        for (std::uint32_t i = load_u32(rdram, list + list_first); i != 0; i = load_u32(rdram, i + item_next)) {
            if (load_u32(rdram, i + item_key) == key) {
                found = load_u32(rdram, i + item_value);
                break;
            }
        }
    }
    store_result(rdram, s.v, found, flag_word);
    set_result(ctx, s.next);
}

// A waypoint record's world position, (0, 0, 0) for none.
void func_80052C24_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::uint32_t record = s.word();
    const Vec3 p = record == 0 ? Vec3{0, 0, 0} : waypoint_position(rdram, ctx, record);
    store_vec3(rdram, s.v, p);
    store_u32(rdram, s.v + value::type, type::vector);
    set_result(ctx, s.next);
}
