/*
 * Runs func_80039138, which releases what the channels of an actor hold, against fakes for the
 * functions it calls. Each test lays out a state record, calls the release and compares the
 * recorded calls with the words left in the record. A snapshot taken before the call shows writes
 * outside the fields that may change. The cases cover a full release, a release without a scene
 * node, a repeated release and an actor without a record.
 */
#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t scene = 0x80200000u, actor_data = 0x80200100u, s = 0x80200200u, descriptors = 0x80210000u,
                        markers = 0x80220000u;

std::uint32_t w(std::uint64_t r) { return static_cast<std::uint32_t>(r); }

// A behaviour state record with three channel descriptors (the middle one without a node), a
// marker array and the words the release clears; the callees recorded.
class ChannelRelease : public harness::RdramTest {
protected:
    ChannelRelease() { prepare(); }
    // Called again inside the loop below, because a release clears the words that the next round
    // needs.
    void prepare() {
        quarn::store_u32(rdram, actor_data, s);
        // The filler makes the record's other fields non-zero, so the test can tell a cleared
        // field from one that was empty before.
        quarn::fill_rdram(rdram, s, 0x11, 0xF0);
        quarn::store_u32(rdram, s + 0x90, descriptors);
        quarn::store_u32(rdram, s + 0x94, 3);
        quarn::fill_rdram(rdram, descriptors, 0, 60);
        quarn::store_u32(rdram, descriptors + 4, 0x80230000u);
        // Offset 44 is the word at +4 of the third descriptor: 2 * 20 + 4. The second descriptor
        // keeps 0 there and must be skipped.
        quarn::store_u32(rdram, descriptors + 44, 0x8023003Cu);
        quarn::store_u32(rdram, s + 0x78, markers);
    }
    harness::FakeFunction stop_effects{0x80037414u};
    harness::FakeFunction give_back{0x800388C8u};
    harness::FakeFunction free_entries{0x8004158Cu};
    harness::FakeFunction free_channels{0x80030228u};
    harness::FakeFunction free_word{
        0x800893B8u, [](std::uint8_t* r, CpuContext* c) { quarn::store_u32(r, quarn::gpr_u32(c, reg::a0), 0); }};
    std::vector<std::uint32_t> given_back() const {
        std::vector<std::uint32_t> nodes;
        for (const auto& c : give_back.calls()) nodes.push_back(w(c.a0));
        return nodes;
    }
};

TEST_F(ChannelRelease, ReleasesEverythingTheChannelsHold) {
    // The second round passes no scene node: stopping the effects falls away, and everything else
    // is released as before.
    for (const std::uint32_t node : {scene, 0u}) {
        prepare();
        const std::size_t stops = stop_effects.call_count(), backs = give_back.call_count();
        const harness::RdramSnapshot before(rdram);
        call(func_80039138, {.a0 = node, .a1 = actor_data});

        EXPECT_EQ(stop_effects.call_count() - stops, node != 0 ? 1u : 0u);
        if (node != 0) {
            EXPECT_EQ(w(stop_effects.calls().back().a0), scene);
        }
        const std::vector<std::uint32_t> all = given_back();
        // The fakes keep their calls from earlier rounds, so the part before this round's start is
        // cut off.
        const std::vector<std::uint32_t> nodes(all.begin() + static_cast<long>(backs), all.end());
        EXPECT_EQ(nodes, (std::vector<std::uint32_t>{0x80230000u, 0x8023003Cu}));
        EXPECT_EQ(w(free_entries.calls().back().a0), s + 0x90);
        EXPECT_EQ(w(free_channels.calls().back().a0), s);
        EXPECT_EQ(w(free_word.calls().back().a0), s + 0x78);

        for (const std::uint32_t field : {0x78u, 0x7Cu, 0x90u, 0x98u, 0xA4u})
            EXPECT_EQ(quarn::load_u32(rdram, s + field), 0u) << std::hex << field;
        EXPECT_EQ(quarn::load_u16(rdram, s + 0x80), 0u);
        EXPECT_EQ(quarn::load_u32(rdram, s + 0x94), 3u); // the configured count stays
        const auto changes =
            before.diff_outside({{s + 0x78, 8}, {s + 0x80, 2}, {s + 0x90, 4}, {s + 0x98, 4}, {s + 0xA4, 4}});
        EXPECT_TRUE(changes.empty()) << harness::describe(changes);
    }
}

TEST_F(ChannelRelease, ASecondReleaseFreesNothingAgain) {
    call(func_80039138, {.a0 = scene, .a1 = actor_data});
    // The first call left 0 in the words at +0x90 and +0x78, so the second finds neither a table
    // to walk nor a block to free. Give-backs stay at the two from the first call.
    call(func_80039138, {.a0 = scene, .a1 = actor_data});
    EXPECT_EQ(free_entries.call_count(), 1u);
    EXPECT_EQ(free_word.call_count(), 1u);
    EXPECT_EQ(give_back.call_count(), 2u);
}

TEST_F(ChannelRelease, AnActorWithoutRecordHasNothingToRelease) {
    // The first row has no actor data at all, the second has data whose record word is 0. Both
    // must return without a write or a call.
    for (const auto& [data, record] : {std::pair{0u, 0u}, {actor_data, 0u}}) {
        if (data != 0) quarn::store_u32(rdram, data, record);
        const harness::RdramSnapshot before(rdram);
        call(func_80039138, {.a0 = scene, .a1 = data});
        EXPECT_TRUE(before.diff().empty());
    }
    EXPECT_EQ(stop_effects.call_count() + give_back.call_count() + free_entries.call_count() +
                  free_channels.call_count() + free_word.call_count(),
              0u);
}

} // namespace
