// The LZ and Yay0 decoders (see archive_codecs.h for the formats).

#include "quarniled/archive_codecs.h"

#include "quarniled/stops.h"
#include "quarn/rdram.h"

#include <string>
#include <vector>

namespace quarniled {
namespace {

[[noreturn]] void damaged(const char* format, const std::string& what) {
    data_stop(std::string(format) + " block", what);
}

// MSB-first bits of a host copy of the stream; past its end no more bits are available. Bits
// come out of a 64-bit cache refilled a byte at a time.
class BitReader {
public:
    explicit BitReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), left_(8 * bytes_.size()) {}
    bool has(std::uint32_t n) const { return n <= left_; }
    std::uint32_t take(std::uint32_t n) {
        while (cached_ < n) {
            cache_ = (cache_ << 8) | (next_ < bytes_.size() ? bytes_[next_] : 0u);
            ++next_;
            cached_ += 8;
        }
        cached_ -= n;
        left_ -= n;
        return static_cast<std::uint32_t>(cache_ >> cached_) & ((1u << n) - 1);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t cache_ = 0;
    std::uint32_t cached_ = 0;
    std::size_t next_ = 0;
    std::size_t left_;
};

} // namespace

std::uint32_t lz_decode(std::uint8_t* rdram, std::uint32_t source, std::uint32_t length, std::uint32_t destination,
                        std::uint32_t expected) {
    std::vector<std::uint8_t> stream(length);
    quarn::copy_from_rdram(stream.data(), rdram, source, length);
    BitReader bits(std::move(stream));
    std::uint32_t written = 0;
    auto room_for = [&](std::uint32_t n) {
        if (n > expected - written) {
            damaged("LZ", "the stream writes more than the expected " + std::to_string(expected) + " bytes");
        }
    };
    while (bits.has(1)) {
        if (bits.take(1) != 0) {
            if (!bits.has(8)) break;
            room_for(1);
            quarn::store_u8(rdram, destination + written++, static_cast<std::uint8_t>(bits.take(8)));
            continue;
        }
        if (!bits.has(10)) break;
        const std::uint32_t distance = bits.take(10);
        if (distance == 0 || !bits.has(5)) break;
        const std::uint32_t count = bits.take(5) + 2;
        if (distance > written) {
            damaged("LZ", "a copy reaches " + std::to_string(distance) + " bytes back after only " +
                              std::to_string(written) + " bytes");
        }
        room_for(count);
        for (std::uint32_t i = 0; i < count; ++i, ++written) {
            quarn::store_u8(rdram, destination + written, quarn::load_u8(rdram, destination + written - distance));
        }
    }
    return written;
}

std::uint32_t yay0_decode(std::uint8_t* rdram, std::uint32_t block, std::uint32_t destination) {
    const std::uint32_t size = quarn::load_u32(rdram, block + 4);
    std::uint32_t links = block + quarn::load_u32(rdram, block + 8);
    std::uint32_t bytes = block + quarn::load_u32(rdram, block + 12);
    std::uint32_t control = block + 16;
    std::uint32_t word = 0;
    int bits_left = 0;
    std::uint32_t written = 0;
    while (written < size) {
        if (bits_left == 0) {
            word = quarn::load_u32(rdram, control);
            control += 4;
            bits_left = 32;
        }
        const bool literal = (word & 0x80000000u) != 0;
        word <<= 1;
        --bits_left;
        if (literal) {
            quarn::store_u8(rdram, destination + written++, quarn::load_u8(rdram, bytes++));
            continue;
        }
        const std::uint32_t h = quarn::load_u16(rdram, links);
        links += 2;
        const std::uint32_t distance = (h & 0xFFF) + 1;
        std::uint32_t count = (h >> 12) != 0 ? (h >> 12) + 2 : quarn::load_u8(rdram, bytes++) + 18u;
        if (distance > written) {
            damaged("Yay0", "a copy reaches " + std::to_string(distance) + " bytes back after only " +
                                std::to_string(written) + " bytes");
        }
        if (count > size - written) count = size - written;
        for (std::uint32_t i = 0; i < count; ++i, ++written) {
            quarn::store_u8(rdram, destination + written, quarn::load_u8(rdram, destination + written - distance));
        }
    }
    return size;
}

} // namespace quarniled
