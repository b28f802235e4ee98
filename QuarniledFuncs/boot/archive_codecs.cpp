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

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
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

// `choice ? a : b` worked out without a branch: in the fast loops the choice follows the
// stream's bits, which a branch predictor guesses badly.
template <typename T>
inline T either(bool choice, T a, T b) {
    const T mask = T{0} - T{choice};
    return b ^ ((a ^ b) & mask);
}

// Bytes whose value is their index (modulo 256): a literal `b` is the first byte of those from
// `counting + b`. A literal's step reads as many bytes as a copy of its (meaningless) count
// would, up to 48, so the table holds that many past its last start.
constexpr auto counting = [] {
    std::array<std::uint8_t, 256 + 48> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}();

// One step of the LZ fast loop: a literal `byte`, or `count` bytes from `distance` back. Both are
// written without a branch on which it is: a literal copies 32 bytes of which the first is the
// byte (the rest are past the output's end, rewritten later). Writes up to 32 bytes, or the count
// rounded up to 16, past the step's start.
inline std::uint8_t* fast_step(std::uint8_t* out, bool literal, std::uint8_t byte, std::size_t distance,
                               std::size_t count) {
    const std::size_t back = either<std::size_t>(literal, 32, distance);
    const auto* from = reinterpret_cast<const std::uint8_t*>(
        either(literal, reinterpret_cast<std::uintptr_t>(counting.data() + byte),
               reinterpret_cast<std::uintptr_t>(out - back)));
    if (back >= 16) [[likely]] {
        std::memcpy(out, from, 16);
        std::memcpy(out + 16, from + 16, 16);
        if (count > 32) [[unlikely]] {
            for (std::size_t i = 32; i < count; i += 16) std::memcpy(out + i, from + i, 16);
        }
    } else {
        copy_match(out, back, count);
    }
    return out + either<std::size_t>(literal, 1, count);
}

// The output in a host window. Output bytes [origin, origin + fill) are in the window; those
// from `flushed` on are not yet in game memory. The window starts `front` bytes into its buffer,
// so the place 32 bytes behind the first byte, which a literal's fast step works out, is in it.
class Window {
public:
    // `reach`: the farthest a match looks back; `longest`: the most bytes one step writes.
    Window(std::uint8_t* rdram, std::uint32_t destination, std::size_t reach, std::size_t longest)
        : rdram_(rdram), destination_(destination), reach_(reach), base_(buffer().data() + front),
          limit_(buffer().data() + size - longest - slack) {
        out = base_;
    }

    std::uint32_t written() const { return origin_ + static_cast<std::uint32_t>(out - base_); }

    // Makes room for one step of at most `longest` bytes.
    void reserve() {
        if (out > limit_) slide();
    }
    void literal(std::uint8_t byte) { *out++ = byte; }
    void copy(std::uint32_t distance, std::uint32_t count) {
        copy_match(out, distance, count);
        out += count;
    }
    // Writes the output not yet in game memory.
    void flush() {
        const std::uint32_t end = written();
        quarn::copy_to_rdram(rdram_, destination_ + flushed_, base_ + (flushed_ - origin_), end - flushed_);
        flushed_ = end;
    }

    // Makes room for fast steps: returns the last position from which steps writing at most
    // `bytes` output bytes in all stay inside the window and within `total` bytes of output, or
    // null if there is none.
    const std::uint8_t* fast_limit(std::uint32_t total, std::uint32_t bytes) {
        if (out > limit_ - bytes) slide();
        const std::uint64_t end = std::uint64_t{total} - origin_; // output bytes from base_ on
        if (end < bytes) return nullptr;
        const std::uint64_t last = end - bytes;
        const std::uint8_t* const room = limit_ - bytes;
        return last < static_cast<std::uint64_t>(room - base_) ? base_ + last : room;
    }

    // The next output byte: fast loops move it themselves, within fast_limit.
    std::uint8_t* out;

private:
    static constexpr std::size_t size = (1 << 17) + 32;
    static constexpr std::size_t front = 32;
    static constexpr std::size_t slack = 32; // for the fast steps' overrun

    static std::vector<std::uint8_t>& buffer() {
        thread_local std::vector<std::uint8_t> bytes(size);
        return bytes;
    }

    // Writes out the window and keeps only the bytes a match can still reach.
    void slide() {
        flush();
        const std::size_t fill = static_cast<std::size_t>(out - base_);
        std::memmove(base_, out - reach_, reach_);
        origin_ += static_cast<std::uint32_t>(fill - reach_);
        out = base_ + reach_;
    }

    std::uint8_t* rdram_;
    std::uint32_t destination_;
    std::size_t reach_;
    std::uint8_t* base_;
    std::uint8_t* limit_;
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

// A host copy of the LZ stream, read MSB first; past its end no more bits are available. Reads
// are 64-bit big-endian loads, so the copy has zero bytes after it.
class BitStream {
public:
    BitStream(const std::uint8_t* rdram, std::uint32_t source, std::uint32_t length)
        : bytes_(buffer()), total_(8 * std::uint64_t{length}) {
        bytes_.resize(std::size_t{length} + padding);
        quarn::copy_from_rdram(bytes_.data(), rdram, source, length);
        std::memset(bytes_.data() + length, 0, padding);
    }
    const std::uint8_t* data() const { return bytes_.data(); }
    // Bits in the stream.
    std::uint64_t total() const { return total_; }
    bool has(std::uint64_t position, std::uint32_t n) const { return position + n <= total_; }
    // The 64 bits from the byte at `at`, the first at the top.
    static std::uint64_t word(const std::uint8_t* at) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return word;
    }
    // The next 57 bits or more from `position`, at the top of the result.
    std::uint64_t peek(std::uint64_t position) const { return word(data() + (position >> 3)) << (position & 7); }

private:
    static constexpr std::size_t padding = 16;

    static std::vector<std::uint8_t>& buffer() {
        thread_local std::vector<std::uint8_t> bytes;
        return bytes;
    }

    std::vector<std::uint8_t>& bytes_;
    std::uint64_t total_;
};

constexpr std::uint32_t lz_longest = 33; // output bytes of one LZ step

// LZ steps from bit `position` while each one is certain to be sound and in bounds: three steps at
// a time from a 64-bit buffer of the next bits, without branching on a step's kind. Returns the
// position of the step it leaves to lz_step.
std::uint64_t lz_fast(const BitStream& in, std::uint64_t position, Window& out, std::uint32_t expected) {
    constexpr std::uint32_t group = 3;
    const std::uint8_t* const limit = out.fast_limit(expected, group * lz_longest);
    if (limit == nullptr || !in.has(position, group * 16) || out.out > limit) return position;
    const std::uint8_t* const start = in.data();
    const std::uintptr_t zero = reinterpret_cast<std::uintptr_t>(out.out) - out.written();
    // `bits` holds the next `available` bits at its top; `next` is the byte after them.
    const std::uint8_t* next = start + (position >> 3) + 7;
    std::uint64_t bits = BitStream::word(next - 7) << (position & 7);
    std::uint32_t available = 56 - static_cast<std::uint32_t>(position & 7);
    std::uint8_t* at = out.out;
    auto at_bit = [&] { return 8 * static_cast<std::uint64_t>(next - start) - available; };
    for (;;) {
        if (!in.has(at_bit(), group * 16) || at > limit) break;
        bits |= BitStream::word(next) >> available;
        next += (63 - available) >> 3;
        available |= 56;
        for (std::uint32_t i = 0; i < group; ++i) {
            const bool literal = (bits >> 63) != 0;
            const auto distance = static_cast<std::uint32_t>(bits >> 53) & 0x3FF;
            const std::uint64_t written = reinterpret_cast<std::uintptr_t>(at) - zero;
            // A copy from before the output's start, or the end code: for lz_step.
            const std::uint64_t reach = written + (std::uint64_t{literal} << 40);
            if (((distance - 1u) & 0xFFFFFFFFu) >= reach) {
                out.out = at;
                return at_bit();
            }
            const std::uint32_t count = (static_cast<std::uint32_t>(bits >> 48) & 0x1F) + 2;
            at = fast_step(at, literal, static_cast<std::uint8_t>(bits >> 55), distance, count);
            const std::uint32_t used = either(literal, 9u, 16u);
            bits <<= used;
            available -= used;
        }
    }
    out.out = at;
    return at_bit();
}

// One LZ step at bit `position`, checked in full; returns the position after it, or none at the
// end of the stream.
constexpr std::uint64_t lz_ended = ~std::uint64_t{0};
std::uint64_t lz_step(const BitStream& in, std::uint64_t position, Window& out, std::uint32_t expected) {
    if (!in.has(position, 1)) return lz_ended;
    out.reserve();
    const std::uint64_t next = in.peek(position);
    const std::uint32_t written = out.written();
    if ((next >> 63) != 0) {
        if (!in.has(position, 9)) return lz_ended;
        if (written == expected) {
            out.flush();
            damaged("LZ", "the stream writes more than the expected " + std::to_string(expected) + " bytes");
        }
        out.literal(static_cast<std::uint8_t>(next >> 55));
        return position + 9;
    }
    if (!in.has(position, 11)) return lz_ended;
    const auto distance = static_cast<std::uint32_t>(next >> 53) & 0x3FF;
    if (distance == 0 || !in.has(position, 16)) return lz_ended;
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
    return position + 16;
}

// Where a Yay0 block's three streams are read next.
struct Yay0Streams {
    std::uint32_t control, links, bytes;
    std::uint32_t word = 0; // the control bits not yet used, at the top
    int bits_left = 0;
};

constexpr std::uint32_t yay0_longest = 255 + 18;
constexpr std::uint32_t yay0_reach = 4096; // the farthest a copy looks back

// One Yay0 step, checked in full.
template <typename Output>
void yay0_step(const std::uint8_t* rdram, std::uint32_t size, Yay0Streams& s, Output& out) {
    const std::uint32_t written = out.written();
    if (s.bits_left == 0) {
        s.word = quarn::load_u32(rdram, s.control);
        s.control += 4;
        s.bits_left = 32;
    }
    const bool literal = (s.word & 0x80000000u) != 0;
    s.word <<= 1;
    --s.bits_left;
    out.reserve();
    if (literal) {
        out.literal(quarn::load_u8(rdram, s.bytes++));
        return;
    }
    const std::uint32_t h = quarn::load_u16(rdram, s.links);
    s.links += 2;
    const std::uint32_t distance = (h & 0xFFF) + 1;
    std::uint32_t count = (h >> 12) != 0 ? (h >> 12) + 2 : quarn::load_u8(rdram, s.bytes++) + 18u;
    if (distance > written) {
        out.flush();
        damaged("Yay0", "a copy reaches " + std::to_string(distance) + " bytes back after only " +
                            std::to_string(written) + " bytes");
    }
    if (count > size - written) count = size - written;
    out.copy(distance, count);
}

// Yay0 steps while each one is certain to be sound and in bounds, up to `limit` (and, when
// `near_start`, while fewer bytes are written than the farthest a copy reaches: only then can a
// copy reach before the output's start). Literals are rare in packed data, so the loop is laid
// out for copies. `control` holds the control bits not yet used at its top, then a 1 that marks
// their end.
template <bool near_start>
void yay0_run(const std::uint8_t* rdram, Yay0Streams& s, std::uint8_t*& at, const std::uint8_t* limit,
              std::uintptr_t zero, std::uint64_t& control) {
    std::uint64_t bits = control;
    std::uint32_t links = s.links, bytes = s.bytes;
    while (at <= limit) {
        if constexpr (near_start) {
            if (reinterpret_cast<std::uintptr_t>(at) - zero >= yay0_reach) break;
        }
        const bool literal = (bits >> 63) != 0;
        bits <<= 1;
        if (bits == 0) [[unlikely]] { // the end mark: the next control word
            bits = std::uint64_t{quarn::load_u32(rdram, s.control)} << 32 | 0x80000000u;
            s.control += 4;
            continue;
        }
        if (literal) {
            *at++ = quarn::load_u8(rdram, bytes++);
            continue;
        }
        const std::uint32_t h = quarn::load_u16(rdram, links);
        const std::uint32_t distance = (h & 0xFFF) + 1;
        if constexpr (near_start) {
            if (distance > reinterpret_cast<std::uintptr_t>(at) - zero) { // damaged: for yay0_step
                bits >>= 1; // the copy's bit, back for yay0_step
                break;
            }
        }
        links += 2;
        if ((h >> 12) != 0) [[likely]] {
            const std::uint32_t count = (h >> 12) + 2;
            if (distance >= 16) [[likely]] {
                std::memcpy(at, at - distance, 16);
                std::memcpy(at + 16, at + 16 - distance, 16);
            } else {
                copy_match(at, distance, count);
            }
            at += count;
        } else {
            const std::uint32_t count = quarn::load_u8(rdram, bytes++) + 18u;
            copy_match(at, distance, count);
            at += count;
        }
    }
    control = bits;
    s.links = links;
    s.bytes = bytes;
}

// Yay0 steps while each one is certain to be sound and in bounds.
void yay0_fast(const std::uint8_t* rdram, std::uint32_t size, Yay0Streams& s, Window& out) {
    const std::uint8_t* const limit = out.fast_limit(size, yay0_longest);
    if (limit == nullptr) return;
    const std::uintptr_t zero = reinterpret_cast<std::uintptr_t>(out.out) - out.written();
    std::uint64_t control = std::uint64_t{s.word} << 32 | std::uint64_t{1} << (63 - s.bits_left);
    yay0_run<true>(rdram, s, out.out, limit, zero, control);
    if (out.written() >= yay0_reach) yay0_run<false>(rdram, s, out.out, limit, zero, control);
    const int end = std::countr_zero(control);
    s.bits_left = 63 - end;
    s.word = static_cast<std::uint32_t>((control ^ std::uint64_t{1} << end) >> 32);
}

template <typename Output>
std::uint32_t yay0_steps(const std::uint8_t* rdram, std::uint32_t size, Yay0Streams streams, Output& out) {
    while (out.written() < size) {
        if constexpr (std::is_same_v<Output, Window>) {
            yay0_fast(rdram, size, streams, out);
            if (out.written() == size) break;
        }
        yay0_step(rdram, size, streams, out);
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
    const BitStream in(rdram, source, length);
    Window out(rdram, destination, 1023, lz_longest);
    for (std::uint64_t position = 0; position != lz_ended;) {
        position = lz_step(in, lz_fast(in, position, out, expected), out, expected);
    }
    out.flush();
    return out.written();
}

// Aligned so that its loops do not move with the code before them.
[[gnu::aligned(64)]] std::uint32_t yay0_decode(std::uint8_t* rdram, std::uint32_t block, std::uint32_t destination) {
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
        return yay0_steps(rdram, size, {control, links, bytes}, out);
    }
    Window out(rdram, destination, yay0_reach, yay0_longest);
    return yay0_steps(rdram, size, {control, links, bytes}, out);
}

} // namespace quarniled
