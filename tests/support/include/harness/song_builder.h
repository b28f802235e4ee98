#pragma once
// A builder of the game's song files for tests: a MIDI event stream written event by event with
// delta times in ticks, framed as a format-0 Standard MIDI File ("MThd"), the bare "NThd" form or
// the "MTHX" form with its per-channel masks; and the sequence file that lists a resource's songs.

#include <cstdint>
#include <vector>

namespace harness {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a variable-length quantity: seven bits per byte, most significant first.
Bytes variable_length(std::uint32_t value);

// The per-channel settings of an "MTHX" header; a channel without an entry keeps the default.
struct MthxHeader {
    std::uint16_t tempo = 100;
    std::uint8_t reverb = 0;
    std::uint16_t mute_mask = 0;
    std::uint8_t volume_scale[16] = {}; // used for the channels of volume_mask
    std::uint16_t volume_mask = 0;
    std::int8_t pan_offset[16] = {};
    std::uint16_t pan_mask = 0;
    std::int8_t effect_offset[16] = {};
    std::uint16_t effect_mask = 0;
    char version[5] = "VER1";
};

class SongBuilder {
public:
    SongBuilder& note_on(std::uint32_t delta, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
    SongBuilder& note_off(std::uint32_t delta, std::uint8_t channel, std::uint8_t note);
    SongBuilder& control(std::uint32_t delta, std::uint8_t channel, std::uint8_t controller, std::uint8_t value);
    SongBuilder& program(std::uint32_t delta, std::uint8_t channel, std::uint8_t program);
    SongBuilder& pitch_bend(std::uint32_t delta, std::uint8_t channel, std::uint8_t low, std::uint8_t high);
    // A tempo meta event in microseconds per quarter note.
    SongBuilder& tempo(std::uint32_t delta, std::uint32_t microseconds);
    // Any bytes after the delta (running status, system events, a cut-off event).
    SongBuilder& raw(std::uint32_t delta, const Bytes& bytes);
    // The end-of-track meta event.
    SongBuilder& end(std::uint32_t delta = 0);

    const Bytes& events() const { return events_; }
    // A format-0 Standard MIDI File of the events, with `division` ticks per quarter note.
    Bytes smf(std::uint16_t division = 96) const;
    Bytes nthd() const;
    Bytes mthx(const MthxHeader& header = {}) const;

private:
    SongBuilder& event(std::uint32_t delta, const Bytes& bytes);
    Bytes events_;
};

// A sequence file: a revision, the song count, one (offset, length) record per song, then the
// songs, each at an 8-byte boundary. Offsets count from the file's start; `base` is added to
// them, as the game's loading does with the file's cartridge address.
Bytes sequence_file(const std::vector<Bytes>& songs, std::uint32_t base = 0);

} // namespace harness
