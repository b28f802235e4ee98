#pragma once
// Encoders of the game's two packed formats, so tests and benchmarks build packed data of their
// own: token writers for hand-made streams (every edge case spelled out) and greedy encoders for
// bulk data. The formats are described with the decoders in quarniled/archive_codecs.h.

#include <cstdint>
#include <span>
#include <vector>

namespace harness {

class LzWriter {
public:
    LzWriter& literal(std::uint8_t byte);
    // distance 1-1023, count 2-33.
    LzWriter& copy(std::uint32_t distance, std::uint32_t count);
    // The distance-0 end code.
    LzWriter& end();
    // The stream so far, its last byte padded with zero bits.
    std::vector<std::uint8_t> bytes() const { return bytes_; }

private:
    void put(std::uint32_t value, int bits);
    std::vector<std::uint8_t> bytes_;
    int used_ = 8; // bits used of the last byte
};

class Yay0Writer {
public:
    Yay0Writer& literal(std::uint8_t byte);
    // distance 1-4096, count 3-273 (18 and more take the byte-table form).
    Yay0Writer& copy(std::uint32_t distance, std::uint32_t count);
    // The whole block with its header, for a decompressed size of `size`.
    std::vector<std::uint8_t> block(std::uint32_t size) const;

private:
    void control_bit(bool one);
    std::vector<std::uint32_t> control_;
    int bits_ = 32;
    std::vector<std::uint16_t> links_;
    std::vector<std::uint8_t> table_;
};

// Greedy encoders over the whole input; the LZ stream ends with its end code, the Yay0 block is
// padded to whole words.
std::vector<std::uint8_t> lz_encode(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> yay0_encode(std::span<const std::uint8_t> data);

// A host-side Yay0 decoder for tests that stand in for the game's own; throws std::runtime_error
// on a block that is not Yay0 or reads past its end.
std::vector<std::uint8_t> yay0_decode(std::span<const std::uint8_t> block);

} // namespace harness
