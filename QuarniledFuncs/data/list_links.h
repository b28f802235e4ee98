#pragma once
// The graphics code's doubly linked lists of 16-byte links, as the zone lists and the draw-node
// child lists use them: one routine per way of taking a link out and putting it in, shared by the
// data and script areas.
//
// Link: +0x00 the value (an actor's SceneNode or a graphics object), +0x04 next link, +0x08
// previous link, +0x0C the header of the list it is in (0 = none). Header: +0x00 first link,
// +0x04 last link, +0x08 count.

#include "quarn/rdram.h"

#include <cstdint>

namespace quarniled::links {

inline constexpr std::uint32_t size = 16;
inline constexpr std::uint32_t value = 0x00, next = 0x04, previous = 0x08, list = 0x0C;
inline constexpr std::uint32_t first = 0x00, last = 0x04, count = 0x08;

// Takes `link` out of its list (the neighbours joined, the header's ends and count kept right)
// and clears its three link words. A link in no list only has its words cleared.
inline void unlink(std::uint8_t* rdram, std::uint32_t link) {
    using quarn::load_u32;
    using quarn::store_u32;
    const std::uint32_t n = load_u32(rdram, link + next), p = load_u32(rdram, link + previous),
                        h = load_u32(rdram, link + list);
    if (n != 0) store_u32(rdram, n + previous, p);
    if (p != 0) store_u32(rdram, p + next, n);
    if (h != 0) {
        store_u32(rdram, h + count, load_u32(rdram, h + count) - 1);
        if (load_u32(rdram, h + first) == link) store_u32(rdram, h + first, n);
        if (load_u32(rdram, h + last) == link) store_u32(rdram, h + last, p);
    }
    store_u32(rdram, link + next, 0);
    store_u32(rdram, link + previous, 0);
    store_u32(rdram, link + list, 0);
}

// Moves `link` to the tail of the list with header `h`: a link still in a list leaves it first,
// so that no two lists ever share a link.
inline void append(std::uint8_t* rdram, std::uint32_t h, std::uint32_t link) {
    using quarn::load_u32;
    using quarn::store_u32;
    unlink(rdram, link);
    const std::uint32_t l = load_u32(rdram, h + last);
    store_u32(rdram, link + list, h);
    store_u32(rdram, link + previous, l);
    if (l != 0)
        store_u32(rdram, l + next, link);
    else
        store_u32(rdram, h + first, link);
    store_u32(rdram, h + last, link);
    store_u32(rdram, h + count, load_u32(rdram, h + count) + 1);
}

// Moves `link` to the head of the list with header `h`, leaving its old list first.
inline void prepend(std::uint8_t* rdram, std::uint32_t h, std::uint32_t link) {
    using quarn::load_u32;
    using quarn::store_u32;
    unlink(rdram, link);
    const std::uint32_t f = load_u32(rdram, h + first);
    store_u32(rdram, link + list, h);
    store_u32(rdram, link + next, f);
    if (f != 0)
        store_u32(rdram, f + previous, link);
    else
        store_u32(rdram, h + last, link);
    store_u32(rdram, h + first, link);
    store_u32(rdram, h + count, load_u32(rdram, h + count) + 1);
}

} // namespace quarniled::links
