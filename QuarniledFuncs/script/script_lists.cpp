// Keyed script lists: items with a key, a double-buffered value and weighted links to other
// items, so that a list is a directed graph. Built, read, linked and committed here, and searched
// for the cheapest path between two items and for a greedy tour from one. The link lists live in
// the script handlers' fixed pool and are reached through their routines.

#include "interpreter.h"

#include <cstdint>
#include <initializer_list>

using namespace quarniled;
using namespace quarniled::script;

namespace {

namespace list {
inline constexpr std::uint32_t first = 0x00, last = 0x04, count = 0x08;
} // namespace list
namespace item {
inline constexpr std::uint32_t size = 28;
inline constexpr std::uint32_t next = 0x00, previous = 0x04, owner = 0x08, key = 0x0C, current = 0x10, pending = 0x14,
                               links = 0x18;
} // namespace item
namespace link {
inline constexpr std::uint32_t next = 0x00, key = 0x0C, flags = 0x10, pending_flags = 0x14, weight = 0x18,
                               pending_weight = 0x1C;
} // namespace link

constexpr std::uint32_t failed = 0xFFFFFFFFu;
constexpr std::int32_t no_cost = 0x7FFFFFFF;

std::uint32_t w(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u32(rdram, a); }
void set_w(std::uint8_t* rdram, std::uint32_t a, std::uint32_t v) { quarn::store_u32(rdram, a, v); }

std::uint32_t find(const std::uint8_t* rdram, std::uint32_t l, std::uint32_t key) {
    for (std::uint32_t i = w(rdram, l + list::first); i != 0; i = w(rdram, i + item::next)) {
        if (w(rdram, i + item::key) == key) return i;
    }
    return 0;
}
// Key B is looked up before key A; 0 when the list, a key or an item is missing.
bool find_pair(const std::uint8_t* rdram, std::uint32_t l, std::uint32_t key_a, std::uint32_t key_b, std::uint32_t& a,
               std::uint32_t& b) {
    if (l == 0 || key_a == 0 || key_b == 0) return false;
    b = find(rdram, l, key_b);
    if (b == 0) return false;
    a = find(rdram, l, key_a);
    return a != 0;
}

// Frees an engine-heap block through a word on the frame (the allocator clears the word).
void free_block(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t block) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t word = frame.at(0x18);
    set_w(rdram, word, block);
    call_game(rdram, ctx, func_800893B8, word);
}

// Sums of costs stay at the ends of the signed range instead of wrapping.
std::int32_t add_cost(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum > no_cost) return no_cost;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(sum);
}

// Word arrays of the searches, from the engine heap, freed together.
class Arrays {
public:
    Arrays(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t count, std::uint32_t words)
        : rdram_(rdram), ctx_(ctx), count_(count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            base_[i] = call_game(rdram, ctx, func_80089308, 4 * words);
            ok_ = ok_ && base_[i] != 0;
        }
    }
    ~Arrays() {
        for (std::uint32_t i = 0; i < count_; ++i) {
            if (base_[i] != 0) free_block(rdram_, ctx_, base_[i]);
        }
    }
    Arrays(const Arrays&) = delete;
    Arrays& operator=(const Arrays&) = delete;

    bool ok() const { return ok_; }
    std::uint32_t get(std::uint32_t array, std::uint32_t i) const { return w(rdram_, base_[array] + 4 * i); }
    void set(std::uint32_t array, std::uint32_t i, std::uint32_t v) { set_w(rdram_, base_[array] + 4 * i, v); }

private:
    std::uint8_t* rdram_;
    CpuContext* ctx_;
    std::uint32_t count_;
    std::uint32_t base_[6] = {};
    bool ok_ = true;
};

// Reads the flag word and the weight of the link from item a (key) to item b (key) of `l`.
bool read_link(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t l, std::uint32_t key_a, std::uint32_t key_b,
               std::uint32_t& flags, std::uint32_t& weight) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t f = frame.at(0x18), g = frame.at(0x1C);
    if (call_game(rdram, ctx, func_800463FC, l, key_a, key_b, f) == failed) return false;
    if (call_game(rdram, ctx, func_80046484, l, key_a, key_b, g) == failed) return false;
    flags = w(rdram, f);
    weight = w(rdram, g);
    return true;
}
// The same for two items, through their link lists.
bool read_item_link(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t a, std::uint32_t b, std::uint32_t& flags,
                    std::uint32_t& weight) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t f = frame.at(0x18), g = frame.at(0x1C);
    if (call_game(rdram, ctx, func_8004702C, a, b, f) == failed) return false;
    if (call_game(rdram, ctx, func_80047064, a, b, g) == failed) return false;
    flags = w(rdram, f);
    weight = w(rdram, g);
    return true;
}
void set_link(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t l, std::uint32_t key_a, std::uint32_t key_b,
              std::uint32_t flags, std::uint32_t weight) {
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, weight);
    call_game(rdram, ctx, func_800462E0, l, key_a, key_b, flags);
}
void append(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t l, std::uint32_t from) {
    call_game(rdram, ctx, func_800461D8, l, w(rdram, from + item::key), w(rdram, from + item::current));
}

} // namespace

// a0 = key, a1 = value: v0 = a new item, 0 for key 0.
void func_80046F00_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t key = arg(ctx, 0), v = arg(ctx, 1);
    if (key == 0) return set_result(ctx, 0);
    const std::uint32_t i = call_game(rdram, ctx, func_80089308, item::size);
    if (i == 0) return set_result(ctx, 0);
    for (const std::uint32_t offset : {item::next, item::previous, item::owner}) set_w(rdram, i + offset, 0);
    set_w(rdram, i + item::key, key);
    set_w(rdram, i + item::current, v);
    set_w(rdram, i + item::pending, v);
    set_w(rdram, i + item::links, call_game(rdram, ctx, func_80061AF0));
    set_result(ctx, i);
}

// a0 = list, a1 = key, a2 = value: appends a new item; v0 = 0, -1 when nothing was added.
void func_800461D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t l = arg(ctx, 0), key = arg(ctx, 1), v = arg(ctx, 2);
    if (l == 0 || key == 0) return set_result(ctx, failed);
    const std::uint32_t i = call_game(rdram, ctx, func_80046F00, key, v);
    if (i == 0) return set_result(ctx, failed);
    const std::uint32_t last = w(rdram, l + list::last);
    set_w(rdram, i + item::owner, l);
    set_w(rdram, i + item::previous, last);
    if (last == 0) {
        set_w(rdram, l + list::first, i);
    } else {
        set_w(rdram, last + item::next, i);
    }
    set_w(rdram, l + list::last, i);
    set_w(rdram, l + list::count, w(rdram, l + list::count) + 1);
    set_result(ctx, 0);
}

// a0 = list: releases its items with their link lists, then the header.
void func_80046110_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t l = arg(ctx, 0);
    if (l == 0) return;
    for (std::uint32_t i = w(rdram, l + list::first); i != 0;) {
        const std::uint32_t next = w(rdram, i + item::next), previous = w(rdram, i + item::previous);
        if (next != 0) set_w(rdram, next + item::previous, previous);
        if (previous != 0) set_w(rdram, previous + item::next, next);
        const std::uint32_t owner = w(rdram, i + item::owner);
        if (owner != 0) {
            set_w(rdram, owner + list::count, w(rdram, owner + list::count) - 1);
            if (w(rdram, owner + list::first) == i) set_w(rdram, owner + list::first, next);
            if (w(rdram, owner + list::last) == i) set_w(rdram, owner + list::last, previous);
        }
        for (const std::uint32_t offset : {item::next, item::previous, item::owner}) set_w(rdram, i + offset, 0);
        call_game(rdram, ctx, func_80046F74, i);
        i = next;
    }
    free_block(rdram, ctx, l);
}

// a0 = item: its link list and the item freed.
void func_80046F74_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t i = arg(ctx, 0);
    if (i == 0) return;
    call_game(rdram, ctx, func_80061B20, w(rdram, i + item::links));
    free_block(rdram, ctx, i);
}

void func_80046EC0_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, w(rdram, arg(ctx, 0) + list::count)); }

// a0 = list, a1 = index, a2 = word for the value: v0 = the key of the item at the index.
void func_80046EC8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t l = arg(ctx, 0), out = arg(ctx, 2);
    const auto index = static_cast<std::int32_t>(arg(ctx, 1));
    std::uint32_t i = w(rdram, l + list::first);
    for (std::int32_t k = 0; k < index && i != 0 && w(rdram, i + item::next) != 0; ++k) i = w(rdram, i + item::next);
    if (i == 0) return set_result(ctx, 0);
    set_w(rdram, out, w(rdram, i + item::current));
    set_result(ctx, w(rdram, i + item::key));
}

void func_80046FE0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t i = arg(ctx, 0);
    set_result(ctx, i == 0 ? 0 : w(rdram, i + item::links));
}

// a0 = list, a1 = key A, a2 = key B, a3 = flag word, sp+16 = weight: sets A's link towards B.
void func_800462E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t l = arg(ctx, 0), key_a = arg(ctx, 1), key_b = arg(ctx, 2), flags = arg(ctx, 3);
    const std::uint32_t weight = stack_arg(rdram, ctx, 4);
    std::uint32_t a = 0, b = 0;
    if (!find_pair(rdram, l, key_a, key_b, a, b)) return set_result(ctx, failed);
    call_game(rdram, ctx, func_80046FA8, a, b, flags, weight);
    set_result(ctx, 0);
}

// a0 = item A, a1 = item B, a2 = flag word, a3 = weight.
void func_80046FA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1), flags = arg(ctx, 2), weight = arg(ctx, 3);
    if (a == 0 || b == 0) return;
    call_game(rdram, ctx, func_80061BE8, w(rdram, a + item::links), b, flags, weight);
}

// a0 = list, a1 = key A, a2 = key B, a3 = bits, sp+16 = operation: changes A's link flags.
void func_8004636C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t l = arg(ctx, 0), key_a = arg(ctx, 1), key_b = arg(ctx, 2), bits = arg(ctx, 3);
    const std::uint32_t operation = stack_arg(rdram, ctx, 4);
    std::uint32_t a = 0, b = 0;
    if (!find_pair(rdram, l, key_a, key_b, a, b)) return set_result(ctx, failed);
    set_result(ctx, call_game(rdram, ctx, func_80046FF4, a, b, bits, operation));
}

// a0 = item A, a1 = item B, a2 = bits, a3 = operation.
void func_80046FF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1), bits = arg(ctx, 2), operation = arg(ctx, 3);
    if (a == 0 || b == 0) return set_result(ctx, failed);
    set_result(ctx, call_game(rdram, ctx, func_80061D2C, w(rdram, a + item::links), b, bits, operation));
}

// a0 = list, a1 = key A, a2 = key B, a3 = word: the flag word of A's link towards B.
void func_800463FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t l = arg(ctx, 0), key_a = arg(ctx, 1), key_b = arg(ctx, 2), out = arg(ctx, 3);
    std::uint32_t a = 0, b = 0;
    if (!find_pair(rdram, l, key_a, key_b, a, b)) return set_result(ctx, failed);
    set_result(ctx, call_game(rdram, ctx, func_8004702C, a, b, out));
}

// a0 = list, a1 = key A, a2 = key B, a3 = word: the weight of A's link towards B.
void func_80046484_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t l = arg(ctx, 0), key_a = arg(ctx, 1), key_b = arg(ctx, 2), out = arg(ctx, 3);
    std::uint32_t a = 0, b = 0;
    if (!find_pair(rdram, l, key_a, key_b, a, b)) return set_result(ctx, failed);
    set_result(ctx, call_game(rdram, ctx, func_80047064, a, b, out));
}

// a0 = item A, a1 = item B, a2 = word: the link's flag word.
void func_8004702C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1), out = arg(ctx, 2);
    if (a == 0 || b == 0) return set_result(ctx, failed);
    set_result(ctx, call_game(rdram, ctx, func_80061DCC, w(rdram, a + item::links), b, out));
}

// a0 = item A, a1 = item B, a2 = word: the link's weight.
void func_80047064_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1), out = arg(ctx, 2);
    if (a == 0 || b == 0) return set_result(ctx, failed);
    set_result(ctx, call_game(rdram, ctx, func_80061E08, w(rdram, a + item::links), b, out));
}

// a0 = list: the next values of its items and links become their current ones.
void func_8004650C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t l = arg(ctx, 0);
    if (l == 0) return;
    for (std::uint32_t i = w(rdram, l + list::first); i != 0; i = w(rdram, i + item::next)) {
        set_w(rdram, i + item::current, w(rdram, i + item::pending));
        const std::uint32_t links = w(rdram, i + item::links);
        if (links == 0) continue;
        for (std::uint32_t e = w(rdram, links + list::first); e != 0; e = w(rdram, e + link::next)) {
            set_w(rdram, e + link::flags, w(rdram, e + link::pending_flags));
            set_w(rdram, e + link::weight, w(rdram, e + link::pending_weight));
        }
    }
}

// a0 = list, a1 = start key, a2 = goal key, a3 = flag mask: v0 = a new list of the cheapest path
// from the goal back to the start over links with a bit of the mask, 0 when there is none.
void func_80046564_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t l = arg(ctx, 0), start_key = arg(ctx, 1), goal_key = arg(ctx, 2), mask = arg(ctx, 3);
    if (l == 0) return set_result(ctx, 0);
    const std::uint32_t n = w(rdram, l + list::count);
    if (static_cast<std::int32_t>(n) <= 0) return set_result(ctx, 0);
    enum : std::uint32_t { cand_item, cand_cost, cand_from, done_item, done_cost, done_from };
    Arrays a(rdram, ctx, 6, n);
    const std::uint32_t start = find(rdram, l, start_key);
    if (!a.ok() || start == 0) return set_result(ctx, 0);

    std::uint32_t candidates = 1, settled = 0;
    a.set(cand_item, 0, start);
    a.set(cand_cost, 0, 0);
    a.set(cand_from, 0, failed);
    std::int32_t goal = -1;
    const auto settled_index = [&](std::uint32_t it) -> std::int32_t {
        for (std::uint32_t k = 0; k < settled; ++k) {
            if (a.get(done_item, k) == it) return static_cast<std::int32_t>(k);
        }
        return -1;
    };
    while (candidates > 0 && goal < 0 && settled < n) {
        // The cheapest candidate, the first of equal costs; one at the top of the range is taken
        // when nothing is cheaper, so the search always moves on.
        std::uint32_t best = 0;
        auto cheapest = static_cast<std::int32_t>(a.get(cand_cost, 0));
        for (std::uint32_t k = 1; k < candidates; ++k) {
            const auto c = static_cast<std::int32_t>(a.get(cand_cost, k));
            if (c < cheapest) {
                cheapest = c;
                best = k;
            }
        }
        const std::uint32_t it = a.get(cand_item, best), from = a.get(cand_from, best);
        for (std::uint32_t k = best; k + 1 < candidates; ++k) {
            for (const std::uint32_t array : {cand_item, cand_cost, cand_from}) a.set(array, k, a.get(array, k + 1));
        }
        --candidates;
        const std::uint32_t here = settled++;
        a.set(done_item, here, it);
        a.set(done_cost, here, static_cast<std::uint32_t>(cheapest));
        a.set(done_from, here, from);
        if (w(rdram, it + item::key) == goal_key) {
            goal = static_cast<std::int32_t>(here);
            break;
        }
        const std::uint32_t links = w(rdram, it + item::links);
        for (std::uint32_t e = links == 0 ? 0 : w(rdram, links + list::first); e != 0; e = w(rdram, e + link::next)) {
            if ((w(rdram, e + link::flags) & mask) == 0) continue;
            const std::uint32_t other = w(rdram, e + link::key);
            if (settled_index(other) >= 0) continue;
            const std::int32_t cost = add_cost(cheapest, static_cast<std::int32_t>(w(rdram, e + link::weight)));
            std::uint32_t k = 0;
            while (k < candidates && a.get(cand_item, k) != other) ++k;
            if (k == candidates) {
                // The arrays hold as many items as the list: a link to an item of another list
                // that would overrun them is not followed.
                if (candidates + settled >= n) continue;
                a.set(cand_item, k, other);
                a.set(cand_cost, k, static_cast<std::uint32_t>(cost));
                a.set(cand_from, k, here);
                ++candidates;
            } else if (static_cast<std::int32_t>(a.get(cand_cost, k)) > cost) {
                a.set(cand_cost, k, static_cast<std::uint32_t>(cost));
                a.set(cand_from, k, here);
            }
        }
    }
    if (goal < 0) return set_result(ctx, 0);

    const std::uint32_t path = call_game(rdram, ctx, func_800460E0);
    if (path == 0) return set_result(ctx, 0);
    for (std::uint32_t k = static_cast<std::uint32_t>(goal); k != failed; k = a.get(done_from, k)) {
        append(rdram, ctx, path, a.get(done_item, k));
    }
    for (std::uint32_t k = static_cast<std::uint32_t>(goal); a.get(done_from, k) != failed; k = a.get(done_from, k)) {
        const std::uint32_t key_to = w(rdram, a.get(done_item, k) + item::key);
        const std::uint32_t key_from = w(rdram, a.get(done_item, a.get(done_from, k)) + item::key);
        std::uint32_t flags = 0, weight = 0;
        if (read_link(rdram, ctx, l, key_from, key_to, flags, weight)) {
            set_link(rdram, ctx, path, key_from, key_to, flags, weight);
        }
    }
    set_result(ctx, path);
}

// a0 = list, a1 = start key: v0 = a new list of a greedy tour from the start along the lightest
// links, the last visited item first, with the links read on the way; 0 without the start.
void func_800469F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t l = arg(ctx, 0), start_key = arg(ctx, 1);
    if (l == 0) return set_result(ctx, 0);
    const std::uint32_t n = w(rdram, l + list::count);
    if (static_cast<std::int32_t>(n) <= 0) return set_result(ctx, 0);
    enum : std::uint32_t { order, visited, flags_of, weights_of, unused };
    Arrays a(rdram, ctx, 5, n);
    std::uint32_t s = 0, start = w(rdram, l + list::first);
    while (start != 0 && w(rdram, start + item::key) != start_key) {
        start = w(rdram, start + item::next);
        ++s;
    }
    if (!a.ok() || start == 0) return set_result(ctx, 0);
    std::uint32_t position = 0;
    for (std::uint32_t i = w(rdram, l + list::first); i != 0 && position < n; i = w(rdram, i + item::next)) {
        a.set(order, (position + n - s) % n, i);
        ++position;
    }

    std::uint32_t current = a.get(order, 0), count = 1;
    a.set(order, 0, 0);
    a.set(visited, 0, current);
    for (;;) {
        std::int32_t best = -1;
        std::int32_t lightest = no_cost;
        std::uint32_t best_flags = 0;
        for (std::uint32_t k = 1; k < n; ++k) {
            const std::uint32_t other = a.get(order, k);
            std::uint32_t flags = 0, weight = 0;
            if (other == 0 || !read_item_link(rdram, ctx, current, other, flags, weight)) continue;
            // The first of equal weights; a weight at the top of the range still counts.
            if (best < 0 || static_cast<std::int32_t>(weight) < lightest) {
                best = static_cast<std::int32_t>(k);
                lightest = static_cast<std::int32_t>(weight);
                best_flags = flags;
            }
        }
        if (best < 0) break;
        a.set(flags_of, count - 1, best_flags);
        a.set(weights_of, count - 1, static_cast<std::uint32_t>(lightest));
        current = a.get(order, static_cast<std::uint32_t>(best));
        a.set(order, static_cast<std::uint32_t>(best), 0);
        a.set(visited, count++, current);
    }
    std::uint32_t closing_flags = 0, closing_weight = 0;
    const bool closing = count > 1 && read_item_link(rdram, ctx, current, start, closing_flags, closing_weight);

    const std::uint32_t tour = call_game(rdram, ctx, func_800460E0);
    if (tour == 0) return set_result(ctx, 0);
    for (std::uint32_t k = count; k-- > 0;) append(rdram, ctx, tour, a.get(visited, k));
    for (std::uint32_t k = 0; k + 1 < count; ++k) {
        set_link(rdram, ctx, tour, w(rdram, a.get(visited, k) + item::key), w(rdram, a.get(visited, k + 1) + item::key),
                 a.get(flags_of, k), a.get(weights_of, k));
    }
    if (closing) {
        set_link(rdram, ctx, tour, w(rdram, current + item::key), start_key, closing_flags, closing_weight);
    }
    set_result(ctx, tour);
}
