// Behaviour data of actors, built from the resource archive at level start: scripts (arrays of
// script nodes), script references and lists, behaviour sets and lists, the model record of an
// actor class with its variable layout, the per-actor script record, typed variable cells, and
// waypoint networks with their positions. Shared records are resident under their (group, id).

#include "resource_builders.h"

#include "quarn/overlays.h"

#include <array>

#include "quarniled/globals.h"
#include "quarniled/actor_records.h"

using namespace quarniled;
using namespace quarniled::boot;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t handler_table = 0x801012ECu; // 40 words
constexpr std::uint32_t handler_table_unfilled = 0x801009F0u;
constexpr std::uint32_t handler_count = 40;
constexpr std::uint32_t context_word = 0x801012D0u;
constexpr std::uint32_t context_half = 0x801012D2u;

constexpr std::uint32_t node_size = 8;
constexpr std::uint32_t end_node_type = 8;
constexpr std::uint32_t flagged_type = 0x8000;
constexpr std::uint32_t wide_element_list = 11; // list cells whose elements are 12 bytes apart

// Node handlers by type; 0 where a type has none (8 is the end node, 10 has no conversion).
constexpr std::array<std::uint32_t, handler_count> node_handlers{
    0x800F99ECu, 0x800F99F8u, 0x800F9A5Cu, 0x800F9A68u, 0x800F9A74u, 0x800F9A04u, 0x800F9ACCu, 0x800F9AD4u,
    0,           0x800F9A10u, 0,           0x800F9A80u, 0x800F9A1Cu, 0x800F9A8Cu, 0x800F9D88u, 0x800F9AE4u,
    0x800F9ADCu, 0x800F9E18u, 0x800F9D24u, 0x800F9D30u, 0x800F9DB4u, 0x800F9E24u, 0x800F9E58u, 0x800F9C84u,
    0x800F9CA8u, 0x800F9E2Cu, 0x800F9CF8u, 0x800F9EE0u, 0x800F9D38u, 0x800F9E84u, 0x800F9E90u, 0x800F9EECu,
    0x800F9F18u, 0x800F9F44u, 0x800F9F4Cu, 0x800F9B54u, 0x800F9F58u, 0x800F9BF8u, 0x800F9BA8u, 0x800F9C38u};

// The interpreter's memory, each allocation followed by its out-of-memory check.
std::uint32_t checked(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t block) {
    func_80045964(rdram, ctx);
    return block;
}
std::uint32_t script_memory(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return checked(rdram, ctx, call_game(rdram, ctx, func_800435E4, size));
}

void fill_handler_table(std::uint8_t* rdram) {
    if (word(rdram, handler_table_unfilled) == 0) return;
    quarn::store_u32(rdram, handler_table_unfilled, 0);
    for (std::uint32_t t = 0; t < handler_count; ++t) quarn::store_u32(rdram, handler_table + 4 * t, node_handlers[t]);
}

// The script of reference (80, id) as the reference resource describes it, or 0 for no nodes.
std::uint32_t script_of_reference(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t id) {
    const std::uint32_t reference = load(rdram, ctx, 80, id, 4);
    const std::uint16_t script_id = half(rdram, reference);
    const auto count = static_cast<std::int16_t>(half(rdram, reference + 2));
    const std::uint32_t script =
        count == 0 ? 0 : call_game(rdram, ctx, func_800F964C, script_id, static_cast<std::uint32_t>(count));
    heap_free(rdram, ctx, reference);
    return script;
}

// The variable layout reached from an actor script record: record +0x0C (the element), its first
// word (the model's layout word), that word's value. 0 when the actor has no variables.
std::uint32_t layout_of(const std::uint8_t* rdram, std::uint32_t record) {
    const std::uint32_t element = word(rdram, record + 0x0C);
    if (element == 0) return 0;
    const std::uint32_t layout_word = word(rdram, element);
    return layout_word == 0 ? 0 : word(rdram, layout_word);
}

enum class CellBlock { actor, layout_template };

// Sets one cell of the actor's working block or of the layout's template block. A flagged type
// takes its cell from a record of group 158 and puts that record's context word in place. An
// actor without variables has no cells to set.
void set_cell(std::uint8_t* rdram, CpuContext* ctx, CellBlock which) {
    const std::uint32_t record = arg(ctx, 0);
    const std::uint32_t slot = arg(ctx, 1);
    const std::uint32_t type = arg(ctx, 2) & 0xFFFF;
    const std::uint32_t parameter = arg(ctx, 3) & 0xFFFF;
    const std::uint32_t layout = layout_of(rdram, record);
    if (layout == 0) return;
    const std::uint32_t table = word(rdram, layout + 4);
    const std::uint32_t base =
        which == CellBlock::actor ? word(rdram, word(rdram, record + 0x0C) + 4) : word(rdram, layout);
    if ((type & flagged_type) == 0) {
        const std::uint32_t descriptor = table + 16 * (slot & 0xFF);
        quarn::store_u32(rdram, descriptor + 4, type);
        const std::uint32_t cell = word(rdram, descriptor) + base;
        call_game(rdram, ctx, func_800F7D80, cell, type, parameter);
        return;
    }
    const std::uint32_t place = load(rdram, ctx, 158, parameter, 8);
    const std::uint32_t descriptor = table + 16 * half(rdram, place + 4);
    const std::uint32_t cell = word(rdram, descriptor) + base;
    const std::uint32_t stride = word(rdram, cell) == wide_element_list ? 12 : 4;
    const std::uint32_t element = cell + 8 + stride * half(rdram, place + 6);
    quarn::store_u32(rdram, context_word, word(rdram, place));
    heap_free(rdram, ctx, place);
    call_game(rdram, ctx, func_800F7D80, element, type, parameter);
}

// A list cell: element type, count, and `count` elements of `stride` bytes from +8 set to `fill`.
void list_cell(std::uint8_t* rdram, std::uint32_t cell, std::uint32_t element_type, std::uint32_t count,
               std::uint32_t stride, std::uint32_t fill) {
    quarn::store_u32(rdram, cell, element_type);
    quarn::store_u8(rdram, cell + 4, static_cast<std::uint8_t>(count));
    for (std::uint32_t i = 0; i < (count & 0xFF) * stride; i += 4) quarn::store_u32(rdram, cell + 8 + i, fill);
}

std::uint32_t first_word_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t group, std::uint32_t id) {
    const std::uint32_t block = load(rdram, ctx, group, id, 4);
    const std::uint32_t value = word(rdram, block);
    heap_free(rdram, ctx, block);
    return value;
}

// The SceneNode of the actor named by `id`, or 0.
std::uint32_t actor_node(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t id) {
    const std::uint32_t actor = call_game(rdram, ctx, func_800FBAA8, id);
    if (actor == 0) return 0;
    return call_game(rdram, ctx, func_800372A0, word(rdram, actor + ActorData::base));
}

// Builds each listed id of group `list_group` with `build`(id); 0xFFFF entries are skipped.
template <typename Build>
void for_each_listed(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t list_group, std::uint32_t list_id,
                     std::uint32_t count, Build&& build) {
    if (list_id == no_id || count == 0) return;
    const std::uint32_t list = load(rdram, ctx, list_group, list_id, 2 * count);
    for (std::uint32_t i = 0; i < count; ++i) build(i, half(rdram, list + 2 * i));
    heap_free(rdram, ctx, list);
}

} // namespace

// a0 = script id (group 82), a1 = node count: a script of that many nodes and an end node.
void func_800F964C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const auto count = static_cast<std::uint32_t>(static_cast<std::int16_t>(arg(ctx, 1))) & 0xFFFF;
    fill_handler_table(rdram);
    const std::uint32_t script = checked(rdram, ctx, call_game(rdram, ctx, func_80045C44, count + 1));
    const std::uint32_t entries = load(rdram, ctx, 82, id, 4 * count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t entry = entries + 4 * i;
        const std::uint32_t node = script + node_size * i;
        const std::uint8_t type = quarn::load_u8(rdram, entry);
        const std::uint32_t handler = type < handler_count ? word(rdram, handler_table + 4 * type) : 0;
        // A type without a conversion would be a call through nothing.
        if (handler == 0) resource_stop("script node type", 82, id, type);
        quarn::store_u32(rdram, node, 0);
        quarn::store_u32(rdram, node + 4, 0);
        quarn::store_u8(rdram, node + 7, type);
        quarn::store_u8(rdram, node + 6, quarn::load_u8(rdram, entry + 1));
        call_game(rdram, ctx, get_function(handler), entry, node);
    }
    call_game(rdram, ctx, func_80045AEC, script + node_size * count, 0, end_node_type, 0);
    heap_free(rdram, ctx, entries);
    set_result(ctx, script);
}

// a0 = script reference id: a one-word cell holding its script (0 for a reference of no nodes).
void func_800F95D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t cell = checked(rdram, ctx, call_game(rdram, ctx, func_80045BCC, 1));
    const std::uint32_t script = script_of_reference(rdram, ctx, id);
    if (cell != 0) quarn::store_u32(rdram, cell, script);
    set_result(ctx, cell);
}

// a0 = script reference id: the resident reference {cell of the script, cell of a copy}.
void func_800F91E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 80, id); r != 0) return set_result(ctx, r);
    const std::uint32_t reference = script_memory(rdram, ctx, 8);
    const std::uint32_t cell = call_game(rdram, ctx, func_800F95D4, id);
    const std::uint32_t copy = script_memory(rdram, ctx, 4);
    quarn::store_u32(rdram, reference, cell);
    quarn::store_u32(rdram, reference + 4, copy);
    if (copy != 0 && cell != 0) quarn::store_u32(rdram, copy, word(rdram, cell));
    make_resident(rdram, ctx, 80, id, reference);
    set_result(ctx, reference);
}

// a0 = script list id (group 79), a1 = length: an array of script addresses.
void func_800F94C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t length = arg(ctx, 1) & 0xFF;
    const std::uint32_t scripts = checked(rdram, ctx, call_game(rdram, ctx, func_80045BCC, length));
    for_each_listed(rdram, ctx, 79, id, length, [&](std::uint32_t i, std::uint16_t reference_id) {
        const std::uint32_t r = resident(rdram, ctx, 80, reference_id);
        const std::uint32_t script =
            r != 0 ? word(rdram, word(rdram, r)) : script_of_reference(rdram, ctx, reference_id);
        quarn::store_u32(rdram, scripts + 4 * i, script);
    });
    set_result(ctx, scripts);
}

// a0 = behaviour set id (group 2), a1 = record to fill: the resident set; with a1 = 0 only a lookup.
void func_800F9404_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t set = arg(ctx, 1);
    if (const std::uint32_t r = resident(rdram, ctx, 2, id); r != 0) return set_result(ctx, r);
    if (set == 0) return set_result(ctx, 0);
    const std::uint32_t block = load_owned(rdram, ctx, 2, id, set, 6);
    const std::uint16_t reference_id = half(rdram, block);
    const std::uint16_t list_id = half(rdram, block + 2);
    const std::uint16_t length = half(rdram, block + 4);
    quarn::store_u8(rdram, set + 8, static_cast<std::uint8_t>(length));
    if (length != 0) quarn::store_u32(rdram, set, call_game(rdram, ctx, func_800F94C0, list_id, length));
    if (reference_id != no_id) quarn::store_u32(rdram, set + 4, call_game(rdram, ctx, func_800F95D4, reference_id));
    heap_free(rdram, ctx, block);
    set_result(ctx, set);
}

// a0 = set list id (group 78), a1 = count: an array of `count` 12-byte behaviour sets, built.
void func_800F934C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t count = arg(ctx, 1) & 0xFFFF;
    const std::uint32_t sets = script_memory(rdram, ctx, 12 * count);
    for_each_listed(rdram, ctx, 78, id, count, [&](std::uint32_t i, std::uint16_t set_id) {
        call_game(rdram, ctx, func_800F9404, set_id, sets + 12 * i);
    });
    set_result(ctx, sets);
}

// a0 = behaviour list id (group 77): the list, or 0 when it holds no sets.
void func_800F9280_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t block = load(rdram, ctx, 77, id, 8);
    const std::uint16_t list_id = half(rdram, block);
    const std::uint16_t default_id = half(rdram, block + 2);
    const std::uint16_t count = half(rdram, block + 4);
    const std::uint16_t flag = half(rdram, block + 6);
    if (count == 0) {
        heap_free(rdram, ctx, block);
        return set_result(ctx, 0);
    }
    const std::uint32_t list = checked(rdram, ctx, call_game(rdram, ctx, func_80045D60, flag != 0 ? 1 : 0));
    quarn::store_u32(rdram, list + 4, count);
    quarn::store_u32(rdram, list, call_game(rdram, ctx, func_800F934C, list_id, count));
    if (default_id == no_id) {
        quarn::store_u32(rdram, list + 8, word(rdram, list));
    } else {
        const std::uint32_t set = resident(rdram, ctx, 2, default_id);
        if (set == 0) game_stop(rdram, ctx);
        quarn::store_u32(rdram, list + 8, set);
    }
    heap_free(rdram, ctx, block);
    set_result(ctx, list);
}

// a0 = model id (group 3), a1 = actor script record: the model record, stored in the record.
void func_800F8D38_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t record = arg(ctx, 1);
    if (record == 0) {
        game_stop(rdram, ctx);
        return set_result(ctx, 0);
    }
    if (const std::uint32_t model = resident(rdram, ctx, 3, id); model != 0) {
        quarn::store_u32(rdram, record, model);
        if (const std::uint32_t layout = word(rdram, model + 8); layout != 0) {
            quarn::store_u32(rdram, record + 0x0C,
                             call_game(rdram, ctx, func_80045F60, model + 8, word(rdram, layout + 8)));
        }
        return set_result(ctx, model);
    }
    const std::uint32_t model = script_memory(rdram, ctx, 16);
    quarn::store_u32(rdram, record, model);
    const std::uint32_t block = load_owned(rdram, ctx, 3, id, model, 16);
    const std::uint16_t layout_id = half(rdram, block);
    const std::uint16_t list_a = half(rdram, block + 2);
    const std::uint16_t list_b = half(rdram, block + 4);
    if (layout_id != no_id) call_game(rdram, ctx, func_800F8E40, layout_id, record);
    if (list_a != no_id) quarn::store_u32(rdram, model, call_game(rdram, ctx, func_800F9280, list_a));
    if (list_b != no_id) quarn::store_u32(rdram, model + 4, call_game(rdram, ctx, func_800F9280, list_b));
    heap_free(rdram, ctx, block);
    set_result(ctx, model);
}

// a0 = layout id (group 64), a1 = actor script record: the model's variable layout with its
// descriptors, template cells and settings.
void func_800F8E40_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t record = arg(ctx, 1);
    const std::uint32_t block = load(rdram, ctx, 64, id, 16);
    const std::uint16_t data_size = half(rdram, block);
    const std::uint16_t descriptor_list = half(rdram, block + 2);
    const std::uint16_t half_settings = half(rdram, block + 4);
    const std::uint16_t word_settings = half(rdram, block + 6);
    const std::uint8_t descriptor_count = quarn::load_u8(rdram, block + 9);
    const std::uint16_t entries = half(rdram, block + 10);
    const std::uint16_t half_count = half(rdram, block + 12);
    const std::uint16_t word_count = half(rdram, block + 14);
    call_game(rdram, ctx, func_80045FBC, record, data_size, descriptor_count);
    // Without a layout (no data or no descriptors) there is no table to describe.
    if (const std::uint32_t layout = layout_of(rdram, record); layout != 0) {
        const std::uint32_t table = word(rdram, layout + 4);
        if (descriptor_list != no_id && entries != 0) {
            const std::uint32_t list = load(rdram, ctx, 76, descriptor_list, 6u * entries);
            for (std::uint32_t i = 0; i < entries; ++i) {
                const std::uint32_t e = list + 6 * i;
                const bool described = i < descriptor_count;
                if (described) quarn::store_u32(rdram, table + 16 * i, half(rdram, e + 4));
                call_game(rdram, ctx, func_800F8468, record, described ? i : 0, half(rdram, e), half(rdram, e + 2));
            }
            heap_free(rdram, ctx, list);
        }
        for (const auto& [list_id, count, field] :
             {std::array<std::uint32_t, 3>{half_settings, half_count, 8}, {word_settings, word_count, 0x0C}}) {
            for_each_listed(rdram, ctx, 115, list_id, count, [&](std::uint32_t, std::uint16_t setting_id) {
                const std::uint32_t setting = load(rdram, ctx, 114, setting_id, 4);
                const std::uint32_t descriptor = table + 16 * (half(rdram, setting) & 0xFF);
                const std::uint16_t value = half(rdram, setting + 2);
                if (field == 8) {
                    quarn::store_u16(rdram, descriptor + 8, value);
                } else {
                    quarn::store_u32(rdram, descriptor + 0x0C, value);
                }
                heap_free(rdram, ctx, setting);
            });
        }
    }
    heap_free(rdram, ctx, block);
    set_result(ctx, word(rdram, word(rdram, record) + 8));
}

// a0 = actor script id (group 66): the actor's script record with its two script records, its
// behaviour sets and its initialised variables.
void func_800F8B70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t record = checked(rdram, ctx, call_game(rdram, ctx, func_80043428));
    const std::uint32_t block = load(rdram, ctx, 66, id, 8);
    const std::uint16_t model_id = half(rdram, block);
    const std::uint16_t init_id = half(rdram, block + 6);
    std::uint32_t model = 0;
    if (model_id != no_id) model = call_game(rdram, ctx, func_800F8D38, model_id, record);
    for (std::uint32_t side = 0; side < 2; ++side) {
        const std::uint32_t list = model != 0 ? word(rdram, model + 4 * side) : 0;
        if (list != 0) {
            const std::uint32_t runner =
                call_game(rdram, ctx, func_80045DAC, model + 4 * side, quarn::load_u8(rdram, list + 0x0C));
            quarn::store_u32(rdram, record + 4 + 4 * side, runner);
        }
        // A set named for a side whose script record does not exist has nowhere to go.
        const std::uint32_t runner = word(rdram, record + 4 + 4 * side);
        if (runner == 0) continue;
        const std::uint16_t set_id = half(rdram, block + 2 + 2 * side);
        if (set_id == no_id) {
            quarn::store_u32(rdram, runner + 0x14, word(rdram, list + 8));
        } else {
            store_or_link(rdram, ctx, runner + 0x14, call_game(rdram, ctx, func_800F9404, set_id, 0), 2, set_id);
        }
    }
    if (init_id != no_id) {
        const std::uint32_t element = word(rdram, record + 0x0C);
        if (const std::uint32_t layout = layout_of(rdram, record); layout != 0) {
            const std::uint32_t size = word(rdram, layout + 8);
            const std::uint32_t copy = call_game(rdram, ctx, func_80045F34, size);
            quarn::store_u32(rdram, element + 4, copy);
            call_game(rdram, ctx, func_8000C08C, copy, word(rdram, layout), size);
        }
        call_game(rdram, ctx, func_800F90F4, init_id, record);
    }
    heap_free(rdram, ctx, block);
    set_result(ctx, record);
}

// a0 = initialisation list id (group 111), a1 = actor script record: sets the listed cells.
void func_800F90F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t record = arg(ctx, 1);
    const std::uint32_t block = load(rdram, ctx, 111, id, 4);
    for_each_listed(rdram, ctx, 113, half(rdram, block), half(rdram, block + 2),
                    [&](std::uint32_t, std::uint16_t setting_id) {
                        const std::uint32_t s = load(rdram, ctx, 112, setting_id, 6);
                        const std::uint32_t slot = quarn::load_u8(rdram, s + 1);
                        const std::uint32_t type = half(rdram, s + 2);
                        const std::uint32_t parameter = half(rdram, s + 4);
                        heap_free(rdram, ctx, s);
                        call_game(rdram, ctx, func_800F8334, record, slot, type, parameter);
                    });
    heap_free(rdram, ctx, block);
}

void func_800F8334_body(std::uint8_t* rdram, CpuContext* ctx) { set_cell(rdram, ctx, CellBlock::actor); }
void func_800F8468_body(std::uint8_t* rdram, CpuContext* ctx) { set_cell(rdram, ctx, CellBlock::layout_template); }

// a0 = cell, a1 = value type, a2 = parameter (16 bits): one typed cell.
void func_800F7D80_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cell = arg(ctx, 0);
    std::uint32_t type = arg(ctx, 1) & 0xFFFF;
    std::uint32_t p = arg(ctx, 2) & 0xFFFF;
    if (type == 0x8008 || type == 0x8009 || type == 0x800B) {
        type &= 0x7FFF;
        p = half(rdram, context_half);
    }
    auto put = [&](std::uint32_t value) { quarn::store_u32(rdram, cell, value); };
    auto built = [&](GameFunction builder, auto... more) {
        return p == no_id ? 0u : call_game(rdram, ctx, builder, p, more...);
    };
    switch (type) {
    case 0:
    case 1:
    case 2: quarn::store_u8(rdram, cell, static_cast<std::uint8_t>(p)); break;
    case 3:
    case 4: quarn::store_u16(rdram, cell, static_cast<std::uint16_t>(p)); break;
    case 5: put(first_word_of(rdram, ctx, 103, p)); break;
    case 6:
    case 16: put(first_word_of(rdram, ctx, 104, p)); break;
    case 7: put(first_word_of(rdram, ctx, 105, p)); break;
    case 8: put(built(func_800F89D0)); break;
    case 9: put(p == no_id ? 0 : actor_node(rdram, ctx, p)); break;
    case 10:
        quarn::store_u8(rdram, cell, 0);
        quarn::store_u8(rdram, cell + 1, static_cast<std::uint8_t>(p));
        break;
    case 11: {
        const std::uint32_t block = load(rdram, ctx, 106, p, 12);
        for (std::uint32_t i = 0; i < 12; i += 4) quarn::store_u32(rdram, cell + i, word(rdram, block + i));
        heap_free(rdram, ctx, block);
        break;
    }
    case 12: put(built(func_800F9404, 0)); break;
    case 13:
        if (p == no_id) {
            put(0);
        } else {
            store_or_link(rdram, ctx, cell, call_game(rdram, ctx, func_800FA430, p, 0), 5, p);
        }
        break;
    case 14: put(static_cast<std::uint32_t>(static_cast<std::int16_t>(p))); break;
    case 17: put(built(func_800F88D0)); break;
    case 18: list_cell(rdram, cell, 9, p, 4, 0); break;
    case 20: list_cell(rdram, cell, 7, p, 4, 0); break;
    case 21: list_cell(rdram, cell, 5, p, 4, 0); break;
    case 22: list_cell(rdram, cell, 8, p, 4, 0); break;
    case 19: list_cell(rdram, cell, 11, p, 12, 0); break;
    case 23: list_cell(rdram, cell, 14, p, 4, 0xFFFFFFFFu); break;
    case 0x8005:
    case 0x8007:
    case 0x800E: put(word(rdram, context_word)); break;
    default: break;
    }
}

// a0 = position id (group 12): the resident position reference, or 0 when a position without an
// actor falls in a zone that refuses it.
void func_800F89D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 12, id); r != 0) return set_result(ctx, r);
    const std::uint32_t block = load(rdram, ctx, 12, id, 10);
    const float divisor = quarn::load_f32(rdram, drawing_scale);
    const float radius = static_cast<float>(signed_half(rdram, block)) / divisor;
    const std::array<float, 3> v{static_cast<float>(signed_half(rdram, block + 2)) / divisor,
                                 static_cast<float>(signed_half(rdram, block + 4)) / divisor,
                                 static_cast<float>(signed_half(rdram, block + 6)) / divisor};
    const std::uint16_t actor = half(rdram, block + 8);
    bool build = actor != no_id || call_game(rdram, ctx, func_80040B98) == 0;
    if (!build) {
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t point = frame.at(0x10);
        for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, point + 4 * i, v[i]);
        const std::uint32_t zone = call_game(rdram, ctx, func_800A65F8, word(rdram, zone_root), point);
        build = call_game(rdram, ctx, func_800A74B8, zone) == 0;
    }
    std::uint32_t position = 0;
    if (build) {
        position = call_game(rdram, ctx, func_80061EE0);
        call_game(rdram, ctx, func_80061F20, position);
        make_resident(rdram, ctx, 12, id, position);
        for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, position + 4 * i, v[i]);
        quarn::store_f32(rdram, position + 0x0C, radius);
        quarn::store_u32(rdram, position + 0x10, actor == no_id ? 0 : actor_node(rdram, ctx, actor));
    }
    heap_free(rdram, ctx, block);
    set_result(ctx, position);
}

// a0 = network id (group 13): the resident waypoint network with its nodes.
void func_800F88D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 13, id); r != 0) return set_result(ctx, r);
    const std::uint32_t network = call_game(rdram, ctx, func_800F85EC);
    const std::uint32_t block = load_owned(rdram, ctx, 13, id, network, 4);
    for_each_listed(rdram, ctx, 91, half(rdram, block), half(rdram, block + 2),
                    [&](std::uint32_t, std::uint16_t node_id) {
                        if (node_id != no_id) call_game(rdram, ctx, func_800F862C, node_id, network);
                    });
    heap_free(rdram, ctx, block);
    set_result(ctx, network);
}

// a0 = node id (group 14), a1 = network: the resident waypoint node, appended to the network and
// linked to its neighbours; 0 when its position cannot be placed.
void func_800F862C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t network = arg(ctx, 1);
    if (const std::uint32_t r = resident(rdram, ctx, 14, id); r != 0) return set_result(ctx, r);
    const std::uint32_t block = load(rdram, ctx, 14, id, 12);
    const std::uint32_t position = call_game(rdram, ctx, func_800F89D0, half(rdram, block));
    if (position == 0) {
        heap_free(rdram, ctx, block);
        return set_result(ctx, 0);
    }
    const std::uint32_t node = call_game(rdram, ctx, func_800F85A0);
    make_resident(rdram, ctx, 14, id, node);
    quarn::store_u32(rdram, node + 0x0C, position);
    const std::uint16_t value_id = half(rdram, block + 10);
    quarn::store_u32(rdram, node + 0x10, value_id == no_id ? 0 : first_word_of(rdram, ctx, 92, value_id));
    quarn::store_u32(rdram, node + 8, network);
    const std::uint32_t last = word(rdram, network + 4);
    quarn::store_u32(rdram, node + 4, last);
    quarn::store_u32(rdram, last != 0 ? last : network, node);
    quarn::store_u32(rdram, network + 4, node);
    quarn::store_u32(rdram, network + 8, word(rdram, network + 8) + 1);

    const std::uint16_t count = half(rdram, block + 8);
    const std::uint16_t words_id = half(rdram, block + 4);
    const std::uint16_t values_id = half(rdram, block + 6);
    const std::uint32_t words = words_id != no_id && count != 0 ? load(rdram, ctx, 92, words_id, 4u * count) : 0;
    const std::uint32_t values = values_id != no_id && count != 0 ? load(rdram, ctx, 93, values_id, 2u * count) : 0;
    for_each_listed(rdram, ctx, 91, half(rdram, block + 2), count, [&](std::uint32_t i, std::uint16_t neighbour_id) {
        if (neighbour_id == no_id) return;
        const std::uint32_t neighbour = call_game(rdram, ctx, func_800F862C, neighbour_id, network);
        if (neighbour == 0) return;
        const std::uint32_t link_word = words != 0 ? word(rdram, words + 4 * i) : 0;
        const std::uint32_t link_value =
            values != 0 ? static_cast<std::uint32_t>(signed_half(rdram, values + 2 * i)) : 0;
        call_game(rdram, ctx, func_80046FA8, node, neighbour, link_word, link_value);
    });
    if (values != 0) heap_free(rdram, ctx, values);
    if (words != 0) heap_free(rdram, ctx, words);
    heap_free(rdram, ctx, block);
    set_result(ctx, node);
}

// A new waypoint node record with its link list header.
void func_800F85A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = script_memory(rdram, ctx, 28);
    if (node != 0) quarn::store_u32(rdram, node + 0x18, call_game(rdram, ctx, func_80061AF0));
    set_result(ctx, node);
}

// A new waypoint network record {first, last, count}.
void func_800F85EC_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, script_memory(rdram, ctx, 12)); }
