/*
 * Runs the engine's start-up, level start, level exit, restart and some small services with their
 * callees replaced by fakes that log their address and return a chosen value. LevelSequences
 * returns values from a map that tests may change between calls, while LevelExit keeps its fakes
 * by address and prepares the globals that the exit path reads. A test sets the engine state and
 * flags in guest memory, calls one guest function and checks the order of calls, their arguments
 * and the words written back. Call counts grow over a whole test, so loops compare differences.
 */
#include "engine_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <memory>
#include <vector>

using namespace quarniled::globals;

namespace {

using engine_test::EngineTest;

class LevelSequences : public EngineTest {
protected:
    // Recording fakes of `functions`, in call order.
    void fake_all(std::initializer_list<std::uint32_t> functions) {
        // Fakes are stored in list order, so a position in the list is also the index into
        // `fakes`. Inserting an address before others shifts the numbers used by the tests.
        for (const std::uint32_t f : functions)
            fakes.push_back(std::make_unique<harness::FakeFunction>(f, [this, f](std::uint8_t*, CpuContext* c) {
                order.push_back(f);
                // The answer is looked up when the call happens, so a test may change it after
                // installing the fakes. A function without an answer returns 0.
                quarn::set_gpr_u32(c, reg::v0, answers.contains(f) ? answers.at(f) : 0);
            }));
    }
    std::vector<std::unique_ptr<harness::FakeFunction>> fakes;
    std::vector<std::uint32_t> order;
    std::map<std::uint32_t, std::uint32_t> answers;
};

TEST_F(LevelSequences, StartUpAssignsTheModuleAndRunsTheModulesInOrder) {
    fake_all({0x80082960u, 0x800414D8u, 0x8008AAF0u, 0x80084D90u, 0x800A54FCu, 0x80087F30u, 0x800891A0u, 0x800854B0u,
              0x8004346Cu, 0x8002F520u, 0x80040A6Cu, 0x800FBF30u, 0x800FBF3Cu, 0x800FA760u, 0x80041450u, 0x80085500u,
              0x8009E3B0u, 0x8009E404u});
    answers[0x80082960u] = 7;
    // 0xFF marks a module number not yet assigned, so the run must ask 0x80082960 and store its 7.
    quarn::store_u8(rdram, 0x800C6F00u, 0xFF);
    call(func_80029230);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C6F00u), 7u);
    EXPECT_EQ(quarn::load_u32(rdram, engine_state), 1u);
    const std::vector<std::uint32_t> expected = {0x80082960u, 0x800414D8u, 0x8008AAF0u, 0x80084D90u, 0x800A54FCu,
                                                 0x80087F30u, 0x800891A0u, 0x800854B0u, 0x8004346Cu, 0x8002F520u,
                                                 0x80040A6Cu, 0x800FBF30u, 0x800FBF3Cu, 0x800FA760u, 0x80041450u,
                                                 0x80085500u, 0x8009E3B0u, 0x8009E404u};
    EXPECT_EQ(order, expected);

    order.clear();
    call(func_80029230); // an assigned module keeps its number
    // With 7 already stored the request is skipped, and the sequence begins at its second
    // function.
    EXPECT_EQ(order.front(), 0x800414D8u);
}

TEST_F(LevelSequences, LevelStartRestoresTheCheckpointOnlyOnARestartThatHasOne) {
    fake_all({0x80040D3Cu, 0x8006D530u, 0x80040B8Cu, 0x80040B98u, 0x800FADC8u, 0x8003F71Cu, 0x800403E8u, 0x8002A7A8u,
              0x8002D5B0u, 0x80088A80u, 0x80028D9Cu, 0x8003E2D0u, 0x8003E294u, 0x8002A818u, 0x800FA03Cu, 0x8002AA18u});
    // These two answers must arrive unchanged as the name address and start word of the level
    // load, func_800FADC8.
    answers[0x80040B8Cu] = 0x800E5D44u;
    answers[0x80040B98u] = 0x00020001u;
    struct Case {
        std::uint32_t state, checkpoint;
        std::size_t restores, write_backs;
    };
    // State 9 does not restore even with a checkpoint, and state 5 needs one. A restore also
    // brings a second write-back, which is why the last case expects 2.
    for (const Case k : {Case{9, 1, 0, 1}, Case{5, 0, 0, 1}, Case{5, 1, 1, 2}}) {
        order.clear();
        answers[0x8003E294u] = k.checkpoint;
        quarn::store_u32(rdram, engine_state, k.state);
        // Index 13 is 0x8002A818, the restore, and index 9 is 0x80088A80, the write-back.
        const std::size_t restores = fakes[13]->call_count(), write_backs = fakes[9]->call_count();
        call(func_80028CA8);
        EXPECT_EQ(fakes[13]->call_count() - restores, k.restores) << k.state << k.checkpoint;
        EXPECT_EQ(fakes[9]->call_count() - write_backs, k.write_backs) << k.state << k.checkpoint;
        EXPECT_EQ(order.back(), 0x8002AA18u);
    }
    const auto& load = fakes[4]->calls().back();
    EXPECT_EQ(static_cast<std::uint32_t>(load.a0), 0x800E5D44u);
    EXPECT_EQ(static_cast<std::uint32_t>(load.a1), 0x00020001u);
    EXPECT_EQ(fakes[9]->calls().back().a0, 4u);
}

TEST_F(LevelSequences, SentinelsAndTheEndOfAFrameStopOnAFault) {
    // Fills the six sentinels with the intact values 1 to 6. Offset 12 is the fourth, so writing 9
    // there replaces a 4 and must stop with code 21.
    for (std::uint32_t i = 0; i < 6; ++i) quarn::store_u32(rdram, 0x800C6EE8u + 4 * i, i + 1);
    call(func_80029180);
    EXPECT_TRUE(reports.empty());
    quarn::store_u32(rdram, 0x800C6EE8u + 12, 9);
    EXPECT_TRUE(stops_with(21, [&] { call(func_80029180); }));

    fake_all({0x80091B18u, 0x8003DC70u, 0x8002D8A4u, 0x8008E5B8u});
    answers[0x8008E5B8u] = 1;
    call(func_80027B98);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x80091B18u, 0x8003DC70u, 0x8002D8A4u, 0x8008E5B8u}));
    // The end of a frame continues on a nonzero answer from its last call; 0 stops it with code
    // 43.
    answers[0x8008E5B8u] = 0;
    EXPECT_TRUE(stops_with(43, [&] { call(func_80027B98); }));
}

TEST_F(LevelSequences, RemovingATagLeavesTheOthersLinked) {
    constexpr std::uint32_t header = 0x800E5BCCu;
    constexpr std::uint32_t elements = 0x80280000u;
    // Runs before the list is laid out by hand, so the links and the header written below are the
    // ones under test.
    call(func_8002B080);
    // Tag 3 is on the first and last elements, so removing it changes both ends of the list and
    // leaves the middle element alone.
    const std::uint8_t tags[] = {3, 4, 3};
    for (std::uint32_t i = 0; i < 3; ++i) {
        // An element is 0x20 bytes: next at 0, previous at 4, header at 8, value at 12 and tag at
        // 0x10. The outer links are 0.
        const std::uint32_t e = elements + 0x20 * i;
        quarn::store_u32(rdram, e, i < 2 ? e + 0x20 : 0);
        quarn::store_u32(rdram, e + 4, i > 0 ? e - 0x20 : 0);
        quarn::store_u32(rdram, e + 8, header);
        quarn::store_u32(rdram, e + 12, 0x100 + i);
        quarn::store_u8(rdram, e + 0x10, tags[i]);
    }
    quarn::store_u32(rdram, header, elements);
    quarn::store_u32(rdram, header + 4, elements + 0x40);
    quarn::store_u32(rdram, header + 8, 3);
    // Looks up by position from 0, so index 2 gives the third value.
    EXPECT_EQ(call(func_8002B150, {.a0 = 2}).v0_u32(), 0x102u);

    call(func_8002B18C, {.a0 = 0x103}); // the low byte is the tag
    const std::uint32_t four = elements + 0x20;
    // The surviving element becomes both head and tail, with the count at 1 and neither link
    // pointing at a removed neighbour.
    EXPECT_EQ(quarn::load_u32(rdram, header), four);
    EXPECT_EQ(quarn::load_u32(rdram, header + 4), four);
    EXPECT_EQ(quarn::load_u32(rdram, header + 8), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, four), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, four + 4), 0u);
    EXPECT_EQ(call(func_8002B150, {.a0 = 0}).v0_u32(), 0x101u);
    // A position past the end gives 0.
    EXPECT_EQ(call(func_8002B150, {.a0 = 1}).v0_u32(), 0u);
}

TEST_F(LevelSequences, SmallServices) {
    call(func_8002883C, {.a0 = 0x800E3F28u});
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E3F28u), 0x800721B8u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800E3F2Cu), 0x80073400u);

    fake_all({0x80082E5Cu});
    // While this word is nonzero the service must return without calling 0x80082E5C; clearing it
    // lets the next call through.
    quarn::store_u32(rdram, 0x800E5DA0u, 1);
    call(func_80029658);
    EXPECT_TRUE(order.empty());
    quarn::store_u32(rdram, 0x800E5DA0u, 0);
    call(func_80029658);
    EXPECT_EQ(order.size(), 1u);

    call(func_80030680);
    EXPECT_EQ(std::bit_cast<float>(quarn::load_u32(rdram, 0x800EFC68u)), 0.35f);
    EXPECT_EQ(std::bit_cast<float>(quarn::load_u32(rdram, 0x800EFC98u)), 0.19634954f);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800EFCB2u), 60u);
    EXPECT_EQ(std::bit_cast<float>(quarn::load_u32(rdram, 0x800EFCE0u)), 1.0f);
}

} // namespace

namespace {

using engine_test::EngineTest;

constexpr std::uint32_t exit_pass = 0x8002AD8Cu, restart = 0x80028FF4u, enable_inputs = 0x80085014u,
                        write_back = 0x80088A80u, to_active_root = 0x80027A04u, music_entry = 0x8002A008u,
                        play = 0x800AD8D0u;
constexpr std::uint32_t player_entry = 0x80300000u, player_node = 0x80300100u, player_world = 0x80300200u;

class LevelExit : public EngineTest {
protected:
    LevelExit() {
        for (const std::uint32_t f :
             {0x80041CCCu, 0x80029134u,    0x8002D650u, write_back,  exit_pass,   enable_inputs, restart,
              0x800984A0u, to_active_root, music_entry, play,        0x8008E7DCu, 0x800ADC08u,   0x80085598u,
              0x8004028Cu, 0x80027AF4u,    0x8002AA18u, 0x8009FDC0u, 0x800AA748u, 0x80075058u,   0x8004A150u,
              0x80029FF4u, 0x800BB210u,    0x800A9F3Cu, 0x8002D0C4u, 0x800BBBC8u})
            fakes[f] = std::make_unique<harness::FakeFunction>(f, [this, f](std::uint8_t*, CpuContext* c) {
                order.push_back(f);
                quarn::set_gpr_u32(c, reg::v0, f == music_entry ? 0x4444u : 0);
            });
        quarn::store_u32(rdram, 0x800E5C80u, 0x80310000u);
        quarn::store_u32(rdram, 0x800F5C4Cu, 0x80320000u);
    }
    // Lays out the path the exit code follows to the player: entry, node at offset 4, world
    // transform at offset 0x24. A zero at 0x800E5FE0 means that there is no player.
    void with_player() {
        quarn::store_u32(rdram, 0x800E5FE0u, player_entry);
        quarn::store_u32(rdram, player_entry + 4, player_node);
        quarn::store_u32(rdram, player_node + 0x24, player_world);
    }
    std::size_t count(std::uint32_t f) const { return fakes.at(f)->call_count(); }
    // Reads argument n of the last call, counting from a0, so the function must have been called
    // before.
    std::uint32_t a(std::uint32_t f, int n) const {
        const auto& c = fakes.at(f)->calls().back();
        return static_cast<std::uint32_t>((&c.a0)[n]);
    }

    std::map<std::uint32_t, std::unique_ptr<harness::FakeFunction>> fakes;
    std::vector<std::uint32_t> order;
};

TEST_F(LevelExit, LeavingStepsByStateAndPlayer) {
    // Exit passes and restarts exclude each other: state 7 with a player runs the pass, and
    // without one it restarts. States 3 and 5 just move the player, and sound is played for state
    // 7 but not for 9.
    struct Case {
        std::uint32_t state;
        bool player, sound;
        std::size_t exit_passes, restarts, moves, plays;
    } cases[] = {
        {7, true, true, 1, 0, 1, 1},  {9, true, true, 1, 0, 1, 0}, {7, false, false, 0, 1, 0, 0},
        {3, true, false, 0, 0, 1, 0}, {5, true, true, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        // Removes the player that an earlier case left behind.
        quarn::store_u32(rdram, 0x800E5FE0u, 0);
        if (c.player) with_player();
        quarn::store_u32(rdram, engine_state, c.state);
        quarn::store_u8(rdram, 0x800C6F34u, c.sound ? 1 : 0);
        // These values start nonzero so that a cleared one can be told from one not touched.
        quarn::store_u32(rdram, 0x800E5DACu, 99);
        quarn::store_u8(rdram, 0x800E6A22u, 1);
        quarn::store_u8(rdram, 0x800E6A23u, 1);
        quarn::store_u32(rdram, 0x800F6348u, 5);
        const std::size_t exits = count(exit_pass), restarts = count(restart), moves = count(to_active_root),
                          plays = count(play);
        call(func_80028D9C);
        EXPECT_EQ(count(exit_pass) - exits, c.exit_passes) << c.state << c.player;
        EXPECT_EQ(count(restart) - restarts, c.restarts) << c.state << c.player;
        EXPECT_EQ(count(to_active_root) - moves, c.moves) << c.state << c.player;
        EXPECT_EQ(count(play) - plays, c.plays) << c.state << c.player;
        EXPECT_EQ(quarn::load_u32(rdram, 0x800E5DACu), 0u);
        EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A22u), 0u);
        // The first two values are cleared in all five cases, the other two for states 7 and 9
        // alone.
        const bool leaving = c.state != 3 && c.state != 5;
        EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A23u), leaving ? 0u : 1u) << c.state;
        EXPECT_EQ(quarn::load_u32(rdram, 0x800F6348u), leaving ? 0u : 5u) << c.state;
    }
    EXPECT_EQ(a(0x80029134u, 0), 0x80310000u);
    EXPECT_EQ(a(0x8002D650u, 0), 1u);
    EXPECT_EQ(a(write_back, 0), 32u);
    EXPECT_EQ(a(to_active_root, 0), player_node);
    EXPECT_EQ(a(play, 0), 0xFFFFFFFFu);
    // The second argument comes from the word at 0x800F5C4C and the third from the answer of
    // music_entry.
    EXPECT_EQ(a(play, 1), 0x80320000u);
    EXPECT_EQ(a(play, 2), 0x4444u);
    EXPECT_EQ(a(music_entry, 0), 0u);
}

// A respawn placement handed from the service that records it to the level exit: the exit pass
// places both actors from their saved copies, which then hold again what they held before.
TEST_F(LevelExit, RespawnPlacementMovesTheActorsOnceAndTheSavedCopiesComeBack) {
    with_player();
    constexpr std::uint32_t second_node = 0x80301000u, places[] = {0x80302000u, 0x80303000u};
    const std::uint32_t nodes[] = {player_node, second_node};
    std::uint32_t saved[2] = {};
    std::map<std::uint32_t, std::uint32_t> copies; // the restore list's copies, by target
    // Builds the path node, data, record for both actors, with a saved copy for the transform at
    // record + 0x18. Each 88-byte block has its own number range: the saved copies start at 0x1000
    // and 0x2000, the placements at 0xA000 and 0xB000.
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint32_t data = 0x80304000u + 0x1000 * i, record = data + 0x100, world = places[i] + 0x100;
        saved[i] = data + 0x200;
        quarn::store_u32(rdram, nodes[i] + 4, data);
        quarn::store_u32(rdram, data, record);
        copies[record + 0x18] = saved[i];
        quarn::store_u32(rdram, places[i] + 0x24, world);
        for (std::uint32_t k = 0; k < 88; k += 4) {
            quarn::store_u32(rdram, saved[i] + k, 0x1000 * (i + 1) + k);
            quarn::store_u32(rdram, world + k, 0xA000 + 0x1000 * i + k);
        }
    }
    quarn::store_u32(rdram, 0x800E5FF8u, second_node);
    // Answers for a known target with 50 in a1 and gives 0 otherwise, so a request with other
    // arguments finds no copy.
    harness::FakeFunction lookup{0x80088970u, [&](std::uint8_t*, CpuContext* c) {
                                     const auto at = copies.find(quarn::gpr_u32(c, reg::a0));
                                     const bool kept = at != copies.end() && quarn::gpr_u32(c, reg::a1) == 50;
                                     quarn::set_gpr_u32(c, reg::v0, kept ? at->second : 0);
                                 }};
    harness::FakeFunction request{0x80040908u};
    const auto words = [&](std::uint32_t at) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t k = 0; k < 88; k += 4) out.push_back(quarn::load_u32(rdram, at + k));
        return out;
    };
    std::vector<std::uint32_t> placed_from[2];
    // Takes its copy during the exit pass, the moment at which the saved blocks must hold the
    // placements; after the exit they hold their own contents again.
    fakes.at(exit_pass)->set_behaviour([&](std::uint8_t*, CpuContext*) {
        for (std::uint32_t i = 0; i < 2; ++i) placed_from[i] = words(saved[i]);
    });
    // Has to be taken before the placement is recorded, as it is the reference for the contents
    // that come back.
    const std::vector<std::uint32_t> own[] = {words(saved[0]), words(saved[1])};

    // Records the two placements; state 7 with a player then leads the exit through the pass that
    // uses them.
    call(func_8002AA9C, {.a0 = places[0], .a1 = places[1]});
    quarn::store_u32(rdram, engine_state, 7);
    call(func_80028D9C);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(placed_from[i], words(places[i] + 0x100)) << "actor " << i << " is placed at its placement";
        EXPECT_EQ(words(saved[i]), own[i]) << "actor " << i << "'s saved copy is its own again";
    }
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A23u), 0u);

    // Without a placement recorded the saved copies are left as they are.
    quarn::store_u32(rdram, saved[0] + 0x10, 0x5555u);
    // The first exit used up the placement. If it were still recorded, the pass would see it
    // again; this check covers the changed word 0x5555, which must survive.
    call(func_80028D9C);
    EXPECT_EQ(quarn::load_u32(rdram, saved[0] + 0x10), 0x5555u);
}

TEST_F(LevelExit, RestartSequence) {
    // Removes the fake at the address under test, so that the call below reaches the function
    // itself.
    fakes.erase(restart);
    with_player();
    quarn::store_u8(rdram, 0x800E6A1Fu, 1);
    quarn::store_u8(rdram, 0x800C6F34u, 1);
    quarn::store_u32(rdram, 0x800EFE64u, 0x80330000u);
    quarn::store_u32(rdram, 0x800E5FF8u, 0x80340000u);
    quarn::store_u32(rdram, 0x800C87CCu, 3);
    quarn::store_u8(rdram, 0x800C8D64u, 1);
    call(func_80028FF4);
    // The whole order is fixed, including 0x80085598 twice in a row and the inputs being enabled
    // near the end.
    const std::vector<std::uint32_t> expected = {
        0x8008E7DCu, 0x80041CCCu, 0x800ADC08u, 0x80085598u,   0x80085598u, 0x8004028Cu, 0x80027AF4u, write_back,
        0x8002AA18u, 0x8009FDC0u, 0x800AA748u, 0x80075058u,   0x8004A150u, 0x80029134u, 0x8002D650u, 0x800984A0u,
        0x80029FF4u, 0x800BB210u, 0x800A9F3Cu, enable_inputs, 0x8002D0C4u, 0x800BBBC8u};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(a(0x800ADC08u, 0), 0x80330000u);
    EXPECT_EQ(a(write_back, 0), 16u);
    // Points 4 bytes into the player's world transform rather than at its start.
    EXPECT_EQ(a(0x8009FDC0u, 0), player_world + 4);
    EXPECT_EQ(a(0x8004A150u, 0), 0x80340000u);
    // The recorded register is wider than 32 bits, so it is masked before comparison with a guest
    // address.
    EXPECT_EQ(fakes.at(0x80085598u)->calls()[0].a0 & 0xFFFFFFFFu, 0x800E6004u);
    // Both were set nonzero above and must be reset by the restart.
    EXPECT_EQ(quarn::load_u32(rdram, 0x800C87CCu), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8D64u), 0u);

    // Outside the attract sequence the player stays where it is.
    order.clear();
    quarn::store_u8(rdram, 0x800E6A1Fu, 2);
    call(func_80028FF4);
    // 0x8004A150 took the address 0x80340000 in the first run; with the byte at 2 it must not be
    // called at all.
    EXPECT_EQ(std::count(order.begin(), order.end(), 0x8004A150u), 0);
}

} // namespace
