/*
 * Sets up emulated memory and replacement functions so that the game's audio frame code can run
 * from list building to finished samples. The constructor plants the fakes, the microcode's
 * handler table, the source samples and a few constants; start() then runs the game's own set-up
 * on top of them. A list emitted by the writer fake reaches the task runner through the task start
 * fake, which finds its microcode through a lookup hook shared by the whole process. Tests steer
 * the fakes through the fixture's fields, such as the queue length and the command count, and
 * finish a task with end_task().
 */
#include "road_test.h"

#include "../audio.h"
#include "../frames.h"

#include "kalvane/rsp.h"
#include "quarniled/audio_microcode.h"

#include <gtest/gtest.h>

namespace audio_test {

namespace {

namespace fr = quarniled::audio::frames;
using quarniled::audio::arg;
using quarniled::audio::set_result;

constexpr std::uint16_t handlers[16] = {0x118, 0x470, 0x1DC, 0xB38, 0x214, 0x87C, 0x254, 0x2D0,
                                        0x2EC, 0x328, 0x40C, 0x294, 0xE24, 0x38C, 0x70C, 0x44C};
constexpr std::uint32_t op_load = 4, op_save = 6, op_segment = 7, op_set_buffers = 8;
constexpr std::uint32_t microcode_data = 0x8001BBA0u;

// Advances the caller's address by the 8 bytes of one command, so consecutive calls build a
// contiguous list.
void put_command(std::uint8_t* r, std::uint32_t& at, std::uint32_t w0, std::uint32_t w1) {
    quarn::store_u32(r, at, w0);
    quarn::store_u32(r, at + 4, w1);
    at += 8;
}

} // namespace

AudioRoadTest::AudioRoadTest()
    : link_(0x80004A6Cu,
            [](std::uint8_t* r, CpuContext* c) {
                // The old successor is read before any link is changed. Inserting B after A in A,
                // C gives B the next link C and the previous link A, then points C and A at B.
                const std::uint32_t e = arg(c, 0), after = arg(c, 1), following = quarn::load_u32(r, after);
                quarn::store_u32(r, e, following);
                quarn::store_u32(r, e + 4, after);
                if (following != 0) quarn::store_u32(r, following + 4, e);
                quarn::store_u32(r, after, e);
            }),
      unlink_(0x80004A8Cu,
              [](std::uint8_t* r, CpuContext* c) {
                  // Either neighbour may be null at an end of the list. The removed element keeps
                  // its own links.
                  const std::uint32_t e = arg(c, 0), n = quarn::load_u32(r, e), p = quarn::load_u32(r, e + 4);
                  if (n != 0) quarn::store_u32(r, n + 4, p);
                  if (p != 0) quarn::store_u32(r, p, n);
              }),
      // The synthesizer settles on the rate it is given.
      synth_start_(0x80004A10u,
                   [](std::uint8_t* r, CpuContext* c) {
                       quarn::store_u32(r, fr::synthesizer_rate, quarn::load_u32(r, arg(c, 1) + 0x18));
                   }),
      // A list that loads the 160 source samples into DMEM and saves them to the output address;
      // further commands, when asked for, are segment commands that change nothing.
      writer_(0x80006B5Cu,
              [this](std::uint8_t* r, CpuContext* c) {
                  // Four commands are fixed, so the filler loop starts at 4 and the total matches
                  // the reported count; a setting of 6 adds two fillers and returns the start plus
                  // 48 bytes. The count must not be set below 4. The 640 bytes are 160 stereo
                  // frames of two 16-bit samples.
                  std::uint32_t at = arg(c, 0);
                  const std::uint32_t output = arg(c, 2);
                  put_command(r, at, op_segment << 24, 0);
                  put_command(r, at, op_set_buffers << 24, 640);
                  put_command(r, at, op_load << 24, source & 0xFFFFFF);
                  for (std::uint32_t i = 4; i < commands_per_written_list; ++i) put_command(r, at, op_segment << 24, 0);
                  put_command(r, at, op_save << 24, output & 0xFFFFFF);
                  quarn::store_u32(r, arg(c, 1), commands_per_written_list);
                  set_result(c, at);
              }),
      ai_length_(0x80007840u, [this](std::uint8_t*, CpuContext* c) { set_result(c, ai_queued_bytes); }),
      ai_next_buffer_(0x80007980u,
                      [this](std::uint8_t*, CpuContext* c) {
                          handed.push_back({arg(c, 0), arg(c, 1)});
                          set_result(c, 0);
                      }),
      sequencer_step_(0x800B2184u), voice_step_(0x800B3E98u), reverb_step_(0x800AFB4Cu),
      task_start_(0x80007C2Cu,
                  [](std::uint8_t* r, CpuContext* c) {
                      // A failed run is recorded without leaving the lambda, so the game code that
                      // called it carries on.
                      if (!kalvane::rsp::run_task(r, quarn::host_pointer(r, arg(c, 0))))
                          ADD_FAILURE() << "the audio task failed";
                  }),
      fatal_stop_(0x8008F86Cu, [](std::uint8_t*, CpuContext*) { throw GameStopped{}; }),
      // Cartridge reads copy at once from the test's image; the message goes nowhere.
      pi_dma_(0x8000BB80u,
              [this](std::uint8_t* r, CpuContext* c) {
                  const std::uint32_t from = arg(c, 3) - cartridge_base;
                  const std::uint32_t to = quarniled::audio::stack_arg(r, c, 4);
                  const std::uint32_t size = quarniled::audio::stack_arg(r, c, 5);
                  // Bytes past the end of the image read as zero: with 100 bytes, a read of 8 from
                  // offset 96 yields 4 real bytes and 4 zeros.
                  for (std::uint32_t i = 0; i < size; ++i)
                      quarn::store_u8(r, to + i, from + i < cartridge.size() ? cartridge[from + i] : 0);
                  set_result(c, 0);
              }),
      receive_(0x800040F0u, [](std::uint8_t*, CpuContext* c) { set_result(c, 0xFFFFFFFFu); }) {
    kalvane::rsp::set_ucode_lookup(audio_microcode_for_task);
    for (std::uint32_t i = 0; i < 16; ++i) quarn::store_u16(rdram, microcode_data + 0x10 + 2 * i, handlers[i]);
    // Index 2 stores 194 - 9000 = -8806 and index 319 stores 21943, so both signs occur.
    for (std::uint32_t i = 0; i < 320; ++i) {
        // Ramps in both channels, with values that wrap when doubled.
        const std::uint16_t v = i == 0 ? 0x7FFF : i == 1 ? 0x4000 : static_cast<std::uint16_t>(i * 97 - 9000);
        quarn::store_u16(rdram, source + 2 * i, v);
    }
    quarn::store_f64(rdram, fr::sixty_hertz_constant, 60.0);
    quarn::store_u32(rdram, fr::audio_frequency, 22050);
}

// The hook outlives the fixture, so it is cleared here to keep it from reaching a later test.
AudioRoadTest::~AudioRoadTest() { kalvane::rsp::set_ucode_lookup(nullptr); }

// The TV type and the pending flag must be in memory before the first call, and the defaults
// before the start that is given the configuration.
void AudioRoadTest::start(std::uint32_t tv_type) {
    quarn::store_u32(rdram, fr::tv_type, tv_type);
    quarn::store_u32(rdram, fr::defaults_pending, 1);
    call(func_800AF440);
    call(func_800AE4FC, {.a0 = config});
}

// The cap of 16 ends the walk even if a broken list links back on itself.
std::vector<std::uint32_t> AudioRoadTest::pending() const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t f = word(fr::pending_head); f != 0 && out.size() < 16; f = word(f)) out.push_back(f);
    return out;
}

std::uint32_t AudioRoadTest::free_count() const {
    std::uint32_t n = 0;
    for (std::uint32_t f = word(fr::free_head); f != 0 && n < 16; f = word(f)) ++n;
    return n;
}

// The result belongs to the end check, so it is saved before the retire call runs.
std::uint32_t AudioRoadTest::end_task() {
    const std::uint32_t last = call(func_800AE9DC).v0_u32();
    call(func_800AEA20);
    return last;
}

} // namespace audio_test
