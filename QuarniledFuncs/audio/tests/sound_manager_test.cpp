// The sound manager over a fake voice layer: groups, owner levels, listeners and volume controls;
// sound commands and the PlayingSound list; parameter blocks and the per-frame update.

#include "audio_test.h"

#include "../audio.h"

#include "quarn/overlays.h"
#include "quarniled/game_code.h"

#include <gtest/gtest.h>

namespace {

using audio_test::AudioTest;
using quarniled::audio::arg;
using quarniled::audio::set_result;

// The head word points to the first playing record, and records are chained through their word at
// 0x2C.
constexpr std::uint32_t playing_head = 0x800CF8F0u, playing_count = 0x800CF8F8u;
constexpr std::uint32_t id_counter = 0x800C9648u;
constexpr std::uint32_t descriptions = 0x80680000u; // test descriptions, 32 bytes apart
constexpr std::uint32_t cue = 0x80690000u;
constexpr std::uint32_t query_address = 0x800AD46Cu; // a neutral callback's slot serves as the query

class SoundManager : public AudioTest {
protected:
    // The fakes below are members, so they are already in place when this body runs. The default
    // table has to be stored before the start-up call, because that call builds group 0 from it.
    SoundManager() {
        const std::uint32_t defaults[10] = {0x800AD464u, 0x800AD464u, 0x800AD464u, 0x800AD464u, 0x800AD464u,
                                            0x800AD464u, 0x800AD4A4u, 0x800AD474u, 0x800AD4B4u, 0x800AD4ACu};
        for (std::uint32_t i = 0; i < 10; ++i) quarn::store_u32(rdram, 0x800C9620u + 4 * i, defaults[i]);
        quarn::store_u32(rdram, id_counter, 1);
        call(func_800AD5B8, {.a0 = 0x55});
    }
    audio_test::GameCodeMap game_code;

    std::uint32_t word(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    // Writes the eight-word description number i and returns its address; using the same i again
    // overwrites the earlier one. The meaning of w08 and w0c goes with the kind: a cue for kind 1,
    // the address of another description for kind 2, and two descriptions for kind 4. The default
    // w1c of 1 makes a sound that follows its owner, and 0 a fixed one.
    std::uint32_t description(std::uint32_t i, std::uint32_t kind, std::uint32_t w08 = cue, std::uint32_t w0c = 0,
                              std::uint32_t w10 = 0, std::uint32_t w14 = 0, std::uint32_t w18 = 0,
                              std::uint32_t w1c = 1) {
        const std::uint32_t d = descriptions + 32 * i;
        const std::uint32_t w[8] = {0, kind, w08, w0c, w10, w14, w18, w1c};
        for (std::uint32_t k = 0; k < 8; ++k) quarn::store_u32(rdram, d + 4 * k, w[k]);
        return d;
    }
    // The callback is the fifth argument and so travels on the stack. The result is a play id,
    // 0xFFFFFFFF when the command started nothing that counts, or 0xFFFFFFFE when it failed.
    std::uint32_t play(std::uint32_t owner, std::uint32_t group, std::uint32_t d, std::uint32_t callback = 0) {
        return call(func_800AD8D0, {.a0 = owner, .a1 = group, .a2 = d, .a3 = 0x77, .stack = {callback}}).v0_u32();
    }
    // Ten zero words ask the manager to fill in its defaults. The result is the index of the new
    // group.
    std::uint32_t add_group() {
        std::vector<std::uint32_t> none(10, 0);
        for (std::uint32_t i = 0; i < 10; ++i) quarn::store_u32(rdram, 0x806A0000u + 4 * i, 0);
        return call(func_800AE1EC, {.a0 = 0x806A0000u, .a1 = 0}).v0_u32();
    }
    // (owner, group) of the playing sounds in list order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> playing() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        // The cap of 80 lies above the 65 records of the pool, so a full list is still read whole
        // while a list that loops back on itself cannot hang the test.
        for (std::uint32_t r = word(playing_head); r != 0 && out.size() < 80; r = word(r + 0x2C))
            out.emplace_back(word(r), word(r + 4));
        return out;
    }
    // The last block the voice layer was given at a start.
    std::uint32_t started_block() const { return static_cast<std::uint32_t>(start_.calls().back().a1); }

    // Sounds and listeners draw their handles from this one counter, so no two are equal unless a
    // test sets it back. It is declared before the fakes that use it and therefore outlives them.
    std::uint32_t next_handle = 0x1000;
    bool refuse = false;
    std::vector<std::vector<std::uint8_t>> blocks_started;
    // Stands in for the voice layer's start. It copies the 0x48 bytes of the parameter block
    // before answering, so later commands cannot alter what a test examines. A refused start is
    // recorded as well.
    harness::FakeFunction start_{0x800B4E10u, [this](std::uint8_t* r, CpuContext* c) {
                                     std::vector<std::uint8_t> b;
                                     for (std::uint32_t i = 0; i < 0x48; ++i)
                                         b.push_back(quarn::load_u8(r, arg(c, 1) + i));
                                     blocks_started.push_back(b);
                                     set_result(c, refuse ? 0xFFFFFFFFu : next_handle++);
                                 }};
    harness::FakeFunction stop_now_{0x800B50B4u};
    harness::FakeFunction release_{0x800B4170u};
    // An answer of 1 means the voice is still alive; with 0 the manager drops the record.
    harness::FakeFunction update_{0x800B4FDCu, [](std::uint8_t*, CpuContext* c) { set_result(c, 1); }};
    harness::FakeFunction poll_{0x800B5048u, [](std::uint8_t*, CpuContext* c) { set_result(c, 1); }};
    harness::FakeFunction update_end_{0x800B589Cu};
    harness::FakeFunction listener_geometry_{0x800B543Cu};
    harness::FakeFunction listener_handle_{0x800B5404u,
                                           [this](std::uint8_t*, CpuContext* c) { set_result(c, next_handle++); }};
    harness::FakeFunction listener_release_{0x800B5420u};
    // A quarter of the limit replaces chance, so an argument of 100 gives 25 in every run.
    harness::FakeFunction random_{0x800B2610u, [](std::uint8_t*, CpuContext* c) { set_result(c, arg(c, 0) / 4); }};
    // This fake does the real work, because the manager relies on the bytes arriving at the
    // destination.
    harness::FakeFunction copy_{0x800B4080u, [](std::uint8_t* r, CpuContext* c) {
                                    for (std::uint32_t i = 0; i < arg(c, 2); ++i)
                                        quarn::store_u8(r, arg(c, 0) + i, quarn::load_u8(r, arg(c, 1) + i));
                                }};
    harness::FakeFunction cue_layer_{0x800B4D80u, [](std::uint8_t*, CpuContext* c) { set_result(c, 1); }};
    harness::FakeFunction resources_{0x800AFBF8u};
    harness::FakeFunction special_{0x800B53E8u};
};

// ---- groups, levels, listeners ----

TEST_F(SoundManager, GroupsKeepTheirIndexesAndTakeTheDefaultsForZeroWords) {
    EXPECT_EQ(word(0x800C95E8u), 1u) << "the first group comes from the default table";
    EXPECT_EQ(word(0x800C964Cu), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(cue_layer_.calls().at(0).a0), 0x55u);
    // Group 0 gets a level other than the default before the array grows, so the check after the
    // move can tell that its contents came along.
    call(func_800AC1E8, {.a0 = 0, .a1 = 40});
    const std::uint32_t before = word(0x800CF914u);
    std::vector<std::uint32_t> indexes;
    for (int i = 0; i < 4; ++i) indexes.push_back(add_group());
    EXPECT_EQ(indexes, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_NE(word(0x800CF914u), before) << "the array moved";
    EXPECT_EQ(call(func_800AC3AC, {.a0 = 0}).v0_u32(), 40u);
    // A new group starts at full level.
    EXPECT_EQ(call(func_800AC3AC, {.a0 = 3}).v0_u32(), 127u);
    // Groups are 72 bytes apart and begin with their ten callback words. Those of group 3 must
    // equal the default table, since add_group() passed zeros.
    for (std::uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(word(word(0x800CF914u) + 72 * 3 + 4 * i), word(0x800C9620u + 4 * i));
    // Indexes 0 to 4 exist by now, so 9 is out of range for both the write and the read.
    call(func_800AC080, {.a0 = 9, .a1 = 5});
    EXPECT_EQ(call(func_800AC0C0, {.a0 = 9}).v0_u32(), 0u) << "an index past the count is ignored";
}

// Two readings of these were given; each reads as its own contract: a group stop puts the group's
// level back to full whatever a1 holds, and an absent volume control reads full, not 0.
TEST_F(SoundManager, AGroupStopRestoresFullLevelAndAnAbsentControlReadsFull) {
    const std::uint32_t g = add_group(), other = add_group();
    call(func_800AC1E8, {.a0 = g, .a1 = 40});
    call(func_800AC1E8, {.a0 = other, .a1 = 40});
    play(0x44, g, description(0, 1));
    play(0x44, other, description(1, 1));
    // a1 carries the same 40 the group already has, so a stop that used it as a level would leave
    // 40 rather than the 127 expected below.
    call(func_800ADC08, {.a0 = g, .a1 = 40});
    EXPECT_EQ(call(func_800AC3AC, {.a0 = g}).v0_u32(), 127u);
    EXPECT_EQ(call(func_800AC3AC, {.a0 = other}).v0_u32(), 40u);
    // The stop reaches one group: the same owner's sound in the other group plays on.
    EXPECT_EQ(playing(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x44, other}}));

    const std::uint32_t control = call(func_800ADFB4).v0_u32();
    call(func_800AE374, {.a0 = control, .a1 = 55});
    EXPECT_EQ(call(func_800AE360, {.a0 = control}).v0_u32(), 55u);
    // Control 0 means none, and 127 leaves the volume as it is.
    EXPECT_EQ(call(func_800AE360, {.a0 = 0}).v0_u32(), 127u);
}

TEST_F(SoundManager, OwnerLevel127RemovesTheRecord) {
    call(func_800AC208, {.a0 = 0x500, .a1 = 0, .a2 = 30});
    call(func_800AC208, {.a0 = 0x600, .a1 = 0, .a2 = 20});
    EXPECT_EQ(call(func_800AC3CC, {.a0 = 0x500, .a1 = 0}).v0_u32(), 30u);
    // The word at 0x44 of a group counts its owner level records.
    EXPECT_EQ(word(word(0x800CF914u) + 0x44), 2u);
    // Full level is what an owner without a record reads, so storing 127 can drop the record
    // without changing the answer.
    call(func_800AC208, {.a0 = 0x500, .a1 = 0, .a2 = 127});
    EXPECT_EQ(call(func_800AC3CC, {.a0 = 0x500, .a1 = 0}).v0_u32(), 127u);
    EXPECT_EQ(word(word(0x800CF914u) + 0x44), 1u);
    // Removing one owner's record must leave the other's level readable under its own key.
    EXPECT_EQ(call(func_800AC3CC, {.a0 = 0x600, .a1 = 0}).v0_u32(), 20u);
}

TEST_F(SoundManager, AThirdListenerIsRefusedWithError29) {
    // Two listeners are the limit, and both slots have to be taken before the refusal can be seen.
    const std::uint32_t a = call(func_800ADD1C).v0_u32(), b = call(func_800ADD1C).v0_u32();
    EXPECT_NE(a, 0xFFFFFFFFu);
    EXPECT_NE(b, 0xFFFFFFFFu);
    EXPECT_EQ(call(func_800ADD1C).v0_s32(), -1);
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{29}));
    EXPECT_EQ(word(0x800C95E0u), 2u);
    call(func_800ADE78, {.a0 = a});
    EXPECT_EQ(word(0x800C95E0u), 1u);
    EXPECT_EQ(listener_release_.call_count(), 1u);
    // The release above has given a slot back, so a new listener fits again.
    EXPECT_NE(call(func_800ADD1C).v0_s32(), -1);
}

TEST_F(SoundManager, ZeroDirectionsBecomeUnitAxes) {
    // With this callback in all 13 slots, the owner has zero position and zero directions.
    for (std::uint32_t i = 0; i < 13; ++i) quarn::store_u32(rdram, 0x806B0000u + 4 * i, 0x800AD464u); // all zero
    call(func_800ADF44, {.a0 = 0x806B0000u});
    call(func_800AC41C, {.a0 = 0x806C0000u, .a1 = 0x806D0000u});
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < 12; ++i) out.push_back(word(0x806D0000u + 4 * i));
    // The output is four groups of three words. The first two stay zero, the third becomes (1, 0,
    // 0) and the fourth (0, 1, 0), with 0x10000 standing for one in 16.16 fixed point. A zero
    // direction would have no heading to work with.
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000, 0}));
}

// ---- commands ----

TEST_F(SoundManager, RecordsOfOneOwnerAndGroupAreAdjacent) {
    const std::uint32_t d = description(0, 1);
    play(0xA, 0, d);
    play(0xB, 0, d);
    play(0xA, 0, d);
    // The third play joins the first record of owner 0xA instead of going to the end. The
    // per-frame update can thus fetch the owner's data once for a run of neighbours.
    EXPECT_EQ(playing(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0xA, 0}, {0xA, 0}, {0xB, 0}}));
    EXPECT_EQ(word(word(0x800CF914u) + 0x34), d) << "the group keeps the last description";
}

TEST_F(SoundManager, PlayIdsSkipMinusTwoAndMinusOne) {
    const std::uint32_t d = description(0, 1);
    // The counter stands just below the two result codes. After 0xFFFFFFFD the next id is 1, so
    // 0xFFFFFFFE, 0xFFFFFFFF and also 0 are passed over, and a play id cannot be mistaken for a
    // result code.
    quarn::store_u32(rdram, id_counter, 0xFFFFFFFDu);
    EXPECT_EQ(play(1, 0, d), 0xFFFFFFFDu);
    EXPECT_EQ(play(1, 0, d), 1u);
    EXPECT_EQ(play(1, 0, d), 2u);
}

TEST_F(SoundManager, CommandResultsByKind) {
    const std::uint32_t sound = description(0, 1);
    play(0xA, 0, sound);
    // Kind 2 with a completion callback stops the description's sounds and starts nothing.
    EXPECT_EQ(play(0xA, 0, description(1, 2, sound), 0x800AD464u), 0xFFFFFFFFu);
    EXPECT_TRUE(playing().empty());
    EXPECT_EQ(release_.call_count(), 1u) << "stop style 0 lets the sound finish";
    EXPECT_EQ(play(0xA, 0, 0), 0xFFFFFFFEu);
    EXPECT_EQ(play(0xA, 0, description(2, 5)), 0xFFFFFFFEu);
    EXPECT_EQ(play(0xA, 0, description(3, 12)), 0xFFFFFFFEu);
    // Kinds 5 and 12 report error 19 once each, while the null description before them fails
    // without a report.
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{19, 19}));
    EXPECT_EQ(play(0xA, 0, description(4, 1, 0)), 0xFFFFFFFEu) << "no cue";
    refuse = true;
    EXPECT_EQ(play(0xA, 0, sound), 0xFFFFFFFEu) << "the voice layer refused";
    // A refused start must not leave a record behind.
    EXPECT_EQ(word(playing_count), 0u);
    refuse = false;
    // Kind 4: stop the first description's sounds, start the second; with a callback it counts.
    play(0xA, 0, sound);
    const std::uint32_t id = play(0xA, 0, description(5, 4, sound, description(6, 1)), 0x800AD464u);
    EXPECT_NE(id, 0xFFFFFFFFu);
    EXPECT_NE(id, 0xFFFFFFFEu);
    ASSERT_EQ(playing().size(), 1u);
    // The record names description 6, the sound that was started, and not description 5, which
    // held the command.
    EXPECT_EQ(word(word(playing_head) + 8), descriptions + 32 * 6);
}

TEST_F(SoundManager, ThePoolOf65RecordsRunsOut) {
    const std::uint32_t d = description(0, 1);
    // Each sound has a different owner, so the 65 records are 65 separate runs in the list.
    for (int i = 0; i < 65; ++i) ASSERT_NE(play(static_cast<std::uint32_t>(i), 0, d), 0xFFFFFFFEu) << i;
    EXPECT_EQ(play(99, 0, d), 0xFFFFFFFEu);
    EXPECT_EQ(audio_errors, (std::vector<std::uint32_t>{18}));
    // Stop-all goes through the immediate stop, once per record, and empties the list.
    call(func_800ADC48);
    EXPECT_EQ(word(playing_count), 0u);
    EXPECT_EQ(stop_now_.call_count(), 65u);
}

TEST_F(SoundManager, AHandleHeldByAnOldRecordFreesItFirst) {
    const std::uint32_t d = description(0, 1);
    play(1, 0, d);
    next_handle = 0x1000; // the voice layer hands the same handle out again
    play(2, 0, d);
    // One voice handle belongs to one record at a time. If the old record stayed, two records
    // would steer the same voice.
    EXPECT_EQ(playing(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 0}}));
}

// ---- parameters ----

TEST_F(SoundManager, AnOwnerlessSoundIsCentredWithFlags3) {
    // A listener is present, so the centred result is due to the missing owner and not to a
    // missing listener.
    call(func_800ADD1C);
    play(0xFFFFFFFFu, 0, description(0, 1));
    const std::vector<std::uint8_t>& b = blocks_started.back();
    // Byte 5 of the block is the pan, where 64 is the middle of 0 to 127, and byte 4 is the
    // volume.
    EXPECT_EQ(b[5], 64);
    EXPECT_EQ(quarn::load_u32(rdram, started_block() + 0x20) & 0x0F, 0x03u);
    EXPECT_EQ(b[4], 127);
    EXPECT_EQ(quarn::load_u32(rdram, started_block() + 0x2C), 1u) << "the listener value without owner";
}

// One row of the volume table: the levels going in and the volume byte expected in the block the
// voice layer receives.
struct VolumeCase {
    const char* what;
    std::uint32_t group_level, owner_level, control; // control: 0 none, else its level
    std::uint32_t kind;
    std::int32_t mapped; // the kind-7 mapping's integer result (offset, slope 0)
    std::uint32_t volume;
};

TEST_F(SoundManager, TheVolumeFollowsLevelsControlsAndMappings) {
    // Reduced levels are multiplied and shifted: 127 x 127 x 126 >> 14 is 124 and 127 x 64 x 127
    // >> 14 is 63. A mapping is limited to 0 to 127 and then scales a set volume, 100 x 64 >> 7 =
    // 50. In the last row the mapping reaches 127 and leaves the 100 alone, where the product
    // would give 99.
    const VolumeCase cases[] = {
        {"all full: untouched, where 127 x 127 x 127 >> 14 would give 125", 127, 127, 0, 1, 0, 127},
        {"a control at full", 127, 127, 127, 1, 0, 127},
        {"owner level 126", 127, 126, 127, 1, 0, (127 * 127 * 126) >> 14},
        {"half group", 64, 127, 0, 1, 0, 127 * 64 * 127 >> 14},
        {"mapped below 0 mutes", 127, 127, 0, 7, -1, 0},
        {"mapped 100", 127, 127, 0, 7, 100, 100},
        {"mapped 100 over a set volume", 127, 127, 100, 7, 64, 100 * 64 >> 7},
        {"mapped above 127", 127, 127, 0, 7, 300, 127},
        {"mapped above 127 over a set volume", 127, 127, 100, 7, 300, 100},
    };
    const std::uint32_t control = call(func_800ADFB4).v0_u32();
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh group for each row keeps the levels and owner records of earlier rows out of the
        // sum.
        const std::uint32_t g = add_group();
        const std::uint32_t group = word(0x800CF914u) + 72 * g;
        // The group's word at 0x28 points to its volume control. Zero there means no control, so
        // the zero level stored in the control next does not mute those rows.
        quarn::store_u32(rdram, group + 0x28, c.control != 0 ? control : 0);
        quarn::store_u32(rdram, control, c.control);
        call(func_800AC1E8, {.a0 = g, .a1 = c.group_level});
        call(func_800AC208, {.a0 = 0x44, .a1 = g, .a2 = c.owner_level});
        // The mapping offset is in 16.16 fixed point, hence the shift: -1 becomes 0xFFFF0000.
        const std::uint32_t d = description(g, c.kind, cue, 0, static_cast<std::uint32_t>(c.mapped) << 16);
        play(0x44, g, d);
        EXPECT_EQ(blocks_started.back()[4], c.volume);
    }
}

TEST_F(SoundManager, TheUpdatePollsFixedSoundsAndRefreshesFollowingOnesOncePerPair) {
    call(func_800ADD1C);
    // This address fills the first six entries of the default callback table, so the fake counts
    // how often the manager asks for an owner's data.
    harness::FakeFunction owner_word(0x800AD464u, [](std::uint8_t*, CpuContext* c) { set_result(c, 0); });
    play(0xA, 0, description(0, 1, cue, 0, 0, 0, 0, 0)); // fixed
    play(0xB, 0, description(1, 1));
    play(0xB, 0, description(1, 1));
    play(0xC, 0, description(1, 1));
    owner_word.set_behaviour([](std::uint8_t*, CpuContext* c) { set_result(c, 0); });
    // Starting a sound asks for owner data too, so the calls made so far are subtracted.
    const std::size_t calls_before = owner_word.call_count();
    call(func_800AD74C);
    EXPECT_EQ(poll_.call_count(), 1u);
    EXPECT_EQ(update_.call_count(), 3u);
    // The three following sounds form two owner and group pairs, 0xB twice and 0xC once. The voice
    // update still runs for each sound, but the six owner words are fetched once per pair, 12 in
    // all.
    EXPECT_EQ(owner_word.call_count() - calls_before, 2u * 6) << "six owner words for each of two pairs";
    EXPECT_EQ(listener_geometry_.call_count(), 1u);
    EXPECT_EQ(update_end_.call_count(), 1u);
    // A sound the voice layer no longer knows is forgotten.
    update_.set_behaviour([](std::uint8_t*, CpuContext* c) { set_result(c, 0); });
    call(func_800AD74C);
    // The three following sounds got the answer 0 and are gone. The fixed one remains because it
    // goes through poll_, which still answers 1.
    EXPECT_EQ(playing().size(), 1u);
}

// ---- through the real cue layer ----

// The sound command starts its cue through the real dispatcher under the real lock: the kind-1
// player gets the command's parameter block, the handle holds the record's active word, and the
// stop-all reaches the kind's stop through the operation table and clears that word.
TEST_F(SoundManager, ASampleSoundStartsAndStopsThroughTheRealCueLayer) {
    // The real bodies take the places of the fixture's fakes until the end of this test.
    harness::ScopedSlot real_play{0x800B4E10u, func_800B4E10_body};
    harness::ScopedSlot real_stop{0x800B50B4u, func_800B50B4_body};
    // Runs ahead of the first start to set up the real layer's own state.
    call(func_800B4D2C);
    constexpr std::uint32_t sample_stop_address = 0x800B804Cu, handle = 0x800DFEF0u;
    // The operation table has rows of 24 bytes, one per kind, with the stop routine as word 3.
    // Kind 1 therefore has its stop at 0x800CA1D0 + 24 + 12 = 0x800CA1F4, and the cue's word at 4
    // selects that kind.
    quarn::store_u32(rdram, 0x800CA1D0u + 24 + 4 * 3, sample_stop_address);
    quarn::store_u32(rdram, cue + 4, 1);
    harness::FakeFunction sample_start{0x800B7F58u};
    sample_start.returns(0x80700000u);
    harness::FakeFunction sample_stop{sample_stop_address};

    ASSERT_NE(play(0xA, 0, description(0, 1)), 0xFFFFFFFEu);
    ASSERT_EQ(sample_start.call_count(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(sample_start.calls()[0].a0), cue);
    EXPECT_EQ(static_cast<std::uint32_t>(sample_start.calls()[0].a3), 0u) << "no callback";
    const std::uint32_t record = word(playing_head);
    EXPECT_EQ(word(record + 0x10), handle);
    // The two sides are linked: the record keeps the handle, and the handle keeps the address of
    // the record's active word at 0x18, which is how the layer below can tell a record that its
    // sound has ended.
    EXPECT_EQ(word(handle + 0x18), record + 0x18);
    EXPECT_EQ(word(record + 0x18), 1u);

    call(func_800ADC48);
    ASSERT_EQ(sample_stop.call_count(), 1u);
    // The stop gets the voice that the start returned, not the handle or the cue.
    EXPECT_EQ(static_cast<std::uint32_t>(sample_stop.calls()[0].a0), 0x80700000u);
    // A 1 in the handle's word at 8 marks it as free again.
    EXPECT_EQ(word(handle + 0x08), 1u);
    EXPECT_TRUE(audio_errors.empty());
}

// A stop by owner with stop style 0 lets the sound's handle go instead of stopping it: the voice
// plays on, the record is freed, and when the handle is freed later (here by the reclaim of a new
// start on the same voice) it must not clear the active word of the record that took the freed
// record's memory, which would make the next start forget that playing sound.
TEST_F(SoundManager, AStopByOwnerWithStyle0LetsTheSoundFinishWithoutReportingToItsRecord) {
    harness::ScopedSlot real_play{0x800B4E10u, func_800B4E10_body};
    harness::ScopedSlot real_stop{0x800B50B4u, func_800B50B4_body};
    harness::ScopedSlot real_let_go{0x800B4170u, func_800B4170_body};
    call(func_800B4D2C);
    constexpr std::uint32_t sample_stop_address = 0x800B804Cu, first_handle = 0x800DFEF0u;
    constexpr std::uint32_t voice_a = 0x80700000u, voice_b = 0x80710000u;
    quarn::store_u32(rdram, 0x800CA1D0u + 24 + 4 * 3, sample_stop_address);
    quarn::store_u32(rdram, cue + 4, 1);
    // One voice is consumed per start, so this test can make three starts and no more.
    std::vector<std::uint32_t> voices = {voice_a, voice_b, voice_a}; // the third start reuses A's voice
    harness::FakeFunction sample_start{0x800B7F58u, [&voices](std::uint8_t*, CpuContext* c) {
                                           set_result(c, voices.front());
                                           voices.erase(voices.begin());
                                       }};
    harness::FakeFunction sample_stop{sample_stop_address};

    ASSERT_NE(play(0xA, 0, description(0, 1)), 0xFFFFFFFEu);
    const std::uint32_t record_a = word(playing_head);
    ASSERT_EQ(word(first_handle + 0x18), record_a + 0x18);
    // Here a1 is the stop style; the 0 chooses letting go over stopping.
    call(func_800ADBB8, {.a0 = 0xA, .a1 = 0});
    EXPECT_TRUE(playing().empty());
    EXPECT_EQ(sample_stop.call_count(), 0u) << "the sound plays on";
    EXPECT_EQ(word(first_handle + 0x08), 0u) << "its handle is still in use";
    EXPECT_EQ(word(first_handle), voice_a);
    EXPECT_EQ(word(first_handle + 0x18), 0u) << "and no longer linked to the record";

    ASSERT_NE(play(0xB, 0, description(1, 1)), 0xFFFFFFFEu);
    const std::uint32_t record_b = word(playing_head);
    // The rest of the test depends on this reuse: only when record B lies where record A was could
    // a stale link reach B's active word. That is why it is asserted and not merely expected.
    ASSERT_EQ(record_b, record_a) << "the heap gives the freed record's memory to the next sound";
    // This start gets voice A back, which makes the layer free the old handle that still names
    // that voice.
    ASSERT_NE(play(0xC, 0, description(2, 1)), 0xFFFFFFFEu);
    EXPECT_EQ(word(first_handle + 0x08), 1u) << "the old handle was reclaimed";
    // B's active word is untouched, so the start of 0xC found nothing to clean up and both sounds
    // are listed below.
    EXPECT_EQ(word(record_b + 0x18), 1u);
    EXPECT_EQ(playing(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0xB, 0}, {0xC, 0}}));
    EXPECT_TRUE(audio_errors.empty());
}

} // namespace
