// The level's scene tree, built from the resource archive at level start: scene nodes with their
// transforms, children, bounding boxes and content, the sector records that group nodes, sound
// anchors and links, model-and-collision pairs, collision bindings and collision shapes. Each
// record is resident under its (group, id); the builders call each other recursively.

#include "resource_builders.h"

#include <array>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"

using namespace quarniled;
using namespace quarniled::boot;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t building_node = 0x80100A40u; // 0 while a node is being created
// Both default words hold one float each, and func_800FFCD4 spreads that float over the three
// components of a corner.
constexpr std::uint32_t sector_corner_default = 0x801012A0u;
constexpr std::uint32_t sector_far_default = 0x801012A4u;
constexpr std::uint32_t box_assert_expression = 0x801012A8u;
constexpr std::uint32_t box_assert_file = 0x801012ACu;

// Values of SceneNode::kind. The builder writes 4 or 8 only together with a non-zero linked_data;
// content that comes back as 0 leaves the kind at 1.
constexpr std::uint32_t plain_node = 1, sector_node = 4, model_node = 8;
// Both bits are added to the flags word of the node's archive record, whose own bits are kept.
constexpr std::uint32_t identity_flag = 0x04, built_flag = 0x10;
constexpr std::uint32_t fixed_stamp = 0xFFFFFFFFu;
constexpr float degrees_to_radians = 0.017453292f;

namespace node {}
// The floats occupy 0x34 to 0x57 of the record; only this part decides the identity flag.
constexpr std::uint32_t matrix = 0x34; // the transform record's linear matrix, nine floats

// The loader's first start stores this value from the archive header, so the builders that scale
// lengths depend on that start having run.
float divisor(const std::uint8_t* rdram) { return quarn::load_f32(rdram, drawing_scale); }

// The size is in bytes; the sector record and the entry arrays of a sector are all taken through
// here.
std::uint32_t component_memory(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call_game(rdram, ctx, func_8008AD94, size);
}

// Unlinks `child` from any parent and makes it the last child of `parent`.
void adopt(std::uint8_t* rdram, std::uint32_t parent, std::uint32_t child) {
    // The three links are read before anything is written, because the unlinking below works from
    // the old values. With siblings A, B, C, taking out B makes A's next C and C's previous A.
    const std::uint32_t next = word(rdram, child + SceneNode::next_sibling);
    const std::uint32_t previous = word(rdram, child + SceneNode::previous_sibling);
    const std::uint32_t old_parent = word(rdram, child + SceneNode::parent);
    if (next != 0) quarn::store_u32(rdram, next + SceneNode::previous_sibling, previous);
    if (previous != 0) quarn::store_u32(rdram, previous + SceneNode::next_sibling, next);
    if (old_parent != 0) {
        quarn::store_u32(rdram, old_parent + SceneNode::child_count,
                         word(rdram, old_parent + SceneNode::child_count) - 1);
        // Either end of the old parent's list may be the child itself. If it was the only child,
        // next and previous are both 0 and the old parent ends with an empty list.
        if (word(rdram, old_parent + SceneNode::first_child) == child)
            quarn::store_u32(rdram, old_parent + SceneNode::first_child, next);
        if (word(rdram, old_parent + SceneNode::last_child) == child)
            quarn::store_u32(rdram, old_parent + SceneNode::last_child, previous);
    }
    // Read only after the unlinking: when the child is already the last child of this same parent,
    // last_child has by now moved to its previous sibling, so the child is not linked to itself.
    const std::uint32_t last = word(rdram, parent + SceneNode::last_child);
    quarn::store_u32(rdram, child + SceneNode::next_sibling, 0);
    quarn::store_u32(rdram, child + SceneNode::parent, parent);
    quarn::store_u32(rdram, child + SceneNode::previous_sibling, last);
    // In an empty parent there is no sibling to link from, so the child becomes the first child as
    // well as the last.
    quarn::store_u32(rdram, last != 0 ? last + SceneNode::next_sibling : parent + SceneNode::first_child, child);
    quarn::store_u32(rdram, parent + SceneNode::last_child, child);
    quarn::store_u32(rdram, parent + SceneNode::child_count, word(rdram, parent + SceneNode::child_count) + 1);
}

// The comparison is exact, without a tolerance. Indexes 0, 4 and 8 are the diagonal and must be 1,
// the other six must be 0. A translation does not matter here.
bool linear_part_is_identity(const std::uint8_t* rdram, std::uint32_t transform) {
    for (std::uint32_t i = 0; i < 9; ++i) {
        if (quarn::load_f32(rdram, transform + matrix + 4 * i) != (i % 4 == 0 ? 1.0f : 0.0f)) return false;
    }
    return true;
}

// The s16 vector at `at`, divided into game units.
std::array<float, 3> scaled_vector(const std::uint8_t* rdram, std::uint32_t at) {
    // The three halfwords take 6 bytes, so two corners fit a 12-byte box record. With a scale of
    // 4, a stored -10 becomes -2.5.
    const float d = divisor(rdram);
    return {static_cast<float>(signed_half(rdram, at)) / d, static_cast<float>(signed_half(rdram, at + 2)) / d,
            static_cast<float>(signed_half(rdram, at + 4)) / d};
}

void store_vector(std::uint8_t* rdram, std::uint32_t at, const std::array<float, 3>& v) {
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, at + 4 * i, v[i]);
}

// Goes through the game's own entry point, which returns the resident node if the id has been
// built before; this is where the builders recurse.
std::uint32_t build_node(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t id) {
    return call_game(rdram, ctx, func_80100438, id);
}

// One list of a sector: `count` ids of `id_group` (and, when `words_group` is non-zero, a parallel
// list of words) loaded, passed to `entry`(i, id, word address), freed.
template <typename Entry>
void sector_list(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t id_group, std::uint32_t ids_id,
                 std::uint32_t words_group, std::uint32_t words_id, std::uint32_t count, Entry&& entry) {
    // An empty list loads nothing, so its list ids are not looked at and may hold any value.
    if (count == 0) return;
    const std::uint32_t ids = load(rdram, ctx, id_group, ids_id, 2 * count);
    // Without a words group the address passed to the entry is just 4 * i and must not be read;
    // the callbacks for such lists leave that parameter unnamed.
    const std::uint32_t words = words_group != 0 ? load(rdram, ctx, words_group, words_id, 4 * count) : 0;
    // Both lists stay loaded while the entries run, including any nested builds, since the next id
    // is read from them after each call.
    for (std::uint32_t i = 0; i < count; ++i) entry(i, half(rdram, ids + 2 * i), words + 4 * i);
    if (words != 0) heap_free(rdram, ctx, words);
    heap_free(rdram, ctx, ids);
}

// A node a sector cannot do without: an empty id stops the game.
std::uint32_t required_node(std::uint8_t* rdram, CpuContext* ctx, std::uint16_t id) {
    if (id == no_id) game_stop(rdram, ctx);
    return build_node(rdram, ctx, id);
}

// a0 = record or entry, a1 = the word to store at the given offset; v0 is not set.
void set_word(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    quarn::store_u32(rdram, arg(ctx, 0) + offset, arg(ctx, 1));
}
// a0 = number of entries, size = bytes per entry; v0 = the array.
void zeroed_entries(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    set_result(ctx, component_memory(rdram, ctx, arg(ctx, 0) * size));
}
// a0 = sector record, a1 = address of three floats. They are moved as words, so their bits arrive
// unchanged.
void copy_corner(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    for (std::uint32_t i = 0; i < 12; i += 4)
        quarn::store_u32(rdram, arg(ctx, 0) + offset + i, word(rdram, arg(ctx, 1) + i));
}

} // namespace

// a0 = node id (group 41): the resident SceneNode with its subtree.
void func_80100438_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Ids are 16 bits wide; whatever the register holds above them is dropped before the lookup.
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 41, id); r != 0) return set_result(ctx, r);
    // The word is 0 only around the creation call and is 1 again before the children are built, so
    // each nested build opens and closes its own window.
    quarn::store_u32(rdram, building_node, 0);
    const std::uint32_t n = call_game(rdram, ctx, func_800AA36C);
    quarn::store_u32(rdram, building_node, 1);
    // Layout of the 20-byte record: halfwords for transform id, content id, child list id, box id,
    // content group and child count, then at 12 the opacity and at 16 the flags. The new node's
    // address goes in with the load, ahead of the recursive builds below.
    const std::uint32_t b = load_owned(rdram, ctx, 41, id, n, 20);
    const std::uint16_t transform_id = half(rdram, b);
    const std::uint16_t content_id = half(rdram, b + 2);
    const std::uint16_t box_id = half(rdram, b + 6);
    const std::uint16_t content_group = half(rdram, b + 8);

    // Children are appended in list order, so sibling order follows the archive, and empty ids are
    // skipped. A child that already hangs under another node is moved here by adopt, not
    // duplicated.
    sector_list(rdram, ctx, 49, half(rdram, b + 4), 0, 0, half(rdram, b + 10),
                [&](std::uint32_t, std::uint16_t child_id, std::uint32_t) {
                    if (child_id != no_id) adopt(rdram, n, build_node(rdram, ctx, child_id));
                });

    // Transform id 0 is a case of its own, distinct from the empty id: it gets a transform from
    // func_8008558C without a resource being named, while the empty id gets none.
    if (transform_id == 0) {
        quarn::store_u32(rdram, n + SceneNode::local_transform, call_game(rdram, ctx, func_8008558C));
    } else if (transform_id != no_id) {
        quarn::store_u32(rdram, n + SceneNode::local_transform, call_game(rdram, ctx, func_800FD558, transform_id));
    }
    // A node of no transform id has no local transform: it counts as untransformed (no identity
    // flag, the world transform it was created with, a box about the origin).
    const std::uint32_t local = word(rdram, n + SceneNode::local_transform);

    // An empty content id leaves linked_data and kind as the node's creation set them.
    if (content_id != no_id) {
        std::uint32_t content = 0, type = plain_node;
        if (content_group == 39) {
            content = call_game(rdram, ctx, func_800FFB08, content_id);
            type = model_node;
        } else if (content_group == 40) {
            // A sector builds nodes of its own through func_80100438, so this call can come back
            // into this function for other ids.
            content = call_game(rdram, ctx, func_800FFD98, content_id);
            type = sector_node;
        } else {
            resource_stop("scene node content group", 41, id, content_group);
        }
        quarn::store_u32(rdram, n + SceneNode::linked_data, content);
        quarn::store_u32(rdram, n + SceneNode::kind, content != 0 ? type : plain_node);
    }

    // The stored value is a signed integer and is converted without scaling: 255 becomes 255.0.
    quarn::store_f32(rdram, n + SceneNode::opacity, static_cast<float>(static_cast<std::int32_t>(word(rdram, b + 12))));
    std::uint32_t flags = word(rdram, b + 16);
    // Record flags of 0x01 on a node with an identity matrix end up as 0x15. The bit is only ever
    // added here, so one already set in the record stays set.
    if (local != 0 && linear_part_is_identity(rdram, local)) flags |= identity_flag;
    quarn::store_u32(rdram, n + SceneNode::flags, flags | built_flag);

    // Transform id 0 gets its world transform from a second call and a fixed stamp. A node with a
    // named transform gets a world transform first and is then passed to func_800AA5E4 with its
    // local one, so the pointer must be stored before that call.
    if (transform_id == 0) {
        quarn::store_u32(rdram, n + SceneNode::world_transform, call_game(rdram, ctx, func_8008558C));
        quarn::store_u32(rdram, n + SceneNode::frame_stamp, fixed_stamp);
    } else if (local != 0) {
        quarn::store_u32(rdram, n + SceneNode::world_transform, call_game(rdram, ctx, func_800A8EE0));
        call_game(rdram, ctx, func_800AA5E4, n, local);
    }

    if (box_id != no_id) {
        // These three floats are subtracted from both corners. They stay zero for a node without a
        // local transform, which leaves its corners as stored.
        std::array<float, 3> t{0.0f, 0.0f, 0.0f};
        if (local != 0) {
            StackFrame frame(rdram, ctx, 0x20);
            const std::uint32_t out = frame.at(0x10);
            call_game(rdram, ctx, func_80087D4C, local, out);
            for (std::uint32_t i = 0; i < 3; ++i) t[i] = quarn::load_f32(rdram, out + 4 * i);
        }
        const std::uint32_t box = made_through_word(rdram, ctx, func_800FD0A0);
        // The corners are loaded even if no box could be made, so that the one release below
        // serves both branches.
        const std::uint32_t corners = load(rdram, ctx, 50, box_id, 12);
        if (box == 0) {
            // Nothing to fill: the node goes without a box.
            call_game(rdram, ctx, func_80004700, box_assert_expression, box_assert_file, 221);
        } else {
            // Input corners lie 6 bytes apart as halfwords, output corners 12 bytes apart as
            // floats. Scaling comes first and t is not scaled: with a scale of 2, a stored 30 and
            // a t of 10 give 30 / 2 - 10 = 5.
            for (std::uint32_t c = 0; c < 2; ++c) {
                auto v = scaled_vector(rdram, corners + 6 * c);
                for (std::uint32_t i = 0; i < 3; ++i) v[i] -= t[i];
                store_vector(rdram, box + 12 * c, v);
            }
        }
        heap_free(rdram, ctx, corners);
        quarn::store_u32(rdram, n + SceneNode::bounds, box);
    }
    heap_free(rdram, ctx, b);
    set_result(ctx, n);
}

// a0 = sector id (group 40): the resident sector record.
void func_800FFD98_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 40, id); r != 0) return set_result(ctx, r);
    const std::uint32_t s = call_game(rdram, ctx, func_800FFCD4);
    // In the 52-byte record the halfwords from 0 to 16 are list ids, 18 is the box id, and the
    // halfwords from 32 to 42 are the list counts. The rest are single values, copied or converted
    // below.
    const std::uint32_t b = load_owned(rdram, ctx, 40, id, s, 52);
    quarn::store_u32(rdram, s + 0x64, word(rdram, b + 20));
    quarn::store_u32(rdram, s + 0x68, word(rdram, b + 24));
    quarn::store_u8(rdram, s + 0x74, quarn::load_u8(rdram, b + 30));
    quarn::store_u8(rdram, s + 0x75, quarn::load_u8(rdram, b + 31));
    const std::uint16_t model = half(rdram, b + 28);
    quarn::store_u32(rdram, s + 0x70, model == no_id ? 0 : call_game(rdram, ctx, func_800FD9C4, model));

    // Stores an array pointer at `offset` and its count right after it; ids from field 4 belong to
    // group 54, those from field 6 to group 55. With a count of 0 both words keep what the new
    // record held.
    auto node_array = [&](std::uint32_t ids_field, std::uint32_t count_field, std::uint32_t offset) {
        const std::uint16_t count = half(rdram, b + count_field);
        if (count == 0) return;
        const std::uint32_t nodes = call_game(rdram, ctx, func_800FFC9C, count);
        // Pointer and count are in place before the nodes are built, so while the list is worked
        // through the count already covers slots still to be filled.
        quarn::store_u32(rdram, s + offset, nodes);
        quarn::store_u32(rdram, s + offset + 4, count);
        sector_list(rdram, ctx, ids_field == 4 ? 54 : 55, half(rdram, b + ids_field), 0, 0, count,
                    [&](std::uint32_t i, std::uint16_t node_id, std::uint32_t) {
                        quarn::store_u32(rdram, nodes + 4 * i, required_node(rdram, ctx, node_id));
                    });
    };
    node_array(4, 34, 0x30);

    // Each 8-byte entry holds a halfword at 0, a byte at 2 and the node at 4. The first two come
    // from the parallel word: 0x00140003 gives 20 and 3, and its byte at 2 is not read.
    if (const std::uint16_t count = half(rdram, b + 32); count != 0) {
        const std::uint32_t entries = call_game(rdram, ctx, func_800FFBC8, count);
        quarn::store_u32(rdram, s + 0x20, entries);
        quarn::store_u32(rdram, s + 0x24, count);
        sector_list(rdram, ctx, 53, half(rdram, b), 97, half(rdram, b + 2), count,
                    [&](std::uint32_t i, std::uint16_t node_id, std::uint32_t w) {
                        // An empty id leaves its whole entry unset, the values from the parallel
                        // word included. The slot still counts, so entry i stays matched to list
                        // position i.
                        if (node_id == no_id) return;
                        const std::uint32_t e = entries + 8 * i;
                        call_game(rdram, ctx, func_800FFC3C, e, half(rdram, w));
                        call_game(rdram, ctx, func_800FFC44, e, quarn::load_u8(rdram, w + 3));
                        const std::uint32_t built = build_node(rdram, ctx, node_id);
                        quarn::store_u32(rdram, e + 4, built);
                    });
    }

    node_array(6, 36, 0x28);

    // The array has room for the full count, but ids that yield no light are closed up. With three
    // ids of which the second gives 0, slots 0 and 1 are filled and the stored count is 2.
    if (const std::uint16_t count = half(rdram, b + 38); count != 0) {
        const std::uint32_t lights = call_game(rdram, ctx, func_800FFBF4, count);
        quarn::store_u32(rdram, s + 0x0C, lights);
        std::uint32_t kept = 0;
        sector_list(rdram, ctx, 56, half(rdram, b + 8), 0, 0, count,
                    [&](std::uint32_t, std::uint16_t light_id, std::uint32_t) {
                        const std::uint32_t light = call_game(rdram, ctx, func_800FD168, light_id);
                        if (light != 0) quarn::store_u32(rdram, lights + 4 * kept++, light);
                    });
        quarn::store_u32(rdram, s + 0x10, kept);
    }

    // Any non-zero byte is reduced to 1 by the setter; the two calls write 1 or 0 at 0x6C of the
    // sector.
    if (quarn::load_u8(rdram, b + 44) != 0) {
        call_game(rdram, ctx, func_800FFCC0, s);
    } else {
        call_game(rdram, ctx, func_800FFCCC, s);
    }
    quarn::store_u8(rdram, s + 0x6D, quarn::load_u8(rdram, b + 45));
    // A signed length, brought to game units by the same divisor as the box corners.
    quarn::store_f32(rdram, s + 0x60, static_cast<float>(signed_half(rdram, b + 46)) / divisor(rdram));

    // Without a box id the defaults from func_800FFCD4 stay in force. Unlike a node's box, the
    // corners are only scaled, with no translation taken off.
    if (const std::uint16_t box_id = half(rdram, b + 18); box_id != no_id) {
        const std::uint32_t corners = load(rdram, ctx, 50, box_id, 12);
        StackFrame frame(rdram, ctx, 0x28);
        const std::uint32_t v = frame.at(0x10);
        store_vector(rdram, v, scaled_vector(rdram, corners));
        call_game(rdram, ctx, func_800FFD60, s, v);
        // The one stack buffer can serve both corners because the setter before this has already
        // copied the first into the record.
        store_vector(rdram, v, scaled_vector(rdram, corners + 6));
        call_game(rdram, ctx, func_800FFD7C, s, v);
        heap_free(rdram, ctx, corners);
    }

    // The id of the words list sits in the halfword right after the id of the node list, so one
    // field names both: 14 and 16 for the sounds, 10 and 12 for the others.
    auto node_word_pairs = [&](std::uint32_t ids_group, std::uint32_t ids_field, std::uint32_t words_group,
                               std::uint32_t count_field, std::uint32_t offset, bool sounds) {
        const std::uint16_t count = half(rdram, b + count_field);
        if (count == 0) return;
        const std::uint32_t entries = call_game(rdram, ctx, sounds ? func_800FFC70 : func_800FFC18, count);
        quarn::store_u32(rdram, s + offset, entries);
        quarn::store_u32(rdram, s + offset + 4, count);
        sector_list(rdram, ctx, ids_group, half(rdram, b + ids_field), words_group, half(rdram, b + ids_field + 2),
                    count, [&](std::uint32_t i, std::uint16_t node_id, std::uint32_t w) {
                        const std::uint32_t e = entries + 8 * i;
                        // An empty id leaves only the node word unset; the value at 4 is still
                        // stored, unlike in the entry list at 0x20, which skips such a slot
                        // altogether.
                        if (node_id != no_id) quarn::store_u32(rdram, e, build_node(rdram, ctx, node_id));
                        // For sounds the word is an argument to func_800AFD84 and the result is
                        // kept; otherwise the word itself is the value.
                        const std::uint32_t value =
                            sounds ? call_game(rdram, ctx, func_800AFD84, word(rdram, w)) : word(rdram, w);
                        quarn::store_u32(rdram, e + 4, value);
                    });
    };
    node_word_pairs(59, 14, 60, 42, 0x40, true);
    node_word_pairs(57, 10, 58, 40, 0x38, false);
    quarn::store_u8(rdram, s + 0x6F, quarn::load_u8(rdram, b + 48));
    heap_free(rdram, ctx, b);
    set_result(ctx, s);
}

// A new sector record with its default box.
void func_800FFCD4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s = component_memory(rdram, ctx, 120);
    // A failed allocation is passed on to the caller as 0, with no corner written.
    if (s != 0) {
        const float near = quarn::load_f32(rdram, sector_corner_default);
        const float far = quarn::load_f32(rdram, sector_far_default);
        // First corner at 0x48, second at 0x54; func_800FFD60 and func_800FFD7C overwrite these
        // same floats when the record names a box.
        store_vector(rdram, s + 0x48, {near, near, near});
        store_vector(rdram, s + 0x54, {far, far, far});
    }
    set_result(ctx, s);
}

// Entry allocators: a0 = count, v0 = the array. Those with 8-byte entries serve lists that pair a
// node with other data, and the 4-byte ones used above hold one pointer per slot.
void func_800FFBC8_body(std::uint8_t* rdram, CpuContext* ctx) { zeroed_entries(rdram, ctx, 8); }
void func_800FFC18_body(std::uint8_t* rdram, CpuContext* ctx) { zeroed_entries(rdram, ctx, 8); }
void func_800FFC70_body(std::uint8_t* rdram, CpuContext* ctx) { zeroed_entries(rdram, ctx, 8); }
void func_800FFBF4_body(std::uint8_t* rdram, CpuContext* ctx) { zeroed_entries(rdram, ctx, 4); }
void func_800FFC4C_body(std::uint8_t* rdram, CpuContext* ctx) { zeroed_entries(rdram, ctx, 4); }
void func_800FFC9C_body(std::uint8_t* rdram, CpuContext* ctx) { zeroed_entries(rdram, ctx, 4); }
// Setters for the first word of a record or entry; those with offset 4 further down set its second
// word.
void func_800FFBE4_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 0); }
void func_800FFC10_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 0); }
void func_800FFC68_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 0); }
void func_800FFC8C_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 0); }
void func_800FFCB8_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 0); }
void func_800FFBEC_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 4); }
void func_800FFC34_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 4); }
void func_800FFC94_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, ctx, 4); }
// This halfword and the byte set by func_800FFC44 share the entry's first word, so a word written
// at offset 0 replaces both.
void func_800FFC3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u16(rdram, arg(ctx, 0), static_cast<std::uint16_t>(arg(ctx, 1)));
}
void func_800FFC44_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, arg(ctx, 0) + 2, static_cast<std::uint8_t>(arg(ctx, 1)));
}
// Returns 1 as well as storing it, whereas func_800FFCCC leaves v0 alone.
void func_800FFCC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u8(rdram, arg(ctx, 0) + 0x6C, 1);
    set_result(ctx, 1);
}
void func_800FFCCC_body(std::uint8_t* rdram, CpuContext* ctx) { quarn::store_u8(rdram, arg(ctx, 0) + 0x6C, 0); }
void func_800FFD60_body(std::uint8_t* rdram, CpuContext* ctx) { copy_corner(rdram, ctx, 0x48); }
void func_800FFD7C_body(std::uint8_t* rdram, CpuContext* ctx) { copy_corner(rdram, ctx, 0x54); }

// a0 = pair id (group 39): the resident model-and-collision pair.
void func_800FFB08_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 39, id); r != 0) return set_result(ctx, r);
    const std::uint32_t pair = call_game(rdram, ctx, func_800854C0);
    // The 4-byte record is two ids, the model's and then the collision binding's. Either may be
    // empty, and its word in the pair then stays as it was created.
    const std::uint32_t b = load_owned(rdram, ctx, 39, id, pair, 4);
    if (const std::uint16_t model = half(rdram, b); model != no_id)
        quarn::store_u32(rdram, pair, call_game(rdram, ctx, func_800FE688, model, 0));
    if (const std::uint16_t binding = half(rdram, b + 2); binding != no_id)
        quarn::store_u32(rdram, pair + 4, call_game(rdram, ctx, func_800FF9B0, binding));
    heap_free(rdram, ctx, b);
    set_result(ctx, pair);
}

// a0 = binding id (group 38): the resident collision binding; the model goes in the word its kind
// names.
void func_800FF9B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 38, id); r != 0) return set_result(ctx, r);
    const std::uint32_t binding = call_game(rdram, ctx, func_800853E0);
    const std::uint32_t b = load_owned(rdram, ctx, 38, id, binding, 4);
    if (const std::uint16_t model_id = half(rdram, b); model_id != no_id) {
        // The kind is read and checked only when there is a model to place, and before that model
        // is built.
        const std::uint16_t kind = half(rdram, b + 2);
        // The game parks the thread on any other kind and freezes without a word.
        if (kind < 1 || kind > 4) resource_stop("collision binding kind", 38, id, kind);
        const std::uint32_t model = call_game(rdram, ctx, func_800FE688, model_id, 1);
        if (kind == 1) call_game(rdram, ctx, func_8006E1C4, model, 10, 5, 3);
        // The slots run backwards: kind 1 goes to offset 12, kind 4 to offset 0. The range check
        // above keeps the offset inside those four words; a kind of 5 would give -4, in front of
        // the record.
        quarn::store_u32(rdram, binding + 4 * (4 - kind), model);
    }
    heap_free(rdram, ctx, b);
    set_result(ctx, binding);
}

// a0 = shape id, a1 = its group: v0 = the resident collision shape of that group.
void func_800FF4E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t group = arg(ctx, 1) & 0xFFFF;
    // The argument registers are untouched so far, so the chosen builder reads the same id from a0
    // and its v0 becomes this function's result.
    if (group == 35) return func_800FF534(rdram, ctx);
    if (group == 36) return func_800FF90C(rdram, ctx);
    resource_stop("collision shape group", group, id, group);
}

// a0 = id (group 35): the resident kind-1 shape.
void func_800FF534_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 35, id); r != 0) return set_result(ctx, r);
    const std::uint32_t shape = call_game(rdram, ctx, func_80073018, 1);
    const std::uint32_t b = load_owned(rdram, ctx, 35, id, shape, 36);
    // The flag bits are rearranged for the shape. Each of the 16 input bits lands on one output
    // bit and no two share a place, so nothing is lost.
    const std::uint32_t in = half(rdram, b + 0x20);
    auto bit = [&](std::uint32_t from, std::uint32_t to) { return ((in >> from) & 1) << to; };
    // Bits 0 to 4 and 15 keep their places; the next two statements move the others.
    std::uint32_t flags = in & 0x801F;
    flags |= bit(5, 6) | bit(6, 5) | bit(7, 9) | bit(13, 7) | bit(14, 8);
    // Bits 8 to 12 go up by two. An input of 0x2120 has bits 5, 8 and 13 set, which become bits 6,
    // 10 and 7, so the result is 0x4C0.
    for (std::uint32_t i = 0; i < 5; ++i) flags |= bit(8 + i, 10 + i);
    // Bit 17 lies above the range of the 16 rearranged bits, so it cannot collide with them.
    if (half(rdram, b + 0x22) != 0) flags |= 0x20000;
    quarn::store_u32(rdram, shape + 0x04, flags);
    for (std::uint32_t i = 0; i < 16; i += 4) quarn::store_u32(rdram, shape + 0x08 + i, word(rdram, b + i));
    for (std::uint32_t i = 0; i < 12; i += 4) quarn::store_u32(rdram, shape + 0x24 + i, word(rdram, b + 0x10 + i));
    // The two vectors fill the gaps left by the plain copies: 0x18 to 0x23 and 0x30 to 0x3B.
    for (const auto& [index_field, offset] : {std::array<std::uint32_t, 2>{0x1C, 0x18}, {0x1E, 0x30}}) {
        const std::uint16_t index = half(rdram, b + index_field);
        // Vectors are 12 bytes each, so index 5 starts 60 bytes into the table. The word at
        // shape_vectors must already hold the table's address when a shape uses an index.
        const std::uint32_t entry = index == no_id ? 0 : word(rdram, shape_vectors) + 12u * index;
        // The vector is copied into the shape, which keeps no pointer into the table. An empty
        // index gives three zero words.
        for (std::uint32_t i = 0; i < 12; i += 4)
            quarn::store_u32(rdram, shape + offset + i, entry == 0 ? 0 : word(rdram, entry + i));
    }
    heap_free(rdram, ctx, b);
    set_result(ctx, shape);
}

// a0 = id (group 36): the resident kind-0 shape.
void func_800FF90C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t r = resident(rdram, ctx, 36, id); r != 0) return set_result(ctx, r);
    const std::uint32_t shape = call_game(rdram, ctx, func_80073018, 0);
    const std::uint32_t b = load_owned(rdram, ctx, 36, id, shape, 12);
    // The angle is stored in degrees and kept in radians: 90 becomes about 1.5708. Note the order:
    // the record's first word goes to 0x08 and its second to 0x04.
    quarn::store_f32(rdram, shape + 0x08, quarn::load_f32(rdram, b) * degrees_to_radians);
    quarn::store_u32(rdram, shape + 0x04, word(rdram, b + 4));
    quarn::store_u32(rdram, shape + 0x0C, word(rdram, b + 8));
    heap_free(rdram, ctx, b);
    set_result(ctx, shape);
}
