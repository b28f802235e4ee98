// The save files' options and the checkpoint buffer; the sound players, the resource loader,
// the text sets and the video requests are fakes.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace quarniled::globals;

namespace {

// Arbitrary distinct values; the fakes use them to tell which player a call is for.
constexpr std::uint32_t music_player = 0x81u, effects_player = 0x82u;

// Tests options through their two directions: stored packs the current settings into 11 bytes,
// apply puts such bytes back into effect. Settings live partly in emulated memory and partly
// behind fakes, which is why music and effects are plain members that the volume fake reads at the
// time of the call.
class SaveOptions : public harness::RdramTest {
protected:
    SaveOptions() {
        quarn::store_u32(rdram, 0x800E7408u, music_player);
        quarn::store_u32(rdram, 0x800F6344u, effects_player);
        quarn::store_u16(rdram, 0x800E4FF4u, 3); // the common set and two languages
        // The memory size word, here 8 MiB. Wide mode depends on it, and a later test lowers it to
        // 4 MiB.
        quarn::store_u32(rdram, 0x80000318u, 0x800000u);
        player_volume.set_behaviour([this](std::uint8_t*, CpuContext* ctx) {
            quarn::set_gpr_u32(ctx, reg::v0, quarn::gpr_u32(ctx, reg::a0) == music_player ? music : effects);
        });
    }
    // Byte order of the result: language, sound output, music volume, effects volume, wide mode,
    // filter, four bytes copied from 0x800C8DBC onwards, and the byte at 0x800E6A1C.
    std::vector<std::uint8_t> stored() {
        call(func_8003E2D8, {.a0 = 0x80400000u});
        std::vector<std::uint8_t> b(11);
        quarn::copy_from_rdram(b.data(), rdram, 0x80400000u, 11);
        return b;
    }
    void apply(const std::vector<std::uint8_t>& b) {
        quarn::copy_to_rdram(rdram, 0x80400100u, b.data(), b.size());
        call(func_8003E3E8, {.a0 = 0x80400100u});
    }
    // Searches from the newest call backwards, as both players share one fake. 0xFFFFFFFF means
    // that the player was never given a volume.
    std::uint32_t last_volume(std::uint32_t player) const {
        for (auto it = set_volume.calls().rbegin(); it != set_volume.calls().rend(); ++it) {
            if (static_cast<std::uint32_t>(it->a0) == player) return static_cast<std::uint32_t>(it->a1);
        }
        return 0xFFFFFFFFu;
    }

    std::uint32_t music = 0, effects = 0;
    harness::FakeFunction set_volume{0x800AE374u};
    harness::FakeFunction player_volume{0x800AE360u};
    harness::FakeFunction output{0x800AE410u};
    harness::FakeFunction set_output{0x800AE404u};
    harness::FakeFunction loader_start{0x80001EC0u};
    harness::FakeFunction directory{0x80001A70u};
    harness::FakeFunction text_set{0x8003EE60u};
    harness::FakeFunction loader_stop{0x80002388u};
    harness::FakeFunction wide{0x80040854u};
    harness::FakeFunction narrow{0x80040884u};
    harness::FakeFunction filter{0x800962BCu};
};

TEST_F(SaveOptions, VolumeClamps) {
    struct Case {
        GameFunction f;
        std::uint32_t given, kept_at, kept, player, player_gets;
    };
    // Volumes are capped at 127 as unsigned numbers, so 0xFFFFFFFF becomes 127 and not 0. Music
    // goes to its player unchanged. Effects are kept on the 0 to 127 scale but sent on a scale of
    // 0 to 100: 127 is sent as 100, and 1 is truncated to 0.
    for (const Case& c : {Case{func_8003E160, 200, 0x800EA3A0u, 127, music_player, 127},
                          Case{func_8003E160, 0xFFFFFFFFu, 0x800EA3A0u, 127, music_player, 127},
                          Case{func_8003E160, 64, 0x800EA3A0u, 64, music_player, 64},
                          Case{func_8003E1A0, 127, 0x800EA39Cu, 127, effects_player, 100},
                          Case{func_8003E1A0, 1, 0x800EA39Cu, 1, effects_player, 0},
                          Case{func_8003E1A0, 300, 0x800EA39Cu, 127, effects_player, 100}}) {
        SCOPED_TRACE(c.given);
        call(c.f, {.a0 = c.given});
        EXPECT_EQ(quarn::load_u32(rdram, c.kept_at), c.kept);
        EXPECT_EQ(last_volume(c.player), c.player_gets);
    }
}

TEST_F(SaveOptions, StoredEffectsByteIsThePlayerVolumeTimes127Hundredths) {
    // The byte comes from what the player reports, not from the kept word, and is truncated: 50 *
    // 127 / 100 is 63.5 and is stored as 63.
    for (const auto& [player, byte] : {std::pair{100u, 127u}, {50u, 63u}, {0u, 0u}}) {
        effects = player;
        EXPECT_EQ(stored()[3], byte) << player;
    }
}

TEST_F(SaveOptions, StoreThenApplyRoundTrips) {
    quarn::store_u8(rdram, 0x800E6A20u, 1);
    output.returns(2);
    music = 90;
    effects = 50;
    // A width of 400 is stored as wide mode 1. The wide fake does not touch this word, so it is
    // still 400 when apply decides on the filter.
    quarn::store_u32(rdram, 0x8001A110u, 400);
    quarn::store_u8(rdram, 0x800C8DBAu, 1);
    for (std::uint32_t i = 0; i < 4; ++i) quarn::store_u8(rdram, 0x800C8DBCu + i, static_cast<std::uint8_t>(10 + i));
    quarn::store_u8(rdram, 0x800E6A1Cu, 7);
    const auto b = stored();
    EXPECT_EQ(b, (std::vector<std::uint8_t>{1, 2, 90, 63, 1, 1, 10, 11, 12, 13, 7}));

    // Wipes the filter flag and the four copied bytes, so the checks below can only pass if apply
    // wrote them.
    quarn::fill_rdram(rdram, 0x800C8DBAu, 0, 6);
    quarn::store_u8(rdram, 0x800E6A20u, 0);
    apply(b);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A20u), 1);
    EXPECT_EQ(text_set.calls().at(0).a0, 1u);
    EXPECT_EQ(set_output.calls().at(0).a0, 2u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800EA3A0u), 90u);
    EXPECT_EQ(quarn::load_u32(rdram, 0x800EA39Cu), 63u);
    EXPECT_EQ(wide.call_count(), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DBAu), 1);
    EXPECT_EQ(filter.call_count(), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C8DBFu), 13);
    // This byte is not among the 11 stored ones; apply sets it to 99 itself.
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A1Du), 99);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A1Cu), 7);
}

// A damaged or foreign save naming a text set that does not exist keeps the current language.
TEST_F(SaveOptions, LanguagePastTheTextSetsIsIgnored) {
    quarn::store_u8(rdram, 0x800E6A20u, 1);
    // With three sets, one of them common, only languages 0 and 1 exist, which makes 2 the first
    // value to refuse. The text set is still loaded, for the language already in use.
    for (std::uint8_t bad : {2, 200, 255}) {
        apply({bad, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A20u), 1) << int{bad};
        EXPECT_EQ(text_set.calls().back().a0, 1u);
    }
    // No wide mode in 4 MiB, and the filter only at width 400.
    quarn::store_u32(rdram, 0x80000318u, 0x400000u);
    apply({0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0});
    EXPECT_EQ(wide.call_count(), 0u);
    // Three calls come from the loop above and one from the refused wide mode, which falls back to
    // narrow.
    EXPECT_EQ(narrow.call_count(), 4u);
    EXPECT_EQ(filter.call_count(), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E6A20u), 0);
}

TEST_F(SaveOptions, CheckpointBuffer) {
    harness::FakeFunction pack(0x80088AA8u);
    harness::FakeFunction unpack(0x80088AD4u);
    std::vector<std::uint8_t> body(192);
    // The values differ at all 192 positions, so a shifted or shortened copy cannot compare equal.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    quarn::copy_to_rdram(rdram, 0x80401001u, body.data(), body.size()); // byte-aligned copies
    // The status byte in front of the buffer: 255 means empty, 0 means filled. The 192 data bytes
    // start right after it at 0x800C70B1. An empty buffer has to return 0 before unpack is
    // reached.
    quarn::store_u8(rdram, 0x800C70B0u, 255);
    EXPECT_EQ(call(func_8003E294).v0_u32(), 0u) << "empty";
    EXPECT_EQ(unpack.call_count(), 0u);
    call(func_8003EAEC, {.a0 = 0x80401001u});
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C70B0u), 0);
    call(func_8003EA48, {.a0 = 0x80402003u});
    std::vector<std::uint8_t> out(192);
    quarn::copy_from_rdram(out.data(), rdram, 0x80402003u, out.size());
    EXPECT_EQ(out, body);
    // The result is reduced to 0 or 1, so unpack's 2 comes back as 1.
    unpack.returns(2);
    EXPECT_EQ(call(func_8003E294).v0_u32(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(unpack.calls()[0].a0), 0x800C70B1u);
    call(func_8003EB94);
    // A failed pack has to leave the buffer marked empty; only the successful one below sets the
    // status byte to 0.
    pack.returns(0);
    EXPECT_EQ(call(func_8003E250).v0_u32(), 0u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C70B0u), 255);
    pack.returns(1);
    EXPECT_EQ(call(func_8003E250).v0_u32(), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800C70B0u), 0);
}

} // namespace

// The save slots and their services over a scripted pak: the pak screen, the save-file writer,
// reader and delete are fakes that answer from lists and record the order of the pak calls.
namespace {

// One file number per slot at 0x800EA390 to 0x800EA392, directly followed by the selected slot. A
// file number of 0xFF means that the slot has no file, and a selection of 0 means none.
constexpr std::uint32_t files = 0x800EA390u, selected = 0x800EA393u;
// Each table holds three names of 10 bytes, nine characters and a terminator.
constexpr std::uint32_t names = 0x800EA36Cu, names_copy = 0x800C87ACu;
const std::string empty_name = "         ";

class SaveSlots : public harness::RdramTest {
protected:
    SaveSlots() {
        quarn::store_u8(rdram, pak_in_use, 1);
        // Memory alone does not give empty slots: this call writes the blank names and the 0xFF
        // file numbers.
        call(func_8003DF44);
        screen.set_behaviour([this](std::uint8_t* m, CpuContext* ctx) {
            events.push_back("screen " + std::to_string(quarn::gpr_u32(ctx, reg::a0)));
            // The counter goes up first, so the first screen is number 1 and the default of 0
            // never removes the pak.
            if (remove_pak_at_screen == ++screens) quarn::store_u8(m, pak_in_use, 0);
        });
        remover.set_behaviour([this](std::uint8_t*, CpuContext* ctx) {
            events.push_back("delete " + std::to_string(quarn::gpr_u32(ctx, reg::a1)));
            quarn::set_gpr_u32(ctx, reg::v0, next(delete_results));
        });
        // The fifth and sixth arguments are on the stack, at sp + 0x10 and sp + 0x14: the length
        // and the address that receives the new file number. That byte is written only on success,
        // so a failed write leaves the slot's file number as the service set it.
        writer.set_behaviour([this](std::uint8_t* m, CpuContext* ctx) {
            const std::uint32_t sp = quarn::gpr_u32(ctx, reg::sp);
            EXPECT_EQ(quarn::load_u32(m, sp + 0x10), 192u);
            EXPECT_EQ(quarn::gpr_u32(ctx, reg::a3), 0x800C70B1u);
            events.push_back("write " + quarn::read_string(m, quarn::gpr_u32(ctx, reg::a1)));
            const std::uint32_t result = next(write_results);
            if (result == 0) quarn::store_u8(m, quarn::load_u32(m, sp + 0x14), new_file);
            quarn::set_gpr_u32(ctx, reg::v0, result);
        });
        reader.set_behaviour([this](std::uint8_t* m, CpuContext* ctx) {
            EXPECT_EQ(quarn::load_u32(m, quarn::gpr_u32(ctx, reg::sp) + 0x10), 192u);
            EXPECT_EQ(quarn::gpr_u32(ctx, reg::a2), 0x800C70B1u);
            events.push_back("read " + std::to_string(quarn::gpr_u32(ctx, reg::a1)));
            quarn::set_gpr_u32(ctx, reg::v0, next(read_results));
        });
    }
    // Hands out scripted results in order. Running out throws, so an unplanned pak call ends the
    // test instead of feeding the service an invented result.
    static std::uint32_t next(std::vector<std::uint32_t>& results) {
        if (results.empty()) throw std::runtime_error("the service called the pak more often than the test expects");
        const std::uint32_t r = results.front();
        results.erase(results.begin());
        return r;
    }
    // Names slot s (1-3) as the pak screen does.
    void name_slot(std::uint32_t s, const std::string& name, std::uint32_t file) {
        quarn::write_string(rdram, 0x80400000u, name);
        // The screen counts slots from 0, while the services and the helpers here count from 1.
        call(func_8003DE7C, {.a0 = 0x80400000u, .a1 = file, .a2 = s - 1});
    }
    std::string name(std::uint32_t s, std::uint32_t table = names) const {
        return quarn::read_string(rdram, table + 10 * (s - 1), 10);
    }
    std::uint8_t file(std::uint32_t s) const { return quarn::load_u8(rdram, files + s - 1); }
    void expect_all_cleared() const {
        for (std::uint32_t s = 1; s <= 3; ++s) {
            EXPECT_EQ(name(s), empty_name) << s;
            EXPECT_EQ(quarn::load_u8(rdram, names + 10 * (s - 1) + 9), 0u) << s;
            EXPECT_EQ(file(s), 0xFFu) << s;
        }
        EXPECT_EQ(quarn::load_u8(rdram, selected), 0u);
    }

    std::vector<std::uint32_t> delete_results, write_results, read_results;
    std::vector<std::string> events;
    int screens = 0, remove_pak_at_screen = 0;
    std::uint8_t new_file = 7;
    harness::FakeFunction screen{0x800A1534u};
    harness::FakeFunction message_screen{0x800A0E50u};
    harness::FakeFunction input_actions{0x80082E5Cu};
    harness::FakeFunction remover{0x800A08B4u};
    harness::FakeFunction writer{0x800A04E4u};
    harness::FakeFunction reader{0x800A0060u};
};

TEST_F(SaveSlots, NamesSelectionAndClearing) {
    name_slot(1, "ABCDEFGHIJKL", 4);
    name_slot(3, "AB", 9);
    // Nine characters are kept, and the tenth byte is needed for the terminator.
    EXPECT_EQ(name(1), "ABCDEFGHI");
    EXPECT_EQ(name(1, names_copy), "ABCDEFGHI");
    EXPECT_EQ(name(3), "AB");
    EXPECT_EQ(name(3, names_copy), "AB");
    EXPECT_EQ(name(2), empty_name);
    EXPECT_EQ(name(2, names_copy), "") << "the copy is written only when the screen names a slot";
    EXPECT_EQ(file(1), 4u);
    EXPECT_EQ(file(3), 9u);

    for (const auto& [slot, has_name] : {std::pair{1u, 1u}, {2u, 0u}, {3u, 1u}}) {
        EXPECT_EQ(call(func_80040BF0, {.a0 = slot}).v0, has_name) << slot;
    }
    // The first byte of slot 3's name. A zero-length name counts as no name, just as a blank one
    // does.
    quarn::store_u8(rdram, names + 20, 0);
    EXPECT_EQ(call(func_80040BF0, {.a0 = 3}).v0, 0u) << "an empty name";

    call(func_8003DF20, {.a0 = 1});
    // The setter takes the screen's number counted from 0, and the stored selection counts from 1:
    // 1 in, 2 out.
    EXPECT_EQ(call(func_8003DF2C).v0, 2u);
    EXPECT_EQ(quarn::load_u8(rdram, selected), 2u);

    quarn::store_u32(rdram, slot_in_play, 2);
    call(func_8003DF44);
    expect_all_cleared();
    EXPECT_EQ(quarn::load_u32(rdram, slot_in_play), 0u);
}

TEST_F(SaveSlots, FirstSetUpRunsThePakScreenOrTheMessageScreen) {
    for (const bool pak : {true, false}) {
        SCOPED_TRACE(pak);
        // Leaves an old name, file and slot in play on each pass, so the clearing has something to
        // undo with and without a pak.
        name_slot(2, "OLD", 3);
        quarn::store_u32(rdram, slot_in_play, 2);
        quarn::store_u8(rdram, pak_in_use, pak ? 1 : 0);
        events.clear();
        // The fake's count runs on over both passes, so only the difference belongs to this one.
        const std::size_t messages = message_screen.call_count();
        EXPECT_EQ(call(func_8003DFEC).v0, 1u);
        expect_all_cleared();
        EXPECT_EQ(quarn::load_u32(rdram, slot_in_play), 0u);
        EXPECT_EQ(events, pak ? std::vector<std::string>{"screen 0"} : std::vector<std::string>{});
        EXPECT_EQ(message_screen.call_count() - messages, pak ? 0u : 1u);
    }
    EXPECT_EQ(input_actions.call_count(), 4u);
}

TEST_F(SaveSlots, SlotChoiceReturnsTheSelectedSlot) {
    // Replaces the fixture's behaviour: here the screen only picks slot 2, and nothing is added to
    // events.
    screen.set_behaviour([](std::uint8_t* m, CpuContext*) { quarn::store_u8(m, selected, 2); });
    EXPECT_EQ(call(func_8003E048).v0, 2u);
    quarn::store_u8(rdram, pak_in_use, 0);
    EXPECT_EQ(call(func_8003E048).v0, 0u);
    EXPECT_EQ(screen.call_count(), 1u) << "no screen without a pak";
}

TEST_F(SaveSlots, SaveDeletesTheOldFileFirstAndRetries) {
    struct Case {
        const char* what;
        std::uint8_t file;
        std::vector<std::uint32_t> deletes, writes;
        std::uint32_t result;
        std::vector<std::string> events;
        std::uint8_t file_after;
    };
    // A pak result of 0 is success. A failed delete goes back to the screen and is tried again
    // before anything is written. Writer results are judged by their low 16 bits, so 0x10002
    // counts as 2 and retries, while 8 ends the save with 0. On success the slot takes the file
    // number 7 supplied by the writer fake.
    const std::vector<Case> cases = {
        {"empty slot: no delete", 0xFF, {}, {0}, 1, {"screen 1", "write SLOT"}, 7},
        {"used slot: delete, then write", 3, {0}, {0}, 1, {"screen 1", "delete 3", "write SLOT"}, 7},
        {"failing delete shows the screen again",
         3,
         {1, 0},
         {0},
         1,
         {"screen 1", "delete 3", "screen 1", "delete 3", "write SLOT"},
         7},
        {"writer results 1 and 2 retry",
         0xFF,
         {},
         {1, 0x10002, 0},
         1,
         {"screen 1", "write SLOT", "screen 1", "write SLOT", "screen 1", "write SLOT"},
         7},
        {"other writer results give up", 0xFF, {}, {8}, 0, {"screen 1", "write SLOT"}, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        name_slot(2, "SLOT", c.file);
        delete_results = c.deletes;
        write_results = c.writes;
        events.clear();
        EXPECT_EQ(call(func_8003E69C, {.a0 = 2}).v0, c.result);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(file(2), c.file_after);
    }
    quarn::store_u8(rdram, pak_in_use, 0);
    events.clear();
    EXPECT_EQ(call(func_8003E69C, {.a0 = 2}).v0, 0u);
    EXPECT_TRUE(events.empty()) << "no pak, no screen";
}

TEST_F(SaveSlots, FailedWriteAfterTheDeleteIsLogged) {
    // Both passes fail the write with code 8. Only the one with old file 3 has deleted a save by
    // then, so only that one may print the message; with 0xFF nothing was lost.
    for (const auto& [old_file, warned] : {std::pair<std::uint8_t, bool>{3, true}, {0xFF, false}}) {
        name_slot(1, "SLOT", old_file);
        delete_results = {0};
        write_results = {8};
        testing::internal::CaptureStderr();
        EXPECT_EQ(call(func_8003E69C, {.a0 = 1}).v0, 0u);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("[save] writing slot 1 failed (pak code 8) after its previous save was deleted") !=
                      std::string::npos,
                  warned)
            << log;
    }
}

TEST_F(SaveSlots, Load) {
    struct Case {
        const char* what;
        std::uint8_t file;
        std::vector<std::uint32_t> reads;
        std::uint32_t result;
        std::vector<std::string> events;
    };
    // Reader result 6 gives up, while 2 shows the screen and reads again. Only the low 16 bits
    // count here too, so 0x10000 is a success.
    const std::vector<Case> cases = {
        {"no file: no screen", 0xFF, {}, 0, {}},
        {"loaded", 5, {0}, 1, {"screen 1", "read 5"}},
        {"bad or missing file", 5, {6}, 0, {"screen 1", "read 5"}},
        {"other results retry", 5, {2, 0x10000}, 1, {"screen 1", "read 5", "screen 1", "read 5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        name_slot(3, "SLOT", c.file);
        quarn::store_u8(rdram, 0x800C70B0u, 255);
        // The last of the 192 buffer bytes, 0x800C70B1 + 191. The reader fake writes no data, so a
        // 0 here after a load comes from the service. A failed load must leave both this byte and
        // the status byte alone.
        quarn::store_u8(rdram, 0x800C7170u, 1);
        read_results = c.reads;
        events.clear();
        // This query only says whether the slot has a file, so it returns 1 even in the case where
        // the read then fails.
        EXPECT_EQ(call(func_8003E8B4, {.a0 = 3}).v0, c.file == 0xFF ? 0u : 1u);
        EXPECT_EQ(call(func_8003E8E0, {.a0 = 3}).v0, c.result);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(quarn::load_u8(rdram, 0x800C70B0u), c.result ? 0u : 255u);
        EXPECT_EQ(quarn::load_u8(rdram, 0x800C7170u), c.result ? 0u : 1u);
    }
}

TEST_F(SaveSlots, DeleteEmptiesTheSlot) {
    name_slot(1, "SLOT", 4);
    // Result 5 is a failure, so the screen and the delete are repeated with the same file number
    // before the slot is emptied.
    delete_results = {5, 0};
    EXPECT_EQ(call(func_8003EA28, {.a0 = 1}).v0, 1u);
    EXPECT_EQ(events, (std::vector<std::string>{"screen 1", "delete 4", "screen 1", "delete 4"}));
    EXPECT_EQ(name(1), empty_name);
    EXPECT_EQ(file(1), 0xFFu);
    events.clear();
    EXPECT_EQ(call(func_8003E518, {.a0 = 1}).v0, 0u) << "nothing left to delete";
    EXPECT_TRUE(events.empty());
}

TEST_F(SaveSlots, RemovingThePakDuringAScreenClearsAllSlots) {
    const std::vector<std::pair<const char*, GameFunction>> services = {{"save", func_8003E69C},
                                                                        {"load", func_8003E8E0},
                                                                        {"delete", func_8003E518},
                                                                        {"delete byte", func_8003EA28},
                                                                        {"slot choice", func_8003E048}};
    for (const auto& [what, service] : services) {
        SCOPED_TRACE(what);
        // The previous service ended with the pak gone and all slots cleared, so each round has to
        // rebuild the full state.
        quarn::store_u8(rdram, pak_in_use, 1);
        name_slot(1, "ONE", 1);
        name_slot(2, "TWO", 2);
        name_slot(3, "THREE", 3);
        call(func_8003DF20, {.a0 = 2});
        quarn::store_u32(rdram, slot_in_play, 2);
        // The first screen asks for a retry (a failing delete or read), the pak goes at the second.
        delete_results = {1};
        // With no write result scripted, a save that went on to write after losing the pak would
        // throw in next.
        write_results = {};
        read_results = {2};
        screens = 0;
        // The slot choice shows a single screen, so for it the pak has to go at the first one.
        remove_pak_at_screen = service == func_8003E048 ? 1 : 2;
        EXPECT_EQ(call(service, {.a0 = 2}).v0, 0u);
        expect_all_cleared();
        // func_8003DF44 called directly sets this word to 0, so clearing the slots here must not
        // take the slot in play with it.
        EXPECT_EQ(quarn::load_u32(rdram, slot_in_play), 2u) << "the slot in play stays";
        // No further screen may open once the pak is gone.
        EXPECT_EQ(screens, remove_pak_at_screen);
    }
}

} // namespace
