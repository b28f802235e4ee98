#pragma once
// A cartridge image for tests, written sparsely (only the ranges a test places) and installed as
// the loaded image that PI transfers read; and a builder of the game's resource archive in it.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace harness {

class CartridgeImage {
public:
    CartridgeImage& put(std::uint32_t offset, std::span<const std::uint8_t> bytes);
    CartridgeImage& put_u32(std::uint32_t offset, std::uint32_t value);
    CartridgeImage& put_u16(std::uint32_t offset, std::uint16_t value);
    // Makes the image the loaded cartridge: every byte not placed reads 0, and the image ends
    // after the last placed byte (or at `minimum_size`, if larger).
    void install(std::uint32_t minimum_size = 0) const;
    // The whole image as install would load it, for a test that stores it as a file.
    std::vector<std::uint8_t> bytes(std::uint32_t minimum_size = 0) const;

private:
    std::map<std::uint32_t, std::vector<std::uint8_t>> pieces_;
};

// The resource archive: directories of (group, id) items and the packed blocks they name.
class ArchiveBuilder {
public:
    static constexpr std::uint32_t packed_base = 0x7882A0u;
    static constexpr std::uint32_t directory_base = 0x1A98DB0u; // item lists count from here
    static constexpr std::uint32_t directory_headers = 0x1A98DC4u;
    static constexpr int main_directory = -2, common_directory = -1;

    // Adds the resource to directory `directory`; `packed` stores it LZ-encoded. Returns the
    // item's location word.
    std::uint32_t add(int directory, std::uint16_t group, std::uint16_t id, std::span<const std::uint8_t> data,
                      bool packed = false);
    // Adds an item whose location word is given as it is (no block).
    void add_location(int directory, std::uint16_t group, std::uint16_t id, std::uint32_t location);
    void set_header(float scale, std::uint16_t first, std::uint16_t second);
    // ROM table k (0-164): its words, stored as a block of the packed area.
    void set_rom_table(std::uint32_t table, const std::vector<std::uint32_t>& words);

    // Writes the archive into the image.
    void build(CartridgeImage& image) const;

private:
    struct Item {
        std::uint16_t group, id;
        std::uint32_t location;
    };
    std::uint32_t place(std::span<const std::uint8_t> bytes);
    std::map<int, std::vector<Item>> directories_;
    std::vector<std::uint8_t> packed_ = std::vector<std::uint8_t>(12 + 1320, 0);
};

} // namespace harness
