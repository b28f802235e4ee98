#pragma once
// Audio tasks over a synthetic microcode data block: a task record, a command table with the
// microcode's handler addresses, constants chosen per test, a command list, and runs through the
// runtime's task runner, with the scalar reference as the oracle.

#include "quarniled/audio_microcode.h"

#include "audio_reference.h"
#include "harness/rdram_fixture.h"
#include "kalvane/rsp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace microcode_test {

// Game addresses of the test's world.
inline constexpr std::uint32_t task_address = 0x80300000u;
inline constexpr std::uint32_t data_address = 0x80301000u; // microcode data (DMEM 0x000-0xF7F)
inline constexpr std::uint32_t list_address = 0x80310000u;
inline constexpr std::uint32_t state_address = 0x80320000u; // state blocks, 0x100 apart
inline constexpr std::uint32_t sound_address = 0x80330000u; // sample data in RDRAM
inline constexpr std::uint32_t output_address = 0x80340000u;
inline constexpr std::uint32_t world_begin = 0x80300000u, world_end = 0x80350000u;

// Handler addresses by opcode, as the game's command table holds them.
enum Op : std::uint32_t {
    op_adpcm = 1, op_clear = 2, op_envelope = 3, op_load = 4, op_resample = 5, op_save = 6, op_segment = 7,
    op_set_buffers = 8, op_set_volume = 9, op_move = 10, op_load_book = 11, op_mix = 12, op_interleave = 13,
    op_pole = 14, op_set_loop = 15,
};
extern const std::uint16_t handler_table[16];

// A command list in words.
struct CommandList {
    std::vector<std::uint32_t> words;
    CommandList& add(std::uint32_t w0, std::uint32_t w1) {
        words.push_back(w0);
        words.push_back(w1);
        return *this;
    }
    CommandList& cmd(Op op, std::uint32_t flags, std::uint32_t low, std::uint32_t w1) {
        return add(op << 24 | (flags & 0xFF) << 16 | (low & 0xFFFF), w1);
    }
    CommandList& segment(std::uint32_t s, std::uint32_t base) { return cmd(op_segment, 0, 0, s << 24 | base); }
    CommandList& buffers(std::uint32_t in, std::uint32_t out, std::uint32_t count) {
        return cmd(op_set_buffers, 0, in, out << 16 | count);
    }
    CommandList& aux_buffers(std::uint32_t dry_right, std::uint32_t wet_left, std::uint32_t wet_right) {
        return cmd(op_set_buffers, 0x08, dry_right, wet_left << 16 | wet_right);
    }
    std::uint32_t bytes() const { return static_cast<std::uint32_t>(words.size() * 4); }
};

// The microcode data's values a test may change before planting.
struct MicrocodeData {
    std::int16_t k[8] = {0, 0, 0, 0, 0x0020, 0x0800, 0x7FFF, 0};
    std::uint16_t table[16];
    std::uint16_t g[4] = {0xF000, 0x0F00, 0x00F0, 0x000F};
    std::uint16_t h[4] = {0x0001, 0x0010, 0x0100, 0x1000};
    std::int16_t c40[8] = {2, 4, 6, 8, 10, 12, 14, 16};
    std::int16_t c50[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    std::int16_t c60[8] = {0, 0, 0, 0, 8, 2, 0, 0};
    std::uint16_t fractions[8] = {0x0000, 0x2000, 0x4000, 0x6000, 0x8000, 0xA000, 0xC000, 0xE000};
    std::int16_t filter[64][4];
    MicrocodeData();
};

class MicrocodeTest : public harness::RdramTest {
protected:
    MicrocodeTest();
    ~MicrocodeTest() override;

    // Writes the data block, the list and a task record naming both.
    void plant(const CommandList& list);
    void plant_list(const std::vector<std::uint32_t>& words, std::uint32_t data_size);

    // Runs the planted task through the runtime's task runner; the exit reason it saw.
    int run_task();
    // Runs the planted task through the runner and then the reference on the same starting world,
    // expecting every DMEM byte and every byte of the world to agree.
    void expect_matches_reference();

    // DMEM after the last task (bytes in address order).
    std::uint8_t dmem_u8(std::uint32_t a) const;
    std::uint16_t dmem_u16(std::uint32_t a) const;
    std::int16_t dmem_s16(std::uint32_t a) const { return static_cast<std::int16_t>(dmem_u16(a)); }

    // Sample buffers in RDRAM.
    void write_samples(std::uint32_t address, const std::vector<std::int16_t>& samples);
    std::vector<std::int16_t> read_samples(std::uint32_t address, std::size_t n) const;
    void write_bytes(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    std::vector<std::int16_t> random_samples(std::size_t n, int limit = 32767);

    MicrocodeData data;
    std::mt19937 rng{20261231};
    std::string captured_stderr;
};

} // namespace microcode_test
