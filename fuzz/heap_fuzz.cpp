// The guest heap as mods use it through quarn_alloc and quarn_free, including mods that write
// anywhere into the heap's own memory: whatever they do, the heap stays inside its area (the
// RDRAM block after it is without access, so a stray access faults) or stops with the mod
// error, which ends the input.
//
// Input: records of one operation byte and two 32-bit values.

#include "quarn/heap.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include "fuzz_support.h"

#include <vector>

namespace {

constexpr std::uint32_t heap_start = 0x81000000u;

std::uint8_t* rdram() {
    static platform::Reservation block = [] {
        fuzz::stop_by_exception();
        return quarn::reserve_rdram();
    }();
    return block.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t* r = rdram();
    fuzz::Input input(data, size);
    // Each input starts from a fresh heap over whatever the previous one left in memory, as a
    // second game start does.
    std::fflush(stdout);
    quarn::init_heap(r, heap_start + (input.take<std::uint8_t>() & 0x70));
    std::vector<std::uint32_t> live;
    try {
        while (!input.empty()) {
            const auto op = input.take<std::uint8_t>();
            const auto a = input.take<std::uint32_t>();
            const auto b = input.take<std::uint32_t>();
            switch (op % 6) {
            case 0:
            case 1:
                if (const std::uint32_t address = quarn::alloc(r, (op & 0x80) ? a : a % 0x4000u))
                    live.push_back(address);
                break;
            case 2:
                if (!live.empty()) {
                    const std::size_t i = a % live.size();
                    quarn::free(r, live[i]);
                    live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
                }
                break;
            case 3: quarn::free(r, (op & 0x80) ? a : heap_start + a % 0x10000u); break;
            case 4: // a mod writing a word into the heap's first 64 KiB, bookkeeping included
                quarn::store_u32(r, heap_start + ((a % 0x10000u) & ~3u), b);
                break;
            case 5: // or into a block it holds, past its end
                if (!live.empty()) quarn::store_u32(r, live[a % live.size()] + ((b % 0x400u) & ~3u), b);
                break;
            }
        }
    } catch (const fuzz::Stopped&) {
    }
    return 0;
}
