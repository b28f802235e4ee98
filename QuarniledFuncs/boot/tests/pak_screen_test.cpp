// The controller-pak screen. The pak check gets its results from a script; the listing runs on
// the runtime's real pak file in a temporary folder. Buttons come from a script of one entry per
// input update; message screens, slots, sound and display are recording fakes.

#include "boot_fixture.h"
#include "game_functions.h"
#include "harness/temp_folder.h"
#include "kalvane/controller_pak.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quarniled::globals;

namespace {

// Button masks; the button fake tests them against the mask the game passes in a1.
constexpr std::uint32_t A = 0x8000, B = 0x4000, START = 0x1000;
// Where the pak check leaves the identity of the pak it found. The screen compares it with
// accepted_pak_identity to tell a known pak from another one.
constexpr std::uint32_t pak_identity = 0x800E7054u;
constexpr std::uint32_t last_argument = 0x800C9513u;
// Base of made-up text addresses: text n lies at texts + 16 * n, so an address can be turned back
// into its id. Nothing is stored there.
constexpr std::uint32_t texts = 0x80700000u;
// add_file gives this pair to the notes that the listing must count as saves; other notes differ
// in both values.
constexpr std::uint32_t game_company = 0x5A39, game_code = 0x4E4B5745u;

// Recorded registers hold 64 bits, with 32-bit values sign-extended; comparisons need the low
// half.
std::uint32_t u32(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

// Thrown out of the input fake to end a wait loop that would otherwise spin without end.
struct OutOfInput : std::runtime_error {
    OutOfInput() : std::runtime_error("the input script ran out") {}
};

// A line of a message screen: the text id and its pixel row.
struct Line {
    std::uint32_t text, y;
    bool operator==(const Line&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Line. A
// failure then prints {4, 30} as 4@30.
void PrintTo(const Line& l, std::ostream* os) { *os << l.text << "@" << l.y; }
using Lines = std::vector<Line>;

// A test scripts the pak results and the buttons, calls run and compares the recorded screens. The
// fakes feed the scripts to the game and write what it does into screens, slots and slot_count.
// Call counts and these records grow over the whole test, so loops over cases clear the records or
// compare differences.
class PakScreen : public boot_test::BootTest {
protected:
    PakScreen() {
        kalvane::controller_paks().reset();
        // The folder hook reads pak_folder at each call, so fresh_pak can switch paks by changing
        // that member alone.
        kalvane::controller_paks().set_hooks({[] { return true; }, [this] { return pak_folder; }});
        quarn::store_u8(rdram, pak_in_use, 1);
        quarn::store_u8(rdram, controllers_running, 1);
        // A recognisable value; the sound test expects it as a1 of its second sound call.
        quarn::store_u32(rdram, 0x800EFE64u, 0x44);
        known_identity(0x21);
        // The pak starting with 0x21 becomes the known one. A case that scripts another first byte
        // gets a pak the game has not accepted.
        quarn::copy_within_rdram(rdram, accepted_pak_identity, identity_source, 32);
    }
    ~PakScreen() override {
        // The hook captures this, so it is removed before the members go away.
        kalvane::controller_paks().set_hooks({});
        kalvane::controller_paks().reset();
    }

    static constexpr std::uint32_t identity_source = 0x80600000u;
    // The identity the scripted pak initialisation reports.
    void known_identity(std::uint8_t first) {
        // Fills 32 rising bytes: a first byte of 0x21 gives 0x21 to 0x40. Two different first
        // bytes make identities that differ in every byte.
        for (std::uint32_t i = 0; i < 32; ++i)
            quarn::store_u8(rdram, identity_source + i, static_cast<std::uint8_t>(first + i));
    }
    // The pak check's results; an empty optional initialises the real pak instead.
    void script_pak(std::vector<std::optional<std::uint32_t>> results) {
        // Replaces what an earlier case may have left over. Each pak check takes one entry.
        pak_results.assign(results.begin(), results.end());
    }
    // A file on the real pak of one page: the game's or another game's.
    void add_file(bool game, std::uint8_t name) {
        // The second character differs for each file, since notes of one game with equal names
        // would collide. The counter runs on over fresh paks.
        const auto other = static_cast<std::uint8_t>(26 + files++);
        // The last character is what the listing turns into the slot name: code 16 reads as '0',
        // 17 as '1'.
        add_pak_note(pak_records, game ? game_company : 0x3459, game ? game_code : 0x4E543245,
                     {26, other, 28, 15, 15, 15, 15, 15, name}, 26, 256);
    }
    void use_real_pak(std::uint32_t game_files, std::uint32_t other_files) {
        EXPECT_EQ(call(kalvane::osPfsInitPak_quarn, {.a1 = pak_records}).v0, 0u);
        // Marks the real pak as the accepted one, so the check passes without the new-pak screen
        // and goes on to the listing.
        quarn::copy_within_rdram(rdram, accepted_pak_identity, pak_identity, 32);
        // The game's files go first and so get the file numbers from 0 up, which the slot checks
        // rely on.
        for (std::uint32_t i = 0; i < game_files; ++i) add_file(true, static_cast<std::uint8_t>(16 + i));
        for (std::uint32_t i = 0; i < other_files; ++i) add_file(false, 16);
        real_pak = true;
    }

    // Argument 0 is the title and 1 the load and save path. Each run gets its own button script
    // and idle allowance.
    void run(std::uint32_t argument, std::vector<std::uint32_t> buttons) {
        idle_updates = 0;
        input.assign(buttons.begin(), buttons.end());
        call(func_800A1534, {.a0 = argument});
    }
    std::vector<Lines> screens;
    std::vector<std::uint32_t> screen_modes; // the first-screen flag of each

    // A fresh pak for each case of a table: a new folder, the emulation restarted.
    void fresh_pak() {
        // The emulation must forget the old pak before the folder changes; the caller then
        // initialises the new one, usually through use_real_pak.
        kalvane::controller_paks().reset();
        pak_folder = folder.path() / std::to_string(++paks);
        std::filesystem::create_directory(pak_folder);
    }

    harness::TempFolder folder;
    int paks = 0;
    int files = 0;
    // Initialised from folder, so it has to be declared after it.
    std::filesystem::path pak_folder = folder.path();
    std::deque<std::optional<std::uint32_t>> pak_results;
    std::deque<std::uint32_t> input;
    // Results for the console's pak check, first one first; when it is empty the repair succeeds.
    std::deque<std::uint32_t> repairs;
    std::uint32_t current = 0;
    bool real_pak = false;
    bool held = false;
    std::optional<std::int32_t> free_bytes; // replaces the real pak's free space

    // Slots as the save services keep them: names and file numbers, and the slot-count byte.
    struct Slot {
        std::string name;
        std::uint32_t file;
        bool operator==(const Slot&) const = default;
    };
    std::vector<Slot> slots;
    std::uint32_t slot_count = 0;

    // The controller answers by default; the test of a silent controller replaces this behaviour.
    harness::FakeFunction answers{0x8009F5FCu,
                                  [](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 1); }};
    harness::FakeFunction init_pak{0x8009F794u, [this](std::uint8_t* r, CpuContext* ctx) {
                                       // A check beyond the script stops the test. Together with
                                       // the checks for an empty script this pins the exact number
                                       // of pak checks.
                                       if (pak_results.empty()) throw std::logic_error("the pak script ran out");
                                       const auto next = pak_results.front();
                                       pak_results.pop_front();
                                       if (next) {
                                           // The identity is written whatever the result is, so a
                                           // failing result also comes with the scripted identity.
                                           quarn::copy_within_rdram(r, pak_identity, identity_source, 32);
                                           quarn::set_gpr_u32(ctx, reg::v0, *next);
                                       } else {
                                           call(kalvane::osPfsInitPak_quarn, {.a1 = pak_records});
                                       }
                                   }};
    // Gives 0, a successful repair, unless a test put a result into repairs.
    harness::FakeFunction checker{0x8009F83Cu, [this](std::uint8_t*, CpuContext* ctx) {
                                      quarn::set_gpr_u32(ctx, reg::v0, repairs.empty() ? 0 : repairs.front());
                                      if (!repairs.empty()) repairs.pop_front();
                                  }};
    // Past the script no button is pressed; a screen still waiting then is a failure.
    int idle_updates = 0;
    // One call uses up one script entry, and the buttons it sets stay valid until the next call.
    // After the script 100 idle updates are allowed; the 101st throws.
    harness::FakeFunction update{0x80082E5Cu, [this](std::uint8_t*, CpuContext*) {
                                     current = 0;
                                     if (input.empty()) {
                                         if (++idle_updates > 100) throw OutOfInput();
                                         return;
                                     }
                                     current = input.front();
                                     input.pop_front();
                                 }};
    // Any bit shared by the mask and the current entry counts as pressed. The two answers differ
    // in their low bits, 0x7FFE for pressed and 0x7FFD for not.
    harness::FakeFunction button{0x800A3878u, [this](std::uint8_t*, CpuContext* ctx) {
                                     const bool on = (current & quarn::gpr_u32(ctx, reg::a1)) != 0;
                                     quarn::set_gpr_u32(ctx, reg::v0, on ? 0x7FFE : 0x7FFD);
                                 }};
    // Starts a new recorded screen; the lines drawn afterwards are added to it. Lines need this
    // call first, as they go to screens.back().
    harness::FakeFunction message_mode{0x80090D00u, [this](std::uint8_t*, CpuContext* ctx) {
                                           screens.emplace_back();
                                           screen_modes.push_back(quarn::gpr_u32(ctx, reg::a0));
                                       }};
    harness::FakeFunction text{0x8003EDD4u, [](std::uint8_t*, CpuContext* ctx) {
                                   quarn::set_gpr_u32(ctx, reg::v0, texts + 16 * quarn::gpr_u32(ctx, reg::a0));
                               }};
    // Undoes the address made by the text fake: id 21 was given as texts + 336, and 336 / 16 is 21
    // again. The pixel row comes in a0.
    harness::FakeFunction line{
        0x80090BB8u, [this](std::uint8_t*, CpuContext* ctx) {
            screens.back().push_back({(quarn::gpr_u32(ctx, reg::a1) - texts) / 16, quarn::gpr_u32(ctx, reg::a0)});
        }};
    harness::FakeFunction leave_messages{0x80090B88u};
    harness::FakeFunction sound_lookup{0x800AFDECu};
    harness::FakeFunction sound{0x800AD8D0u};
    // Replaces func_800A0E50 here; the MessageDisplay test at the end runs the real routine.
    harness::FakeFunction prepare{0x800A0E50u};
    harness::FakeFunction message_page{0x80000DC0u};
    harness::FakeFunction resolution{0x800974B8u};
    harness::FakeFunction manager{0x8009E984u};
    harness::FakeFunction clear_slots{0x8003DF44u, [this](std::uint8_t*, CpuContext*) {
                                          slots.clear();
                                          slot_count = 0;
                                      }};
    // The index in a2 must equal the number of slots so far, so slots have to be filled in order
    // and without gaps.
    harness::FakeFunction name_slot{
        0x8003DE7Cu, [this](std::uint8_t* r, CpuContext* ctx) {
            EXPECT_EQ(quarn::gpr_u32(ctx, reg::a2), slots.size());
            slots.push_back({quarn::read_string(r, quarn::gpr_u32(ctx, reg::a0)), quarn::gpr_u32(ctx, reg::a1)});
        }};
    harness::FakeFunction set_count{
        0x8003DF20u, [this](std::uint8_t*, CpuContext* ctx) { slot_count = quarn::gpr_u32(ctx, reg::a0); }};
    // Returns the count after the increase, whereas the fake before it sets the count outright.
    harness::FakeFunction add_count{
        0x8003DF2Cu, [this](std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, ++slot_count); }};
    harness::FakeFunction take_lock{0x800040F0u, [this](std::uint8_t*, CpuContext* ctx) {
                                        EXPECT_FALSE(held) << "the lock was taken twice";
                                        held = true;
                                        quarn::set_gpr_u32(ctx, reg::v0, 0);
                                    }};
    harness::FakeFunction give_lock{0x8000D2C0u, [this](std::uint8_t*, CpuContext* ctx) {
                                        EXPECT_TRUE(held);
                                        held = false;
                                        quarn::set_gpr_u32(ctx, reg::v0, 0);
                                    }};
    // The runtime's routine runs first and sets the result code; then just the number it stored
    // through a1 is replaced. A test can thus claim 255 free bytes on a pak that has more.
    harness::FakeFunction free_space{0x8000A110u, [this](std::uint8_t* r, CpuContext* ctx) {
                                         kalvane::osPfsFreeBlocks_quarn(r, ctx);
                                         if (free_bytes) {
                                             quarn::store_u32(r, quarn::gpr_u32(ctx, reg::a1),
                                                              static_cast<std::uint32_t>(*free_bytes));
                                         }
                                     }};
};

// Expected screens in drawing order. Vectors are compared element by element, so a missing, extra
// or reordered line fails as much as a wrong row.
const Lines changed_pak = {{4, 30}, {5, 78}, {3, 126}};
// The title's answer to result 1; the load and save path shows no_pak for the same result.
const Lines insert_pak = {{0, 30}, {1, 46}, {2, 78}, {3, 126}};
const Lines no_pak = {{6, 30}, {7, 78}, {3, 126}};
const Lines controller_failure = {{8, 30}, {7, 94}, {3, 142}};
const Lines not_a_pak = {{9, 30}, {2, 78}, {3, 126}};
const Lines damaged = {{10, 20}, {11, 36}, {12, 68}, {24, 84}, {13, 116}, {3, 148}};
const Lines repair = {{21, 25}};
const Lines repaired = {{19, 62}, {20, 110}};
// Differs from repaired in its first text alone, 26 instead of 19.
const Lines not_repaired = {{26, 62}, {20, 110}};
const Lines new_pak = {{4, 46}, {20, 94}};
const Lines no_room = {{14, 20}, {15, 36}, {16, 104}, {17, 132}, {30, 162}, {31, 178}};
const Lines no_save_no_room = {{14, 20}, {16, 44}, {28, 72}, {29, 88}, {17, 116}, {3, 156}};
// Shares its last four lines with no_room; the first lines tell a full set of slots from a pak
// without space.
const Lines all_slots = {{27, 20}, {16, 104}, {17, 132}, {30, 162}, {31, 178}};

// The pak check on the load and save paths, where nothing is listed afterwards.
TEST_F(PakScreen, CheckScreensOnTheLoadAndSavePaths) {
    // The field leaves says whether the visit ends without the pak. That one flag decides the
    // pak-in-use byte, the clearing of the slots and the call of resolution; result is the value
    // kept in pak_result.
    struct Case {
        const char* what;
        std::vector<std::optional<std::uint32_t>> pak;
        std::uint8_t identity;
        std::vector<std::uint32_t> buttons;
        std::vector<Lines> screens;
        bool leaves;
        std::uint16_t result;
    };
    // Two results of 10 are used up before a repair is confirmed; the repaired case then has {10,
    // 0} left for the checks after it, where the lone 10 draws nothing. In the case where A checks
    // again, two checks of another pak give one screen, as it is not drawn anew.
    const std::vector<Case> cases = {
        {"the known pak is accepted at once", {0}, 0x21, {}, {}, false, 0},
        {"another pak, START leaves", {0}, 0x50, {START}, {changed_pak}, true, 0},
        {"another pak, A checks again", {0, 0}, 0x50, {A, START}, {changed_pak}, true, 0},
        {"no pak, A, then the known pak", {1, 0}, 0x21, {A}, {no_pak}, false, 0},
        {"the pak taken out, START", {1}, 0x21, {START}, {no_pak}, true, 1},
        {"controller failure, START", {4}, 0x21, {START}, {controller_failure}, true, 4},
        {"not a controller pak, START", {11}, 0x21, {START}, {not_a_pak}, true, 11},
        {"results 3 and 5 to 9 retry silently", {3, 5, 6, 7, 8, 9, 12, 0}, 0x21, {}, {}, false, 0},
        {"a damaged pak repaired", {10, 10, 10, 0}, 0x21, {A, A, A}, {damaged, repair, repaired}, false, 0},
        {"a damaged pak, B stays and START leaves", {10, 10}, 0x21, {B, START}, {damaged}, true, 10},
        {"a damaged pak, START on the repair screen", {10, 10}, 0x21, {A, START}, {damaged, repair}, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screens.clear();
        // One slot is put in beforehand so that clearing can be seen; staying must leave it alone.
        slots = {{"KEPT", 1}};
        const std::size_t resolutions = resolution.call_count();
        // A case that leaves sets this byte to 0, so it is restored for the next one.
        quarn::store_u8(rdram, pak_in_use, 1);
        known_identity(c.identity);
        script_pak(c.pak);
        run(1, c.buttons);
        EXPECT_EQ(screens, c.screens);
        // A leftover result means the game checked the pak less often than the case says.
        EXPECT_TRUE(pak_results.empty()) << pak_results.size() << " pak results left";
        EXPECT_TRUE(input.empty());
        EXPECT_EQ(quarn::load_u8(rdram, pak_in_use), c.leaves ? 0 : 1);
        EXPECT_EQ(slots.empty(), c.leaves); // leaving clears the slots
        EXPECT_EQ(resolution.call_count() - resolutions, c.leaves ? 1u : 0u);
        EXPECT_EQ(quarn::load_u16(rdram, pak_result), c.result);
        // The argument of the call is remembered in this byte.
        EXPECT_EQ(quarn::load_u8(rdram, last_argument), 1);
        EXPECT_EQ(prepare.call_count(), 0u); // only the title prepares the display
    }
}

TEST_F(PakScreen, FirstScreenOfAVisitAndTheConfirmationSound) {
    quarn::store_u32(rdram, 0x800C9500u, 0);
    sound_lookup.returns(0x80123450u);
    // Two failures, each confirmed with A, then the known pak: two screens and two sounds within
    // one visit.
    script_pak({1, 4, 0});
    run(1, {A, A});
    // The flag is 0 for the first screen of a visit and 1 for a later one.
    EXPECT_EQ(screen_modes, (std::vector<std::uint32_t>{0, 1}));
    ASSERT_EQ(sound.call_count(), 2u);
    // The sound is looked up once for two presses; the second call below still passes the address
    // the lookup returned, in a2.
    EXPECT_EQ(sound_lookup.call_count(), 1u);
    EXPECT_EQ(u32(sound_lookup.calls()[0].a0), 0x3000Cu);
    EXPECT_EQ(u32(sound.calls()[1].a0), 0xFFFFFFFFu);
    EXPECT_EQ(u32(sound.calls()[1].a1), 0x44u);
    EXPECT_EQ(u32(sound.calls()[1].a2), 0x80123450u);
    EXPECT_EQ(u32(sound.calls()[1].a3), 0u);
    EXPECT_EQ(leave_messages.call_count(), 1u);
}

// The repair after a failed identification: two confirmations, then the console's pak check.
TEST_F(PakScreen, ARepairThatFailsSaysSoAndStartsOver) {
    // Any script value other than 0 would stand for a repair that did not work; here it leads to
    // not_repaired.
    repairs = {2};
    // Two results of 10 lead to each of the two damaged screens.
    script_pak({10, 10, 10, 10});
    run(1, {A, A, A, START});
    EXPECT_EQ(screens, (std::vector<Lines>{damaged, repair, not_repaired, damaged}));
    EXPECT_EQ(checker.call_count(), 1u);
}

TEST_F(PakScreen, AControllerThatDoesNotAnswer) {
    std::deque<std::uint32_t> answers_script = {0, 0, 1};
    answers.set_behaviour([&](std::uint8_t*, CpuContext* ctx) {
        quarn::set_gpr_u32(ctx, reg::v0, answers_script.front());
        // The last entry stays in place, so the controller keeps giving that answer however often
        // it is asked.
        if (answers_script.size() > 1) answers_script.pop_front();
    });
    // On the load path the game waits for it with a message.
    script_pak({0});
    run(1, {});
    // One screen with one line, although the controller failed to answer twice: the message is not
    // repeated while the game waits.
    EXPECT_EQ(screens, (std::vector<Lines>{{{18, 100}}}));
    EXPECT_EQ(quarn::load_u8(rdram, controllers_running), 1);

    // At the title it goes on without controller input.
    answers_script = {0};
    screens.clear();
    quarn::store_u32(rdram, 0x8001F5D4u, 0x80500000u);
    quarn::store_u32(rdram, 0x8001A0C0u, 0x100);
    // The display preparation is a fake here, so the test itself sets the buffer index to 1, the
    // value the real routine leaves.
    quarn::store_u16(rdram, 0x800C8C24u, 1);
    run(0, {});
    EXPECT_EQ(quarn::load_u8(rdram, controllers_running), 0);
    EXPECT_EQ(prepare.call_count(), 1u);
    ASSERT_EQ(message_page.call_count(), 1u);
    const auto& page = message_page.calls()[0];
    // The second buffer: 0x80500000 plus 0x100 pixels of 2 bytes each is 0x80500200.
    EXPECT_EQ(u32(page.a0), 0x80500200u);
    EXPECT_EQ(page.a1, 150u);
    EXPECT_EQ(page.a2, 180u);
    EXPECT_EQ(page.a3, 4u);
    EXPECT_TRUE(screens.empty());
    EXPECT_EQ(init_pak.call_count(), 1u); // only the load path's
}

// At the title: the pak check clears the pak-in-use byte until the pak is accepted; a new pak
// (the mark set, or a previous result 2) shows its screen once and is taken over.
TEST_F(PakScreen, TitleTakesOverANewPak) {
    struct Case {
        const char* what;
        std::uint8_t mark;
        std::vector<std::optional<std::uint32_t>> pak;
        std::vector<std::uint32_t> buttons;
        std::vector<Lines> screens;
    };
    // A set mark costs one more check than another identity, three results against two. In the
    // third case the new-pak screen appears twice, so it needs a second A.
    const std::vector<Case> cases = {
        {"the mark set", 1, {0, 0, 0}, {A}, {new_pak}},
        {"another pak", 0, {0, 0}, {A}, {new_pak}},
        {"a result-10 pass with the mark set", 1, {10, 0, 0}, {A, A}, {new_pak, new_pak}},
        {"no pak at the title, A", 0, {1, 0, 0}, {A, A}, {insert_pak, new_pak}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screens.clear();
        fresh_pak();
        known_identity(0x70);
        quarn::store_u8(rdram, pak_probe_byte, c.mark);
        // This accepts the real pak's identity, while the checks below report the one starting
        // with 0x70, which makes the pak a new one. The real pak must still be initialised,
        // because the listing reads it.
        use_real_pak(0, 0);
        // The pak's own identity is left alone: the scripted one stands in for it.
        script_pak(c.pak);
        run(0, c.buttons);
        EXPECT_EQ(screens, c.screens);
        EXPECT_TRUE(pak_results.empty()) << pak_results.size() << " pak results left";
        // The new identity has been copied over the accepted one, and the mark is cleared below,
        // so the next visit would not ask again.
        EXPECT_EQ(quarn::load_u8(rdram, accepted_pak_identity), 0x70);
        EXPECT_EQ(quarn::load_u8(rdram, pak_probe_byte), 0);
        EXPECT_EQ(quarn::load_u8(rdram, pak_in_use), 1);
        EXPECT_EQ(quarn::load_u16(rdram, pak_result), 0);
        EXPECT_EQ(slot_count, 3u); // an empty pak with room for three saves
    }
}

TEST_F(PakScreen, TitleListsTheSavesIntoTheSlots) {
    struct Case {
        const char* what;
        std::uint32_t game_files, other_files;
        std::int32_t free;
        std::vector<std::uint32_t> buttons;
        std::vector<Lines> screens;
        std::uint32_t slot_count;
    };
    // Room for new saves is the smaller of the empty entries and the free bytes divided by 256,
    // and the slots stop at three. With 14 of 16 entries used, 512 bytes give two slots, 256 give
    // one and 255 give none. The value 0x10000 is 256 pages, so there the entries or the slots set
    // the limit.
    const std::vector<Case> cases = {
        {"no save, two empty entries, 512 bytes", 0, 14, 512, {}, {}, 2},
        {"no save, two empty entries, 256 bytes", 0, 14, 256, {}, {}, 1},
        {"no save, two empty entries, 255 bytes: no room", 0, 14, 255, {START}, {no_save_no_room}, 0},
        {"one save, room for two more", 1, 0, 0x10000, {}, {}, 3},
        {"two saves, one empty entry, 255 bytes", 2, 13, 255, {START}, {no_room}, 2},
        {"two saves, a full directory", 2, 14, 0x10000, {START}, {no_room}, 2},
        {"three saves and room", 3, 0, 0x10000, {START}, {all_slots}, 3},
        {"four saves fill three slots", 4, 0, 0x10000, {START}, {all_slots}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screens.clear();
        slots.clear();
        fresh_pak();
        const std::size_t left_messages = leave_messages.call_count();
        use_real_pak(c.game_files, c.other_files);
        free_bytes = c.free;
        // Empty entries make every check initialise the real pak. Three are an upper limit here,
        // as this test does not ask for all to be used.
        script_pak(std::vector<std::optional<std::uint32_t>>(3, std::nullopt));
        run(0, c.buttons);
        EXPECT_EQ(screens, c.screens);
        EXPECT_TRUE(input.empty());
        EXPECT_EQ(slot_count, c.slot_count);
        // The first three of the game's files, by file number, named from their notes.
        const bool left = !c.screens.empty() && c.screens[0] == no_save_no_room;
        // START on the screen for no save and no room gives the pak up and clears the slots; on
        // the other two screens the game goes on with its saves. Of four saves the first three are
        // kept.
        ASSERT_EQ(slots.size(), left ? 0 : std::min(c.game_files, 3u));
        for (std::uint32_t i = 0; i < slots.size(); ++i) {
            EXPECT_EQ(slots[i].file, i);
            // The name comes from the note's last character: add_file got code 16 + i, which reads
            // as the digit i.
            EXPECT_EQ(slots[i].name, std::string(1, static_cast<char>('0' + i)));
        }
        EXPECT_EQ(quarn::load_u8(rdram, pak_in_use), left ? 0 : 1);
        // The message display is left once if a screen was shown, and not at all otherwise.
        EXPECT_EQ(leave_messages.call_count() - left_messages, c.screens.empty() ? 0u : 1u);
    }
}

TEST_F(PakScreen, NoRoomOffersTheNoteManager) {
    // Two saves and 13 other files leave one of the 16 entries empty, so it is the 255 bytes
    // below, less than one page, that leave no room.
    use_real_pak(2, 13);
    free_bytes = 255;
    // With 3 the manager is done and the screen goes on; a result of 1 would run it again.
    manager.returns(3);
    script_pak(std::vector<std::optional<std::uint32_t>>(5, std::nullopt));
    run(0, {B, START});
    // B opens the note manager; after it the pak is checked and listed again, and the screen
    // is drawn anew as the first of a new visit.
    EXPECT_EQ(manager.call_count(), 1u);
    EXPECT_EQ(screens, (std::vector<Lines>{no_room, no_room}));
    // Both flags are 0, unlike two screens within one visit, which give 0 and 1.
    EXPECT_EQ(screen_modes, (std::vector<std::uint32_t>{0, 0}));
    // Two pak checks for each of the two visits; the fifth script entry is spare.
    EXPECT_EQ(init_pak.call_count(), 4u);
    EXPECT_EQ(slot_count, 2u);
    EXPECT_EQ(quarn::load_u8(rdram, pak_in_use), 1);
}

TEST_F(PakScreen, NoSaveAndNoRoomWaitsOnItsScreen) {
    // Sixteen files of other games fill the directory, so not even one save can be added.
    use_real_pak(0, 16);
    // A checks again without drawing the screen anew; B opens the note manager, which fails
    // its deletion once (and runs again), then START leaves.
    std::deque<std::uint32_t> manager_results = {1, 3};
    manager.set_behaviour([&](std::uint8_t*, CpuContext* ctx) {
        quarn::set_gpr_u32(ctx, reg::v0, manager_results.front());
        manager_results.pop_front();
    });
    script_pak(std::vector<std::optional<std::uint32_t>>(5, std::nullopt));
    run(0, {A, B, START});
    // Three buttons but two screens: one at the start and one after the manager. A leads to
    // another check without a new drawing.
    EXPECT_EQ(screens, (std::vector<Lines>{no_save_no_room, no_save_no_room}));
    EXPECT_EQ(manager.call_count(), 2u);
    EXPECT_EQ(quarn::load_u8(rdram, pak_in_use), 0);
    EXPECT_EQ(resolution.call_count(), 1u);
    EXPECT_TRUE(pak_results.empty());
}

TEST_F(PakScreen, WaitingRoutinesSetTheirBytesByButton) {
    constexpr std::uint32_t bytes_at = 0x80400000u; // leave, finished, screen, manager / repair
    struct Case {
        const char* what;
        GameFunction function;
        std::uint32_t button;
        std::vector<std::uint8_t> after;
    };
    // The value 9 marks a byte the routine left alone. For example func_800A1268 on A clears the
    // first byte and puts 2 into the second, while func_800A1190 on A returns without writing
    // anything.
    const std::vector<Case> cases = {
        {"func_800A1190 START", func_800A1190, START, {1, 9, 9, 9}},
        {"func_800A1190 A", func_800A1190, A, {9, 9, 9, 9}},
        {"func_800A1268 A", func_800A1268, A, {0, 2, 9, 9}},
        {"func_800A1268 START", func_800A1268, START, {1, 9, 9, 9}},
        {"func_800A1268 B", func_800A1268, B, {0, 9, 9, 9}},
        {"func_800A1384 A", func_800A1384, A, {0, 3, 9, 9}},
        {"func_800A1384 START", func_800A1384, START, {1, 9, 9, 9}},
        {"func_800A0F54 B", func_800A0F54, B, {0, 0, 10, 1}},
        {"func_800A0F54 START", func_800A0F54, START, {1, 1, 9, 9}},
        {"func_800A0F54 A", func_800A0F54, A, {0, 0, 9, 9}},
        {"func_800A109C B", func_800A109C, B, {9, 1, 9, 9}},
        {"func_800A109C START", func_800A109C, START, {13, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_bytes(bytes_at, {9, 9, 9, 9});
        // An update without buttons and one with a button outside A, B and START come first; the
        // routine must wait through both and react to the third.
        input = {0, 0x0400, c.button};
        const std::size_t sounds = sound.call_count();
        // All four addresses are passed to every routine; the 9s left in the expected bytes show
        // which ones it did not use.
        call(c.function, {.a0 = bytes_at, .a1 = bytes_at + 1, .a2 = bytes_at + 2, .a3 = bytes_at + 3});
        EXPECT_TRUE(input.empty());
        EXPECT_EQ(bytes(bytes_at, 4), c.after);
        EXPECT_EQ(sound.call_count(), sounds + 1);
    }
    // The new-pak message waits for A alone.
    input = {START, B, A};
    // The argument reaches the message screen as its first-screen flag.
    call(func_800A1480, {.a0 = 1});
    EXPECT_TRUE(input.empty());
    // The list was not cleared before this, so it also shows that none of the waiting routines
    // above drew a screen.
    EXPECT_EQ(screens, (std::vector<Lines>{new_pak}));
    EXPECT_EQ(screen_modes, (std::vector<std::uint32_t>{1}));
}

// Runs the real func_800A0E50, which PakScreen replaces, and so needs a fixture of its own. Its
// drawing calls are recording fakes, while the clearing of the frame buffers is seen in emulated
// memory.
class MessageDisplay : public boot_test::BootTest {
protected:
    harness::FakeFunction black{0x800085F0u};
    harness::FakeFunction black_frames{0x80094D1Cu};
    harness::FakeFunction picture_object{0x80025C50u};
    harness::FakeFunction world_view{0x800410D0u};
    harness::FakeFunction swap{0x800082B0u};
    harness::FakeFunction picture{0x80025F20u};
};

TEST_F(MessageDisplay, PreparesItsFrameBuffersByMemorySize) {
    // Two buffers of 0x100 pixels lie one after the other, 2 bytes a pixel: the first at
    // 0x80500000, the second at 0x80500200.
    constexpr std::uint32_t base = 0x80500000u, pixels = 0x100;
    struct Case {
        const char* what;
        std::uint8_t ready;
        std::uint32_t memory;
        bool set_up, first_cleared, second_cleared, picture;
    };
    // With 4 MiB the first buffer is cleared and the second receives the picture; with 8 MiB the
    // second is cleared and there is no picture. The set-up depends on the ready byte, which is 0
    // at the first use.
    const std::vector<Case> cases = {
        {"first use with 4 MiB", 0, 0x400000, true, true, false, true},
        {"later use with 4 MiB", 1, 0x400000, false, true, false, true},
        {"8 MiB", 1, 0x800000, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quarn::store_u32(rdram, 0x8001F5D4u, base);
        quarn::store_u32(rdram, 0x8001A0C0u, pixels);
        quarn::store_u32(rdram, 0x8001A110u, 400);
        quarn::store_u32(rdram, 0x8001A114u, 300);
        quarn::store_u32(rdram, 0x80000318u, c.memory);
        quarn::store_u8(rdram, 0x800C9512u, c.ready);
        quarn::store_u8(rdram, 0x800C6DC1u, 0);
        quarn::store_u16(rdram, 0x800C8C24u, 0);
        // Fills both buffers with a value other than 0, so that a cleared buffer can be told from
        // an untouched one.
        quarn::fill_rdram(rdram, base, 0x55, 4 * pixels);
        // The fakes count over all cases, so each case compares with the counts from before its
        // call.
        const std::size_t objects = picture_object.call_count(), pictures = picture.call_count();
        call(func_800A0E50);
        EXPECT_EQ(picture_object.call_count() - objects, c.set_up ? 1u : 0u);
        if (c.set_up) {
            EXPECT_EQ(picture_object.calls().back().a0, 400u);
            EXPECT_EQ(picture_object.calls().back().a1, 300u);
        }
        EXPECT_EQ(quarn::load_u8(rdram, 0x800C9512u), 1);
        EXPECT_EQ(quarn::load_u16(rdram, 0x800C8C24u), 1);
        // Compares the outcome of the test for zeros with the flag, so a buffer that was cleared
        // against expectation fails too.
        EXPECT_EQ(bytes(base, 2 * pixels) == std::vector<std::uint8_t>(2 * pixels, 0), c.first_cleared);
        EXPECT_EQ(bytes(base + 2 * pixels, 2 * pixels) == std::vector<std::uint8_t>(2 * pixels, 0), c.second_cleared);
        EXPECT_EQ(picture.call_count() - pictures, c.picture ? 1u : 0u);
        if (c.picture) {
            EXPECT_EQ(u32(picture.calls().back().a0), base + 2 * pixels);
            EXPECT_EQ(picture.calls().back().a2, 0x8001u);
        }
        // This byte records whether the picture was drawn; it was set to 0 before the call.
        EXPECT_EQ(quarn::load_u8(rdram, 0x800C6DC1u), c.picture ? 1 : 0);
    }
}

} // namespace
