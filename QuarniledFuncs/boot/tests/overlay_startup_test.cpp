// The overlay's start-up and its pak screens, with the controllers, the queues and the message
// screens as scripted fakes. The check loop gets its pak results from a script; the note manager
// runs on the runtime's real pak file in a temporary folder.

#include "boot_fixture.h"
#include "game_functions.h"
#include "harness/temp_folder.h"
#include "kalvane/controller_pak.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quarniled::globals;

namespace {

// Masks for the 16-bit button word of a controller sample. The read fake stores them unchanged in
// the first pad, so a script can combine them with a bitwise or.
constexpr std::uint16_t A = 0x8000, B = 0x4000, START = 0x1000, UP = 0x0800, DOWN = 0x0400;
constexpr std::uint32_t samples = 0x80101392u;
// The two block addresses that the allocate fake hands out: glyphs for the first request of a
// test, frame for every later one.
constexpr std::uint32_t glyphs = 0x80200000u, frame = 0x80300000u;
// Address of the ten 16-bit blink colours. The fixture overwrites them with marker values so that
// list_row can tell the cursor row from the others.
constexpr std::uint32_t blink = 0x801009CCu;

// Thrown by the read fake once the script is used up. It breaks out of loops that would otherwise
// wait for input for ever, so a manager test can stop after a chosen number of frames and still
// inspect what was recorded.
struct OutOfInput : std::runtime_error {
    OutOfInput() : std::runtime_error("the controller script ran out") {}
};

// One controller read. Both fields default to zero, so {0} is a frame with everything let go and
// {0, -41} is a frame with the stick alone.
struct Sample {
    std::uint16_t buttons = 0;
    std::int8_t stick_y = 0;
};

// One call that draws message text: its height on the screen and the address of its string. The
// defaulted comparison lets whole screens be compared as nested vectors.
struct Line {
    std::uint32_t y, text;
    bool operator==(const Line&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Line. Without it a mismatch would be printed as raw bytes.
void PrintTo(const Line& l, std::ostream* os) { *os << l.y << ":" << std::hex << l.text; }

class OverlayStartup : public boot_test::BootTest {
protected:
    OverlayStartup() {
        quarn::store_u32(rdram, 0x80000300u, 1);
        quarn::store_u8(rdram, pak_in_use, 1);
        // Starts as 1 so that a test can see the start-up clear it to 0.
        quarn::store_u8(rdram, 0x8001A0DFu, 1);
        // Ten different markers, 0xB000 to 0xB009. list_row looks for exactly this range, so the
        // two must be changed together.
        for (std::uint32_t i = 0; i < 10; ++i)
            quarn::store_u16(rdram, blink + 2 * i, static_cast<std::uint16_t>(0xB000 + i));
        // The scripted pak reports bytes 0x21 to 0x40, and the same 32 bytes are stored as the
        // accepted identity. By default the pak is therefore the known one; a later set_identity
        // changes only the reported side.
        set_identity(0x21);
        quarn::copy_within_rdram(rdram, accepted_pak_identity, 0x80600000u, 32);
    }
    ~OverlayStartup() override {
        // The pak store outlives the fixture, and the hooks set by use_real_pak capture this. They
        // have to go before the members are destroyed, or a later test could call into a dead
        // fixture and its deleted folder.
        kalvane::controller_paks().set_hooks({});
        kalvane::controller_paks().reset();
    }

    // The identity the scripted pak initialisation reports.
    void set_identity(std::uint8_t first) {
        for (std::uint32_t i = 0; i < 32; ++i)
            quarn::store_u8(rdram, 0x80600000u + i, static_cast<std::uint8_t>(first + i));
    }
    // Each call to the faked pak initialisation takes the next result from the list. Calling this
    // again replaces both the fake and any results left over from an earlier case.
    void script_pak(std::vector<std::uint32_t> results) {
        pak_results.assign(results.begin(), results.end());
        init_pak.emplace(0x8000A320u, [this](std::uint8_t* r, CpuContext* ctx) {
            // The identity is copied into the pak record before the result is chosen, so failing
            // results deliver it too.
            quarn::copy_within_rdram(r, quarn::gpr_u32(ctx, reg::a1) + 0x0C, 0x80600000u, 32);
            // A logic_error, unlike OutOfInput, which is a runtime_error. An initialisation too
            // many therefore fails the test and can't satisfy an EXPECT_THROW for OutOfInput.
            if (pak_results.empty()) throw std::logic_error("the pak script ran out");
            quarn::set_gpr_u32(ctx, reg::v0, pak_results.front());
            pak_results.pop_front();
        });
    }
    // Serves the runtime's pak from the temporary folder, with the first hook always answering
    // true. It leaves init_pak empty, so initialisation isn't scripted unless script_pak is called
    // as well.
    void use_real_pak() {
        kalvane::controller_paks().reset();
        kalvane::controller_paks().set_hooks({[] { return true; }, [this] { return folder.path(); }});
    }
    // A note on the real pak: the name's first code tells notes apart.
    void add_note(std::uint8_t name, std::uint32_t size) {
        // A scratch pak record, separate from the one the start-up uses. An ASSERT that fails here
        // only returns from add_note; the caller carries on.
        constexpr std::uint32_t pfs = 0x80610000u;
        ASSERT_EQ(call(kalvane::osPfsInitPak_quarn, {.a1 = pfs}).v0, 0u);
        add_pak_note(pfs, 0x3459, 0x4E543245, {name, 26, 27}, 0, size);
    }

    // Runs the whole start-up on a fresh script and returns its result. Samples that were not read
    // stay in input, which lets a test check that a script was used to its end.
    std::uint32_t start(std::vector<Sample> script) {
        input.assign(script.begin(), script.end());
        return call(func_800F69EC, {.a0 = 0x80700000u, .a1 = 0x80700100u}).v0_u32();
    }
    std::vector<Line> screen(std::size_t n) const { return n < screens.size() ? screens[n] : std::vector<Line>{}; }

    harness::TempFolder folder;
    std::deque<std::uint32_t> pak_results;
    // Results for the motor fake. When the list is empty the fake answers 11, so a case only has
    // to list values where they matter.
    std::deque<std::uint32_t> motor_results;
    std::deque<Sample> input;
    std::vector<std::vector<Line>> screens;
    std::vector<std::uint32_t> cursor_frames; // the cursor row of every manager frame
    std::vector<std::uint32_t> cursor_modes;  // and the mode it was drawn in
    std::vector<std::uint32_t> allocated;
    // Empty until script_pak fills it, which is why the note manager tests reach the real
    // initialisation.
    std::optional<harness::FakeFunction> init_pak;

    std::uint8_t pattern = 1, status = 1;
    // Writes the bit pattern through the second argument and the status byte at offset 2 of the
    // first controller's entry. The other controllers' entries are left untouched.
    harness::FakeFunction cont_init{0x80008B10u, [this](std::uint8_t* r, CpuContext* ctx) {
                                        quarn::store_u8(r, quarn::gpr_u32(ctx, reg::a1), pattern);
                                        quarn::store_u8(r, quarn::gpr_u32(ctx, reg::a2) + 2, status);
                                    }};
    harness::FakeFunction start_read{0x800087F0u};
    harness::FakeFunction receive{0x800040F0u};
    harness::FakeFunction read{0x80008878u, [this](std::uint8_t* r, CpuContext* ctx) {
                                   // Checked before anything is written, so the pad data still
                                   // holds the previous sample when the exception leaves.
                                   if (input.empty()) throw OutOfInput();
                                   const std::uint32_t pads = quarn::gpr_u32(ctx, reg::a0);
                                   quarn::store_u16(r, pads, input.front().buttons);
                                   quarn::store_u8(r, pads + 2, 0);
                                   quarn::store_u8(r, pads + 3, static_cast<std::uint8_t>(input.front().stick_y));
                                   input.pop_front();
                               }};
    harness::FakeFunction motor{0x8000AC20u, [this](std::uint8_t*, CpuContext* ctx) {
                                    std::uint32_t v = 11;
                                    if (!motor_results.empty()) {
                                        v = motor_results.front();
                                        motor_results.pop_front();
                                    }
                                    quarn::set_gpr_u32(ctx, reg::v0, v);
                                }};
    // Setting the message mode opens a new, empty screen in the record, and message_line adds to
    // the last one opened. The mode must therefore be set before any line is drawn, because back()
    // needs a screen to exist.
    harness::FakeFunction message_mode{0x80090D00u, [this](std::uint8_t*, CpuContext*) { screens.emplace_back(); }};
    harness::FakeFunction message_line{
        0x80090BB8u, [this](std::uint8_t*, CpuContext* ctx) {
            screens.back().push_back({quarn::gpr_u32(ctx, reg::a0), quarn::gpr_u32(ctx, reg::a1)});
        }};
    harness::FakeFunction allocate{0x80002EDCu, [this](std::uint8_t*, CpuContext* ctx) {
                                       // Must be worked out before the push below, since the first
                                       // request is recognised by the list still being empty.
                                       const std::uint32_t block = allocated.empty() ? glyphs : frame;
                                       allocated.push_back(quarn::gpr_u32(ctx, reg::a0));
                                       quarn::set_gpr_u32(ctx, reg::v0, block);
                                   }};
    harness::FakeFunction release{0x80002DA4u};
    harness::FakeFunction font{0x800F7960u};
    harness::FakeFunction restore_mode{0x8008FB3Cu};
    harness::FakeFunction black_frames{0x80094D1Cu};
    harness::FakeFunction picture{0x8000113Cu};
    harness::FakeFunction counter{0x800F6884u};
    // The cursor row is the one drawn in a blink colour (row colour, part colour and shadow alike).
    harness::FakeFunction list_row{0x800F6584u, [this](std::uint8_t* r, CpuContext* ctx) {
                                       // The row's mode, index and first two colours arrive in a0
                                       // to a3, and the fifth argument lies on the stack at sp +
                                       // 16.
                                       const std::uint32_t c = quarn::gpr_u32(ctx, reg::a2);
                                       // All three colours must be the same marker. A dimmed row,
                                       // or one with only a part in a blink colour, is not counted
                                       // as the cursor. Just the low 16 bits of the stack word are
                                       // compared.
                                       if (c >= 0xB000 && c < 0xB00A && quarn::gpr_u32(ctx, reg::a3) == c &&
                                           (quarn::load_u32(r, quarn::gpr_u32(ctx, reg::sp) + 16) & 0xFFFF) == c) {
                                           cursor_frames.push_back(quarn::gpr_u32(ctx, reg::a1));
                                           cursor_modes.push_back(quarn::gpr_u32(ctx, reg::a0));
                                       }
                                   }};
};

// The first three cases give an empty pak script, so an attempt to initialise the pak would throw.
// This shows that the start-up stops before the pak when the controller, the accessory or START is
// missing.
TEST_F(OverlayStartup, NothingIsShownWithoutAnAccessoryStartOrAUsablePak) {
    struct Case {
        const char* what;
        std::uint8_t pattern, status;
        std::vector<std::uint32_t> pak, motor;
        std::vector<Sample> input;
        std::uint32_t result;
    };
    // START has to be down in both of the first two reads: {START}, {A} gives 2. In the last case,
    // result 10 sends the start-up to the motor check, and its 0 marks a rumble pak.
    const std::vector<Case> cases = {
        {"no controller", 0, 1, {}, {}, {{START}}, 0},
        {"no accessory", 1, 0, {}, {}, {{START}}, 0},
        {"START not held", 1, 1, {}, {}, {{START}, {A}}, 2},
        {"pak initialisation failed", 1, 1, {4}, {}, {{START}, {START}}, 0},
        {"a rumble pak", 1, 1, {10}, {0}, {{START}, {START}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pattern = c.pattern;
        status = c.status;
        script_pak(c.pak);
        motor_results.assign(c.motor.begin(), c.motor.end());
        // The previous case cleared this byte, so it is set again; otherwise the check below would
        // pass without the start-up doing anything.
        quarn::store_u8(rdram, 0x8001A0DFu, 1);
        EXPECT_EQ(start(c.input), c.result);
        EXPECT_EQ(quarn::load_u8(rdram, 0x8001A0DFu), 0);
        // Neither list is cleared between cases, so an allocation or a screen in one case would
        // also fail all the later ones.
        EXPECT_TRUE(allocated.empty());
        EXPECT_TRUE(screens.empty());
    }
}

// Each check-loop result with its screen and the buttons that leave it. The pak is refused at
// entry (result 10 with another accessory than rumble), so the check loop runs first; once the
// pak is accepted, listing fails (there is no real pak) and the start-up ends with 0.
TEST_F(OverlayStartup, CheckLoopScreensAndTheirButtons) {
    // Each pair is a height and a string address, in drawing order. The order matters because the
    // screens are compared as vectors.
    const std::vector<Line> no_pak = {{30, 0x80100AC4u}, {62, 0x80100AE4u}, {110, 0x80100B14u}};
    const std::vector<Line> failure = {{30, 0x80100B3Cu}, {94, 0x80100AE4u}, {142, 0x80100B68u}};
    const std::vector<Line> other = {{30, 0x80100B9Cu}, {78, 0x80100BDCu}, {126, 0x80100B68u}};
    const std::vector<Line> damaged = {{20, 0x80100C18u},  {36, 0x80100C38u},  {84, 0x80100C5Cu},
                                       {100, 0x80100C8Cu}, {132, 0x80100CA0u}, {164, 0x80100B68u}};
    const std::vector<Line> repair = {{25, 0x80100CC8u}};
    const std::vector<Line> new_pak = {{46, 0x80100A74u}, {78, 0x80100A98u}};
    struct Case {
        const char* what;
        std::vector<std::uint32_t> pak, motor;
        std::vector<Sample> input;
        std::uint32_t result;
        std::vector<std::vector<Line>> screens;
        std::uint8_t pak_in_use;
        std::uint8_t identity = 0x21; // the known pak's
    };
    // In each case the first pak result, 10, together with motor result 11, refuses the pak at
    // entry; the rest feed the check loop. With {10, 10} and {11, 0}, the second 10 meets motor
    // result 0 and shows the other-accessory screen, while {11, 11} shows the damaged one. The
    // 0x50 case belongs last: it can replace the accepted identity, after which 0x21 would count
    // as a changed pak.
    const std::vector<Case> cases = {
        {"no pak, START keeps the pak-in-use byte", {10, 1}, {}, {{0}, {START}}, 1, {no_pak}, 1},
        {"no pak, A retries", {10, 1, 0}, {}, {{A}}, 0, {no_pak}, 1},
        {"controller failure, START", {10, 4}, {}, {{0}, {START}}, 1, {failure}, 0},
        {"identification failure, START", {10, 10}, {11, 11}, {{0}, {START}}, 1, {damaged}, 0},
        {"identification failure, B retries",
         {10, 10, 10},
         {11, 11, 11},
         {{B}, {0}, {START}},
         1,
         {damaged, damaged},
         0},
        {"identification failure, A repairs", {10, 10, 10}, {11, 11, 11}, {{A}, {0}, {START}}, 1, {damaged, repair}, 0},
        {"not a controller pak, START", {10, 10}, {11, 0}, {{0}, {START}}, 1, {other}, 0},
        {"results without a screen retry", {10, 3, 5, 6, 7, 8, 9, 12, 0}, {}, {}, 0, {}, 1},
        {"a changed pak shows the new-pak screen", {10, 2, 0, 0}, {}, {{A}}, 0, {new_pak}, 1, 0x50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screens.clear();
        script_pak(c.pak);
        motor_results.assign(c.motor.begin(), c.motor.end());
        quarn::store_u8(rdram, pak_in_use, 1);
        // The two reads at entry, both with START down. START is thus still held when the first
        // screen appears, which is why the cases that leave with START put {0} before it.
        std::vector<Sample> script = {{START}, {START}};
        script.insert(script.end(), c.input.begin(), c.input.end());
        set_identity(c.identity);
        EXPECT_EQ(start(script), c.result);
        EXPECT_EQ(screens, c.screens);
        // An initialisation too many throws and one too few leaves a result here, so together they
        // fix the exact number of retries. The input check below does the same for controller
        // reads.
        EXPECT_TRUE(pak_results.empty()) << pak_results.size() << " pak results left";
        EXPECT_TRUE(input.empty());
        EXPECT_EQ(quarn::load_u8(rdram, pak_in_use), c.pak_in_use);
    }
}

// Result 0 alone isn't enough when the identity differs: the screen appears, A confirms it, and
// the second 0 is used up afterwards. The first byte of the accepted identity then changes from
// 0x21 to 0x70.
TEST_F(OverlayStartup, NewPakIdentityIsKeptAfterItsScreen) {
    set_identity(0x70);
    script_pak({10, 0, 0});
    EXPECT_EQ(start({{START}, {START}, {A}}), 0u);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(quarn::load_u8(rdram, accepted_pak_identity), 0x70);
}

// The START held at power-on waits to be let go before it counts.
TEST_F(OverlayStartup, StartHeldAtPowerOnIsNotAPress) {
    script_pak({10, 1});
    EXPECT_EQ(start({{START}, {START}, {START}, {START}, {0}, {START}}), 1u);
    // Two reads at entry, two with START still held, one with it let go and one with the new
    // press. Had the held button counted, the loop would have ended sooner.
    EXPECT_EQ(read.call_count(), 6u);
    EXPECT_EQ(release.call_count(), 2u);
}

// Runs the note manager on six real notes in slots 0 to 5. Pak calls go through to the runtime, so
// a deletion really changes the pak file.
class NoteManager : public OverlayStartup {
protected:
    NoteManager() {
        use_real_pak();
        // Note n has 256 * n + 1 bytes, one more than n full pages, so it takes n + 1 pages. The
        // pak must already be in use here, because add_note opens it.
        for (std::uint8_t n = 0; n < 6; ++n) add_note(static_cast<std::uint8_t>(30 + n), 256 * n + 1);
    }
    // The deletion is given the pak record that the listing read.
    std::uint32_t record_used = 0;
    // Remembers which record was passed and then runs the real function, so the listing sees the
    // true notes.
    harness::FakeFunction file_state{0x80009D40u, [this](std::uint8_t* r, CpuContext* ctx) {
                                         record_used = quarn::gpr_u32(ctx, reg::a0);
                                         kalvane::osPfsFileState_quarn(r, ctx);
                                     }};
    // Compares the record with the one last used for a file state, then really deletes. The
    // remembered value starts at 0, so a deletion without a listing before it would fail.
    harness::FakeFunction delete_file{0x80009470u, [this](std::uint8_t* r, CpuContext* ctx) {
                                          EXPECT_EQ(quarn::gpr_u32(ctx, reg::a0), record_used);
                                          kalvane::osPfsDeleteFile_quarn(r, ctx);
                                      }};
    // The start-up with START held at power-on and then the manager's own frames.
    std::uint32_t manage(std::vector<Sample> frames) {
        std::vector<Sample> script = {{START}, {START}};
        script.insert(script.end(), frames.begin(), frames.end());
        return start(script);
    }
};

TEST_F(NoteManager, HoldingDownRepeatsAfter32FramesThenEvery8) {
    // The manager never leaves on DOWN alone, so the script running out is the expected end.
    EXPECT_THROW(manage(std::vector<Sample>(50, {DOWN})), OutOfInput);
    // Frame 0 moves onto the first note, the first read of DOWN moves once more.
    ASSERT_EQ(cursor_frames.size(), 51u); // one frame before every read and one after the last
    EXPECT_EQ(cursor_frames[0], 0u);
    std::vector<std::size_t> moves;
    for (std::size_t f = 1; f < cursor_frames.size(); ++f) {
        if (cursor_frames[f] != cursor_frames[f - 1]) moves.push_back(f);
    }
    // Frame f shows the effect of read f - 1. The press moves at frame 1, the first repeat comes
    // 32 frames later at 33, and the next ones follow 8 apart at 41 and 49. Four moves from row 0
    // end on row 4.
    EXPECT_EQ(moves, (std::vector<std::size_t>{1, 33, 41, 49}));
    EXPECT_EQ(cursor_frames.back(), 4u);
}

TEST_F(NoteManager, StickBeyond40ActsAsThePad) {
    // The limit itself doesn't count: -41 moves down, while 40 and -40 leave the cursor on row 1.
    // Negative values go down and positive ones up. The zero samples let the stick return to rest,
    // so each push is a new press and not a repeat.
    EXPECT_THROW(manage({{0, -100}, {0, 0}, {0, -41}, {0, 0}, {0, 100}, {0, 0}, {0, 40}, {0, -40}, {0, 0}, {0, 127}}),
                 OutOfInput);
    EXPECT_EQ(cursor_frames, (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 1, 1, 1, 1, 1, 0}));
}

TEST_F(NoteManager, UpAndDownPassThroughTheExitRowAndBLeaves) {
    // The exit row has index 16. UP from note 0 wraps to it, and UP again goes to note 5, skipping
    // the empty slots 6 to 15. The first B only moves the cursor to the exit row; the second,
    // pressed there, leaves with result 3. No frame follows that last read, so there are as many
    // frames as samples.
    EXPECT_EQ(manage({{UP}, {0}, {UP}, {0}, {DOWN}, {0}, {UP}, {0}, {B}, {0}, {B}}), 3u);
    EXPECT_EQ(cursor_frames, (std::vector<std::uint32_t>{0, 16, 16, 5, 5, 16, 16, 5, 5, 16, 16}));
    EXPECT_TRUE(input.empty());
    EXPECT_EQ(release.call_count(), 2u);
}

TEST_F(NoteManager, DeletingANoteAddsItsPagesAndMovesOn) {
    // Note 2 has 513 bytes: three pages. A free count of 254 pages wraps to 1.
    harness::FakeFunction free_blocks(0x8000A110u, [](std::uint8_t* r, CpuContext* ctx) {
        // The free space is given in bytes. The extra 255 show that part of a page is dropped:
        // 65279 / 256 gives 254. Adding the three pages of the note makes 257, of which the low 8
        // bits leave 1.
        quarn::store_u32(r, quarn::gpr_u32(ctx, reg::a1), 254 * 256 + 255);
        quarn::set_gpr_u32(ctx, reg::v0, 0);
    });
    // Down twice to note 2, A opens the prompt on its second choice, up to the first, A deletes.
    EXPECT_THROW(manage({{DOWN}, {0}, {DOWN}, {0}, {A}, {0}, {UP}, {0}, {A}, {0}}), OutOfInput);
    // The cursor stays on row 2 while the prompt is open and moves to row 3 after the deletion.
    // The remaining notes keep their rows; the list doesn't close up.
    EXPECT_EQ(cursor_frames, (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3}));
    ASSERT_EQ(counter.call_count(), 2u);
    EXPECT_EQ(counter.calls()[0].a0, 254u);
    EXPECT_EQ(counter.calls()[1].a0, 1u);
    // Offset 8 is the 32-bit word with index 2, the deleted note's row, now set to all ones.
    EXPECT_EQ(quarn::load_u32(rdram, 0x800EFEA8u + 8), 0xFFFFFFFFu);
    // The note is gone from the pak file itself.
    kalvane::controller_paks().reset();
    kalvane::controller_paks().set_hooks({[] { return true; }, [this] { return folder.path(); }});
    // Opens the pak again into the scratch record, so the count below doesn't depend on anything
    // the manager left in its own record.
    ASSERT_EQ(call(kalvane::osPfsInitPak_quarn, {.a1 = 0x80610000u}).v0, 0u);
    ASSERT_EQ(call(kalvane::osPfsNumFiles_quarn, {.a0 = 0x80610000u, .a1 = 0x80610200u, .a2 = 0x80610204u}).v0, 0u);
    // The second output is the number of notes in use: six were added and one deleted.
    EXPECT_EQ(quarn::load_u32(rdram, 0x80610204u), 5u);
}

// A on a note dims the list and opens the prompt on its second choice; A there goes back.
TEST_F(NoteManager, PromptOpensOnTheSecondChoice) {
    // The first A opens the prompt and the second, with the choice not moved, closes it without
    // deleting. The {0} samples between them make the second A a new press.
    EXPECT_THROW(manage({{A}, {0}, {A}, {0}}), OutOfInput);
    // Frame 0 is on note 0; the prompt's cursor row is drawn in mode 2.
    EXPECT_EQ(cursor_frames, (std::vector<std::uint32_t>{0, 0, 0, 0, 0}));
    std::size_t dimmed = 0;
    for (const auto& c : list_row.calls()) dimmed += c.a2 == 0x2109;
    // Sixteen note rows and the exit row. The prompt is up for two frames but the count is 17, not
    // 34, so the list is dimmed once when the prompt opens.
    EXPECT_EQ(dimmed, 17u);
    // Mode 2 covers the two frames drawn after the first A and the release that follows; the
    // second A brings the list back in mode 0.
    EXPECT_EQ(cursor_modes, (std::vector<std::uint32_t>{0, 2, 2, 0, 0}));
}

} // namespace
