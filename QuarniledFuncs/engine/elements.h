#pragma once
// What the element banks and the element queries share: the active elements of an actor's bank
// and the elements of its parts.

#include "actors.h"
#include "quarniled/actor_records.h"

#include <vector>

namespace quarniled::elements {

// The state record of an actor node (0 when it has none).
inline std::uint32_t state_record(const std::uint8_t* rdram, std::uint32_t n) {
    const std::uint32_t actor = actors::actor_of(rdram, n);
    return actor ? actors::word(rdram, actor + ActorData::state) : 0;
}

// The active element words of bank `bank` of the actor node, in walk order; at most `limit`.
std::vector<std::uint32_t> active_elements(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t bank, std::uint32_t n,
                                           std::size_t limit = 16);

// Part nodes carry elements when their kind word has bit 0x08 or 0x10.
inline bool carries_elements(const std::uint8_t* rdram, std::uint32_t part_node) {
    return part_node != 0 && (actors::word(rdram, part_node) & 0x18) != 0;
}
// Element k (0-3) of a part node's element record, 0 when there is none.
std::uint32_t part_element(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t part_node, std::uint32_t k);

// The part entries of an actor along its chain: each entry's chosen node.
enum class ChainChoice {
    replacement_first, // the replacement node of every entry that has one
    part_node_at_start // the part node for the first entry and after an entry whose choice was 0
};
std::vector<std::uint32_t> part_chain(const std::uint8_t* rdram, std::uint32_t n, ChainChoice choice);

} // namespace quarniled::elements
