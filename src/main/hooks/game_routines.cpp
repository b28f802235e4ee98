/*
 * Replaces or mends three steps of game code, working directly on emulated memory and registers.
 * The table unpacker draws 13-bit values from the ROM through a bit reader whose position carries
 * over from record to record, so the order of reads decides where each value lands. The other two
 * steps keep no state between calls: one edits float registers in place, the other blocks on
 * external messages until the displayed buffer changes or the frame counter has moved on.
 */
#include "hooks/game_routines.h"

#include "kalvane/message_queue.h"
#include "kalvane/vi.h"
#include "quarn/rdram.h"
#include "quarn/rom.h"

#include <span>

namespace t2 {

namespace {

constexpr std::uint32_t table_pointer_address = 0x801013B0u;
constexpr std::uint32_t table_halfwords = 832; // 52 records of 32 bytes
constexpr std::size_t stream_start = 0xB70;
constexpr std::uint32_t group_bytes = 0x801009E0u; // first index and count of each of three groups
constexpr std::uint32_t frame_counter_address = 0x800C8C3Cu;

// Reads the cartridge image as a stream of bits, most significant first, in big-endian words.
// Past the image's end it reads zeros.
class BitStream {
public:
    BitStream(std::span<const std::uint8_t> image, std::size_t start) : image_(image), bit_(start * 8) {}

    std::uint32_t read(unsigned count) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++bit_) value = value << 1 | bit_at(bit_);
        return value;
    }
    void skip(unsigned count) { bit_ += count; }

private:
    // Bit 0 is the top bit of byte 0; bit 10, for example, is byte 1 shifted right by 5.
    std::uint32_t bit_at(std::size_t bit) const {
        const std::size_t byte = bit / 8;
        if (byte >= image_.size()) return 0;
        return (image_[byte] >> (7 - bit % 8)) & 1u;
    }

    std::span<const std::uint8_t> image_;
    std::size_t bit_;
};

} // namespace

void patch_unpack_rom_table(std::uint8_t* rdram, std::uint32_t table) {
    quarn::store_u32(rdram, table_pointer_address, table);
    quarn::fill_rdram(rdram, table, 0, 2 * table_halfwords);
    BitStream stream(quarn::get_rom(), stream_start);
    for (std::uint32_t group = 0; group < 3; ++group) {
        const std::uint32_t first = quarn::load_u8(rdram, group_bytes + 2 * group);
        const std::uint32_t count = quarn::load_u8(rdram, group_bytes + 2 * group + 1);
        for (std::uint32_t r = first; r < first + count; ++r) {
            const std::uint32_t record = table + 32 * r;
            // Fourteen values of 13 bits make 182 bits; skipping 2 more gives 184, so each record
            // takes 23 whole bytes of the stream. The first four bytes of a record keep the zeros
            // of the fill.
            for (std::uint32_t offset = 4; offset <= 30; offset += 2) {
                quarn::store_u16(rdram, record + offset, static_cast<std::uint16_t>(stream.read(13)));
            }
            stream.skip(2);
        }
    }
}

void patch_fix_degenerate_ranges(std::uint8_t*, CpuContext* ctx) {
    // A NaN compares as not less, so it is mended too.
    const float f20 = quarn::fpr_f32(ctx, 20), f22 = quarn::fpr_f32(ctx, 22);
    if (!(f20 < f22)) quarn::set_fpr_f32(ctx, 22, f20 + 1.0f);
    const float f24 = quarn::fpr_f32(ctx, 24), f26 = quarn::fpr_f32(ctx, 26);
    if (!(f24 < f26)) quarn::set_fpr_f32(ctx, 26, f24 + 1.0f);
}

void patch_wait_framebuffer_swap(std::uint8_t* rdram, std::uint32_t target) {
    constexpr std::uint32_t low_29 = 0x1FFFFFFFu;
    const std::uint32_t start = quarn::load_u32(rdram, frame_counter_address);
    // The mask drops the segment bits, so cached and uncached addresses of one buffer compare
    // equal. The unsigned difference stays right when the counter wraps, and the wait ends once it
    // reaches 3.
    while ((target & low_29) == (kalvane::get_current_framebuffer() & low_29) &&
           quarn::load_u32(rdram, frame_counter_address) - start <= 2) {
        kalvane::wait_for_external_message(rdram);
    }
}

} // namespace t2
