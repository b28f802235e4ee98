// The attract-mode demos over a sparse cartridge holding a demo table; the live controller
// sample, the random streams and the scene services are fakes.

#include "boot_fixture.h"
#include "game_functions.h"
#include "harness/cartridge.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quarniled::globals;

namespace {

constexpr std::uint32_t table = 0x1A45440u;
constexpr std::uint32_t live = 0x800CF370u;
constexpr std::uint32_t recorded = 0x800CF618u;
// Playback state word: the tests see 3 once armed, 4 while replaying and 0 after the demo has
// stopped.
constexpr std::uint32_t playback = 0x800C94A0u;
constexpr std::uint32_t root_node = 0x80400000u;

// The fakes are members, so they exist before the constructor body makes its first game call. The
// live sample sits at a fixed address that its fake hands out, which lets a test tell live from
// recorded samples by the pointer alone.
class Demos : public boot_test::BootTest {
protected:
    Demos() {
        call(func_80002690);
        quarn::store_u32(rdram, scene_root, root_node);
        quarn::store_u32(rdram, root_node, 1); // not an actor, no children
    }

    // A table of `records` records named "LEVEL<k>", each with `samples` samples of 6 bytes
    // (buttons 0x0100 * (i + 1), x i, y -i, error 0, step 20 + i) in one stream at `offset`.
    void install_table(std::uint32_t count, std::uint32_t records, std::uint32_t samples, std::uint32_t offset) {
        // `count` goes into the table's first word while `records` says how many records are
        // written, so a test can hold more records than the count. Records lie 244 bytes apart
        // behind that word and share one stream, whose offset is counted from the start of the
        // table.
        harness::CartridgeImage image;
        image.put_u32(table, count);
        for (std::uint32_t k = 0; k < records; ++k) {
            const std::uint32_t r = table + 4 + 244 * k;
            const std::string name = "LEVEL" + std::to_string(k);
            image.put(r, std::vector<std::uint8_t>(name.begin(), name.end()));
            image.put_u32(r + 32, 0xC0C0C0C0u + k); // the first word of the game state
            image.put_u32(r + 224, 0x3F800000u);
            image.put_u32(r + 236, samples);
            image.put_u32(r + 240, offset);
        }
        for (std::uint32_t i = 0; i < samples; ++i) {
            // For i = 1 the bytes are 02 00 01 FF 00 15: buttons 0x0200, x 1, y -1, step 21.
            image.put(table + offset + 6 * i,
                      std::vector<std::uint8_t>{static_cast<std::uint8_t>(i + 1), 0, static_cast<std::uint8_t>(i),
                                                static_cast<std::uint8_t>(-static_cast<int>(i)), 0,
                                                static_cast<std::uint8_t>(20 + i)});
        }
        image.install(table + offset + 6 * samples + 32);
    }
    // Some of the other bytes are nonzero, so a zeroed sample differs from a live one even with no
    // button down.
    void live_buttons(std::uint16_t buttons) {
        put_bytes(live,
                  {static_cast<std::uint8_t>(buttons >> 8), static_cast<std::uint8_t>(buttons), 0x11, 0x22, 0, 0x44});
    }
    std::uint32_t sample() { return call(func_8009FF70, {.a0 = 0}).v0_u32(); }

    harness::FakeFunction take_live{0x8009F38Cu,
                                    [](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, live); }};
    harness::FakeFunction seed{0x800A54F0u};
    harness::FakeFunction refill{0x800A566Cu};
    harness::FakeFunction checkpoint{0x8003EAECu};
    harness::FakeFunction request_state{0x80040908u};
    harness::FakeFunction stop_sounds{0x800ADC48u};
    harness::FakeFunction release_script{0x80043D54u};
    // Follows the word at +0x14, so a zero there ends the walk over siblings.
    harness::FakeFunction next_sibling{0x800AA4ECu, [](std::uint8_t* r, CpuContext* ctx) {
                                           quarn::set_gpr_u32(ctx, reg::v0,
                                                              quarn::load_u32(r, quarn::gpr_u32(ctx, reg::a0) + 0x14));
                                       }};
};

TEST_F(Demos, IndexListsRotateWithTheCountWord) {
    // List k holds 4k, 4k + 1 and so on. With a count of 3, three entries of a list are drawn
    // before the next list is taken: 0 1 2, then 4 5 6, and the thirteenth call is back at list 0.
    // The highest index drawn is 14, so 16 records are enough.
    install_table(3, 16, 1, 0x1000);
    for (std::uint32_t list = 0; list < 4; ++list) {
        for (std::uint32_t i = 0; i < 16; ++i) quarn::store_u8(rdram, 0x800C94ACu + 16 * list + i, 4 * list + i);
    }
    std::vector<std::string> names;
    for (int i = 0; i < 13; ++i) {
        const std::uint32_t name = call(func_8009FC18).v0_u32();
        EXPECT_EQ(name, 0x800CF5E0u);
        names.push_back(quarn::read_string(rdram, name));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"LEVEL0", "LEVEL1", "LEVEL2", "LEVEL4", "LEVEL5", "LEVEL6", "LEVEL8",
                                               "LEVEL9", "LEVEL10", "LEVEL12", "LEVEL13", "LEVEL14", "LEVEL0"}));
    // The last record's state went to the checkpoint buffer.
    EXPECT_EQ(quarn::load_u32(rdram, static_cast<std::uint32_t>(checkpoint.calls().back().a0)), 0xC0C0C0C0u);
    // The sample count and stream offset as the record holds them; the offset is still relative to
    // the table.
    EXPECT_EQ(quarn::load_u32(rdram, 0x800CF604u), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800CF608u), 0x1000u);
}

// A name of 32 characters or more keeps its terminator inside the name's 32 bytes.
TEST_F(Demos, LongNameStaysInsideItsField) {
    harness::CartridgeImage image;
    image.put_u32(table, 1);
    // Eight characters run past the 32-byte name field into the state behind it, so the source has
    // no terminator where the name should end.
    image.put(table + 4, std::vector<std::uint8_t>(40, 'A'));
    image.install(table + 4 + 244 + 16);
    // This word directly follows the name buffer at 0x800CF5E0; after the call it must hold the
    // address of the first index list, not characters of an overlong name.
    quarn::store_u32(rdram, 0x800CF600u, 0);
    call(func_8009FC18);
    EXPECT_EQ(quarn::read_string(rdram, 0x800CF5E0u), std::string(31, 'A'));
    EXPECT_EQ(quarn::load_u32(rdram, 0x800CF600u), 0x800C94ACu);
}

TEST_F(Demos, ArmedPlaybackStartsWithTheLiveSampleThenReplays) {
    install_table(1, 1, 3, 0x2000);
    call(func_8009FC18);
    call(func_8009FEFC); // prepare: from sample 0, seed 1
    EXPECT_EQ(seed.calls().back().a0, 1u);
    call(func_8009FDC0, {.a0 = 0x80410000u});
    EXPECT_EQ(quarn::load_u32(rdram, 0x80410000u), 0x3F800000u);
    EXPECT_EQ(quarn::load_u32(rdram, playback), 3u);

    live_buttons(0);
    EXPECT_EQ(sample(), live) << "the arming call hands out the live sample";
    EXPECT_EQ(quarn::load_u32(rdram, playback), 4u);
    // The arming call has already read sample 0 into the buffer, although it returned the live
    // one.
    EXPECT_EQ(quarn::load_u16(rdram, recorded), 0x0100u);
    EXPECT_EQ(sample(), recorded);
    // The clock reads one recorded sample a frame and takes its step byte.
    EXPECT_EQ(call(func_800A0034).v0_u32(), 21u);
    // This is sample 1, whose step 21 the clock just returned; sample 0 with step 20 was used up
    // by the arming call.
    EXPECT_EQ(quarn::load_u16(rdram, recorded), 0x0200u);
    EXPECT_EQ(static_cast<std::int8_t>(quarn::load_u8(rdram, recorded + 3)), -1);
    EXPECT_EQ(call(func_800A0034).v0_u32(), 22u);
    // Every sample read: the next call stops the demo.
    EXPECT_EQ(sample(), recorded);
    EXPECT_EQ(quarn::load_u32(rdram, playback), 0u);
    EXPECT_EQ(sample(), live);
}

TEST_F(Demos, LiveButtonStopsTheDemoWithAZeroSample) {
    // Five samples keep the stream far from its end, so only the button can stop this demo.
    install_table(1, 1, 5, 0x2000);
    call(func_8009FC18);
    call(func_8009FDC0, {.a0 = 0x80410000u});
    quarn::store_u8(rdram, 0x800E6A1Fu, 1);
    quarn::store_u8(rdram, 0x800F5BD0u, 1);
    // An actor below the root whose script record goes.
    const std::uint32_t actor = 0x80420000u, data = 0x80420100u, holder = 0x80420200u;
    // The path to the script record: the root's child at +8, type 2 for an actor, its data at +4,
    // the holder at data + 0xC, and the record as the holder's first word. The release must
    // receive that word, 0x80430000, and not the holder's address.
    quarn::store_u32(rdram, root_node + 8, actor);
    quarn::store_u32(rdram, actor, 2);
    quarn::store_u32(rdram, actor + 4, data);
    quarn::store_u32(rdram, actor + 0x14, 0);
    quarn::store_u32(rdram, data + 0xC, holder);
    quarn::store_u32(rdram, holder, 0x80430000u);
    live_buttons(0);
    sample();
    // The call before this one, with no button down, took the demo from armed to replaying; the
    // press arrives only now.
    live_buttons(0x8000);
    // The pointer is still the live one but its bytes are cleared, so the caller does not see the
    // press that ended the demo.
    EXPECT_EQ(sample(), live);
    EXPECT_EQ(bytes(live, 6), std::vector<std::uint8_t>(6, 0));
    EXPECT_EQ(quarn::load_u32(rdram, playback), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A1Fu), 0);
    ASSERT_EQ(release_script.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(release_script.calls()[0].a0), 0x80430000u);
    ASSERT_EQ(request_state.call_count(), 1u);
    EXPECT_EQ(request_state.calls()[0].a0, 6u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C6DC0u), 1);
    EXPECT_EQ(stop_sounds.call_count(), 1u);
}

TEST_F(Demos, OddStreamOffsetKeepsStepAndSampleTogether) {
    // The table address is even, so this offset puts each 6-byte sample at an odd cartridge
    // address.
    install_table(1, 1, 2, 0x2001);
    call(func_8009FC18);
    call(func_8009FB30);
    // Nothing has read the stream yet, so the clock begins with sample 0 and step 20, unlike the
    // armed start above.
    EXPECT_EQ(call(func_800A0034).v0_u32(), 20u);
    EXPECT_EQ(quarn::load_u16(rdram, recorded), 0x0100u);
    EXPECT_EQ(call(func_800A0034).v0_u32(), 21u);
    EXPECT_EQ(quarn::load_u8(rdram, recorded + 2), 1);
}

TEST_F(Demos, OtherStatesGiveNoSample) {
    for (std::uint32_t state : {1u, 2u, 5u}) {
        quarn::store_u32(rdram, playback, state);
        EXPECT_EQ(sample(), 0u) << state;
    }
    // The state word is returned as it is, still 5 from the loop's last pass: asking for a sample
    // left it alone.
    EXPECT_EQ(call(func_8009FF28).v0_u32(), 5u);
}

} // namespace
