#pragma once
// The sequence fixture: the audio fixture with the game's function map, a synthetic cartridge
// holding the music bank and one resource's songs (built with the song builder), the resource
// entry and its sequence-file header in RDRAM, the sequence set-up run, and a recording fake of the
// console SDK's sequence players: what each player is told (volume, play, stop, per-channel bytes,
// sequences and loops) and every MIDI event it is sent, in order.
//
// The game's constants are planted so that one tick takes one time unit and one audio step of n
// samples has a budget of n ticks.

#include "audio_test.h"
#include "harness/fakes.h"
#include "harness/song_builder.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace audio_test {

struct PlayerCall {
    std::string op;
    std::uint32_t player, a, b;
    bool operator==(const PlayerCall&) const = default;
};
struct SentEvent {
    std::uint32_t player, ticks, status, d1, d2;
    bool operator==(const SentEvent&) const = default;
};
std::ostream& operator<<(std::ostream& o, const PlayerCall& c);
std::ostream& operator<<(std::ostream& o, const SentEvent& e);

class SequenceTest : public AudioTest {
protected:
    SequenceTest();
    ~SequenceTest() override;

    static constexpr std::uint32_t resource_number = 5;
    static constexpr std::uint32_t song_base = 0x00300000u; // cartridge offset of the songs
    static constexpr std::uint32_t header = 0x806C0000u;    // the sequence file's header in RDRAM
    static constexpr std::uint32_t cues = 0x806C1000u;      // runtime cues, 56 bytes apart
    static constexpr std::uint32_t callback = 0x800AD464u;  // a game function standing for a callback

    // Plants the songs of the resource (index s of the sequence file is songs[s]) and sets up the
    // sequence instances; v0 of the set-up.
    std::uint32_t set_up(const std::vector<harness::Bytes>& songs);
    // A converted kind-2 cue at index i naming sequence s.
    std::uint32_t sequence_cue(std::uint32_t i, std::uint32_t s, std::uint32_t volume = 100, std::uint32_t flags = 0x20,
                               std::uint32_t loop_start = 0, std::uint32_t loop_end = 0);

    std::uint32_t instance(std::uint32_t i) const { return word(0x800DFEA8u) + 180 * i; }
    std::uint32_t player_of(std::uint32_t i) const { return word(instance(i) + 0x28); }
    std::uint32_t state(std::uint32_t i) const { return word(instance(i) + 0x14); }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    float real(std::uint32_t a) const { return quarn::load_f32(rdram, a); }

    std::uint32_t start_music(std::uint32_t cue, std::uint32_t next, std::uint32_t chain = 0x77,
                              std::uint32_t block = 0);
    std::uint32_t start_sound(std::uint32_t cue, std::uint32_t finish = 0x66, std::uint32_t block = 0);
    // One audio step of the sequence layer with the sample count.
    void step(std::uint32_t samples = 100);

    GameCodeMap game_code;
    std::vector<PlayerCall> player_calls;
    std::vector<SentEvent> sent;
    std::vector<std::uint32_t> callbacks; // the arguments the callback was called with
    // What each player's state query answers: 0 stopped, 1 playing.
    std::uint32_t player_state = 1;

    harness::FakeFunction synth_start_;
    harness::FakeFunction bank_patch_;
    harness::FakeFunction pi_dma_;
    harness::FakeFunction reverb_;
    harness::FakeFunction callback_;
    std::vector<std::unique_ptr<harness::FakeFunction>> player_fakes_;
};

} // namespace audio_test
