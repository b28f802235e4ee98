// The map behind every indirect call, against a reference map: any sequence of inserts and
// erases leaves the same contents and the same size. A first byte with bit 0 set fills the
// dense array first, so that later addresses in the console's 8 MiB overflow into the open
// table.
//
// Input: the mode byte, then records of one operation byte and a 32-bit address.

#include "quarn/function_map.h"

#include "fuzz_support.h"

#include <unordered_map>

namespace {

template <int N>
void fn(std::uint8_t*, CpuContext*) {}
const GameFunction functions[] = {fn<0>, fn<1>, fn<2>, fn<3>};

// Addresses gather where the map's parts meet, so the fuzzer finds collisions and reuse.
std::uint32_t shape(std::uint8_t op, std::uint32_t raw) {
    switch ((op >> 2) & 3) {
    case 0: return 0x80000000u + (raw % 0x800000u & ~3u); // the direct range, aligned
    case 1: return 0x807FFF00u + (raw & 0x1FFu);          // its end, any alignment
    case 2: return 0x81000000u + (raw & 0xFFCu);          // mod code
    default: return raw;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    quarn::FunctionMap map;
    std::unordered_map<std::uint32_t, GameFunction> reference;
    if (input.take<std::uint8_t>() & 1) {
        for (std::uint32_t i = 0; i < 0xFFFF; ++i) {
            map.insert(0x80000000u + 4 * i, fn<0>);
            reference[0x80000000u + 4 * i] = fn<0>;
        }
    }
    while (!input.empty()) {
        const auto op = input.take<std::uint8_t>();
        const std::uint32_t address = shape(op, input.take<std::uint32_t>());
        if (op & 1) {
            const bool erased = map.erase(address);
            if (erased != (reference.erase(address) == 1)) fuzz::fail("erase disagrees with the reference");
        } else {
            const GameFunction f = functions[(op >> 4) & 3];
            map.insert(address, f);
            reference[address] = f;
        }
        const auto it = reference.find(address);
        if (map.find(address) != (it == reference.end() ? nullptr : it->second)) {
            fuzz::fail("find disagrees with the reference");
        }
        if (map.size() != reference.size()) fuzz::fail("size disagrees with the reference");
    }
    for (const auto& [address, function] : reference) {
        if (map.find(address) != function) fuzz::fail("an entry was lost");
    }
    return 0;
}
