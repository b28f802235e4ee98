#pragma once
// The audio road's fixture: the audio fixture plus stand-ins for the console SDK's audio library
// (list links, synthesizer start, a command-list writer that emits a small valid list), the
// audio interface (a scripted queue length and a record of the buffers handed over), the
// sequencer, voice and reverb steps, the cartridge DMA of the sample cache, and a task start that
// runs the real microcode through the runtime's task runner.

#include "audio_test.h"
#include "harness/fakes.h"

#include <cstdint>
#include <vector>

namespace audio_test {

// Thrown by the stand-in of the game's fatal stop.
struct GameStopped {};

struct HandedBuffer {
    std::uint32_t address, bytes;
    bool operator==(const HandedBuffer&) const = default;
};

class AudioRoadTest : public AudioTest {
protected:
    AudioRoadTest();
    ~AudioRoadTest() override;

    static constexpr std::uint32_t config = 0x80610000u; // a SynthConfig
    static constexpr std::uint32_t source = 0x80600000u; // the samples every list loads: 160 stereo
    static constexpr std::uint32_t cartridge_base = 0x10000000u;

    // Writes the configuration defaults and starts the audio system at the given TV type.
    void start(std::uint32_t tv_type = 1);
    // The pending list from its head.
    std::vector<std::uint32_t> pending() const;
    std::uint32_t free_count() const;
    std::uint32_t output_buffer(std::uint32_t i) const { return 0x800DF178u + 8 * i; }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }

    // What the scheduler does when a task ends: the end check, then retire.
    std::uint32_t end_task();

    std::uint32_t ai_queued_bytes = 0;
    std::vector<HandedBuffer> handed;
    std::uint32_t commands_per_written_list = 4;
    std::vector<std::uint8_t> cartridge; // read by the sample DMA stand-in from cartridge_base

    harness::FakeFunction link_;
    harness::FakeFunction unlink_;
    harness::FakeFunction synth_start_;
    harness::FakeFunction writer_;
    harness::FakeFunction ai_length_;
    harness::FakeFunction ai_next_buffer_;
    harness::FakeFunction sequencer_step_;
    harness::FakeFunction voice_step_;
    harness::FakeFunction reverb_step_;
    harness::FakeFunction task_start_;
    harness::FakeFunction fatal_stop_;
    harness::FakeFunction pi_dma_;
    harness::FakeFunction receive_;
};

} // namespace audio_test
