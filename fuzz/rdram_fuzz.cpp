// The RDRAM byte-stream helpers against the byte-at-a-time rule, in a window at the bottom of
// the 32-bit space and one at its top, so ranges cross the top and wrap. After every input the
// windows hold exactly what the byte rule gives; nothing outside them changes (the block's
// uncommitted rest and the pages after it fault).
//
// Input: records of one operation byte, two 32-bit values and, for writes, the bytes to write.

#include "quarn/rdram.h"
#include "quarn/rdram_block.h"
#include "platform/virtual_memory.h"

#include "fuzz_support.h"

#include <vector>

namespace {

constexpr std::uint32_t low = 0x80000000u; // the bottom window: 0x80000000 up
constexpr std::uint32_t low_size = 0x12000u;
constexpr std::uint32_t high = 0x7FFF0000u; // the top window: up to 0x7FFFFFFF
constexpr std::uint32_t high_size = 0x10000u;
constexpr std::uint32_t max_length = 0x1000u;

std::uint8_t* rdram() {
    static platform::Reservation block = [] {
        platform::Reservation made = quarn::reserve_rdram();
        if (!made || !platform::commit_memory(made.data() + quarn::rdram_offset(high), high_size)) {
            fuzz::fail("cannot reserve the RDRAM block");
        }
        return made;
    }();
    return block.data();
}

// The model: one byte per game address of the two windows.
std::size_t slot(std::uint32_t address) {
    return address - high < high_size ? low_size + (address - high) : address - low;
}

// A start address in either window from which `length` bytes stay inside the windows.
std::uint32_t start(std::uint32_t raw, bool top) {
    return top ? high + raw % high_size : low + raw % (low_size - max_length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t* r = rdram();
    static std::vector<std::uint8_t> model(low_size + high_size);
    // Start each input from a known state in both RDRAM and the model.
    quarn::fill_rdram(r, low, 0, low_size);
    quarn::fill_rdram(r, high, 0, high_size);
    std::fill(model.begin(), model.end(), 0);
    auto model_at = [&](std::uint32_t address) -> std::uint8_t& { return model[slot(address)]; };

    fuzz::Input input(data, size);
    while (!input.empty()) {
        const auto op = input.take<std::uint8_t>();
        const std::uint32_t at = start(input.take<std::uint32_t>(), op & 0x80);
        const auto value = input.take<std::uint32_t>();
        const std::size_t length = value % max_length;
        switch (op % 6) {
        case 0: {
            const std::string bytes = input.take_bytes(length);
            quarn::copy_to_rdram(r, at, bytes.data(), bytes.size());
            for (std::size_t i = 0; i < bytes.size(); ++i) model_at(at + static_cast<std::uint32_t>(i)) = bytes[i];
            break;
        }
        case 1: {
            std::vector<std::uint8_t> out(length + 2, 0xEE);
            quarn::copy_from_rdram(out.data() + 1, r, at, length);
            if (out.front() != 0xEE || out.back() != 0xEE) fuzz::fail("copy_from_rdram wrote past its buffer");
            for (std::size_t i = 0; i < length; ++i) {
                if (out[1 + i] != model_at(at + static_cast<std::uint32_t>(i))) fuzz::fail("copy_from_rdram misread");
            }
            break;
        }
        case 2:
            quarn::fill_rdram(r, at, static_cast<std::uint8_t>(value >> 24), length);
            for (std::size_t i = 0; i < length; ++i) model_at(at + static_cast<std::uint32_t>(i)) = value >> 24;
            break;
        case 3: {
            const std::uint32_t from = start(value >> 12, op & 0x40);
            // Overlapping ranges are not supported: the model copies as if they never overlap.
            const std::uint32_t distance_ahead = at - from, distance_behind = from - at;
            if (distance_ahead < length || distance_behind < length) break;
            quarn::copy_within_rdram(r, at, from, length);
            for (std::size_t i = 0; i < length; ++i) {
                model_at(at + static_cast<std::uint32_t>(i)) = model_at(from + static_cast<std::uint32_t>(i));
            }
            break;
        }
        case 4: {
            std::string text = input.take_bytes(length);
            text = text.substr(0, text.find('\0'));
            quarn::write_string(r, at, text);
            for (std::size_t i = 0; i < text.size(); ++i) model_at(at + static_cast<std::uint32_t>(i)) = text[i];
            model_at(at + static_cast<std::uint32_t>(text.size())) = 0;
            break;
        }
        case 5: {
            const std::string text = quarn::read_string(r, at, length);
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (static_cast<std::uint8_t>(text[i]) != model_at(at + static_cast<std::uint32_t>(i))) {
                    fuzz::fail("read_string misread");
                }
            }
            break;
        }
        }
    }
    for (std::uint32_t i = 0; i < low_size; ++i) {
        if (quarn::load_u8(r, low + i) != model[i]) fuzz::fail("the bottom window differs from the byte rule");
    }
    for (std::uint32_t i = 0; i < high_size; ++i) {
        if (quarn::load_u8(r, high + i) != model[low_size + i]) fuzz::fail("the top window differs from the byte rule");
    }
    return 0;
}
