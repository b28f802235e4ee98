#pragma once
// Doubles for code over script lists: the utilities heap as a bump allocator that records what
// it frees, and a simple fixed pool of link lists with the layout the list code reads (a 12-byte
// list of first, last and count; 32-byte entries with the next entry at +0x00, the key at +0x0C,
// the flag words at +0x10 and +0x14 and the weights at +0x18 and +0x1C). Both live in RDRAM.

#include "game_functions.h"
#include "harness/fakes.h"

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace list_doubles {

class ListDoubles {
public:
    static constexpr std::uint32_t entry_size = 0x20;

    // Blocks come from [heap, heap_end); link lists and entries from [pool, pool_end).
    ListDoubles(std::uint8_t* rdram, std::uint32_t heap, std::uint32_t heap_end, std::uint32_t pool,
                std::uint32_t pool_end)
        : rdram_(rdram), heap_(heap), heap_end_(heap_end), pool_(pool), pool_end_(pool_end) {}

    // The blocks freed, and the link lists returned to the pool, in order.
    const std::vector<std::uint32_t>& freed() const { return freed_; }
    const std::vector<std::uint32_t>& released_links() const { return released_links_; }
    std::uint32_t allocations() const { return allocations_; }
    // Where the two areas stand now, to start them again there with rewind().
    std::pair<std::uint32_t, std::uint32_t> mark() const { return {heap_, pool_}; }
    // Starts the two areas again (for benchmarks that build many graphs).
    void rewind(std::uint32_t heap, std::uint32_t pool) {
        heap_ = heap;
        pool_ = pool;
        freed_.clear();
        released_links_.clear();
    }

    // The entry of `list` with this key, 0 when there is none.
    std::uint32_t entry(std::uint32_t list, std::uint32_t key) const {
        for (std::uint32_t e = w(list); e != 0; e = w(e)) {
            if (w(e + 0x0C) == key) return e;
        }
        return 0;
    }

private:
    static std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }
    static void v0(CpuContext* c, std::uint32_t v) { quarn::set_gpr_u32(c, reg::v0, v); }
    std::uint32_t w(std::uint32_t address) const { return quarn::load_u32(rdram_, address); }
    void set(std::uint32_t address, std::uint32_t v) { quarn::store_u32(rdram_, address, v); }

    std::uint32_t take(std::uint32_t& from, std::uint32_t end, std::uint32_t size) {
        const std::uint32_t block = from;
        from += (size + 15) & ~15u;
        if (from > end) throw std::runtime_error("a test area ran out");
        quarn::fill_rdram(rdram_, block, 0, size);
        return block;
    }

    std::uint8_t* rdram_;
    std::uint32_t heap_, heap_end_, pool_, pool_end_;
    std::vector<std::uint32_t> freed_, released_links_;
    std::uint32_t allocations_ = 0;

    harness::FakeFunction allocate_{0x80089308u, [this](std::uint8_t*, CpuContext* c) {
                                        ++allocations_;
                                        v0(c, take(heap_, heap_end_, a(c, 0)));
                                    }};
    harness::FakeFunction free_{0x800893B8u, [this](std::uint8_t*, CpuContext* c) {
                                    freed_.push_back(w(a(c, 0)));
                                    set(a(c, 0), 0);
                                }};
    harness::FakeFunction new_links_{0x80061AF0u,
                                     [this](std::uint8_t*, CpuContext* c) { v0(c, take(pool_, pool_end_, 12)); }};
    harness::FakeFunction release_links_{0x80061B20u,
                                         [this](std::uint8_t*, CpuContext* c) { released_links_.push_back(a(c, 0)); }};
    harness::FakeFunction set_link_{0x80061BE8u, [this](std::uint8_t*, CpuContext* c) {
                                        const std::uint32_t list = a(c, 0), key = a(c, 1);
                                        std::uint32_t e = entry(list, key);
                                        if (e == 0) {
                                            e = take(pool_, pool_end_, entry_size);
                                            set(e + 0x0C, key);
                                            if (w(list + 4) == 0) {
                                                set(list, e);
                                            } else {
                                                set(w(list + 4), e);
                                            }
                                            set(e + 4, w(list + 4));
                                            set(e + 8, list);
                                            set(list + 4, e);
                                            set(list + 8, w(list + 8) + 1);
                                        }
                                        set(e + 0x10, a(c, 2));
                                        set(e + 0x14, a(c, 2));
                                        set(e + 0x18, a(c, 3));
                                        set(e + 0x1C, a(c, 3));
                                    }};
    harness::FakeFunction change_flags_{0x80061D2Cu, [this](std::uint8_t*, CpuContext* c) {
                                            const std::uint32_t e = entry(a(c, 0), a(c, 1));
                                            if (e == 0) return v0(c, 0xFFFFFFFFu);
                                            const std::uint32_t bits = a(c, 2), op = a(c, 3);
                                            const std::uint32_t f = w(e + 0x10);
                                            if (op == 0 || op == 2) set(e + 0x10, f | bits);
                                            if (op == 4) set(e + 0x10, f & ~bits);
                                            if (op == 5) set(e + 0x10, 0);
                                            v0(c, 0);
                                        }};
    harness::FakeFunction read_flags_{0x80061DCCu, [this](std::uint8_t*, CpuContext* c) {
                                          const std::uint32_t e = entry(a(c, 0), a(c, 1));
                                          if (e == 0) return v0(c, 0xFFFFFFFFu);
                                          set(a(c, 2), w(e + 0x10));
                                          v0(c, 0);
                                      }};
    harness::FakeFunction read_weight_{0x80061E08u, [this](std::uint8_t*, CpuContext* c) {
                                           const std::uint32_t e = entry(a(c, 0), a(c, 1));
                                           if (e == 0) return v0(c, 0xFFFFFFFFu);
                                           set(a(c, 2), w(e + 0x18));
                                           v0(c, 0);
                                       }};
};

} // namespace list_doubles
