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

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// copy_match for at most 17 bytes, with fixed stores for the usual distances: writes 17 bytes
// whatever the count.
inline void copy_short(std::uint8_t* out, std::size_t distance, std::size_t count) {
    const std::uint8_t* from = out - distance;
    if (distance >= 16) [[likely]] {
        std::memcpy(out, from, 16);
    } else if (distance >= 8) {
        std::memcpy(out, from, 8);
        std::memcpy(out + 8, from + 8, 8);
    } else if (distance == 1) {
        const std::uint64_t eight = *from * std::uint64_t{0x0101010101010101};
        std::memcpy(out, &eight, 8);
        std::memcpy(out + 8, &eight, 8);
    } else {
        copy_match(out, distance, count);
        return;
    }
    out[16] = from[16]; // from before `out`, or from the bytes just written
}

// The output in a host window. Output bytes [origin, origin + fill) are in the window; those
// from `flushed` on are not yet in game memory.
class Window {
public:
    // `reach`: the farthest a match looks back; `longest`: the most bytes one step writes.
    Window(std::uint8_t* rdram, std::uint32_t destination, std::size_t reach, std::size_t longest)
        : rdram_(rdram), destination_(destination), reach_(reach), base_(buffer().data()),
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

    // Room beside the window, in the same allocation, so that a byte there lies a 32-bit offset
    // from any output byte.
    static constexpr std::size_t scratch_size = 8192;
    std::span<std::uint8_t> scratch() { return {buffer().data() + size, scratch_size}; }

private:
    static constexpr std::size_t size = 1 << 17;
    static constexpr std::size_t slack = 32; // for the fast steps' overrun

    static std::vector<std::uint8_t>& buffer() {
        thread_local std::vector<std::uint8_t> bytes(size + scratch_size);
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

// The LZ fast loop's place in the stream: the next `available` bits at the top of `bits`, and
// `next` the byte after them.
struct LzBits {
    const std::uint8_t* next;
    std::uint64_t bits;
    std::uint32_t available;
};

constexpr std::uint32_t lz_group = 3;  // steps per refill of the bits
constexpr std::uint32_t lz_reach = 1023; // the farthest a copy looks back
// The farthest the fast steps read back: a literal's flag and byte, read as a distance, reach
// 1024 to 2047 bytes. The window keeps that many bytes.
constexpr std::uint32_t lz_kept = 2 * lz_reach + 1;

// Groups of LZ steps while `next` is at most `last` and the output at most `limit`, and, when
// `near_start`, while fewer than lz_kept bytes are written (only then can a step read before the
// output's start; after that only the end code stops a step). Returns false at a step left to
// lz_step.
template <bool near_start>
bool lz_groups(LzBits& in, std::uint8_t*& out, const std::uint8_t* last, const std::uint8_t* limit,
               std::uintptr_t zero) {
    std::uint8_t* at = out;
    const std::uint8_t* next = in.next;
    std::uint64_t bits = in.bits;
    std::uint32_t available = in.available;
    // Near the start: a branch for each kind of step, and each copy's reach checked.
    auto checked_step = [&]() __attribute__((always_inline)) {
        if ((bits >> 63) != 0) {
            *at++ = static_cast<std::uint8_t>(bits >> 55);
            bits <<= 9;
            available -= 9;
            return true;
        }
        const std::size_t distance = bits >> 53; // the flag above it is 0
        const std::size_t count = ((bits >> 48) & 0x1F) + 2;
        // From before the output's start, or the end code (which wraps round).
        if (distance - 1 >= reinterpret_cast<std::uintptr_t>(at) - zero) return false;
        const std::uint8_t* const from = at - distance;
        if (distance >= 16) [[likely]] {
            std::memcpy(at, from, 16);
            std::memcpy(at + 16, from + 16, 16);
            if (count > 32) [[unlikely]] std::memcpy(at + 32, from + 32, 16);
        } else {
            copy_match(at, distance, count);
        }
        at += count;
        bits <<= 16;
        available -= 16;
        return true;
    };
    // Further on, literals and copies from 16 bytes back or more take one path with no branch
    // between them, as the two mix with no pattern a predictor could follow. A literal reads its
    // flag and byte as a distance and copies from there like a copy, with its own byte first.
    // Each step writes 24 bytes (40 for a copy of more than 24), and those past its count are
    // rewritten by the steps after.
    auto step = [&]() __attribute__((always_inline)) {
        const std::size_t code = bits >> 53; // the flag and the distance
        if (code < 16) [[unlikely]] {
            if (code == 0) return false; // the end code
            const std::size_t count = ((bits >> 48) & 0x1F) + 2;
            copy_match(at, code, count);
            at += count;
            bits <<= 16;
            available -= 16;
            return true;
        }
        // All ones for a literal. The selects are by mask, which keeps the compiler from
        // turning them into branches.
        const std::uint64_t literal = static_cast<std::uint64_t>(static_cast<std::int64_t>(bits) >> 63);
        const std::uint8_t* const from = at - code;
        std::uint64_t head;
        std::memcpy(&head, from, 8);
        std::uint64_t byte = bits >> 55; // the literal, with its flag above it
        if constexpr (std::endian::native == std::endian::big) byte <<= 56;
        head ^= (head ^ byte) & literal;
        std::memcpy(at, &head, 8);
        std::memcpy(at + 8, from + 8, 16);
        // The count less two, or -1 for a literal.
        const auto field = static_cast<std::int64_t>(((bits >> 48) & 0x1F) | literal);
        if (field > 22) [[unlikely]] std::memcpy(at + 24, from + 24, 16);
        at += field + 2;
        const auto used = static_cast<std::uint32_t>(16 ^ (literal & 25)); // 9 for a literal
        bits <<= used;
        available -= used;
        return true;
    };
    bool sound = true;
    while (next <= last && at <= limit) {
        if constexpr (near_start) {
            if (reinterpret_cast<std::uintptr_t>(at) - zero >= lz_kept) break;
        }
        bits |= BitStream::word(next) >> available;
        next += (63 - available) >> 3;
        available |= 56;
        static_assert(lz_group == 3);
        if constexpr (near_start) {
            if (!checked_step() || !checked_step() || !checked_step()) {
                sound = false;
                break;
            }
        } else {
            if (!step() || !step() || !step()) {
                sound = false;
                break;
            }
        }
    }
    out = at;
    in = {next, bits, available};
    return sound;
}

// LZ steps from bit `position` while each one is certain to be sound and in bounds, from a
// 64-bit buffer of the next bits refilled once per three steps. Returns the position of the step
// it leaves to lz_step.
std::uint64_t lz_fast(const BitStream& in, std::uint64_t position, Window& out, std::uint32_t expected) {
    const std::uint8_t* const limit = out.fast_limit(expected, lz_group * lz_longest);
    constexpr std::uint32_t group_bits = lz_group * 16;
    if (limit == nullptr || in.total() < group_bits + 64) return position;
    const std::uint8_t* const start = in.data();
    // A group's bits and its refill's 8 bytes are in the stream while `next` is at most this.
    const std::uint8_t* const last = start + (in.total() - group_bits) / 8 - 8;
    const std::uintptr_t zero = reinterpret_cast<std::uintptr_t>(out.out) - out.written();
    const std::uint8_t* next = start + (position >> 3) + 7;
    if (next > last) return position;
    LzBits bits{next, BitStream::word(next - 7) << (position & 7), 56 - static_cast<std::uint32_t>(position & 7)};
    if (lz_groups<true>(bits, out.out, last, limit, zero) && out.written() >= lz_kept) {
        lz_groups<false>(bits, out.out, last, limit, zero);
    }
    return 8 * static_cast<std::uint64_t>(bits.next - start) - bits.available;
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

// How far a Yay0 fast loop checks its steps.
enum class Yay0Checks {
    near_start, // while fewer bytes are written than the farthest a copy reaches, each copy's reach
    each_step,  // only the room for each step
    each_word,  // only the room for each control word's steps
    word_end,   // the room for each step, up to the end of the control word
};

// Yay0 steps while each one is certain to be sound and in bounds, up to `limit` (and, near the
// start, while fewer bytes are written than the farthest a copy reaches: only then can a copy
// reach before the output's start). Literals are rare in packed data, so the loop is laid out
// for copies. `control` holds the control bits not yet used at its top, then a 1 that marks
// their end.
template <Yay0Checks checks>
void yay0_run(const std::uint8_t* rdram, Yay0Streams& s, std::uint8_t*& out, const std::uint8_t* limit,
              std::uintptr_t zero, std::uint64_t& control) {
    constexpr std::size_t word_room = 32 * yay0_longest; // the output of one control word's steps
    // In locals: the copies' byte stores could otherwise change what a reference reaches.
    std::uint8_t* at = out;
    std::uint64_t bits = control;
    std::uint32_t links = s.links, bytes = s.bytes;
    auto word_fits = [&] { return at <= limit && static_cast<std::size_t>(limit - at) >= word_room; };
    if constexpr (checks == Yay0Checks::each_word) {
        if (!word_fits()) return;
    }
    for (;;) {
        if constexpr (checks != Yay0Checks::each_word) {
            if (at > limit) break;
        }
        if constexpr (checks == Yay0Checks::near_start) {
            if (reinterpret_cast<std::uintptr_t>(at) - zero >= yay0_reach) break;
        }
        if ((bits >> 63) != 0) { // a literal, or the end mark
            bits <<= 1;
            if (bits == 0) [[unlikely]] { // the next control word
                if constexpr (checks == Yay0Checks::each_word) {
                    if (!word_fits()) {
                        bits = std::uint64_t{1} << 63; // the end mark, back
                        break;
                    }
                }
                if constexpr (checks == Yay0Checks::word_end) {
                    bits = std::uint64_t{1} << 63;
                    break;
                }
                bits = std::uint64_t{quarn::load_u32(rdram, s.control)} << 32 | 0x80000000u;
                s.control += 4;
                continue;
            }
            *at++ = quarn::load_u8(rdram, bytes++);
            continue;
        }
        const std::uint32_t h = quarn::load_u16(rdram, links);
        const std::size_t distance = (h & 0xFFF) + 1;
        if constexpr (checks == Yay0Checks::near_start) {
            if (distance > reinterpret_cast<std::uintptr_t>(at) - zero) break; // damaged: for yay0_step
        }
        bits <<= 1;
        links += 2;
        if ((h >> 12) != 0) [[likely]] {
            const std::size_t count = (h >> 12) + 2;
            copy_short(at, distance, count);
            at += count;
        } else {
            const std::size_t count = quarn::load_u8(rdram, bytes++) + 18u;
            copy_match(at, distance, count);
            at += count;
        }
    }
    out = at;
    control = bits;
    s.links = links;
    s.bytes = bytes;
}

#if defined(__x86_64__)

// copy_match for a copy that a 32-byte copy cannot make, with fixed stores for a distance of 1.
inline void yay0_copy_long(std::uint8_t* out, std::size_t distance, std::size_t count) {
    if (distance != 1) {
        copy_match(out, distance, count);
        return;
    }
    const std::uint64_t eight = out[-1] * std::uint64_t{0x0101010101010101};
    for (std::size_t i = 0; i < count; i += 16) {
        std::memcpy(out + i, &eight, 8);
        std::memcpy(out + i + 8, &eight, 8);
    }
}

// A host copy of a stretch of game memory in byte-stream order, for the wide Yay0 loop's reads
// of a table: it reads past what the steps take, so only within committed memory.
class Yay0Copy {
public:
    explicit Yay0Copy(std::span<std::uint8_t> buffer) : bytes_(buffer) {}

    // The host copy of the `need` bytes from game address `at` on, or null when they are not all
    // in committed game memory. A new copy takes up to `most` bytes, as far as the rest of the
    // block can read.
    const std::uint8_t* from(const std::uint8_t* rdram, std::uint32_t at, std::uint32_t need, std::uint64_t most) {
        const std::uint32_t skip = at - start_;
        if (skip <= length_ && length_ - skip >= need) return bytes_.data() + skip;
        const std::uint64_t offset = quarn::rdram_offset(at);
        if (offset + need > quarn::rdram_committed_size) return nullptr;
        start_ = at;
        length_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            {bytes_.size(), std::max<std::uint64_t>(need, most), quarn::rdram_committed_size - offset}));
        quarn::copy_from_rdram(bytes_.data(), rdram, at, length_);
        return bytes_.data();
    }

private:
    std::span<std::uint8_t> bytes_;
    std::uint32_t start_ = 0;
    std::uint32_t length_ = 0;
};

// The host copy of the link table: room for many batches' links. The byte table's is beside the
// output window (Window::scratch), so that the copies' sources are offsets from the output.
std::span<std::uint8_t> yay0_link_copy() {
    thread_local std::vector<std::uint8_t> bytes(16384);
    return bytes;
}

constexpr std::uint32_t yay0_batch_words = 8; // control words per batch of the wide loop
constexpr std::uint32_t yay0_batch_steps = 32 * yay0_batch_words;
constexpr std::uint32_t yay0_word_room = 32 * yay0_longest; // the output of one control word's steps

// What the first pass of the wide loop leaves for a batch: op i copies 32 bytes from the batch's
// start + from[i] (before it for most copies; beside the window for a literal's table entry) to
// the batch's start + to[i]; to[ops] is the batch's end. rare lists the ops the second pass makes
// in full (longer than 32 bytes or than their distance), then `ops`. links and bytes: how far
// the batch reads into each table.
struct Yay0Batch {
    alignas(64) std::int32_t from[yay0_batch_steps];
    alignas(64) std::uint32_t to[yay0_batch_steps + 1];
    alignas(64) std::uint16_t rare[yay0_batch_steps + 32];
    std::uint32_t ops, written, links, bytes;

    // Ends the lists after `ops` ops writing `written` bytes, `rares` of them rare, that read
    // `links` and `bytes` bytes of the two tables.
    void close(std::uint32_t ops_made, std::uint32_t written_bytes, std::uint32_t rares, std::uint32_t links_read,
               std::uint32_t bytes_read) {
        to[ops_made] = written_bytes;
        rare[rares] = static_cast<std::uint16_t>(ops_made);
        ops = ops_made;
        written = written_bytes;
        links = links_read;
        bytes = bytes_read;
    }
};

// The first pass over the control words from game address `control` on, while a word's output
// fits before `limit` from `base` on: `links` and `bytes` are the host copies of the tables.
using Yay0Plan = void (*)(const std::uint8_t* rdram, std::uint32_t& control, const std::uint8_t* links,
                          const std::uint8_t* bytes, std::uint8_t* base, const std::uint8_t* limit, Yay0Batch& batch);

// Whether the processor has what the AVX-512 plan uses: the 16- and 8-bit expands and compresses.
bool yay0_avx512_ready() {
    static const bool ready = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2");
    }();
    return ready;
}
bool yay0_avx2_ready() {
    static const bool ready = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    }();
    return ready;
}

// The AVX-512 plan works out each step of a word at once in 32 vector lanes: the links and
// byte-table entries expanded to the steps that take them, the counts, and their prefix sum for
// where each step writes; it lists each step as a 32-byte copy, from the output or, for a
// literal, from the host copy of the byte table.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt")]] void
yay0_plan_avx512(const std::uint8_t* rdram, std::uint32_t& control_at, const std::uint8_t* links,
                 const std::uint8_t* bytes, std::uint8_t* base, const std::uint8_t* limit, Yay0Batch& batch) {
    alignas(64) static constexpr std::uint16_t lanes[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                            11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                            22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    const __m512i lane = _mm512_load_si512(lanes);
    // Lane i's control bit: the word's high half to lanes 0-15, its low half to lanes 16-31, and
    // bit 15 - i % 16 of each.
    const __m512i word_halves = _mm512_srli_epi16(_mm512_xor_si512(lane, _mm512_set1_epi16(16)), 4);
    const __m512i bit = _mm512_sllv_epi16(
        _mm512_set1_epi16(1), _mm512_sub_epi16(_mm512_set1_epi16(15), _mm512_and_si512(lane, _mm512_set1_epi16(15))));
    // Halfwords big-endian in the byte stream: each pair of bytes swapped.
    const __m512i swap =
        _mm512_set_epi64(0x0e0f0c0d0a0b0809, 0x0607040502030001, 0x0e0f0c0d0a0b0809, 0x0607040502030001,
                         0x0e0f0c0d0a0b0809, 0x0607040502030001, 0x0e0f0c0d0a0b0809, 0x0607040502030001);
    // The last halfword of each 128-bit lane, to all of the lane.
    const __m512i lane_last = _mm512_set1_epi16(0x0f0e);
    // For lane i, lane i / 2 of each half.
    const __m512i halves[2] = {_mm512_srli_epi16(lane, 1),
                               _mm512_add_epi16(_mm512_srli_epi16(lane, 1), _mm512_set1_epi16(16))};

    std::int32_t* const from = batch.from;
    std::uint32_t* const to = batch.to;
    std::uint16_t* const rare = batch.rare;
    std::uint32_t control = control_at, written = 0, link = 0, byte = 0, ops = 0, rares = 0;
    while (ops < yay0_batch_steps && base + written <= limit) { // a word only with room for its output
        const std::uint32_t word = quarn::load_u32(rdram, control);
        control += 4;
        // Lane i is step i of the word.
        const __m512i control_bits = _mm512_permutexvar_epi16(word_halves, _mm512_set1_epi32(static_cast<int>(word)));
        const __mmask32 literal = _mm512_test_epi16_mask(control_bits, bit);
        const __mmask32 copy = ~literal;
        const __m512i next_links = _mm512_shuffle_epi8(_mm512_loadu_si512(links + link), swap);
        const __m512i h = _mm512_maskz_expand_epi16(copy, next_links); // 0 for a literal
        // The steps that take a byte-table entry: literals, and copies whose count is in it.
        const __mmask32 takes = _mm512_testn_epi16_mask(h, _mm512_set1_epi16(static_cast<short>(0xF000)));
        const __m256i next_bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + byte));
        const __m512i entry = _mm512_cvtepu8_epi16(_mm256_maskz_expand_epi8(takes, next_bytes));
        __m512i count = _mm512_add_epi16(_mm512_srli_epi16(h, 12), _mm512_set1_epi16(2));
        count = _mm512_mask_add_epi16(count, takes & copy, entry, _mm512_set1_epi16(18));
        count = _mm512_mask_mov_epi16(count, literal, _mm512_set1_epi16(1));
        const __m512i distance = _mm512_add_epi16(_mm512_and_si512(h, _mm512_set1_epi16(0xFFF)), _mm512_set1_epi16(1));
        const __mmask32 long_copy =
            _mm512_mask_cmpgt_epu16_mask(copy, count, _mm512_min_epu16(distance, _mm512_set1_epi16(32)));

        // The inclusive prefix sum of the counts: within each 128-bit lane, then the lanes
        // before it.
        __m512i sum = _mm512_add_epi16(count, _mm512_bslli_epi128(count, 2));
        sum = _mm512_add_epi16(sum, _mm512_bslli_epi128(sum, 4));
        sum = _mm512_add_epi16(sum, _mm512_bslli_epi128(sum, 8));
        __m512i before = _mm512_shuffle_epi8(sum, lane_last);
        before = _mm512_maskz_alignr_epi64(0xFC, before, before, 6); // up a lane
        before = _mm512_add_epi16(before, _mm512_maskz_alignr_epi64(0xFC, before, before, 6));
        before = _mm512_add_epi16(before, _mm512_maskz_alignr_epi64(0xF0, before, before, 4));
        sum = _mm512_add_epi16(sum, before);
        const __m512i start = _mm512_sub_epi16(sum, count); // where each step writes

        // From the step's own start back by its distance, or a literal's entry of the table;
        // widened by permutes to the bottom of 64-bit lanes, the rest zero, after being made
        // positive by 0x8000, which the bases take off.
        const __m512i back = _mm512_xor_si512(
            _mm512_mask_mov_epi16(_mm512_sub_epi16(start, distance), literal, _mm512_maskz_expand_epi16(takes, lane)),
            _mm512_set1_epi16(static_cast<short>(0x8000)));
        const __m512i copy_base = _mm512_set1_epi32(static_cast<int>(written) - 0x8000);
        const __m512i table_base = _mm512_set1_epi32(static_cast<int>(bytes + byte - base) - 0x8000);
#pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
            const __m512i offset = _mm512_maskz_permutexvar_epi16(0x55555555u, halves[k], back);
            const auto literal16 = static_cast<__mmask16>(literal >> (16 * k));
            _mm512_store_si512(from + ops + 16 * k,
                               _mm512_add_epi32(offset, _mm512_mask_blend_epi32(literal16, copy_base, table_base)));
        }
        const __m512i written_base = _mm512_set1_epi32(static_cast<int>(written));
        _mm512_store_si512(to + ops,
                           _mm512_add_epi32(_mm512_maskz_permutexvar_epi16(0x55555555u, halves[0], start), written_base));
        _mm512_store_si512(to + ops + 16,
                           _mm512_add_epi32(_mm512_maskz_permutexvar_epi16(0x55555555u, halves[1], start), written_base));
        _mm512_storeu_si512(rare + rares, _mm512_maskz_compress_epi16(
                                              long_copy, _mm512_add_epi16(lane, _mm512_set1_epi16(static_cast<short>(ops)))));

        rares += static_cast<std::uint32_t>(std::popcount(long_copy));
        link += 2 * static_cast<std::uint32_t>(std::popcount(copy));
        byte += static_cast<std::uint32_t>(std::popcount(takes));
        written += static_cast<std::uint16_t>(_mm512_cvtsi512_si32(_mm512_permutexvar_epi16(_mm512_set1_epi16(31), sum)));
        ops += 32;
    }
    control_at = control;
    batch.close(ops, written, rares, link, byte);
}

// Tables for the AVX2 plan, which works through a control word eight steps (one control byte)
// at a time, step j in lane j, and expands table entries with byte shuffles. The first two are
// indexed by a control byte as it stands, step j at its bit 7 - j; the others by lane bits, step
// j at bit j.
struct Yay0Shuffles {
    std::uint16_t literals[256][8]; // 0xFFFF in the lanes of the literals
    // The k-th halfword of the link table (big-endian) into the k-th copy's lane.
    alignas(16) std::uint8_t links[256][16];
    // The k-th byte into the lane of the k-th bit set.
    alignas(16) std::uint8_t entries[256][16];
    // The lanes of the bits set, in order (a compress).
    alignas(8) std::uint8_t set_lanes[256][8];

    constexpr Yay0Shuffles() : literals{}, links{}, entries{}, set_lanes{} {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned copies = 0, set = 0;
            for (unsigned j = 0; j < 8; ++j) {
                const bool literal = (m >> (7 - j) & 1) != 0;
                literals[m][j] = literal ? 0xFFFF : 0;
                links[m][2 * j] = links[m][2 * j + 1] = entries[m][j] = entries[m][8 + j] = 0x80;
                if (!literal) {
                    links[m][2 * j] = static_cast<std::uint8_t>(2 * copies + 1);
                    links[m][2 * j + 1] = static_cast<std::uint8_t>(2 * copies);
                    ++copies;
                }
                if ((m >> j & 1) != 0) {
                    entries[m][j] = static_cast<std::uint8_t>(set);
                    set_lanes[m][set] = static_cast<std::uint8_t>(j);
                    ++set;
                }
            }
        }
    }
};
constexpr Yay0Shuffles yay0_shuffles;

// Two 16-byte rows, the first to the low 128-bit lane.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i yay0_rows(const void* low, const void* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}
// The top bit of each 16-bit lane: the low 128-bit lane's at bits 0-7, the high one's at bits 16-23.
[[gnu::target("avx2"), gnu::always_inline]] inline unsigned yay0_lane_bits(__m256i v) {
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(v, _mm256_setzero_si256())));
}

// Eight ops' sources and destinations, as offsets from the batch's start: a copy's from its
// destination back by its (signed) distance, a literal's from its entry of the table at
// `table_offset`; `start` is where each writes from `written` on.
[[gnu::target("avx2"), gnu::always_inline]] inline void yay0_offsets(std::int32_t* from, std::uint32_t* to,
                                                                    __m128i back, __m128i literal, __m128i start,
                                                                    __m256i written, __m256i table_offset) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(from),
                       _mm256_add_epi32(_mm256_cvtepi16_epi32(back),
                                        _mm256_blendv_epi8(written, table_offset, _mm256_cvtepi16_epi32(literal))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_add_epi32(_mm256_cvtepu16_epi32(start), written));
}

// The AVX2 plan: the AVX-512 plan's work, two control bytes at a time, the first byte's eight
// steps in the low 128-bit lane and the second's in the high one, with the expands made as
// shuffles from tables (a shuffle stays within its 128-bit lane).
[[gnu::target("avx2,popcnt")]] void yay0_plan_avx2(const std::uint8_t* rdram, std::uint32_t& control_at,
                                                   const std::uint8_t* links, const std::uint8_t* bytes,
                                                   std::uint8_t* base, const std::uint8_t* limit, Yay0Batch& batch) {
    const Yay0Shuffles& t = yay0_shuffles;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6,
                                           7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i lane_last = _mm256_set1_epi16(0x0f0e);
    std::int32_t* const from = batch.from;
    std::uint32_t* const to = batch.to;
    std::uint16_t* const rare = batch.rare;
    std::uint32_t control = control_at, written = 0, link = 0, byte = 0, ops = 0, rares = 0;
    while (ops < yay0_batch_steps && base + written <= limit) { // a word only with room for its output
        const std::uint32_t word = quarn::load_u32(rdram, control);
        control += 4;
#pragma GCC unroll 2
        for (int g = 0; g < 2; ++g, ops += 16) {
            const unsigned control_a = word >> (24 - 16 * g) & 0xFF, control_b = word >> (16 - 16 * g) & 0xFF;
            const std::uint32_t copies_a = 8 - static_cast<std::uint32_t>(std::popcount(control_a));
            const std::uint32_t link_b = link + 2 * copies_a;
            const __m256i literal_lanes = yay0_rows(t.literals[control_a], t.literals[control_b]);
            const __m256i h = _mm256_shuffle_epi8(yay0_rows(links + link, links + link_b),
                                                  yay0_rows(t.links[control_a], t.links[control_b])); // 0 for a literal
            // The steps that take a byte-table entry: literals, and copies whose count is in it.
            const __m256i takes_lanes =
                _mm256_cmpeq_epi16(_mm256_and_si256(h, _mm256_set1_epi16(static_cast<short>(0xF000))), zero);
            const unsigned takes = yay0_lane_bits(takes_lanes);
            const unsigned takes_a = takes & 0xFF, takes_b = takes >> 16;
            const std::uint32_t byte_b = byte + static_cast<std::uint32_t>(std::popcount(takes_a));
            const __m256i pick = yay0_rows(t.entries[takes_a], t.entries[takes_b]);
            const __m256i entry = _mm256_unpacklo_epi8(_mm256_shuffle_epi8(yay0_rows(bytes + byte, bytes + byte_b), pick), zero);
            __m256i count = _mm256_blendv_epi8(_mm256_add_epi16(_mm256_srli_epi16(h, 12), _mm256_set1_epi16(2)),
                                               _mm256_add_epi16(entry, _mm256_set1_epi16(18)), takes_lanes);
            count = _mm256_blendv_epi8(count, _mm256_set1_epi16(1), literal_lanes);
            const __m256i distance =
                _mm256_add_epi16(_mm256_and_si256(h, _mm256_set1_epi16(0xFFF)), _mm256_set1_epi16(1));
            const unsigned long_copy = yay0_lane_bits(_mm256_andnot_si256(
                literal_lanes, _mm256_cmpgt_epi16(count, _mm256_min_epi16(distance, _mm256_set1_epi16(32)))));

            // The inclusive prefix sum of the counts within each lane, then the low lane's total
            // added to the high lane; and where each step writes.
            __m256i sum = _mm256_add_epi16(count, _mm256_bslli_epi128(count, 2));
            sum = _mm256_add_epi16(sum, _mm256_bslli_epi128(sum, 4));
            sum = _mm256_add_epi16(sum, _mm256_bslli_epi128(sum, 8));
            const __m256i totals = _mm256_shuffle_epi8(sum, lane_last);
            sum = _mm256_add_epi16(sum, _mm256_permute2x128_si256(totals, totals, 0x08));
            const __m256i start = _mm256_sub_epi16(sum, count);

            // From the step's own start back by its distance (signed), or a literal's entry of
            // its byte's stretch of the table.
            const __m256i back = _mm256_blendv_epi8(_mm256_sub_epi16(start, distance),
                                                    _mm256_unpacklo_epi8(_mm256_shuffle_epi8(index, pick), zero),
                                                    literal_lanes);
            const __m256i written_lanes = _mm256_set1_epi32(static_cast<int>(written));
            yay0_offsets(from + ops, to + ops, _mm256_castsi256_si128(back), _mm256_castsi256_si128(literal_lanes),
                         _mm256_castsi256_si128(start), written_lanes,
                         _mm256_set1_epi32(static_cast<int>(bytes + byte - base)));
            yay0_offsets(from + ops + 8, to + ops + 8, _mm256_extracti128_si256(back, 1),
                         _mm256_extracti128_si256(literal_lanes, 1), _mm256_extracti128_si256(start, 1), written_lanes,
                         _mm256_set1_epi32(static_cast<int>(bytes + byte_b - base)));
            // The long copies' ops, listed without a branch: eight a control byte, the count kept.
            for (int half = 0; half < 2; ++half) {
                const unsigned lanes_set = long_copy >> (16 * half) & 0xFF;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rare + rares),
                                 _mm_add_epi16(_mm_cvtepu8_epi16(_mm_loadl_epi64(
                                                   reinterpret_cast<const __m128i*>(t.set_lanes[lanes_set]))),
                                               _mm_set1_epi16(static_cast<short>(ops + 8 * half))));
                rares += static_cast<std::uint32_t>(std::popcount(lanes_set));
            }

            link = link_b + 2 * (8 - static_cast<std::uint32_t>(std::popcount(control_b)));
            byte = byte_b + static_cast<std::uint32_t>(std::popcount(takes_b));
            written += static_cast<std::uint16_t>(_mm256_extract_epi16(sum, 15));
        }
    }
    control_at = control;
    batch.close(ops, written, rares, link, byte);
}

// The second pass: the batch's copies in order, each as a 32-byte copy (the bytes past its count
// rewritten by the ops after it), and those the first pass listed as rare in full.
[[gnu::target("avx2")]] void yay0_copies(std::uint8_t* base, const Yay0Batch& batch) {
    for (std::uint32_t i = 0, r = 0;; ++r) {
        const std::uint32_t stop = batch.rare[r];
#pragma GCC unroll 4
        for (; i < stop; ++i) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(base + batch.to[i]),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + batch.from[i])));
        }
        if (stop == batch.ops) break;
        std::uint8_t* const at = base + batch.to[i];
        yay0_copy_long(at, static_cast<std::size_t>(batch.to[i] - batch.from[i]), batch.to[i + 1] - batch.to[i]);
        ++i;
    }
}

// Yay0 steps a control word at a time, from a word's start, while a word's steps are certain to
// be sound and in bounds: past the farthest reach, with room for a word's output. A batch of
// words goes in two passes, `plan` and yay0_copies. The tables are read from host copies that run
// past what the steps take, so the loop runs only while those stay in committed memory, and only
// for a link table at an even address (an odd one reads as the halfword accessor reads it).
void yay0_wide(const std::uint8_t* rdram, std::uint32_t size, Yay0Streams& s, Window& out, Yay0Plan plan) {
    if ((s.links & 1) != 0) return;
    Yay0Copy link_copy(yay0_link_copy()), byte_copy(out.scratch());
    Yay0Batch batch;
    for (;;) {
        const std::uint8_t* const limit = out.fast_limit(size, yay0_word_room);
        if (limit == nullptr || out.out > limit) return;
        // At most a link and an entry for each byte still to come, and what the loads take past them.
        const std::uint64_t left = size - out.written();
        const std::uint8_t* const links = link_copy.from(rdram, s.links, 2 * yay0_batch_steps + 64, 2 * left + 64);
        const std::uint8_t* const bytes = byte_copy.from(rdram, s.bytes, yay0_batch_steps + 64, left + 64);
        if (links == nullptr || bytes == nullptr) return;
        plan(rdram, s.control, links, bytes, out.out, limit, batch);
        yay0_copies(out.out, batch);
        out.out += batch.written;
        s.links += batch.links;
        s.bytes += batch.bytes;
    }
}

#endif

// Yay0 steps while each one is certain to be sound and in bounds.
void yay0_fast(const std::uint8_t* rdram, std::uint32_t size, Yay0Streams& s, Window& out) {
    const std::uint8_t* limit = out.fast_limit(size, yay0_longest);
    if (limit == nullptr) return;
    const std::uintptr_t zero = reinterpret_cast<std::uintptr_t>(out.out) - out.written();
    std::uint64_t control = std::uint64_t{s.word} << 32 | std::uint64_t{1} << (63 - s.bits_left);
    yay0_run<Yay0Checks::near_start>(rdram, s, out.out, limit, zero, control);
    if (out.written() >= yay0_reach) {
#if defined(__x86_64__)
        const Yay0Path path = yay0_path();
        if (path != Yay0Path::one_pass) {
            yay0_run<Yay0Checks::word_end>(rdram, s, out.out, limit, zero, control);
            if (control == std::uint64_t{1} << 63) {
                yay0_wide(rdram, size, s, out, path == Yay0Path::avx512 ? yay0_plan_avx512 : yay0_plan_avx2);
                limit = out.fast_limit(size, yay0_longest); // after the window has moved on
            }
        }
#endif
        if (limit != nullptr) {
            yay0_run<Yay0Checks::each_word>(rdram, s, out.out, limit, zero, control);
            yay0_run<Yay0Checks::each_step>(rdram, s, out.out, limit, zero, control);
        }
    }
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

Yay0Path widest_yay0_path() {
#if defined(__x86_64__)
    if (yay0_avx512_ready()) return Yay0Path::avx512;
    if (yay0_avx2_ready()) return Yay0Path::avx2;
#endif
    return Yay0Path::one_pass;
}

std::atomic<Yay0Path>& chosen_yay0_path() {
    static std::atomic<Yay0Path> path{widest_yay0_path()};
    return path;
}

} // namespace

bool yay0_path_available(Yay0Path path) {
    switch (path) {
#if defined(__x86_64__)
    case Yay0Path::avx512: return yay0_avx512_ready();
    case Yay0Path::avx2: return yay0_avx2_ready();
#endif
    case Yay0Path::one_pass: return true;
    default: return false;
    }
}

Yay0Path yay0_path() { return chosen_yay0_path().load(std::memory_order_relaxed); }

bool set_yay0_path(Yay0Path path) {
    if (!yay0_path_available(path)) return false;
    chosen_yay0_path().store(path, std::memory_order_relaxed);
    return true;
}

const char* yay0_path_name(Yay0Path path) {
    switch (path) {
    case Yay0Path::avx512: return "AVX-512";
    case Yay0Path::avx2: return "AVX2";
    case Yay0Path::one_pass: return "one pass";
    }
    return "?";
}

std::uint32_t lz_decode(std::uint8_t* rdram, std::uint32_t source, std::uint32_t length, std::uint32_t destination,
                        std::uint32_t expected) {
    const BitStream in(rdram, source, length);
    Window out(rdram, destination, lz_kept, lz_longest);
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
