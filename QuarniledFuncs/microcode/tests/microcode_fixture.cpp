/*
 * Builds an audio task in RDRAM, runs it through the runtime's task runner and compares the
 * outcome with a scalar reference. A test adjusts `data`, plants a command list, then either calls
 * `run_task` and inspects DMEM and RDRAM itself or calls `expect_matches_reference`, which does
 * both runs. The exit reason travels from the microcode to the fixture through a file-level
 * variable, set by a wrapper that the constructor installs as the runner's lookup. Planting must
 * come before running, since changes to `data` reach RDRAM only there.
 */
#include "microcode_fixture.h"

#include "quarn/rdram.h"

#include <cstring>

namespace microcode_test {

const std::uint16_t handler_table[16] = {0x118, 0x470, 0x1DC, 0xB38, 0x214, 0x87C, 0x254, 0x2D0,
                                         0x2EC, 0x328, 0x40C, 0x294, 0xE24, 0x38C, 0x70C, 0x44C};

MicrocodeData::MicrocodeData() {
    std::memcpy(table, handler_table, sizeof table);
    // A plausible four-tap interpolator: weights that sum to about 1.0 and move with the fraction.
    for (int r = 0; r < 64; ++r) {
        // Runs from 0 to 32256, so every weight fits 16 bits. Row 0 is {0, 32767, 1000, 0}; row 63
        // is {-2016, 16639, 17128, -531}, the last being -2331 % 900, which keeps the sign of the
        // dividend.
        const int f = r * 512;
        filter[r][0] = static_cast<std::int16_t>(-f / 16);
        filter[r][1] = static_cast<std::int16_t>(32767 - f / 2);
        filter[r][2] = static_cast<std::int16_t>(f / 2 + 1000);
        filter[r][3] = static_cast<std::int16_t>(-(r * 37) % 900);
    }
}

namespace {
int g_last_exit = 0;
// A free function has no fixture to write to, so the exit reason is kept in `g_last_exit`.
int recording_microcode(std::uint8_t* rdram, std::uint32_t ucode) {
    g_last_exit = aspMain_run(rdram, ucode);
    return g_last_exit;
}
kalvane::rsp::UcodeFunction recording_lookup(const kalvane::OSTask& task) {
    return audio_microcode_for_task(task) ? recording_microcode : nullptr;
}
} // namespace

MicrocodeTest::MicrocodeTest() { kalvane::rsp::set_ucode_lookup(recording_lookup); }
MicrocodeTest::~MicrocodeTest() { kalvane::rsp::set_ucode_lookup(nullptr); }

void MicrocodeTest::plant(const CommandList& list) { plant_list(list.words, list.bytes()); }

// `data_size` is separate from `words` so that a test can plant a size of 0. Data block offsets
// not written here, such as 0x070-0x0AF and those from 0x2C0 up, keep what RDRAM holds, so tests
// can store there directly.
void MicrocodeTest::plant_list(const std::vector<std::uint32_t>& words, std::uint32_t data_size) {
    const auto put16 = [&](std::uint32_t dmem, std::uint16_t v) { quarn::store_u16(rdram, data_address + dmem, v); };
    for (int i = 0; i < 8; ++i) {
        put16(0x000 + 2 * i, static_cast<std::uint16_t>(data.k[i]));
        put16(0x040 + 2 * i, static_cast<std::uint16_t>(data.c40[i]));
        put16(0x050 + 2 * i, static_cast<std::uint16_t>(data.c50[i]));
        put16(0x060 + 2 * i, static_cast<std::uint16_t>(data.c60[i]));
        put16(0x0B0 + 2 * i, data.fractions[i]);
    }
    for (int i = 0; i < 16; ++i) put16(0x010 + 2 * i, data.table[i]);
    for (int i = 0; i < 4; ++i) {
        put16(0x030 + 2 * i, data.g[i]);
        put16(0x038 + 2 * i, data.h[i]);
    }
    // The last weight lands at 0x0C0 + 8 * 63 + 2 * 3 = 0x2BE, so the table ends at 0x2C0.
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 4; ++c) put16(0x0C0 + 8 * r + 2 * c, static_cast<std::uint16_t>(data.filter[r][c]));

    for (std::size_t i = 0; i < words.size(); ++i) quarn::store_u32(rdram, list_address + 4 * static_cast<std::uint32_t>(i), words[i]);
    for (std::uint32_t w = 0; w < 16; ++w) quarn::store_u32(rdram, task_address + 4 * w, 0);
    quarn::store_u32(rdram, task_address + 0x00, kalvane::task_type_audio);
    quarn::store_u32(rdram, task_address + 0x10, 0x80001000u);
    quarn::store_u32(rdram, task_address + 0x18, data_address);
    quarn::store_u32(rdram, task_address + 0x1C, 0x2C0);
    quarn::store_u32(rdram, task_address + 0x30, list_address);
    quarn::store_u32(rdram, task_address + 0x34, data_size);
}

int MicrocodeTest::run_task() {
    // Cleared first, so a result of 0 can also mean that the runner never entered the microcode.
    g_last_exit = 0;
    ::testing::internal::CaptureStderr();
    kalvane::rsp::run_task(rdram, quarn::host_pointer(rdram, task_address));
    captured_stderr = ::testing::internal::GetCapturedStderr();
    return g_last_exit;
}

void MicrocodeTest::expect_matches_reference() {
    const std::uint32_t size = world_end - world_begin;
    std::vector<std::uint8_t> before(size), after(size);
    quarn::copy_from_rdram(before.data(), rdram, world_begin, size);

    audio_reference::Machine ref;
    ref.rdram = rdram;
    // Has to happen before `run_task` changes DMEM, so that both runs start from the same
    // leftovers.
    for (std::uint32_t a = 0; a < 4096; ++a) ref.dmem[a] = kalvane::rsp::dmem[a ^ 3]; // what the runner leaves

    harness::RdramSnapshot outside(rdram);
    const int exit = run_task();
    EXPECT_EQ(exit, 1) << captured_stderr;
    const std::vector<harness::RdramSnapshot::Change> stray =
        outside.diff_outside({{world_begin, size}});
    EXPECT_TRUE(stray.empty()) << harness::describe(stray);
    quarn::copy_from_rdram(after.data(), rdram, world_begin, size);

    // Both runs share one RDRAM, so the microcode's result is saved in `after` and the starting
    // world put back before the reference runs. DMEM needs no such swap, as the reference has its
    // own array.
    quarn::copy_to_rdram(rdram, world_begin, before.data(), size);
    audio_reference::load_task(ref, task_address);
    EXPECT_EQ(audio_reference::run(ref), 1);

    int reported = 0;
    for (std::uint32_t a = 0; a < 4096 && reported < 8; ++a) {
        if (dmem_u8(a) != ref.dmem[a]) {
            ADD_FAILURE() << std::hex << "DMEM 0x" << a << ": microcode " << +dmem_u8(a) << ", reference "
                          << +ref.dmem[a];
            ++reported;
        }
    }
    // `reported` carries over from the DMEM loop, which stops at 8, so at least 8 RDRAM mismatches
    // can still be shown.
    for (std::uint32_t i = 0; i < size && reported < 16; ++i) {
        const std::uint8_t r = quarn::load_u8(rdram, world_begin + i);
        if (after[i] != r) {
            ADD_FAILURE() << std::hex << "RDRAM 0x" << world_begin + i << ": microcode " << +after[i]
                          << ", reference " << +r;
            ++reported;
        }
    }
    // Leave the microcode's result in place for the caller.
    quarn::copy_to_rdram(rdram, world_begin, after.data(), size);
}

// Bytes are stored reversed within each 32-bit word: address 0x32C is read from index 0x32F. The
// mask wraps addresses at 4096.
std::uint8_t MicrocodeTest::dmem_u8(std::uint32_t a) const { return kalvane::rsp::dmem[(a & 0xFFF) ^ 3]; }
std::uint16_t MicrocodeTest::dmem_u16(std::uint32_t a) const {
    return static_cast<std::uint16_t>(dmem_u8(a) << 8 | dmem_u8(a + 1));
}

void MicrocodeTest::write_samples(std::uint32_t address, const std::vector<std::int16_t>& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i)
        quarn::store_u16(rdram, address + 2 * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(samples[i]));
}
std::vector<std::int16_t> MicrocodeTest::read_samples(std::uint32_t address, std::size_t n) const {
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = quarn::load_s16(rdram, address + 2 * static_cast<std::uint32_t>(i));
    return out;
}
void MicrocodeTest::write_bytes(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    quarn::copy_to_rdram(rdram, address, bytes.data(), bytes.size());
}
std::vector<std::int16_t> MicrocodeTest::random_samples(std::size_t n, int limit) {
    // The default limit of 32767 gives the full range, -32768 to 32767.
    std::uniform_int_distribution<int> d(-limit - 1, limit);
    std::vector<std::int16_t> out(n);
    for (auto& s : out) s = static_cast<std::int16_t>(d(rng));
    return out;
}

} // namespace microcode_test
