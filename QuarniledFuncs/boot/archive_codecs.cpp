// The LZ and Yay0 decoders (see archive_codecs.h for the formats).
//
// Both decode into a host-order window and move finished output to game memory as one byte
// stream per window, so a match copy is a plain host copy. The window keeps the last bytes a
// match can reach, so its size bounds the memory used whatever size a block claims. A damaged
// stream stops after the output decoded before the fault has been written, as a byte-at-a-time
// decoder would have left it.

#include "quarniled/archive_codecs.h"

#include "quarniled/stops.h"
#include "quarn/rdram.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace quarniled {
namespace {

[[noreturn]] void damaged(const char* format, const std::string& what) {
    data_stop(std::string(format) + " block", what);
}

// Copies `count` bytes from `distance` bytes back, as a byte-at-a-time copy would (a distance
// below the count repeats bytes). May write up to 15 bytes past the end; those are rewritten by
// whatever the stream decodes next.
inline void copy_match(std::uint8_t* out, std::size_t distance, std::size_t count) {
    const std::uint8_t* from = out - distance;
    if (distance >= 16) {
        std::memcpy(out, from, 16);
        for (std::size_t i = 16; i < count; i += 16) std::memcpy(out + i, from + i, 16);
    } else if (distance >= 8) {
        std::memcpy(out, from, 8);
        for (std::size_t i = 8; i < count; i += 8) std::memcpy(out + i, from + i, 8);
    } else if (distance == 1) {
        std::memset(out, *from, count);
    } else {
        for (std::size_t i = 0; i < count; ++i) out[i] = from[i];
    }
}

// The output in a host window. Output bytes [origin, origin + fill) are in the window; those
// from `flushed` on are not yet in game memory.
class Window {
public:
    // `reach`: the farthest a match looks back; `longest`: the most bytes one step writes.
    Window(std::uint8_t* rdram, std::uint32_t destination, std::size_t reach, std::size_t longest)
        : rdram_(rdram), destination_(destination), reach_(reach), bytes_(buffer()),
          limit_(bytes_.data() + bytes_.size() - longest - slack), out_(bytes_.data()) {}

    std::uint32_t written() const { return origin_ + static_cast<std::uint32_t>(out_ - bytes_.data()); }

    // Makes room for one step of at most `longest` bytes.
    void reserve() {
        if (out_ > limit_) slide();
    }
    void literal(std::uint8_t byte) { *out_++ = byte; }
    void copy(std::uint32_t distance, std::uint32_t count) {
        copy_match(out_, distance, count);
        out_ += count;
    }
    // Writes the output not yet in game memory.
    void flush() {
        const std::uint32_t end = written();
        quarn::copy_to_rdram(rdram_, destination_ + flushed_, bytes_.data() + (flushed_ - origin_), end - flushed_);
        flushed_ = end;
    }

private:
    static constexpr std::size_t size = 1 << 17;
    static constexpr std::size_t slack = 16; // for copy_match's overrun

    static std::vector<std::uint8_t>& buffer() {
        thread_local std::vector<std::uint8_t> bytes(size);
        return bytes;
    }

    // Writes out the window and keeps only the bytes a match can still reach.
    void slide() {
        flush();
        const std::size_t fill = static_cast<std::size_t>(out_ - bytes_.data());
        std::memmove(bytes_.data(), out_ - reach_, reach_);
        origin_ += static_cast<std::uint32_t>(fill - reach_);
        out_ = bytes_.data() + reach_;
    }

    std::uint8_t* rdram_;
    std::uint32_t destination_;
    std::size_t reach_;
    std::vector<std::uint8_t>& bytes_;
    std::uint8_t* limit_;
    std::uint8_t* out_;
    std::uint32_t origin_ = 0;
    std::uint32_t flushed_ = 0;
};

// Yay0 output straight into game memory, byte by byte: for a block whose tables lie inside its
// own output, where the tables read must see the bytes already decoded.
class InPlace {
public:
    InPlace(std::uint8_t* rdram, std::uint32_t destination) : rdram_(rdram), destination_(destination) {}
    std::uint32_t written() const { return written_; }
    void reserve() {}
    void literal(std::uint8_t byte) { quarn::store_u8(rdram_, destination_ + written_++, byte); }
    void copy(std::uint32_t distance, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i, ++written_) {
            quarn::store_u8(rdram_, destination_ + written_,
                            quarn::load_u8(rdram_, destination_ + written_ - distance));
        }
    }
    void flush() {}

private:
    std::uint8_t* rdram_;
    std::uint32_t destination_;
    std::uint32_t written_ = 0;
};

// MSB-first bits of a host copy of the stream; past its end no more bits are available. Reads
// are 64-bit big-endian loads at the bit position's byte, so the copy has 8 zero bytes after it.
class BitReader {
public:
    BitReader(const std::uint8_t* rdram, std::uint32_t source, std::uint32_t length)
        : bytes_(buffer()), total_(8 * std::uint64_t{length}) {
        bytes_.resize(std::size_t{length} + 8);
        quarn::copy_from_rdram(bytes_.data(), rdram, source, length);
        std::memset(bytes_.data() + length, 0, 8);
    }
    bool has(std::uint32_t n) const { return position_ + n <= total_; }
    // The next 57 bits or more, most significant first, at the top of the result.
    std::uint64_t peek() const {
        std::uint64_t word;
        std::memcpy(&word, bytes_.data() + (position_ >> 3), 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return word << (position_ & 7);
    }
    void skip(std::uint32_t n) { position_ += n; }

private:
    static std::vector<std::uint8_t>& buffer() {
        thread_local std::vector<std::uint8_t> bytes;
        return bytes;
    }

    std::vector<std::uint8_t>& bytes_;
    std::uint64_t total_;
    std::uint64_t position_ = 0;
};

template <typename Output>
std::uint32_t yay0_steps(std::uint8_t* rdram, std::uint32_t size, std::uint32_t control, std::uint32_t links,
                         std::uint32_t bytes, Output& out) {
    std::uint32_t word = 0;
    int bits_left = 0;
    for (std::uint32_t written = 0; written < size; written = out.written()) {
        if (bits_left == 0) {
            word = quarn::load_u32(rdram, control);
            control += 4;
            bits_left = 32;
        }
        const bool literal = (word & 0x80000000u) != 0;
        word <<= 1;
        --bits_left;
        out.reserve();
        if (literal) {
            out.literal(quarn::load_u8(rdram, bytes++));
            continue;
        }
        const std::uint32_t h = quarn::load_u16(rdram, links);
        links += 2;
        const std::uint32_t distance = (h & 0xFFF) + 1;
        std::uint32_t count = (h >> 12) != 0 ? (h >> 12) + 2 : quarn::load_u8(rdram, bytes++) + 18u;
        if (distance > written) {
            out.flush();
            damaged("Yay0", "a copy reaches " + std::to_string(distance) + " bytes back after only " +
                                std::to_string(written) + " bytes");
        }
        if (count > size - written) count = size - written;
        out.copy(distance, count);
    }
    out.flush();
    return size;
}

// Whether [a, a + a_size) and [b, b + b_size) of game memory may share a byte; a range that
// wraps past the top of the 32-bit space counts as overlapping anything.
bool may_overlap(std::uint32_t a, std::uint64_t a_size, std::uint32_t b, std::uint64_t b_size) {
    const std::uint64_t a_end = std::uint64_t{a} + a_size, b_end = std::uint64_t{b} + b_size;
    if (a_end > 0x100000000ull || b_end > 0x100000000ull) return true;
    return a < b_end && b < a_end;
}

} // namespace

std::uint32_t lz_decode(std::uint8_t* rdram, std::uint32_t source, std::uint32_t length, std::uint32_t destination,
                        std::uint32_t expected) {
    constexpr std::uint32_t longest = 33;
    BitReader bits(rdram, source, length);
    Window out(rdram, destination, 1023, longest);
    while (bits.has(1)) {
        out.reserve();
        const std::uint64_t next = bits.peek();
        const std::uint32_t written = out.written();
        if ((next >> 63) != 0) {
            if (!bits.has(9)) break;
            bits.skip(9);
            if (written == expected) {
                out.flush();
                damaged("LZ", "the stream writes more than the expected " + std::to_string(expected) + " bytes");
            }
            out.literal(static_cast<std::uint8_t>(next >> 55));
            continue;
        }
        if (!bits.has(11)) break;
        const auto distance = static_cast<std::uint32_t>(next >> 53) & 0x3FF;
        if (distance == 0 || !bits.has(16)) break;
        bits.skip(16);
        const std::uint32_t count = (static_cast<std::uint32_t>(next >> 48) & 0x1F) + 2;
        if (distance > written) {
            out.flush();
            damaged("LZ", "a copy reaches " + std::to_string(distance) + " bytes back after only " +
                              std::to_string(written) + " bytes");
        }
        if (count > expected - written) {
            out.flush();
            damaged("LZ", "the stream writes more than the expected " + std::to_string(expected) + " bytes");
        }
        out.copy(distance, count);
    }
    out.flush();
    return out.written();
}

std::uint32_t yay0_decode(std::uint8_t* rdram, std::uint32_t block, std::uint32_t destination) {
    const std::uint32_t size = quarn::load_u32(rdram, block + 4);
    const std::uint32_t links = block + quarn::load_u32(rdram, block + 8);
    const std::uint32_t bytes = block + quarn::load_u32(rdram, block + 12);
    const std::uint32_t control = block + 16;
    // Each step writes at least one byte and reads at most one control bit, one link and one
    // byte-table entry, which bounds what the tables can reach.
    const std::uint64_t steps = size;
    if (may_overlap(destination, size, control, (steps + 31) / 32 * 4) ||
        may_overlap(destination, size, links, 2 * steps) || may_overlap(destination, size, bytes, steps)) {
        InPlace out(rdram, destination);
        return yay0_steps(rdram, size, control, links, bytes, out);
    }
    Window out(rdram, destination, 4096, 255 + 18);
    return yay0_steps(rdram, size, control, links, bytes, out);
}

} // namespace quarniled
