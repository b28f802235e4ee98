/*
 * Packs bytes into a Yay0 block and unpacks one. The encoder takes the longest match at each
 * position and splits its output into three streams: control bits that tell literals from matches,
 * two-byte links, and a byte stream shared by literals and the lengths of long matches. A 16-byte
 * header gives the unpacked size and where the last two streams start. The decoder follows each
 * stream with a position of its own and throws when a read would pass the end of the block.
 */
#include "harness/yay0.h"

#include <algorithm>
#include <stdexcept>

namespace harness {

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
std::uint32_t get_u32(std::span<const std::uint8_t> in, std::size_t at) {
    if (at + 4 > in.size()) throw std::runtime_error("Yay0 block ends inside a word");
    return std::uint32_t{in[at]} << 24 | std::uint32_t{in[at + 1]} << 16 | std::uint32_t{in[at + 2]} << 8 | in[at + 3];
}

// The limits come from the link format: 12 bits of distance reach back 0x1000 bytes, and a length
// byte adds at most 0xFF to 18. A match of two would save nothing over a two-byte link.
constexpr std::size_t window = 0x1000, min_match = 3, max_match = 0xFF + 18;

} // namespace

std::vector<std::uint8_t> yay0_encode(std::span<const std::uint8_t> data) {
    std::vector<std::uint32_t> control;
    std::vector<std::uint8_t> links, bytes;
    std::uint32_t word = 0;
    int bits = 0;
    const auto push_bit = [&](bool literal) {
        word = word << 1 | (literal ? 1u : 0u);
        if (++bits == 32) {
            control.push_back(word);
            word = 0;
            bits = 0;
        }
    };
    for (std::size_t i = 0; i < data.size();) {
        std::size_t best = 0, distance = 0;
        // A match may run on into the bytes it produces: eight equal bytes become one literal and
        // a match of seven at distance 1.
        for (std::size_t back = 1; back <= std::min(window, i); ++back) {
            std::size_t n = 0;
            while (n < max_match && i + n < data.size() && data[i + n] == data[i - back + n]) ++n;
            if (n > best) {
                best = n;
                distance = back;
            }
        }
        if (best < min_match) {
            push_bit(true);
            bytes.push_back(data[i++]);
            continue;
        }
        push_bit(false);
        const std::uint32_t d = static_cast<std::uint32_t>(distance - 1);
        // Lengths 3 to 17 fit the top four bits as 1 to 15: length 5 at distance 4 gives 0x3003.
        // Longer matches leave those bits 0, which tells the decoder to take the length from the
        // byte stream.
        if (best < 18) {
            const std::uint32_t link = static_cast<std::uint32_t>(best - 2) << 12 | d;
            links.push_back(static_cast<std::uint8_t>(link >> 8));
            links.push_back(static_cast<std::uint8_t>(link));
        } else {
            links.push_back(static_cast<std::uint8_t>(d >> 8));
            links.push_back(static_cast<std::uint8_t>(d));
            bytes.push_back(static_cast<std::uint8_t>(best - 18));
        }
        i += best;
    }
    // The decoder reads from the top bit down, so a last word holding 5 bits is moved up by 27.
    if (bits != 0) control.push_back(word << (32 - bits));

    const std::size_t links_at = 16 + 4 * control.size(), bytes_at = links_at + links.size();
    std::vector<std::uint8_t> out(bytes_at + bytes.size());
    out[0] = 'Y';
    out[1] = 'a';
    out[2] = 'y';
    out[3] = '0';
    put_u32(out, 4, static_cast<std::uint32_t>(data.size()));
    put_u32(out, 8, static_cast<std::uint32_t>(links_at));
    put_u32(out, 12, static_cast<std::uint32_t>(bytes_at));
    for (std::size_t i = 0; i < control.size(); ++i) put_u32(out, 16 + 4 * i, control[i]);
    std::copy(links.begin(), links.end(), out.begin() + static_cast<std::ptrdiff_t>(links_at));
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(bytes_at));
    while (out.size() % 4 != 0) out.push_back(0);
    return out;
}

std::vector<std::uint8_t> yay0_decode(std::span<const std::uint8_t> block) {
    if (block.size() < 16 || block[0] != 'Y' || block[1] != 'a' || block[2] != 'y' || block[3] != '0')
        throw std::runtime_error("not a Yay0 block");
    const std::size_t size = get_u32(block, 4);
    std::size_t links = get_u32(block, 8), bytes = get_u32(block, 12), control = 16;
    const auto byte_at = [&](std::size_t at) {
        if (at >= block.size()) throw std::runtime_error("Yay0 block ends inside a table");
        return block[at];
    };
    std::vector<std::uint8_t> out;
    out.reserve(size);
    std::uint32_t word = 0;
    int bits = 0;
    while (out.size() < size) {
        // The next word is read only while output is still due, because input that ends on a full
        // word has no further one.
        if (bits == 0) {
            word = get_u32(block, control);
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
        std::size_t n = link >> 12;
        n = n == 0 ? std::size_t{byte_at(bytes++)} + 18 : n + 2;
        if (distance > out.size()) throw std::runtime_error("Yay0 link reaches before the start");
        // Copying byte by byte lets a match read what it has just written, as it must when the
        // distance is shorter than the length. A match running past the stated size is cut there.
        for (std::size_t i = 0; i < n && out.size() < size; ++i) out.push_back(out[out.size() - distance]);
    }
    return out;
}

} // namespace harness
