/*
 * Builds a big-endian cartridge image from pieces at given offsets, and an item archive to place
 * in one. ArchiveBuilder collects packed data and item locations as items are added; build then
 * writes the data, the directory headers and the item lists into a CartridgeImage.
 * CartridgeImage::bytes flattens the pieces, and install loads the result as the ROM.
 */
#include "harness/cartridge.h"

#include "harness/archive_codecs.h"
#include "quarn/rom.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace harness {

namespace {
// Overwrites bytes in place and never grows `out`, so the caller must have sized it to at least
// `at + bytes`.
void put_be(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}
} // namespace

// A second piece at the same offset replaces the first one entirely, even when it is shorter.
CartridgeImage& CartridgeImage::put(std::uint32_t offset, std::span<const std::uint8_t> bytes) {
    pieces_[offset] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    return *this;
}

CartridgeImage& CartridgeImage::put_u32(std::uint32_t offset, std::uint32_t value) {
    std::vector<std::uint8_t> b(4);
    put_be(b, 0, value, 4);
    return put(offset, b);
}

CartridgeImage& CartridgeImage::put_u16(std::uint32_t offset, std::uint16_t value) {
    std::vector<std::uint8_t> b(2);
    put_be(b, 0, value, 2);
    return put(offset, b);
}

// The image grows past `minimum_size` when a piece ends beyond it, and gaps between pieces are
// zero.
std::vector<std::uint8_t> CartridgeImage::bytes(std::uint32_t minimum_size) const {
    std::size_t size = minimum_size;
    for (const auto& [offset, piece] : pieces_) size = std::max(size, offset + piece.size());
    std::vector<std::uint8_t> image(size, 0);
    for (const auto& [offset, piece] : pieces_) std::copy(piece.begin(), piece.end(), image.begin() + offset);
    return image;
}

void CartridgeImage::install(std::uint32_t minimum_size) const { quarn::set_loaded_rom(bytes(minimum_size)); }

// Rounds the end of the data up to a multiple of eight before appending, so 13 bytes already
// present give offset 16.
std::uint32_t ArchiveBuilder::place(std::span<const std::uint8_t> bytes) {
    packed_.resize((packed_.size() + 7) & ~std::size_t{7});
    const auto offset = static_cast<std::uint32_t>(packed_.size());
    packed_.insert(packed_.end(), bytes.begin(), bytes.end());
    return offset;
}

std::uint32_t ArchiveBuilder::add(int directory, std::uint16_t group, std::uint16_t id,
                                  std::span<const std::uint8_t> data, bool packed) {
    // A packed item is stored as the length of its compressed stream, then the stream; bit 30 of
    // the location marks it. One placed at 0x20 has location 0x40000020.
    std::uint32_t location;
    if (packed) {
        const std::vector<std::uint8_t> stream = lz_encode(data);
        std::vector<std::uint8_t> block(4 + stream.size());
        put_be(block, 0, static_cast<std::uint32_t>(stream.size()), 4);
        std::copy(stream.begin(), stream.end(), block.begin() + 4);
        location = place(block) | 0x40000000u;
    } else {
        location = place(data);
    }
    add_location(directory, group, id, location);
    return location;
}

void ArchiveBuilder::add_location(int directory, std::uint16_t group, std::uint16_t id, std::uint32_t location) {
    directories_[directory].push_back(Item{group, id, location});
}

void ArchiveBuilder::set_header(float scale, std::uint16_t first, std::uint16_t second) {
    put_be(packed_, 0, std::bit_cast<std::uint32_t>(scale), 4);
    put_be(packed_, 8, first, 2);
    put_be(packed_, 10, second, 2);
}

// The words are placed first, as their offset goes into the table entry. Entry 1 has its offset at
// 20 and its size in bytes at 24, both inside the packed data already there.
void ArchiveBuilder::set_rom_table(std::uint32_t table, const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) put_be(bytes, 4 * i, words[i], 4);
    const std::uint32_t offset = place(bytes);
    put_be(packed_, 12 + 8 * table, offset, 4);
    put_be(packed_, 12 + 8 * table + 4, static_cast<std::uint32_t>(bytes.size()), 4);
}

void ArchiveBuilder::build(CartridgeImage& image) const {
    image.put(packed_base, packed_);
    // Item lists follow the headers of directories -2 to 61.
    std::uint32_t list_offset = 0x200;
    // Works on a copy, because looking up the two fixed directories inserts them when absent and
    // build is const.
    auto directories = directories_;
    directories[main_directory];
    directories[common_directory]; // both always exist, if empty
    for (auto [directory, items] : directories) {
        // Group and id form one key: group 1, id 2 sorts as 0x10002.
        std::sort(items.begin(), items.end(),
                  [](const Item& a, const Item& b) { return (a.group << 16 | a.id) < (b.group << 16 | b.id); });
        std::vector<std::uint8_t> list(8 * items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            put_be(list, 8 * i, items[i].location, 4);
            put_be(list, 8 * i + 4, items[i].group, 2);
            put_be(list, 8 * i + 6, items[i].id, 2);
        }
        // A negative directory wraps in unsigned arithmetic, so -2 gives a header 16 bytes before
        // `directory_headers`.
        const std::uint32_t header = directory_headers + static_cast<std::uint32_t>(8 * directory);
        image.put_u32(header, list_offset).put_u32(header + 4, static_cast<std::uint32_t>(items.size()));
        image.put(directory_base + list_offset, list);
        // The extra eight bytes give even an empty list an offset of its own.
        list_offset += static_cast<std::uint32_t>(list.size() + 8);
    }
}

} // namespace harness
