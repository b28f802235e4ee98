/*
 * Runs the engine's real state entry, exit, frame and loop functions while the routines they call
 * are recording fakes. The current state is one word of emulated memory: the tests write it
 * directly, the faked request writes it for the code under test, and a hook may change it in the
 * middle of a frame. A fake notes its address in `order` before it runs its behaviour, so the
 * order is complete even when the call ends in a fatal stop. Time passes only when the clock is
 * read, which makes the waits of the title exact.
 */
#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "kalvane/error_handling.h"
#include "quarn/overlays.h"
#include "quarniled/game_code.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace quarniled::globals;

namespace {

// Words that hold the addresses of the functions a frame calls. They do not lie in call order: the
// word for the last hook comes before the one for the first.
constexpr std::uint32_t hook_last = 0x800C6DB0u, hook_first = 0x800C6DB4u, hook_world = 0x800C6DB8u,
                        hook_end = 0x800C6DBCu;
// The functions these words point to. Each has a fake, so a call made through a hook shows up in
// `order`.
constexpr std::uint32_t first_hook = 0x80027250u, last_hook = 0x80027450u, world_frame = 0x80027718u,
                        frame_end = 0x80027B98u;
// The two answers of the faked start query: 0x7FFD while the time is below `press_at`, 0x7FFE from
// then on.
constexpr std::uint32_t no_press = 0x7FFD, pressed = 0x7FFE;

constexpr std::uint32_t request = 0x80040908u, clock = 0x8000D0A0u, set_clock = 0x80004280u, start_query = 0x800A3878u,
                        controller_query = 0x8009F5FCu, page = 0x80000DC0u, band = 0x80090C20u, reporter = 0x80082C8Cu,
                        pending_clear = 0x80040BD4u, attract = 0x800408A0u;

// Every callee of the loop as a recording fake; the state request stores its state, the clock
// moves on by `step` at each reading, and the error reporter stops for fatal codes.
class EngineLoop : public harness::RdramTest {
protected:
    EngineLoop() {
        // The hooks are called through the function lookup.
        namespace ov = quarn::overlays;
        // Old registrations go before the game code is registered anew, and the function map is
        // reset before the sections are loaded. Every section is loaded, so a hook is found
        // whichever section its address lies in.
        ov::clear_registrations();
        quarn::game_code::register_game_code();
        ov::reset_function_map();
        for (const auto& s : quarn::game_code::game_sections()) ov::load_overlays(s.rom, s.ram, s.size);
        for (const std::uint32_t f :
             {0x80000B20u, 0x80000B54u, 0x80000DC0u, 0x80001A70u, 0x80001EC0u, 0x800022BCu, 0x80002300u, 0x80002388u,
              0x800031ECu, 0x80003D90u, 0x80004280u, 0x8000D0A0u, 0x80025F20u, 0x80027AF4u, 0x8002883Cu, 0x80028CA8u,
              0x80028D9Cu, 0x80029180u, 0x80029DC8u, 0x80029FF4u, 0x8002A020u, 0x8002A7A0u, 0x8002B080u, 0x8002B18Cu,
              0x8002D0C4u, 0x8002F364u, 0x8002F728u, 0x80035E70u, 0x80035F4Cu, 0x800386DCu, 0x80038700u, 0x8003DD80u,
              0x8003E118u, 0x8003E250u, 0x8003E28Cu, 0x8003EA48u, 0x8003EAECu, 0x8003F8D4u, 0x8003FA40u, 0x8004028Cu,
              0x80040660u, 0x80040854u, 0x800408A0u, 0x80040908u, 0x80040ADCu, 0x80040AE8u, 0x80040BC8u, 0x80040BD4u,
              0x80040BE0u, 0x80041060u, 0x800413A4u, 0x80041494u, 0x800414E0u, 0x80041C30u, 0x80041C5Cu, 0x80041C98u,
              0x80041CCCu, 0x80041D9Cu, 0x80041F70u, 0x80043420u, 0x80043658u, 0x80082E5Cu, 0x80084FBCu, 0x80085014u,
              0x80088A80u, 0x8008AB44u, 0x8008E800u, 0x8008FAF8u, 0x80090C20u, 0x80090EE0u, 0x80090F60u, 0x800962ECu,
              0x8009645Cu, 0x800965BCu, 0x800974B8u, 0x8009F5FCu, 0x8009FEFCu, 0x800A3878u, 0x800A59B0u, 0x800A7568u,
              0x800A8F14u, 0x800A9F3Cu, 0x800AA63Cu, 0x800AC030u, 0x800AD638u, 0x800AD8D0u, 0x800ADC48u, 0x800ADCA8u,
              0x800BB02Cu, 0x800BB194u, 0x800BBBC8u, 0x800FA77Cu, 0x800FA88Cu, 0x800FA95Cu, 0x80082B24u, reporter,
              first_hook,  last_hook,   world_frame, frame_end}) {
            // The behaviour is looked up at the time of the call, not when the fake is made. The
            // entries filled in below, and those a test replaces later, therefore take effect; an
            // address without one only records the call.
            fakes[f] = std::make_unique<harness::FakeFunction>(f, [this, f](std::uint8_t* r, CpuContext* c) {
                order.push_back(f);
                if (const auto it = behaviours.find(f); it != behaviours.end()) it->second(r, c);
            });
        }
        // Stores whatever state it is given, without the guards of the real request function,
        // which game_flow_test.cpp covers.
        behaviours[request] = [](std::uint8_t* r, CpuContext* c) {
            quarn::store_u32(r, engine_state, quarn::gpr_u32(c, reg::a0));
        };
        // Setting the clock restarts the fake time at 0 whatever value was passed, so a time read
        // after a title wait counts from that wait and not from earlier cases.
        behaviours[set_clock] = [this](std::uint8_t*, CpuContext*) { time = 0; };
        behaviours[clock] = [this](std::uint8_t*, CpuContext* c) {
            // The time moves on before it is returned: with the default step the first reading
            // after a set is 1,000,000, not 0. The 64-bit result is split, high word in v0 and low
            // word in v1.
            time += step;
            quarn::set_gpr_u32(c, reg::v0, static_cast<std::uint32_t>(time >> 32));
            quarn::set_gpr_u32(c, reg::v1, static_cast<std::uint32_t>(time));
        };
        behaviours[start_query] = [this](std::uint8_t*, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, time >= press_at ? pressed : no_press);
        };
        behaviours[controller_query] = [this](std::uint8_t*, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, answers ? 1 : 0);
        };
        behaviours[reporter] = [this](std::uint8_t*, CpuContext* c) {
            const std::uint32_t threshold = quarn::gpr_u32(c, reg::a0), code = quarn::gpr_u32(c, reg::a3);
            errors.push_back(code);
            // Codes below the threshold stop the game; with threshold 48, codes 17 and 18 do. The
            // code is already in `errors` by then, so a test can check it after the throw.
            if (code < threshold)
                kalvane::fatal_exit(kalvane::FatalStream::standard_error, kalvane::ExitKind::quick, 1, "engine error");
        };
        behaviours[0x80040BE0u] = [](std::uint8_t*, CpuContext* c) {
            quarn::set_gpr_u32(c, reg::v0, 0);
        }; // no pending level
        // The pages drawn, in order (3 or 4), with a 0 for each cleared band.
        behaviours[page] = [this](std::uint8_t*, CpuContext* c) { messages.push_back(quarn::gpr_u32(c, reg::a3)); };
        behaviours[band] = [this](std::uint8_t*, CpuContext*) { messages.push_back(0); };
        // Only the first and last hooks are set here. The world and end hooks are written by a
        // level start, or by a test that runs a frame without one.
        quarn::store_u32(rdram, hook_first, first_hook);
        quarn::store_u32(rdram, hook_last, last_hook);
        // The module number that the loop's error reports carry, checked as a1 of the reporter.
        quarn::store_u8(rdram, 0x800C6F00u, 4);
        quarn::store_u8(rdram, controllers_running, 1);
    }

    // Writes the state word directly, so the change does not appear in `requests()`.
    void set_state(std::int32_t s) { quarn::store_u32(rdram, engine_state, static_cast<std::uint32_t>(s)); }
    std::int32_t state() const { return static_cast<std::int32_t>(quarn::load_u32(rdram, engine_state)); }
    // The states asked for since the fixture was made. Nothing clears this record, so a test with
    // several cases must skip the part it has already seen.
    std::vector<std::uint32_t> requests() const {
        std::vector<std::uint32_t> out;
        for (const auto& c : fakes.at(request)->calls()) out.push_back(static_cast<std::uint32_t>(c.a0));
        return out;
    }
    std::size_t count(std::uint32_t f) const { return fakes.at(f)->call_count(); }
    // True only when the body ends in a fatal stop. Any other exception passes through and fails
    // the test.
    bool fatal(const std::function<void()>& body) {
        try {
            body();
        } catch (const harness::FatalError&) {
            return true;
        }
        return false;
    }

    std::map<std::uint32_t, std::unique_ptr<harness::FakeFunction>> fakes;
    std::map<std::uint32_t, std::function<void(std::uint8_t*, CpuContext*)>> behaviours;
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> errors;
    std::vector<std::uint32_t> messages;
    std::uint64_t time = 0;
    std::uint64_t step = 1'000'000;
    // The largest 64-bit value stands for no press, as the fake time never gets that far in a
    // test.
    std::uint64_t press_at = ~0ull;
    bool answers = true;
};

TEST_F(EngineLoop, EntriesAndExitsByState) {
    struct Case {
        std::int32_t state;
        bool entry;
        std::vector<std::uint32_t> requests; // what the sequence requests
        std::uint32_t error;                 // 0: none
    };
    // A state that has no entry sequence gives error 17, and one without an exit sequence gives
    // 18. Entering 5 or 7 leads on to 9, and leaving 8 asks for 7. Leaving 6 and entering 3 do
    // more work and have tests of their own.
    const Case cases[] = {
        {0, true, {}, 17},  {2, true, {}, 17},  {4, true, {}, 17},  {6, true, {}, 17},  {8, true, {}, 17},
        {9, true, {}, 17},  {10, true, {}, 17}, {5, true, {9}, 0},  {7, true, {9}, 0},  {1, false, {}, 18},
        {2, false, {}, 18}, {3, false, {}, 18}, {5, false, {}, 18}, {9, false, {}, 18}, {8, false, {7}, 0},
    };
    for (const Case& k : cases) {
        // All cases share one fixture, so the requests of this case are those recorded after this
        // count.
        const std::size_t before = count(request);
        errors.clear();
        set_state(k.state);
        const bool stopped = fatal([&] { call(k.entry ? func_800263C8 : func_80026964); });
        EXPECT_EQ(stopped, k.error != 0) << k.state << (k.entry ? " entry" : " exit");
        EXPECT_EQ(errors, k.error ? std::vector<std::uint32_t>{k.error} : std::vector<std::uint32_t>{}) << k.state;
        const auto all = requests();
        EXPECT_EQ(std::vector<std::uint32_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), k.requests)
            << k.state << (k.entry ? " entry" : " exit");
    }
    // The reports go to the loop's module with threshold 48.
    const auto& report = fakes.at(reporter)->calls().back();
    // The last case reports nothing, so this is the report of the case before it, the exit from
    // state 9.
    EXPECT_EQ(report.a0, 48u);
    EXPECT_EQ(report.a1, 4u);
}

TEST_F(EngineLoop, LeavingGoesToTheTitleWhenFlaggedElseRestarts) {
    // State 6 is the one whose exit depends on the flag: with it the next state is 3, without it
    // 5. The exit also clears the flag, so the loop below starts without it.
    set_state(6);
    quarn::store_u8(rdram, leave_to_title, 1);
    call(func_80026964);
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(quarn::load_u8(rdram, leave_to_title), 0u);
    ASSERT_EQ(count(0x8003EAECu), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(fakes.at(0x8003EAECu)->calls()[0].a0), 0x800E11C8u);

    // Without the flag: the first exit only marks the restore list for saving, later ones save it.
    for (const std::size_t saves : {0u, 1u, 2u}) {
        set_state(6);
        call(func_80026964);
        EXPECT_EQ(state(), 5);
        EXPECT_EQ(count(0x8003E250u), saves);
        EXPECT_EQ(quarn::load_u8(rdram, checkpoint_save), 1u);
    }
    // Four exits have run by now, the flagged one included. A count of 3 therefore also shows that
    // going to the title leaves the current level alone.
    EXPECT_EQ(count(0x80040AE8u), 3u); // the pending level became current each time
    EXPECT_EQ(count(0x80029FF4u), 0u);
}

TEST_F(EngineLoop, RestartEntrySetsTheLevelHooksAgain) {
    // Starts with a wrong hook, so the check below passes only if the entry really writes the
    // word.
    quarn::store_u32(rdram, hook_world, 0x80027450u);
    set_state(5);
    call(func_800263C8);
    EXPECT_EQ(quarn::load_u32(rdram, hook_world), world_frame);
    EXPECT_EQ(quarn::load_u32(rdram, hook_end), frame_end);
    EXPECT_EQ(state(), 9);
    EXPECT_EQ(count(0x80028CA8u), 1u); // the level load
}

TEST_F(EngineLoop, FrameCallsTheHooksInOrderAndStopsEarlyOnAStop) {
    quarn::store_u32(rdram, hook_world, world_frame);
    quarn::store_u32(rdram, hook_end, frame_end);
    set_state(9);
    call(func_80026A8C);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{first_hook, world_frame, frame_end, last_hook}));

    order.clear();
    // The first hook now changes the state to 2, which must end the frame at once: neither the
    // level's hooks nor the last hook may run.
    behaviours[first_hook] = [this](std::uint8_t*, CpuContext*) { set_state(2); };
    call(func_80026A8C);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{first_hook}));
}

TEST_F(EngineLoop, StateQueries) {
    for (std::int32_t s = 0; s <= 10; ++s) {
        set_state(s);
        EXPECT_EQ(call(func_8002638C).v0_u32(), s == 2 || s == 6 || s == 8 ? 1u : 0u) << s;
        EXPECT_EQ(call(func_80026378).v0_u32(), s == 2 ? 1u : 0u) << s;
    }
    // With the state already 2 the loop must return 0 without running a frame. The empty `order`
    // also shows that the two queries above call none of the faked routines.
    set_state(2);
    EXPECT_EQ(call(func_80026B08).v0_u32(), 0u);
    EXPECT_TRUE(order.empty());
}

// From engine start: the title (with a Start press), the first level start, frames that leave
// the level, end it, and finally request a stop, whose exit is fatal error 18.
TEST_F(EngineLoop, RunsFromStartThroughTheTitleAndLevelsOnAFakeClock) {
    press_at = 50'000'000;
    set_state(1);
    std::vector<std::int32_t> frames;
    // Stands in for the level's frame: notes the state, then leaves the level (6), ends it (8) and
    // stops (2) on successive frames. The index is held at 2, so any further frame would ask for
    // the stop again.
    behaviours[world_frame] = [this, &frames](std::uint8_t*, CpuContext*) {
        frames.push_back(state());
        const std::int32_t next[] = {6, 8, 2};
        set_state(next[std::min<std::size_t>(frames.size() - 1, 2)]);
    };
    // State 2 has no exit sequence, so the loop ends in error 18 instead of returning.
    EXPECT_TRUE(fatal([&] { call(func_80026B08); }));
    EXPECT_EQ(errors, std::vector<std::uint32_t>{18});
    EXPECT_EQ(frames, (std::vector<std::int32_t>{9, 9, 9}));
    // 3 from the start, then 5 and the kept 3 of the first level start, 9; 5, 9 after leaving; 7, 9.
    EXPECT_EQ(requests(), (std::vector<std::uint32_t>{3, 5, 3, 9, 5, 9, 7, 9}));
    EXPECT_EQ(count(0x80041C30u), 1u); // the first set-up ran once
    EXPECT_EQ(count(attract), 0u);     // Start was pressed
    EXPECT_EQ(count(0x80000B20u), 3u); // overlay read by the first level start and two level starts
}

TEST_F(EngineLoop, TitleWaitEndsOnStartOrAfterItsTime) {
    struct Case {
        bool controllers;
        std::uint64_t press_at;
        std::uint64_t ends_after; // the last clock reading of the wait
        bool attract;
    };
    // With the start mark at 2,000,000, the wait lasts 462 - 2 = 460 million ticks with the
    // controller service and 232 - 2 = 230 million without it. A press at 30,000,000 ends it at
    // that same reading, because the press is tested against the time just read.
    const Case cases[] = {
        {true, 30'000'000, 30'000'000, false},
        {true, ~0ull, 462'000'000, true}, // the start mark is the second reading
        {false, ~0ull, 232'000'000, true},
        {false, 0, 232'000'000, true}, // a press without the controller service starts the demo
    };
    for (const Case& k : cases) {
        quarn::store_u8(rdram, controllers_running, k.controllers ? 1 : 0);
        press_at = k.press_at;
        const std::size_t attracts = count(attract), clears = count(pending_clear);
        set_state(3);
        call(func_800263C8);
        // The wait's last reading.
        EXPECT_EQ(time, k.ends_after) << k.press_at;
        EXPECT_EQ(count(attract) - attracts, k.attract ? 1u : 0u) << k.press_at;
        // The title always clears the pending level name; a Start press clears it once more.
        EXPECT_EQ(count(pending_clear) - clears, k.attract ? 1u : 2u) << k.press_at;
        EXPECT_EQ(state(), 9);
    }
}

TEST_F(EngineLoop, PageThreeBlinksEveryOtherStepAndPageFourWaitsForAController) {
    step = 20'000'001;
    // The press shows from the sixth clock reading on, which leaves room for two full blinks after
    // the page is first drawn.
    press_at = 6 * step;
    set_state(3);
    call(func_800263C8);
    // Shown once, then cleared and drawn on alternate blink steps.
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{3, 0, 3, 0, 3}));

    messages.clear();
    // No controller answers now, while `press_at` and the step stay as they were. Only page 4 may
    // be drawn, with no cleared band in between.
    answers = false;
    set_state(3);
    call(func_800263C8);
    EXPECT_EQ(messages, (std::vector<std::uint32_t>{4})); // stays up while nothing answers
}

} // namespace
