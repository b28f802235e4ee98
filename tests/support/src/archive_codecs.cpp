/*
 * Packs bytes into two LZ formats and unpacks one of them. Two writers append literals and copies
 * in the order they are called, and throw on a copy whose fields cannot hold its distance or
 * length. lz_encode and yay0_encode share one search: greedy walks the input, asks Matcher for an
 * earlier run, and passes a literal or a copy to the writer through a callback. yay0_decode
 * rebuilds the bytes and throws when a read would pass the end of the block.
 */
#include "harness/archive_codecs.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace harness {

// Writes the low `bits` bits of `value`, highest first, filling each byte from its top bit down. A
// new byte starts only when another bit needs it, so the unused low bits of the last byte stay
// zero.
void LzWriter::put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (used_ == 8) {
            bytes_.push_back(0);
            used_ = 0;
        }
        if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> used_);
        ++used_;
    }
}

LzWriter& LzWriter::literal(std::uint8_t byte) {
    put(1, 1);
    put(byte, 8);
    return *this;
}

// A copy takes 16 bits: a 0 bit, ten of distance, five of length less 2, which is where 1023 and
// 33 = 31 + 2 come from. Distance 0 is refused because end() uses it as the end mark.
LzWriter& LzWriter::copy(std::uint32_t distance, std::uint32_t count) {
    if (distance < 1 || distance > 1023 || count < 2 || count > 33) throw std::invalid_argument("LZ copy out of range");
    put(0, 1);
    put(distance, 10);
    put(count - 2, 5);
    return *this;
}

LzWriter& LzWriter::end() {
    put(0, 1);
    put(0, 10);
    return *this;
}

void Yay0Writer::control_bit(bool one) {
    if (bits_ == 32) {
        control_.push_back(0);
        bits_ = 0;
    }
    if (one) control_.back() |= 0x80000000u >> bits_;
    ++bits_;
}

Yay0Writer& Yay0Writer::literal(std::uint8_t byte) {
    control_bit(true);
    table_.push_back(byte);
    return *this;
}

// Count 2 would put 0 in the top four bits of the link, which marks the long form, so 3 is the
// least. A count of 17 still fits there as 15; from 18 on the length goes to the byte table, up to
// 255 + 18 = 273.
Yay0Writer& Yay0Writer::copy(std::uint32_t distance, std::uint32_t count) {
    if (distance < 1 || distance > 4096 || count < 3 || count > 273)
        throw std::invalid_argument("Yay0 copy out of range");
    control_bit(false);
    if (count >= 18) {
        links_.push_back(static_cast<std::uint16_t>(distance - 1));
        table_.push_back(static_cast<std::uint8_t>(count - 18));
    } else {
        links_.push_back(static_cast<std::uint16_t>(((count - 2) << 12) | (distance - 1)));
    }
    return *this;
}

// The link table is padded to a whole word before the byte table. With one control word and three
// links, the links start at 16 + 4 = 20 and the byte table at 20 + 8 = 28.
std::vector<std::uint8_t> Yay0Writer::block(std::uint32_t size) const {
    std::vector<std::uint8_t> out{'Y', 'a', 'y', '0'};
    auto word = [&](std::uint32_t w) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(w >> shift));
    };
    const auto links_at = static_cast<std::uint32_t>(16 + 4 * control_.size());
    const auto table_at = static_cast<std::uint32_t>(links_at + ((2 * links_.size() + 3) & ~std::size_t{3}));
    word(size);
    word(links_at);
    word(table_at);
    for (std::uint32_t w : control_) word(w);
    for (std::uint16_t h : links_)
        out.push_back(static_cast<std::uint8_t>(h >> 8)), out.push_back(static_cast<std::uint8_t>(h));
    out.resize(table_at, 0);
    out.insert(out.end(), table_.begin(), table_.end());
    return out;
}

namespace {

// Longest earlier match at `pos` within `window` bytes back, found through chains of positions
// that share their first three bytes; a few candidates per position keep bulk encoding quick.
class Matcher {
public:
    Matcher(std::span<const std::uint8_t> data, std::uint32_t window, std::uint32_t longest)
        : data_(data), window_(window), longest_(longest), previous_(data.size(), none) {
        head_.fill(none);
    }

    struct Match {
        std::uint32_t distance = 0, count = 0;
    };

    Match find(std::uint32_t pos) const {
        Match best;
        if (pos + 3 > data_.size()) return best;
        int candidates = 32;
        // Chains run from the newest position to the oldest, so the first one outside the window
        // ends the search. On equal lengths the nearest candidate stays, as only a longer run
        // replaces it.
        for (std::uint32_t c = head_[hash(pos)]; c != none && pos - c <= window_ && candidates-- > 0;
             c = previous_[c]) {
            std::uint32_t n = 0;
            // The run may go past `pos` into the bytes being matched. In seven equal bytes,
            // position 1 finds distance 1 and count 6; that works because a decoder copies one
            // byte at a time.
            const std::uint32_t limit =
                std::min<std::uint32_t>(longest_, static_cast<std::uint32_t>(data_.size() - pos));
            while (n < limit && data_[c + n] == data_[pos + n]) ++n;
            if (n > best.count) best = {pos - c, n};
        }
        return best;
    }

    void insert(std::uint32_t pos) {
        if (pos + 3 > data_.size()) return;
        const std::uint32_t h = hash(pos);
        previous_[pos] = head_[h];
        head_[h] = pos;
    }

private:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    // Different bytes can share a hash, so find compares from the first byte on. When the hash and
    // the first two bytes agree, the third does too, so a run that is found has 0, 1 or at least 3
    // bytes.
    std::uint32_t hash(std::uint32_t pos) const {
        return ((data_[pos] << 8) ^ (data_[pos + 1] << 4) ^ data_[pos + 2]) & 0xFFFu;
    }
    std::span<const std::uint8_t> data_;
    std::uint32_t window_, longest_;
    std::array<std::uint32_t, 0x1000> head_;
    std::vector<std::uint32_t> previous_;
};

template <typename Emit>
void greedy(std::span<const std::uint8_t> data, std::uint32_t window, std::uint32_t shortest, std::uint32_t longest,
            Emit&& emit) {
    Matcher matcher(data, window, longest);
    for (std::uint32_t pos = 0; pos < data.size();) {
        const Matcher::Match m = matcher.find(pos);
        const std::uint32_t step = m.count >= shortest ? m.count : 1;
        emit(pos, m.count >= shortest ? m : Matcher::Match{});
        // Positions inside a copy are entered too, so later runs can start there. This has to
        // follow find, or `pos` would match itself at distance 0.
        for (std::uint32_t i = 0; i < step; ++i) matcher.insert(pos + i);
        pos += step;
    }
}

} // namespace

std::vector<std::uint8_t> lz_encode(std::span<const std::uint8_t> data) {
    LzWriter writer;
    greedy(data, 1023, 2, 33, [&](std::uint32_t pos, Matcher::Match m) {
        if (m.count == 0) {
            writer.literal(data[pos]);
        } else {
            writer.copy(m.distance, m.count);
        }
    });
    return writer.end().bytes();
}

std::vector<std::uint8_t> yay0_encode(std::span<const std::uint8_t> data) {
    Yay0Writer writer;
    greedy(data, 4096, 3, 273, [&](std::uint32_t pos, Matcher::Match m) {
        if (m.count == 0) {
            writer.literal(data[pos]);
        } else {
            writer.copy(m.distance, m.count);
        }
    });
    // Padded to whole words, as blocks are stored in the cartridge's archives.
    std::vector<std::uint8_t> block = writer.block(static_cast<std::uint32_t>(data.size()));
    block.resize((block.size() + 3) & ~std::size_t{3}, 0);
    return block;
}

namespace {

std::uint32_t yay0_word(std::span<const std::uint8_t> in, std::size_t at) {
    if (at + 4 > in.size()) throw std::runtime_error("Yay0 block ends inside a word");
    return std::uint32_t{in[at]} << 24 | std::uint32_t{in[at + 1]} << 16 | std::uint32_t{in[at + 2]} << 8 | in[at + 3];
}

} // namespace

std::vector<std::uint8_t> yay0_decode(std::span<const std::uint8_t> block) {
    if (block.size() < 16 || block[0] != 'Y' || block[1] != 'a' || block[2] != 'y' || block[3] != '0')
        throw std::runtime_error("not a Yay0 block");
    const std::size_t size = yay0_word(block, 4);
    std::size_t links = yay0_word(block, 8), bytes = yay0_word(block, 12), control = 16;
    const auto byte_at = [&](std::size_t at) {
        if (at >= block.size()) throw std::runtime_error("Yay0 block ends inside a table");
        return block[at];
    };
    std::vector<std::uint8_t> out;
    out.reserve(size);
    std::uint32_t word = 0;
    int bits = 0;
    // The decoded size ends the loop, so padding after the tables is never read. A control word is
    // fetched just when a bit is needed, which keeps a block with exactly 32 operations from
    // reading a second one.
    while (out.size() < size) {
        if (bits == 0) {
            word = yay0_word(block, control);
            control += 4;
            bits = 32;
        }
        const bool literal = (word & 0x80000000u) != 0;
        word <<= 1;
        --bits;
        if (literal) {
            out.push_back(byte_at(bytes++));
            continue;
        }
        const std::uint32_t link = std::uint32_t{byte_at(links)} << 8 | byte_at(links + 1);
        links += 2;
        const std::size_t distance = (link & 0xFFF) + 1;
        // Link 0x2004, for example, means distance 5 and length 2 + 2 = 4.
        std::size_t n = link >> 12;
        n = n == 0 ? std::size_t{byte_at(bytes++)} + 18 : n + 2;
        if (distance > out.size()) throw std::runtime_error("Yay0 link reaches before the start");
        // The source is found again from the growing output for each byte, so a copy longer than
        // its distance repeats what it has just written.
        for (std::size_t i = 0; i < n && out.size() < size; ++i) out.push_back(out[out.size() - distance]);
    }
    return out;
}

} // namespace harness
