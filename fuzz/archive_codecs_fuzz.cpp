// The LZ and Yay0 decoders on damaged streams: whatever the input, a decode either ends or stops
// with its message, and writes nothing outside the expected output (checked by guard bytes on
// both sides of it).
//
// Input: one selector byte (even = LZ, odd = Yay0), a 16-bit expected size, then the stream.
// A Yay0 block's size field is taken modulo 64 KiB and its two table offsets modulo the input's
// size, so the tables lie in the committed test window as the archive's blocks do.

#include "quarniled/archive_codecs.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include "fuzz_support.h"

#include <vector>

namespace {

constexpr std::uint32_t input_address = 0x80100000u;
constexpr std::uint32_t output_address = 0x80200000u;
constexpr std::uint32_t guard = 256;
constexpr std::uint8_t guard_byte = 0xA7;

std::uint8_t* rdram() {
    static platform::Reservation block = [] {
        platform::Reservation made = quarn::reserve_rdram();
        if (!made) fuzz::fail("cannot reserve the RDRAM block");
        return made;
    }();
    return block.data();
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void set_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = (fuzz::stop_by_exception(), true);
    static_cast<void>(installed);
    if (size > 0x10000) return 0;
    fuzz::Input input(data, size);
    const bool yay0 = (input.take<std::uint8_t>() & 1) != 0;
    std::uint32_t expected = input.take<std::uint16_t>();
    const std::string rest = input.take_bytes(0x10000);
    std::vector<std::uint8_t> stream(rest.begin(), rest.end());
    if (yay0) {
        if (stream.size() < 16) return 0;
        const auto n = static_cast<std::uint32_t>(stream.size());
        expected = be32(stream, 4) % 0x10000;
        set_be32(stream, 4, expected);
        set_be32(stream, 8, be32(stream, 8) % n);
        set_be32(stream, 12, be32(stream, 12) % n);
    }

    std::uint8_t* r = rdram();
    quarn::fill_rdram(r, input_address, 0, 0x30000); // the stream and what a runaway read finds
    quarn::copy_to_rdram(r, input_address, stream.data(), stream.size());
    quarn::fill_rdram(r, output_address - guard, guard_byte, expected + 2 * guard);
    try {
        const std::uint32_t written =
            yay0 ? quarniled::yay0_decode(r, input_address, output_address)
                 : quarniled::lz_decode(r, input_address, static_cast<std::uint32_t>(stream.size()), output_address,
                                        expected);
        if (written > expected) fuzz::fail("the decoder reports more bytes than expected");
    } catch (const fuzz::Stopped&) {
        // A damaged stream, stopped with its message.
    }
    for (std::uint32_t i = 0; i < guard; ++i) {
        if (quarn::load_u8(r, output_address - guard + i) != guard_byte ||
            quarn::load_u8(r, output_address + expected + i) != guard_byte) {
            fuzz::fail("the decoder wrote outside its output");
        }
    }
    return 0;
}
