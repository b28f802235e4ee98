#pragma once
// The game's doubly linked lists with a counted header, as the zone lists, the draw-node child
// lists, the scripts' keyed value lists and the engine's global list keep them: one routine per
// way of taking an element out and putting it in, shared by the data, script and engine areas.
//
// Header: +0x00 first element, +0x04 last element, +0x08 count. An element holds its next and
// previous elements and the header of the list it is in (0 = none) at offsets of its own kind; the
// graphics code's 16-byte links hold a value word first (+0x00: an actor's SceneNode or a graphics
// object), then next (+0x04), previous (+0x08) and list (+0x0C).

#include "quarn/rdram.h"

#include <cstdint>

namespace quarniled::links {

inline constexpr std::uint32_t first = 0x00, last = 0x04, count = 0x08;

struct Layout {
    std::uint32_t next, previous, list;
};
// The graphics code's 16-byte links.
inline constexpr std::uint32_t size = 16, value = 0x00;
inline constexpr Layout link{0x04, 0x08, 0x0C};
// Elements that start with their links (keyed lists, the engine's global list).
inline constexpr Layout leading{0x00, 0x04, 0x08};

// Takes element `e` out of its list (the neighbours joined, the header's ends and count kept
// right) and clears its three link words. An element in no list only has its words cleared.
inline void unlink(std::uint8_t* rdram, std::uint32_t e, Layout l = link) {
    using quarn::load_u32;
    using quarn::store_u32;
    const std::uint32_t n = load_u32(rdram, e + l.next), p = load_u32(rdram, e + l.previous),
                        h = load_u32(rdram, e + l.list);
    if (n != 0) store_u32(rdram, n + l.previous, p);
    if (p != 0) store_u32(rdram, p + l.next, n);
    if (h != 0) {
        store_u32(rdram, h + count, load_u32(rdram, h + count) - 1);
        if (load_u32(rdram, h + first) == e) store_u32(rdram, h + first, n);
        if (load_u32(rdram, h + last) == e) store_u32(rdram, h + last, p);
    }
    store_u32(rdram, e + l.next, 0);
    store_u32(rdram, e + l.previous, 0);
    store_u32(rdram, e + l.list, 0);
}

enum class End { head, tail };

// Puts element `e`, in no list, at one end of the list with header `h`.
inline void insert(std::uint8_t* rdram, std::uint32_t h, std::uint32_t e, End end, Layout l = link) {
    using quarn::load_u32;
    using quarn::store_u32;
    const bool tail = end == End::tail;
    const std::uint32_t near = load_u32(rdram, h + (tail ? last : first));
    store_u32(rdram, e + l.list, h);
    store_u32(rdram, e + (tail ? l.previous : l.next), near);
    if (near != 0)
        store_u32(rdram, near + (tail ? l.next : l.previous), e);
    else
        store_u32(rdram, h + (tail ? first : last), e);
    store_u32(rdram, h + (tail ? last : first), e);
    store_u32(rdram, h + count, load_u32(rdram, h + count) + 1);
}

// Moves link `e` to one end of the list with header `h`: a link still in a list leaves it first,
// so that no two lists ever share a link.
inline void move(std::uint8_t* rdram, std::uint32_t h, std::uint32_t e, End end) {
    unlink(rdram, e);
    insert(rdram, h, e, end);
}

} // namespace quarniled::links
