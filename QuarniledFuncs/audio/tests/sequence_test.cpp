/*
 * Stands between the sequence tests and the game's audio functions: it swaps the routines those
 * functions call for recorders, plants the memory they read, and wraps their argument order. The
 * constructor installs the recorders, which append to player_calls, sent and callbacks in call
 * order. A test then runs set_up once, builds cues with sequence_cue, starts them with start_music
 * or start_sound, and lets time pass with step. The recordings pile up from construction on, so a
 * test that wants just the calls of one action clears them first.
 */
#include "sequence_test.h"

#include "../audio.h"

#include "harness/cartridge.h"
#include "quarn/pi.h"
#include "quarn/rom.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <memory>

namespace audio_test {

namespace {
using quarniled::audio::arg;
using quarniled::audio::set_result;
using quarniled::audio::stack_arg;
} // namespace

// std::hex stays on in a stream, so both printers end with std::dec; otherwise later numbers in
// the same failure message would come out in hex.
std::ostream& operator<<(std::ostream& o, const PlayerCall& c) {
    return o << "{" << c.op << " " << std::hex << c.player << " " << c.a << " " << c.b << std::dec << "}";
}
std::ostream& operator<<(std::ostream& o, const SentEvent& e) {
    return o << "{" << std::hex << e.player << std::dec << " +" << e.ticks << " " << std::hex << e.status << " " << e.d1
             << " " << e.d2 << std::dec << "}";
}

// The synthesizer start answers 1 here, and a test that wants it to fail overrides that before
// set_up. The cartridge DMA is passed on to the library's implementation, so song reads reach the
// image that set_up installs.
SequenceTest::SequenceTest()
    : synth_start_(0x800B8720u, [](std::uint8_t*, CpuContext* c) { set_result(c, 1); }), bank_patch_(0x80004780u),
      pi_dma_(0x8000BB80u, [](std::uint8_t* r, CpuContext* c) { quarn::osPiStartDma_quarn(r, c); }),
      reverb_(0x800AFB28u),
      callback_(callback, [this](std::uint8_t*, CpuContext* c) { callbacks.push_back(arg(c, 0)); }) {
    // The player calls that matter to the tests, by name with their first two arguments after the
    // player; the channel-setting services of the song events go to the same record.
    // `words` counts the arguments after the player; unused ones are recorded as 0.
    const struct {
        std::uint32_t address;
        const char* op;
        int words;
    } recorded[] = {{0x80004E50u, "build", 1},    {0x80004C20u, "bank", 1},    {0x80004DF0u, "volume", 1},
                    {0x80004DC0u, "sequence", 1}, {0x80004B60u, "loop", 2},    {0x80004BA0u, "play", 0},
                    {0x80004E20u, "stop", 0},     {0x80004D40u, "channel", 2}, {0x80004CF0u, "cc7", 2},
                    {0x80004CA0u, "cc10", 2},     {0x80004C50u, "cc91", 2},    {0x80004D80u, "program", 2},
                    {0x80010C70u, "midi", 2},     {0x80011020u, "marker", 2},  {0x8001113Cu, "seek", 1}};
    // The lambdas outlive this local table, so they capture their own copies of the name and the
    // count.
    for (const auto& r : recorded) {
        const std::string op = r.op;
        const int words = r.words;
        player_fakes_.push_back(
            std::make_unique<harness::FakeFunction>(r.address, [this, op, words](std::uint8_t*, CpuContext* c) {
                // Registers past the counted arguments hold leftovers, and recording 0 keeps
                // comparisons exact: "play" with no words gives {"play", player, 0, 0}.
                player_calls.push_back({op, arg(c, 0), words > 0 ? arg(c, 1) : 0, words > 1 ? arg(c, 2) : 0});
            }));
    }
    // player_state is read at the moment of the query, so a test can change it between two steps;
    // all players share the one answer.
    player_fakes_.push_back(std::make_unique<harness::FakeFunction>(
        0x80004B50u, [this](std::uint8_t*, CpuContext* c) { set_result(c, player_state); }));
    player_fakes_.push_back(
        std::make_unique<harness::FakeFunction>(0x80004BD0u, [this](std::uint8_t* r, CpuContext* c) {
            // The first four arguments arrive in registers and the fifth, index 4, on the stack.
            sent.push_back({arg(c, 0), arg(c, 1), arg(c, 2), arg(c, 3), stack_arg(r, c, 4)});
        }));
}
// The loaded ROM is global, so it is emptied here to keep one test's songs out of the next.
SequenceTest::~SequenceTest() { quarn::set_loaded_rom({}); }

// Constants, cartridge image and resource tables must be in place before the two game calls at the
// end, which read them. The tests expect 3 on success and 2 when the synthesizer does not start.
std::uint32_t SequenceTest::set_up(const std::vector<harness::Bytes>& songs) {
    quarn::store_u32(rdram, 0x800E5C88u, 2);  // instances
    quarn::store_u32(rdram, 0x800E5C98u, 40); // player voices
    quarn::store_u32(rdram, 0x800E5C9Cu, 160);
    quarn::store_u32(rdram, 0x800E5CB4u, 16); // channels
    quarn::store_f32(rdram, 0x800C9678u, 60.0f);
    quarn::store_u32(rdram, 0x800E5CA0u, 32000);
    quarn::store_f64(rdram, 0x800CD500u, 32000.0); // budget: one tick per sample
    // The two factors meet at 25800: a volume of 25800 maps to the player's top value 32767, and
    // the velocity factor gives 128, full scale, at the same point.
    quarn::store_f64(rdram, 0x800CD4E0u, 32767.0 / 25800.0);
    quarn::store_f64(rdram, 0x800CD4C8u, 128.0 / 25800.0);
    quarn::store_f64(rdram, 0x800CD538u, 60.0);   // a fade-out of one second
    quarn::store_f64(rdram, 0x800CD540u, 1000.0); // fade durations in milliseconds
    quarn::store_f32(rdram, 0x800CA45Cu, 1.0f);
    // The reader's timing: one time unit per tick at tempo 120 and 120 ticks per quarter note.
    for (std::uint32_t k : {0x800CD710u, 0x800CD718u, 0x800CD750u, 0x800CD758u}) quarn::store_f64(rdram, k, 120.0);
    quarn::store_f64(rdram, 0x800CD720u, 100.0);
    quarn::store_f64(rdram, 0x800CD730u, 120.0);
    quarn::store_f64(rdram, 0x800CD7A8u, 120.0);
    quarn::store_u32(rdram, 0x800CA450u, 0xFFFFFFFFu); // no solo channel
    quarn::store_u32(rdram, 0x800C9654u, 1);           // stereo

    // The builder is given song_base, so the addresses in its table are already cartridge
    // addresses and are copied into the header without rebasing.
    const harness::Bytes file = harness::sequence_file(songs, song_base);
    harness::CartridgeImage image;
    image.put(0xD0B40u, harness::Bytes(0x6A70, 0)).put(song_base, file);
    image.install();
    // The header as the resource loading leaves it: cartridge addresses and lengths.
    quarn::store_u16(rdram, header + 2, static_cast<std::uint16_t>(songs.size()));
    for (std::uint32_t s = 0; s < songs.size(); ++s) {
        const auto be = [&](std::uint32_t at) {
            // The bytes are widened before the shift, because a top byte of 0x80 or more would
            // otherwise shift into the sign bit of an int.
            return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
                   std::uint32_t{file[at + 2]} << 8 | file[at + 3];
        };
        // Entries are 8 bytes, address then length, from header + 4: song 1 has its address at
        // header + 12 and its length at header + 16.
        quarn::store_u32(rdram, header + 4 + 8 * s, be(4 + 8 * s));
        quarn::store_u32(rdram, header + 8 + 8 * s, be(8 + 8 * s));
    }
    constexpr std::uint32_t entries = 0x806C0800u, tables = 0x806C0900u;
    // A list of one resource: the first word at entries holds its number, 5, and the first word at
    // tables the address of its header.
    quarn::store_u32(rdram, 0x800CA130u, 1);
    quarn::store_u32(rdram, 0x800CA134u, entries);
    quarn::store_u32(rdram, entries, resource_number);
    quarn::store_u32(rdram, 0x800CA13Cu, tables);
    quarn::store_u32(rdram, tables, header);
    call(func_800B0650);
    return call(func_800B16BC).v0_u32();
}

// Rewrites the whole 56-byte slot, so reusing an index replaces the earlier cue. The id packs the
// resource above the sequence: s = 1 gives 0x00050001, and s has to stay below 0x10000.
std::uint32_t SequenceTest::sequence_cue(std::uint32_t i, std::uint32_t s, std::uint32_t volume, std::uint32_t flags,
                                         std::uint32_t loop_start, std::uint32_t loop_end) {
    const std::uint32_t cue = cues + 56 * i;
    quarn::fill_rdram(rdram, cue, 0, 56);
    quarn::store_u32(rdram, cue + 0x04, 2);
    quarn::store_u8(rdram, cue + 0x0C, static_cast<std::uint8_t>(volume));
    quarn::store_u32(rdram, cue + 0x10, 1);
    quarn::store_u32(rdram, cue + 0x14, flags);
    quarn::store_u32(rdram, cue + 0x18, loop_start);
    quarn::store_u32(rdram, cue + 0x1C, loop_end);
    quarn::store_u32(rdram, cue + 0x24, resource_number << 16 | s);
    return cue;
}

// The block travels as the fifth argument, on the stack. The result is the address of the
// instance, or 0xFFFFFFFF when none could be started.
std::uint32_t SequenceTest::start_music(std::uint32_t cue, std::uint32_t next, std::uint32_t chain,
                                        std::uint32_t block) {
    return call(func_800B21BC, {.a0 = cue, .a1 = next, .a2 = callback, .a3 = chain, .stack = {block}}).v0_u32();
}
// Here the block is the second argument and the callback's argument goes on the stack, unlike in
// start_music.
std::uint32_t SequenceTest::start_sound(std::uint32_t cue, std::uint32_t finish, std::uint32_t block) {
    return call(func_800B1D8C, {.a0 = cue, .a1 = block, .a2 = 100, .a3 = callback, .stack = {finish}}).v0_u32();
}
void SequenceTest::step(std::uint32_t samples) { call(func_800B2184, {.a0 = samples}); }

} // namespace audio_test
