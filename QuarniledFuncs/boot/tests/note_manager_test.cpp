// The game's note manager on the runtime's real pak file in a temporary folder. The input
// manager is a script of one entry per pass, the controller lock and the tick queue are fakes
// that check their use, and the list's rows are recorded by a fake row drawer.

#include "boot_fixture.h"
#include "game_functions.h"
#include "harness/temp_folder.h"
#include "kalvane/controller_pak.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <vector>

using namespace quarniled::globals;

namespace {

constexpr std::uint32_t A = 0x8000, B = 0x4000, UP = 0x0800, DOWN = 0x0400;
constexpr std::uint32_t states = 0x800EFEA8u;
constexpr std::uint32_t glyphs = 0x80200000u, screen = 0x80300000u, game_frames = 0x80500000u;
constexpr std::uint32_t game_frame_pixels = 0x400;

std::uint32_t u32(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

struct OutOfInput : std::runtime_error {
    OutOfInput() : std::runtime_error("the input script ran out") {}
};

// One pass of input: the buttons newly pressed, and the stick's up and down flags.
struct Pass {
    std::uint32_t pressed = 0;
    bool up_flag = false, down_flag = false;
};

struct Row {
    std::uint32_t kind, row, colour, part_colour, shadow;
    bool operator==(const Row&) const = default;
};
void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.kind << "," << r.row << "," << std::hex << r.colour << "," << r.part_colour << "," << r.shadow
        << "}";
}

class GameNoteManager : public boot_test::BootTest {
protected:
    GameNoteManager() {
        kalvane::controller_paks().reset();
        kalvane::controller_paks().set_hooks({[] { return true; }, [this] { return folder.path(); }});
        EXPECT_EQ(call(kalvane::osPfsInitPak_quarn, {.a1 = pak_records}).v0, 0u);
        quarn::store_u32(rdram, 0x80000300u, 1);
        quarn::store_u32(rdram, 0x8001F5D4u, game_frames);
        quarn::store_u32(rdram, 0x8001A0C0u, game_frame_pixels);
        quarn::store_u16(rdram, 0x800C8C24u, 1);
        for (std::uint32_t i = 0; i < 10; ++i)
            quarn::store_u16(rdram, 0x800C947Cu + 2 * i, static_cast<std::uint16_t>(0xB000 + i));
    }
    ~GameNoteManager() override {
        kalvane::controller_paks().set_hooks({});
        kalvane::controller_paks().reset();
    }

    // A note of `size` bytes; the first code of its name tells notes apart.
    void add_note(std::uint8_t name, std::uint32_t size) {
        add_pak_note(pak_records, 0x3459, 0x4E543245, {name, 26, 27}, 0, size);
    }
    std::uint32_t notes_on_pak() {
        EXPECT_EQ(call(kalvane::osPfsNumFiles_quarn, {.a0 = pak_records, .a1 = 0x80610200u, .a2 = 0x80610204u}).v0, 0u);
        return quarn::load_u32(rdram, 0x80610204u);
    }

    std::uint32_t manage(std::vector<Pass> script) {
        passes.assign(script.begin(), script.end());
        return call(func_8009E984).v0_u32();
    }
    // The cursor of every pass: the row drawn in a blink colour, and the kind it was drawn with.
    std::vector<std::uint32_t> cursor_rows() const {
        std::vector<std::uint32_t> out;
        for (const Row& r : cursors) out.push_back(r.row);
        return out;
    }
    std::vector<std::uint32_t> cursor_kinds() const {
        std::vector<std::uint32_t> out;
        for (const Row& r : cursors) out.push_back(r.kind);
        return out;
    }

    harness::TempFolder folder;
    std::deque<Pass> passes;
    Pass current;
    std::vector<Row> rows, cursors;
    bool held = false;
    int ticks = 0;

    harness::FakeFunction answers{0x8009F5FCu, [](std::uint8_t*, CpuContext* ctx) {
                                      EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), 0u);
                                      quarn::set_gpr_u32(ctx, reg::v0, 1);
                                  }};
    harness::FakeFunction update{0x80082E5Cu, [this](std::uint8_t*, CpuContext*) {
                                     if (passes.empty()) throw OutOfInput();
                                     current = passes.front();
                                     passes.pop_front();
                                 }};
    harness::FakeFunction button{0x800A3878u, [this](std::uint8_t*, CpuContext* ctx) {
                                     EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), 0u);
                                     const bool on = (current.pressed & quarn::gpr_u32(ctx, reg::a1)) != 0;
                                     quarn::set_gpr_u32(ctx, reg::v0, on ? 0x7FFE : 0x7FFD);
                                 }};
    harness::FakeFunction up_flag{0x800A360Cu, [this](std::uint8_t*, CpuContext* ctx) {
                                      quarn::set_gpr_u32(ctx, reg::v0, current.up_flag ? 0x7FFE : 0x7FFD);
                                  }};
    harness::FakeFunction down_flag{0x800A36E8u, [this](std::uint8_t*, CpuContext* ctx) {
                                        quarn::set_gpr_u32(ctx, reg::v0, current.down_flag ? 0x7FFE : 0x7FFD);
                                    }};
    // The lock as a flag (taking it twice would wait for good); the tick queue counts passes.
    harness::FakeFunction receive{0x800040F0u, [this](std::uint8_t* r, CpuContext* ctx) {
                                      const std::uint32_t queue = quarn::gpr_u32(ctx, reg::a0);
                                      if (queue == lock_queue) {
                                          EXPECT_FALSE(held) << "the lock was taken twice";
                                          held = true;
                                      } else {
                                          EXPECT_EQ(queue, tick_queue);
                                          EXPECT_FALSE(held) << "waiting for a tick under the lock";
                                          EXPECT_EQ(quarn::load_u8(r, ticks_on), 1);
                                          ++ticks;
                                      }
                                      quarn::set_gpr_u32(ctx, reg::v0, 0);
                                  }};
    harness::FakeFunction send{0x8000D2C0u, [this](std::uint8_t*, CpuContext* ctx) {
                                   EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), lock_queue);
                                   EXPECT_TRUE(held);
                                   held = false;
                               }};
    // The pak calls check that they run under the lock, then do their work on the real pak.
    std::uint32_t record_used = 0; // the pak record the pak calls were given
    harness::FakeFunction file_state{0x80009D40u, [this](std::uint8_t* r, CpuContext* ctx) {
                                         EXPECT_TRUE(held);
                                         record_used = quarn::gpr_u32(ctx, reg::a0);
                                         kalvane::osPfsFileState_quarn(r, ctx);
                                     }};
    harness::FakeFunction free_blocks{0x8000A110u, [this](std::uint8_t* r, CpuContext* ctx) {
                                          EXPECT_TRUE(held);
                                          kalvane::osPfsFreeBlocks_quarn(r, ctx);
                                      }};
    harness::FakeFunction delete_file{0x80009470u, [this](std::uint8_t* r, CpuContext* ctx) {
                                          EXPECT_TRUE(held);
                                          EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), record_used);
                                          kalvane::osPfsDeleteFile_quarn(r, ctx);
                                      }};
    std::vector<std::uint32_t> allocated;
    harness::FakeFunction allocate{0x80002EDCu, [this](std::uint8_t*, CpuContext* ctx) {
                                       quarn::set_gpr_u32(ctx, reg::v0, allocated.empty() ? glyphs : screen);
                                       allocated.push_back(quarn::gpr_u32(ctx, reg::a0));
                                   }};
    harness::FakeFunction release{0x80002DA4u};
    harness::FakeFunction font{0x800F7960u, [](std::uint8_t* r, CpuContext* ctx) {
                                   quarn::store_u32(r, 0x801013B0u, quarn::gpr_u32(ctx, reg::a0));
                               }};
    harness::FakeFunction idle{0x8008FAF8u};
    harness::FakeFunction set_mode{0x800080A0u};
    harness::FakeFunction features{0x800080F0u};
    harness::FakeFunction swap{0x800082B0u};
    harness::FakeFunction black{0x800085F0u};
    harness::FakeFunction ntsc_mode{0x800962ECu};
    harness::FakeFunction pal_mode{0x800965BCu};
    harness::FakeFunction picture{0x8000113Cu};
    harness::FakeFunction counter{0x8009E7B0u};
    harness::FakeFunction row{0x8009E4B0u, [this](std::uint8_t* r, CpuContext* ctx) {
                                  const Row drawn{quarn::gpr_u32(ctx, reg::a0), quarn::gpr_u32(ctx, reg::a1),
                                                  quarn::gpr_u32(ctx, reg::a2), quarn::gpr_u32(ctx, reg::a3),
                                                  quarn::load_u32(r, quarn::gpr_u32(ctx, reg::sp) + 16)};
                                  rows.push_back(drawn);
                                  if (drawn.colour >= 0xB000 && drawn.colour < 0xB00A) cursors.push_back(drawn);
                              }};
};

TEST_F(GameNoteManager, WithoutANoteTheCursorStaysOnTheExitRow) {
    struct Case {
        const char* what;
        std::vector<Pass> script;
        std::vector<std::uint32_t> cursor;
    };
    const std::vector<Case> cases = {
        {"A", {{A}}, {}},
        {"B", {{B}}, {}},
        {"down, then A", {{DOWN}, {0, false, true}, {A}}, {16, 16}},
        {"up, then B", {{UP}, {B}}, {16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cursors.clear();
        EXPECT_EQ(manage(c.script), 3u);
        EXPECT_EQ(cursor_rows(), c.cursor);
        EXPECT_TRUE(passes.empty());
        EXPECT_EQ(quarn::load_u8(rdram, ticks_on), 0);
    }
}

TEST_F(GameNoteManager, OpensItsScreenAndReleasesItOnLeaving) {
    add_note(30, 1000);
    quarn::fill_rdram(rdram, game_frames, 0x55, 4 * game_frame_pixels);
    EXPECT_EQ(manage({{B}}), 3u);
    EXPECT_EQ(allocated, (std::vector<std::uint32_t>{0x680, 0x96000}));
    ASSERT_EQ(font.call_count(), 1u);
    EXPECT_EQ(u32(font.calls()[0].a0), glyphs);
    ASSERT_EQ(set_mode.call_count(), 1u);
    EXPECT_EQ(u32(set_mode.calls()[0].a0), 0x8001B130u); // NTSC
    ASSERT_EQ(features.call_count(), 1u);
    EXPECT_EQ(u32(features.calls()[0].a0), 2u);
    // The free pages: the pak's 123 pages less the note's four.
    ASSERT_EQ(counter.call_count(), 1u);
    EXPECT_EQ(u32(counter.calls()[0].a0), 119u);
    EXPECT_EQ(quarn::load_u32(rdram, states), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, states + 4), 5u); // an empty entry is no valid note
    // All 17 rows in white first.
    ASSERT_GE(rows.size(), 17u);
    for (std::uint32_t r = 0; r <= 16; ++r) EXPECT_EQ(rows[r], (Row{0, r, 0xFFFF, 1, 1}));
    // Leaving: both game frame buffers cleared, the indexed one shown, the screen's memory back.
    EXPECT_EQ(bytes(game_frames, 4 * game_frame_pixels), std::vector<std::uint8_t>(4 * game_frame_pixels, 0));
    ASSERT_EQ(swap.call_count(), 2u);
    EXPECT_EQ(u32(swap.calls()[0].a0), screen);
    EXPECT_EQ(u32(swap.calls()[1].a0), game_frames + 2 * game_frame_pixels);
    EXPECT_EQ(ntsc_mode.call_count(), 1u);
    EXPECT_EQ(pal_mode.call_count(), 0u);
    ASSERT_EQ(release.call_count(), 2u);
    EXPECT_EQ(u32(release.calls()[0].a0), glyphs);
    EXPECT_EQ(u32(release.calls()[1].a0), screen);
    EXPECT_EQ(quarn::load_u8(rdram, ticks_on), 0);
    EXPECT_FALSE(held);
}

TEST_F(GameNoteManager, AControllerThatDoesNotAnswerOrAPakThatCannotBeReadGivesZero) {
    answers.set_behaviour([](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 0); });
    EXPECT_EQ(manage({}), 0u);
    EXPECT_TRUE(allocated.empty());
    EXPECT_TRUE(rows.empty());

    answers.set_behaviour([](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 1); });
    free_blocks.set_behaviour([](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 1); });
    EXPECT_EQ(manage({{}}), 0u);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(release.call_count(), 2u);
    EXPECT_EQ(quarn::load_u8(rdram, ticks_on), 0);
}

TEST_F(GameNoteManager, PadAndStickFlagsMoveTheCursorOverValidNotes) {
    add_note(30, 100);
    add_note(31, 100);
    add_note(32, 100);
    // Note 1 goes away; the cursor skips its row.
    put_bytes(0x80610100u, {31, 26, 27, 0});
    put_bytes(0x80610120u, {0, 0, 0, 0});
    ASSERT_EQ(call(kalvane::osPfsDeleteFile_quarn,
                   {.a0 = pak_records, .a1 = 0x3459, .a2 = 0x4E543245, .a3 = 0x80610100u, .stack = {0x80610120u}})
                  .v0,
              0u);
    const std::vector<Pass> script = {
        {DOWN},           // exit row -> note 0
        {0, false, true}, // the down flag -> note 2
        {DOWN},           // no note below -> exit row
        {0, true},        // the up flag -> note 2
        {UP},             // -> note 0
        {UP},             // no note above -> exit row
        {0},              // stays
        {DOWN},           // -> note 0
        {B},              // B on a note -> exit row
        {B},              // B on the exit row leaves
    };
    EXPECT_EQ(manage(script), 3u);
    EXPECT_EQ(cursor_rows(), (std::vector<std::uint32_t>{0, 2, 16, 2, 0, 16, 16, 0, 16}));
    // A row the cursor left is drawn again in white.
    const Row left_note0{0, 0, 0xFFFF, 1, 1};
    EXPECT_NE(std::find(rows.begin() + 17, rows.end(), left_note0), rows.end());
    EXPECT_EQ(ticks, 10);
}

// A on a note dims the list and opens the prompt on its second choice; B from either choice,
// or A on the second, goes back to browsing without deleting.
TEST_F(GameNoteManager, PromptOpensOnTheSecondChoiceAndBacksOutWithoutDeleting) {
    add_note(30, 100);
    struct Case {
        const char* what;
        std::vector<Pass> script;
        std::vector<std::uint32_t> kinds;
    };
    const std::vector<Case> cases = {
        {"A on the second choice", {{DOWN}, {A}, {A}, {B}, {B}}, {0, 2, 0, 0}},
        {"B on the second choice", {{DOWN}, {A}, {B}, {B}, {B}}, {0, 2, 0, 0}},
        {"up to the first choice, then B", {{DOWN}, {A}, {UP}, {B}, {B}, {B}}, {0, 2, 1, 0, 0}},
        {"up, then the down flag back to the second",
         {{DOWN}, {A}, {0, true}, {0, false, true}, {B}, {B}, {B}},
         {0, 2, 1, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rows.clear();
        cursors.clear();
        EXPECT_EQ(manage(c.script), 3u);
        EXPECT_EQ(cursor_kinds(), c.kinds);
        std::vector<std::uint32_t> cursor(c.kinds.size(), 0);
        cursor.back() = 16; // B on the note, before B leaves from the exit row
        EXPECT_EQ(cursor_rows(), cursor);
        std::size_t dimmed = 0;
        for (const Row& r : rows) dimmed += r.colour == 0x2109;
        EXPECT_EQ(dimmed, 17u);
        EXPECT_EQ(notes_on_pak(), 1u);
    }
}

TEST_F(GameNoteManager, DeletingTheLastNoteAddsItsPagesAndLeavesTheCursorOnTheExitRow) {
    // 513 bytes take three pages; a free count of 254 pages wraps to 1.
    add_note(30, 513);
    free_blocks.set_behaviour([](std::uint8_t* r, CpuContext* ctx) {
        quarn::store_u32(r, quarn::gpr_u32(ctx, reg::a1), 254 * 256 + 255);
        quarn::set_gpr_u32(ctx, reg::v0, 0);
    });
    quarn::store_u16(rdram, pak_result, 0x77);
    EXPECT_EQ(manage({{DOWN}, {A}, {UP}, {A}, {A}}), 3u);
    EXPECT_EQ(cursor_rows(), (std::vector<std::uint32_t>{0, 0, 0, 16}));
    EXPECT_EQ(cursor_kinds(), (std::vector<std::uint32_t>{0, 2, 1, 0}));
    ASSERT_EQ(counter.call_count(), 2u);
    EXPECT_EQ(u32(counter.calls()[0].a0), 254u);
    EXPECT_EQ(u32(counter.calls()[1].a0), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, states), 0xFFFFFFFFu);
    EXPECT_EQ(quarn::load_u16(rdram, pak_result), 0u);
    // The prompt's two choices of the row erased.
    const std::vector<Row> erased = {{1, 0, 1, 1, 1}, {2, 0, 1, 1, 1}};
    EXPECT_NE(std::search(rows.begin(), rows.end(), erased.begin(), erased.end()), rows.end());
    // The note is gone from the pak file itself, also after a restart of the pak emulation.
    kalvane::controller_paks().reset();
    kalvane::controller_paks().set_hooks({[] { return true; }, [this] { return folder.path(); }});
    ASSERT_EQ(call(kalvane::osPfsInitPak_quarn, {.a1 = pak_records}).v0, 0u);
    EXPECT_EQ(notes_on_pak(), 0u);
}

TEST_F(GameNoteManager, AFailedDeletionClearsTheScreenAndLeavesWithOneAtTheNextTick) {
    add_note(30, 100);
    quarn::fill_rdram(rdram, screen, 0x33, 16);
    std::size_t rows_before_delete = 0;
    int ticks_at_delete = 0;
    delete_file.set_behaviour([&](std::uint8_t*, CpuContext* ctx) {
        rows_before_delete = rows.size();
        ticks_at_delete = ticks;
        quarn::set_gpr_u32(ctx, reg::v0, 4);
    });
    EXPECT_EQ(manage({{DOWN}, {A}, {UP}, {A}, {0}}), 1u);
    EXPECT_EQ(rows.size(), rows_before_delete); // nothing drawn again
    EXPECT_EQ(ticks, ticks_at_delete + 1);
    EXPECT_EQ(quarn::load_u16(rdram, pak_result), 4u);
    EXPECT_EQ(bytes(screen, 16), std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(quarn::load_u32(rdram, states), 0u);
    EXPECT_TRUE(passes.empty());
    EXPECT_EQ(notes_on_pak(), 1u);
}

TEST_F(GameNoteManager, PakRecordIsCopiedUnderTheLock) {
    put_bytes(pak_records, std::vector<std::uint8_t>(104, 0x5A));
    call(func_8009F744, {.a0 = 0x80400000u});
    EXPECT_EQ(bytes(0x80400000u, 104), std::vector<std::uint8_t>(104, 0x5A));
    EXPECT_EQ(quarn::load_u8(rdram, 0x80400000u + 104), 0);
    EXPECT_EQ(receive.call_count(), 1u);
    EXPECT_EQ(send.call_count(), 1u);
    EXPECT_FALSE(held);
}

} // namespace
