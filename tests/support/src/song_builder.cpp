/*
 * Builds songs as byte strings. The event methods all add to one stream of delta-timed MIDI
 * events, in the order they are called, and smf, nthd and mthx each put their own header before
 * that same stream, so one builder can give all three forms. No end event is added on its own: a
 * song that needs one must call end last. sequence_file then packs finished songs behind a table
 * of positions and sizes.
 */
#include "harness/song_builder.h"

namespace harness {

namespace {

void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }
void be32(Bytes& to, std::uint32_t v) {
    append(to, {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}
void be16(Bytes& to, std::uint32_t v) { append(to, {std::uint8_t(v >> 8), std::uint8_t(v)}); }
void tag(Bytes& to, const char* t) {
    for (int i = 0; i < 4; ++i) to.push_back(static_cast<std::uint8_t>(t[i]));
}

} // namespace

Bytes variable_length(std::uint32_t value) {
    // Built from the last byte back: the lowest seven bits keep the top bit clear, and each higher
    // group goes in front with it set. 200 becomes 0x81 0x48, and 0 is still one byte.
    Bytes out{static_cast<std::uint8_t>(value & 0x7F)};
    for (value >>= 7; value != 0; value >>= 7)
        out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

SongBuilder& SongBuilder::event(std::uint32_t delta, const Bytes& bytes) {
    append(events_, variable_length(delta));
    append(events_, bytes);
    return *this;
}
SongBuilder& SongBuilder::note_on(std::uint32_t delta, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
    // The channel must be 0 to 15, since higher bits change the kind of event: 0x90 | 0x20 is
    // 0xB0, a control change.
    return event(delta, {std::uint8_t(0x90 | channel), note, velocity});
}
SongBuilder& SongBuilder::note_off(std::uint32_t delta, std::uint8_t channel, std::uint8_t note) {
    return event(delta, {std::uint8_t(0x80 | channel), note, 0});
}
SongBuilder& SongBuilder::control(std::uint32_t delta, std::uint8_t channel, std::uint8_t controller,
                                  std::uint8_t value) {
    return event(delta, {std::uint8_t(0xB0 | channel), controller, value});
}
SongBuilder& SongBuilder::program(std::uint32_t delta, std::uint8_t channel, std::uint8_t program) {
    return event(delta, {std::uint8_t(0xC0 | channel), program});
}
SongBuilder& SongBuilder::pitch_bend(std::uint32_t delta, std::uint8_t channel, std::uint8_t low, std::uint8_t high) {
    return event(delta, {std::uint8_t(0xE0 | channel), low, high});
}
SongBuilder& SongBuilder::tempo(std::uint32_t delta, std::uint32_t microseconds) {
    // Only the low 24 bits are kept; 500000 microseconds is written as 07 A1 20.
    return event(delta, {0xFF, 0x51, 0x03, std::uint8_t(microseconds >> 16), std::uint8_t(microseconds >> 8),
                         std::uint8_t(microseconds)});
}
SongBuilder& SongBuilder::raw(std::uint32_t delta, const Bytes& bytes) { return event(delta, bytes); }
SongBuilder& SongBuilder::end(std::uint32_t delta) { return event(delta, {0xFF, 0x2F, 0x00}); }

Bytes SongBuilder::smf(std::uint16_t division) const {
    Bytes out;
    tag(out, "MThd");
    be32(out, 6);
    be16(out, 0);
    be16(out, 1);
    be16(out, division);
    tag(out, "MTrk");
    be32(out, static_cast<std::uint32_t>(events_.size()));
    append(out, events_);
    return out;
}

Bytes SongBuilder::nthd() const {
    Bytes out;
    out.reserve(4 + events_.size());
    tag(out, "NThd");
    append(out, events_);
    return out;
}

Bytes SongBuilder::mthx(const MthxHeader& h) const {
    Bytes out;
    tag(out, "MTHX");
    tag(out, h.version);
    be16(out, h.tempo);
    out.push_back(h.reverb);
    be16(out, h.mute_mask);
    be16(out, h.volume_mask);
    be16(out, h.pan_mask);
    be16(out, h.effect_mask);
    // Only channels with their mask bit set get a byte, lowest channel first: a mask of 0x0005
    // gives two bytes, for channels 0 and 2.
    for (int c = 0; c < 16; ++c)
        if ((h.volume_mask >> c) & 1) out.push_back(h.volume_scale[c]);
    for (int c = 0; c < 16; ++c)
        if ((h.pan_mask >> c) & 1) out.push_back(static_cast<std::uint8_t>(h.pan_offset[c]));
    for (int c = 0; c < 16; ++c)
        if ((h.effect_mask >> c) & 1) out.push_back(static_cast<std::uint8_t>(h.effect_offset[c]));
    append(out, events_);
    return out;
}

Bytes sequence_file(const std::vector<Bytes>& songs, std::uint32_t base) {
    Bytes out;
    be16(out, 0x5331);
    be16(out, static_cast<std::uint32_t>(songs.size()));
    // The first song starts at the next multiple of 8 after the table: three songs make 4 + 24 =
    // 28 bytes, rounded up to 32. If the first song has 10 bytes, the second starts at 48.
    std::uint32_t at = (4 + 8 * static_cast<std::uint32_t>(songs.size()) + 7) & ~7u;
    for (const Bytes& s : songs) {
        be32(out, base + at);
        be32(out, static_cast<std::uint32_t>(s.size()));
        at = (at + static_cast<std::uint32_t>(s.size()) + 7) & ~7u;
    }
    for (const Bytes& s : songs) {
        // This must round just as the table did above, or the songs would not lie where their
        // entries point.
        out.resize((out.size() + 7) & ~std::size_t{7}, 0);
        append(out, s);
    }
    return out;
}

} // namespace harness
