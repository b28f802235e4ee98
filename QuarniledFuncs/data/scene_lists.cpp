// The graphics services the actor records use for their place in the scene: the zone-list link of
// a draw record and the draw node of a visual record (both 16-byte links), storing their value
// words, moving them between lists, and following an actor from zone to zone.

#include "quarniled/list_links.h"
#include "records.h"
#include "quarniled/globals.h"

using namespace quarniled::data;
using quarn::load_u32;
using quarn::store_u32;
using namespace quarniled::globals;

namespace {

// A zone's record (zone +0x04): its actor list header at +0x00, the zones next to it at +0x30
// with their count (signed) at +0x34.
constexpr std::uint32_t zone_record = 0x04, neighbours = 0x30, neighbour_count = 0x34;

// A zeroed link from the graphics heap; 0 when the heap is exhausted.
std::uint32_t new_link(std::uint8_t* rdram, CpuContext* ctx) {
    return call_game(rdram, ctx, func_8008AD94, quarniled::links::size);
}

bool contains(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t zone, std::uint32_t point) {
    return call_game(rdram, ctx, func_800A6528, point, zone) != 0;
}

} // namespace

// v0 = a new zone-list link, all words zero.
void func_800A64C8_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, new_link(rdram, ctx)); }

// v0 = a new draw node (a link whose value is the graphics object drawn), all words zero.
void func_800A64F8_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, new_link(rdram, ctx)); }

// a0 = address, a1 = word: stores the word (a zone-list link's actor node).
void func_800A64F0_body(std::uint8_t* rdram, CpuContext* ctx) { store_u32(rdram, arg(ctx, 0), arg(ctx, 1)); }

// a0 = address, a1 = word: stores the word (a draw node's graphics object).
void func_800A6520_body(std::uint8_t* rdram, CpuContext* ctx) { store_u32(rdram, arg(ctx, 0), arg(ctx, 1)); }

// a0 = link: takes it out of its list and clears its next, previous and list words.
void func_800A691C_body(std::uint8_t* rdram, CpuContext* ctx) { quarniled::links::unlink(rdram, arg(ctx, 0)); }

// a0 = zone, a1 = link: moves the link to the tail of the zone's actor list (header at word +0x04
// of the zone).
void func_800A699C_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarniled::links::move(rdram, load_u32(rdram, arg(ctx, 0) + zone_record), arg(ctx, 1), quarniled::links::End::tail);
}

// a0 = zone, a1 = link: moves the link to the head of the zone's actor list.
void func_800A6A6C_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarniled::links::move(rdram, load_u32(rdram, arg(ctx, 0) + zone_record), arg(ctx, 1), quarniled::links::End::head);
}

// a0 = the zone the actor was in (0 = none), a1 = the point to follow, a2 = the previous point:
// v0 = the zone that contains the point. The zone in a0 is kept while its box still holds the
// point; else the first of its neighbour zones (its record's +0x30 array) that holds it; else
// the nearest zone of the whole level that holds it (func_800A65F8 over the zone root). A point
// that no zone holds keeps the zone in a0, so an actor that leaves every box stays listed where
// it was. The caller keeps the result as its cursor (the draw record's zone word); the previous
// point is not needed to decide.
void func_800A67F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t zone = arg(ctx, 0), point = arg(ctx, 1);
    if (zone != 0) {
        if (contains(rdram, ctx, zone, point)) return set_result(ctx, zone);
        const std::uint32_t record = load_u32(rdram, zone + zone_record);
        if (record != 0) {
            const std::uint32_t list = load_u32(rdram, record + neighbours);
            const auto n = static_cast<std::int32_t>(load_u32(rdram, record + neighbour_count));
            for (std::int32_t i = 0; i < n; ++i) {
                const std::uint32_t other = load_u32(rdram, list + 4 * static_cast<std::uint32_t>(i));
                if (other != 0 && other != zone && contains(rdram, ctx, other, point)) return set_result(ctx, other);
            }
        }
    }
    const std::uint32_t found = call_game(rdram, ctx, func_800A65F8, load_u32(rdram, zone_root), point);
    set_result(ctx, found != 0 ? found : zone);
}
