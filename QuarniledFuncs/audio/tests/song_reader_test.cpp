// The song file reader over song bytes in RDRAM: the primitive reads, the three header forms,
// rejected files, the "MTHX" masks and the two timing forms against the constants planted in
// the game's data.

#include "audio_test.h"

#include "../audio.h"

#include "harness/song_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using quarniled::audio::arg;

// Fixed RDRAM addresses: reader is the reader object handed to the routines as a0, song is where
// open() puts the file bytes.
constexpr std::uint32_t reader = 0x80680000u, song = 0x80681000u;
// These doubles are stored by the fixture before a header is read, because the timing results
// depend on them. k1, k2 and k0 serve as 60, 1000 and 100 in the sums below, and k3 enters the
// MTHX tick length.
constexpr std::uint32_t k0 = 0x800CD720u, k1 = 0x800CD750u, k2 = 0x800CD758u, k3 = 0x800CD730u;

using Bytes = std::vector<std::uint8_t>;
// The left operand is taken by value, so a chain of temporaries grows one buffer instead of
// copying the whole left side at each step.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The array bound of 5 admits exactly four characters plus the terminator, which is dropped, so a
// tag of another length does not compile.
Bytes tag(const char (&t)[5]) {
    return {std::uint8_t(t[0]), std::uint8_t(t[1]), std::uint8_t(t[2]), std::uint8_t(t[3])};
}
Bytes be32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
Bytes be16(std::uint32_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
// Length must be at least 6: the filler size is length - 6 in unsigned arithmetic and would wrap
// below that. This is why the "length 5" case further down is assembled by hand. With length 6 the
// first event lies at 4 + 4 + 6 + 4 + 4 = 22. The four bytes of track data are a zero delta and
// the end-of-track event.
Bytes smf(std::uint32_t length, std::uint32_t format, std::uint32_t division, const char (&track)[5] = "MTrk") {
    return tag("MThd") + be32(length) + be16(format) + be16(1) + be16(division) + Bytes(length - 6, 0xEE) + tag(track) +
           be32(4) + Bytes{0x00, 0xFF, 0x2F, 0x00};
}

class SongReader : public audio_test::AudioTest {
protected:
    SongReader() {
        quarn::store_f64(rdram, k0, 100.0);
        quarn::store_f64(rdram, k1, 60.0);
        quarn::store_f64(rdram, k2, 1000.0);
        quarn::store_f64(rdram, k3, 50.0);
        // A tempo scale of 1.0 is neutral, so the plain 120 beats show through until an MTHX
        // header writes its own scale here.
        quarn::store_f32(rdram, 0x800CA45Cu, 1.0f);
    }
    // Copies the file in, binds the reader to its start, then lets the header routine parse it.
    // The result is 1 for an accepted file and 0 for a rejected one. Bytes of a longer file opened
    // earlier stay in RDRAM behind a shorter one.
    std::uint32_t open(const Bytes& file) {
        quarn::copy_to_rdram(rdram, song, file.data(), file.size());
        call(func_800B8F20, {.a0 = reader, .a1 = song});
        return call(func_800B91F8, {.a0 = reader}).v0_u32();
    }
    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    std::uint32_t byte(std::uint32_t a) const { return quarn::load_u8(rdram, a); }
    std::uint32_t cursor() const { return word(reader); }
    std::int16_t division() const { return static_cast<std::int16_t>(quarn::load_u16(rdram, reader + 0x1A)); }
    float tick() const { return quarn::load_f32(rdram, reader + 0x10); }

    // Stands in for the reverb routine, so a test can see whether a header asked for a reverb and
    // with which number.
    harness::FakeFunction reverb_{0x800AFB28u};
};

TEST_F(SongReader, PrimitiveReadsAreBigEndianAndVariableLengthQuantities) {
    const Bytes bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0x81, 0x00, 0x7F, 0xFF, 0xFF, 0x7F};
    // The odd start address makes the two-byte and four-byte reads fall on unaligned addresses.
    quarn::copy_to_rdram(rdram, song + 1, bytes.data(), bytes.size());
    call(func_800B8F20, {.a0 = reader, .a1 = song + 1});
    EXPECT_EQ(call(func_800B8CC4, {.a0 = reader}).v0_u32(), 0x12u);
    EXPECT_EQ(call(func_800B8CD8, {.a0 = reader}).v0_u32(), 0x3456u) << "no alignment needed";
    EXPECT_EQ(call(func_800B8D00, {.a0 = reader}).v0_u32(), 0x789ABCDEu);
    // Seven bits come from each byte and a set top bit means another follows: 0x81 0x00 gives 1 x
    // 128 + 0 = 128.
    EXPECT_EQ(call(func_800B8D60, {.a0 = reader}).v0_u32(), 128u);
    EXPECT_EQ(call(func_800B8D60, {.a0 = reader}).v0_u32(), 127u);
    // 0xFF 0xFF 0x7F carries three groups of seven ones, which is 21 set bits.
    EXPECT_EQ(call(func_800B8D60, {.a0 = reader}).v0_u32(), 0x1FFFFFu);
    EXPECT_EQ(cursor(), song + 1 + 13);
    // The skip returns the new position: 14 bytes from song after the reads, plus 5, is 19.
    EXPECT_EQ(call(func_800B8D50, {.a0 = reader, .a1 = 5}).v0_u32(), song + 19);
}

TEST_F(SongReader, StandardMidiFilesOfFormatZeroAreAcceptedAndTimed) {
    EXPECT_EQ(open(smf(6, 0, 96)), 1u);
    EXPECT_EQ(division(), 96);
    EXPECT_EQ(cursor(), song + 22) << "on the first event";
    EXPECT_EQ(word(reader + 0x08), 120u);
    EXPECT_EQ(word(reader + 0x0C), 120u);
    // Half a second per beat is 500 milliseconds, and over 96 divisions that is about 5.208 per
    // tick. The comparison is exact, so the sum is done in double and narrowed once at the end.
    const auto expected = static_cast<float>((1000.0 * (60.0 / 120.0)) / 96.0);
    EXPECT_EQ(tick(), expected);
    EXPECT_EQ(quarn::load_f32(rdram, reader + 0x14), 1.0f / expected);

    // The declared length decides where the track tag is looked for: 10 is four more than the six
    // known bytes, which moves the first event from 22 to 26.
    EXPECT_EQ(open(smf(10, 0, 480)), 1u) << "four extra header bytes skipped";
    EXPECT_EQ(cursor(), song + 26);
    EXPECT_EQ(division(), 480);

    // cursor_after pins down how far the reader got before it refused the file, so a refusal at
    // the wrong step fails too.
    struct Rejected {
        const char* what;
        Bytes file;
        std::uint32_t cursor_after;
    };
    // A bad length or first tag stops at 8, before the header fields. Format 1 stops at 14, behind
    // all six field bytes, and a wrong track tag at 22, behind the tag and its length word.
    const Rejected rejected[] = {
        {"format 1", smf(6, 1, 96), 14},
        {"length 5", tag("MThd") + be32(5) + Bytes(20, 0), 8},
        {"no track tag", smf(6, 0, 96, "MTrx"), 22},
        {"unknown tag", tag("RIFF") + be32(6) + Bytes(20, 0), 8},
    };
    for (const Rejected& r : rejected) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(open(r.file), 0u);
        EXPECT_EQ(cursor(), song + r.cursor_after);
    }
}

TEST_F(SongReader, OpeningResetsTheChannelsAndNthdIsAcceptedAtOnce) {
    // The value 5 differs from what the reset writes, so a channel the reset missed would show.
    for (std::uint32_t i = 0; i < 16; ++i) quarn::store_u8(rdram, 0x800E0E28u + i, 5);
    // A marker in the tempo word: this header form must leave it as it is, whereas an MThd file
    // sets it to 120.
    quarn::store_u32(rdram, reader + 0x0C, 0x4444);
    quarn::store_u32(rdram, 0x800CA454u, 0);
    EXPECT_EQ(open(tag("NThd") + Bytes{0x00, 0x90}), 1u);
    EXPECT_EQ(cursor(), song + 4);
    EXPECT_EQ(word(reader + 0x0C), 0x4444u) << "timing left for the song code";
    EXPECT_EQ(division(), 120);
    EXPECT_EQ(word(0x800CA454u), 1u);
    for (std::uint32_t i = 0; i < 16; ++i) {
        // Channel index 9, the percussion channel in General MIDI, starts with a value of its own.
        EXPECT_EQ(byte(0x800E0E28u + i), i == 9 ? 0x7Fu : 0x80u) << i;
        EXPECT_EQ(byte(0x800E0D68u + i), 127u);
        EXPECT_EQ(byte(0x800E0D78u + i), 0u);
        EXPECT_EQ(byte(0x800E0D88u + i), 63u);
        EXPECT_EQ(byte(0x800E0D98u + i), 127u);
    }
}

TEST_F(SongReader, MthxHeadersSetScalesOffsetsMutesAndTheReverb) {
    // The four masks stand together, and the value bytes follow in mask order, one for each set
    // bit. 0x0005 has bits 0 and 2, so 40 goes to channel 0 and 90 to channel 2. 0x0002 sends 0xF6
    // to channel 1 and 0x4000 sends 12 to channel 14. The first mask takes no bytes. The header is
    // 4 + 4 + 2 + 1 + 8 + 4 = 23 bytes long.
    const Bytes header = tag("MTHX") + tag("VER1") + be16(150) + Bytes{3} + be16(0x8001) + be16(0x0005) + be16(0x0002) +
                         be16(0x4000) + Bytes{40, 90} + Bytes{0xF6} + Bytes{12} + Bytes{0x00, 0x90};
    EXPECT_EQ(open(header), 1u);
    EXPECT_EQ(cursor(), song + 23) << "on the first event";
    EXPECT_EQ(quarn::load_u16(rdram, 0x800CA460u), 150u);
    // The 150 in the header is a percentage: divided by the planted 100.0 it becomes 1.5.
    EXPECT_EQ(quarn::load_f32(rdram, 0x800CA45Cu), 1.5f);
    EXPECT_EQ(byte(0x800E0EB0u), 3u);
    ASSERT_EQ(reverb_.call_count(), 1u);
    EXPECT_EQ(reverb_.calls()[0].a0, 3u);
    for (std::uint32_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(word(0x800E0E70u + 4 * i), i == 0 || i == 15 ? 1u : 0u);
        // Channels whose mask bit is clear keep the reset values, 127 here and 0 in the two tables
        // below.
        EXPECT_EQ(byte(0x800E0DA8u + i), i == 0 ? 40u : i == 2 ? 90u : 127u);
        EXPECT_EQ(byte(0x800E0DC8u + i), i == 1 ? 0xF6u : 0u);
        EXPECT_EQ(byte(0x800E0DB8u + i), i == 14 ? 12u : 0u);
    }
    EXPECT_EQ(word(reader + 0x0C), 180u) << "120 beats at a tempo scale of 1.5";
    // The ratio 120 / 180 is taken in single precision and the factor 50 / 120 in double before
    // narrowing, about 0.2778 together. Another order could round differently and miss the exact
    // match.
    EXPECT_EQ(tick(), (120.0f / 180.0f) * static_cast<float>(50.0 / 120.0));

    reverb_.set_behaviour({});
    const std::size_t before = reverb_.call_count();
    // A marker that an accepted header would overwrite. It shows that an unknown version is
    // refused before the channel tables are touched.
    quarn::store_u8(rdram, 0x800E0DA8u, 99);
    EXPECT_EQ(open(tag("MTHX") + tag("VER2") + Bytes(20, 0x11)), 0u);
    EXPECT_EQ(cursor(), song + 8) << "no mask read";
    EXPECT_EQ(byte(0x800E0DA8u), 99u);
    EXPECT_EQ(reverb_.call_count(), before);
}

// The song builder's three forms open on their first event; bound to the song's data, a reader
// rejects a file whose data ends inside its header.
TEST_F(SongReader, TheBuiltFormsOpenAndAHeaderCutShortIsRejected) {
    harness::SongBuilder events;
    events.note_on(0, 0, 60, 100).end(0);
    harness::MthxHeader mthx;
    mthx.volume_mask = 0x0005;
    mthx.volume_scale[0] = 40;
    mthx.volume_scale[2] = 90;
    struct Form {
        const char* what;
        Bytes file;
        std::uint32_t header;
    };
    // The MTHX header is 21 bytes here because just two volume bits are set: 4 + 4 + 2 + 1 + 8 +
    // 2.
    const Form forms[] = {{"MThd", events.smf(96), 22}, {"NThd", events.nthd(), 4}, {"MTHX", events.mthx(mthx), 21}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(open(f.file), 1u);
        EXPECT_EQ(cursor(), song + f.header);
        EXPECT_EQ(byte(cursor()), 0x00u) << "the first event's delta";
        EXPECT_EQ(byte(cursor() + 1), 0x90u);

        quarn::copy_to_rdram(rdram, song, f.file.data(), f.file.size());
        // The reader is bound afresh, since the successful open above has moved its cursor past
        // the header.
        call(func_800B8F20, {.a0 = reader, .a1 = song});
        // Word 0x20 holds the end of the data and word 0x24 switches the check on. The end is put
        // one byte short of the header, so for NThd even the tag is incomplete.
        quarn::store_u32(rdram, reader + 0x20, song + f.header - 1);
        quarn::store_u32(rdram, reader + 0x24, 1);
        EXPECT_EQ(call(func_800B91F8, {.a0 = reader}).v0_u32(), 0u);
        EXPECT_LE(cursor(), song + f.header - 1) << "nothing past the data is read";
        // The limit is switched off again so that the next form opens unbounded.
        quarn::store_u32(rdram, reader + 0x24, 0);
    }
    // The writer is held to the same byte strings that the reader's variable-length test decodes.
    EXPECT_EQ(harness::variable_length(0x1FFFFF), (Bytes{0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(harness::variable_length(128), (Bytes{0x81, 0x00}));
}

} // namespace
