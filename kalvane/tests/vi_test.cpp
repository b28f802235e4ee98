#include "kalvane/vi.h"

#include "kalvane/error_handling.h"

#include "events_test_support.h"
#include "quarn/cpu_context.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace kalvane;
using kalvane_testing::FakeClock;

constexpr std::int64_t start_ns = 5'000'000'000'000; // an arbitrary point on the host clock
constexpr std::uint32_t vi_queue = 0x80200000, ai_queue = 0x80200040;

std::int64_t grid(std::uint64_t k) { return static_cast<std::int64_t>(k * 1'000'000 / 60) * 1000; }

struct Posted {
    std::uint32_t queue;
    std::uint32_t message;
    MessageSource source;
    bool operator==(const Posted&) const = default;
};

// A game's own mode: a high-resolution one, distinguishable from the built-in mode in every
// word the VI latches.
std::array<std::uint32_t, osvimode::size / 4> game_mode() {
    return {0x0B000000u, 0x3216u, 640u,        0x03E52239u, 0x20Cu,      0x0C15u,     0x0C150C15u,
            0x006C02ECu, 0x400u,  0u,          1280u,       0x02000800u, 0x002301FDu, 0x000E0204u,
            0x202u,      2560u,   0x02000800u, 0x002501FFu, 0x000E0204u, 0x203u};
}

class ViThreadTest : public ::testing::Test {
protected:
    ViThreadTest() {
        ViThreadHooks hooks;
        hooks.clock = &clock;
        hooks.start_time = start_ns;
        hooks.exit_requested = [this] { return exit; };
        hooks.game_started = [this] { return game; };
        hooks.post_gfx_action = [this](GfxAction a) { actions.push_back(std::move(a)); };
        hooks.on_retrace = [this] { ++retraces; };
        hooks.screen_shown = [this] { return shown; };
        hooks.take_redraw_request = [this] { return std::exchange(redraw_requested, false); };
        // The process's own present requests, on the fake clock's time since the start.
        hooks.take_present_request = [this] { return take_screen_present_request(since_start()); };
        hooks.take_repaint_request = take_screen_repaint_request;
        thread = std::make_unique<ViThread>(vi, std::move(hooks));
        // None left by another test.
        take_screen_present_request(UINT64_MAX);
    }
    std::uint64_t since_start() { return static_cast<std::uint64_t>(clock.now_ns() - start_ns); }

    void passes(int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(thread->run_pass());
    }
    std::vector<std::uint32_t> dummy_framebuffers() const {
        std::vector<std::uint32_t> out;
        for (const auto& a : actions)
            if (auto* d = std::get_if<DummyWorkloadAction>(&a)) out.push_back(d->framebuffer);
        return out;
    }
    std::vector<ViRegisters> screen_updates() const {
        std::vector<ViRegisters> out;
        for (const auto& a : actions)
            if (auto* s = std::get_if<ScreenUpdateAction>(&a)) out.push_back(s->registers);
        return out;
    }
    std::vector<Posted> posts_of(MessageSource source) const {
        std::vector<Posted> out;
        for (const auto& p : posts)
            if (p.source == source) out.push_back(p);
        return out;
    }
    void start_game_with_own_mode() {
        game = true;
        vi.set_mode(reinterpret_cast<const std::uint8_t*>(mode.data()));
        vi.swap_buffer(0x80400000);
    }

    FakeClock clock{start_ns};
    bool exit = false;
    bool game = false;
    bool shown = true;
    bool redraw_requested = false;
    int retraces = 0;
    std::vector<GfxAction> actions;
    std::vector<Posted> posts;
    VideoInterface vi{[this](std::uint32_t q, std::uint32_t m, MessageSource s) { posts.push_back({q, m, s}); }};
    std::unique_ptr<ViThread> thread;
    std::array<std::uint32_t, osvimode::size / 4> mode = game_mode();
};

TEST_F(ViThreadTest, RetracesFallOnTheSixtyHertzGridWithoutDrift) {
    for (std::uint64_t k = 0; k < 600; ++k) {
        ASSERT_TRUE(thread->run_pass());
        // Never early, at most a millisecond late (whole-millisecond sleeps).
        const std::int64_t at = clock.now_ns() - start_ns;
        ASSERT_GE(at, grid(k)) << k;
        ASSERT_LT(at, grid(k) + 1'000'000) << k;
    }
    EXPECT_EQ(thread->next_retrace(), 600u);
    EXPECT_EQ(retraces, 600);
    EXPECT_EQ(clock.sleeps.size(), 599u); // the first retrace is due at once
}

TEST_F(ViThreadTest, DummyFramebuffersAlternateBeforeTheGameStarts) {
    vi.set_event(vi_queue, 1, 1);
    vi.set_event_message(static_cast<std::uint32_t>(OsEvent::ai), ai_queue, 2);
    passes(2);
    redraw_requested = true;
    passes(2);
    EXPECT_EQ(dummy_framebuffers(), (std::vector<std::uint32_t>{0x80700000, 0x80725800, 0x80700000, 0x80725800}));
    // Each pass first asks for the dummy frame, then presents.
    ASSERT_EQ(actions.size(), 8u);
    EXPECT_TRUE(std::holds_alternative<DummyWorkloadAction>(actions[0]));
    EXPECT_TRUE(std::holds_alternative<ScreenUpdateAction>(actions[1]));

    // A screen update carries what the previous pass latched: the built-in mode over the
    // previous dummy framebuffer.
    const auto updates = screen_updates();
    EXPECT_EQ(updates[0], ViRegisters{});
    const ViRegisters builtin = {0x311E, 0x700000 + 640, 320,        2,          0,          0x03E52239, 525,
                                 0x0C15, 0x0C150C15,     0x006C02EC, 0x002501FF, 0x000E0204, 0x200,      0x400};
    EXPECT_EQ(updates[1], builtin);
    EXPECT_EQ(updates[2][vireg::origin], 0x725800u + 640);
    EXPECT_EQ(updates[3][vireg::origin], 0x700000u + 640);
    EXPECT_EQ(vi.current_framebuffer(), 0x80725800u);
    // Without a game no VI or AI message goes out; the port's retrace callback runs anyway.
    EXPECT_TRUE(posts.empty());
    EXPECT_EQ(retraces, 4);
}

TEST_F(ViThreadTest, WithoutAGameTheUnchangingDummyFrameIsDrawnOnlyWhenTheWindowAsks) {
    passes(2);
    ASSERT_EQ(actions.size(), 4u) << "the first two passes draw and present it";
    passes(30);
    EXPECT_EQ(actions.size(), 4u) << "then nothing, while nothing asks";
    EXPECT_EQ(retraces, 32);

    shown = false;
    redraw_requested = true;
    passes(5);
    EXPECT_EQ(actions.size(), 4u) << "a hidden window is not drawn";
    shown = true;
    redraw_requested = true;
    passes(5);
    EXPECT_EQ(dummy_framebuffers().size(), 4u) << "shown and asked for: two passes again";
    EXPECT_EQ(screen_updates().size(), 4u);
}

// What is drawn over the dummy frame changed: one present of the screen as it was latched, at the
// first pass once the request is due, with no new dummy frame and no flip; of two requests the
// earliest is served and the later with it. Hidden, or with a game running, a request adds nothing.
TEST_F(ViThreadTest, APresentRequestPresentsTheScreenOnceWhenDueWithoutANewDummyFrame) {
    passes(2);
    const ViRegisters latched = thread->published();
    const std::uint32_t shown_framebuffer = vi.current_framebuffer();
    actions.clear();
    constexpr std::uint64_t ms = 1'000'000;
    const std::uint64_t now = since_start();
    request_screen_present(now + 100 * ms);
    request_screen_present(now + 40 * ms);
    passes(2); // 33 ms on
    EXPECT_TRUE(actions.empty()) << "not before it is due";
    passes(1);
    ASSERT_EQ(actions.size(), 1u) << "due: one present";
    EXPECT_TRUE(std::holds_alternative<ScreenUpdateAction>(actions[0]));
    EXPECT_EQ(screen_updates()[0], latched) << "the screen as it was latched";
    EXPECT_EQ(vi.current_framebuffer(), shown_framebuffer) << "no flip";
    passes(10);
    EXPECT_EQ(actions.size(), 1u) << "the later request was served with the earlier";

    request_screen_present();
    passes(1);
    EXPECT_EQ(actions.size(), 2u) << "0: at the next pass";
    EXPECT_TRUE(dummy_framebuffers().empty());

    shown = false;
    request_screen_present();
    passes(3);
    shown = true;
    passes(3);
    EXPECT_EQ(actions.size(), 2u) << "hidden: nothing, and nothing kept for later";

    vi.set_event(vi_queue, 1, 1);
    start_game_with_own_mode();
    actions.clear();
    request_screen_present();
    passes(3);
    EXPECT_EQ(screen_updates().size(), 3u) << "a running game's updates only";
}

TEST_F(ViThreadTest, AHiddenWindowKeepsARunningGamesScreenUpdatesAndRetraces) {
    vi.set_event(vi_queue, 1, 1);
    start_game_with_own_mode();
    shown = false;
    passes(3);
    EXPECT_EQ(screen_updates().size(), 3u);
    EXPECT_TRUE(dummy_framebuffers().empty());
    EXPECT_EQ(posts_of(MessageSource::vi).size(), 3u);
    EXPECT_EQ(screen_updates().back()[vireg::origin], 0x400000u + 1280);
}

TEST_F(ViThreadTest, RetraceCountTwoPostsEverySecondRetraceFromTheLatch) {
    start_game_with_own_mode();
    passes(3); // no event set: nothing posted
    EXPECT_TRUE(posts_of(MessageSource::vi).empty());

    vi.set_event(vi_queue, 0x11, 2);
    vi.set_event_message(static_cast<std::uint32_t>(OsEvent::ai), ai_queue, 0x22);
    std::vector<int> vi_passes;
    for (int pass = 0; pass < 7; ++pass) {
        const std::size_t before = posts_of(MessageSource::vi).size();
        passes(1);
        if (posts_of(MessageSource::vi).size() > before) vi_passes.push_back(pass);
    }
    EXPECT_EQ(vi_passes, (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(posts_of(MessageSource::vi)[0], (Posted{vi_queue, 0x11, MessageSource::vi}));
    // The AI message goes out on every retrace, after the VI message of the same retrace.
    EXPECT_EQ(posts_of(MessageSource::ai).size(), 7u);
    EXPECT_EQ(posts[0].source, MessageSource::vi);
    EXPECT_EQ(posts[1], (Posted{ai_queue, 0x22, MessageSource::ai}));
    // The game's own mode and framebuffer were latched; no dummy frames once the game runs.
    EXPECT_TRUE(dummy_framebuffers().empty());
    EXPECT_EQ(thread->published()[vireg::origin], 0x400000u + 1280);
    EXPECT_EQ(thread->published()[vireg::width], 640u);
    EXPECT_EQ(thread->published()[vireg::v_intr], 0x202u);
}

TEST_F(ViThreadTest, RetraceCountZeroStopsViMessages) {
    start_game_with_own_mode();
    vi.set_event(vi_queue, 0x11, 0);
    passes(10);
    // The countdown that was running expires once; after that it only wraps after 2^32.
    EXPECT_EQ(posts_of(MessageSource::vi).size(), 1u);
}

TEST_F(ViThreadTest, BlackBlanksHorizontalStartFromTheNextRetrace) {
    start_game_with_own_mode();
    passes(1);
    EXPECT_EQ(thread->published()[vireg::h_start], 0x006C02ECu);
    vi.black(true);
    EXPECT_EQ(thread->published()[vireg::h_start], 0x006C02ECu);
    passes(1);
    EXPECT_EQ(thread->published()[vireg::h_start], 0u);
    passes(1); // stays black: the flip carries the flag into the new pending half
    EXPECT_EQ(thread->published()[vireg::h_start], 0u);
    vi.black(false);
    passes(1);
    EXPECT_EQ(thread->published()[vireg::h_start], 0x006C02ECu);
}

TEST_F(ViThreadTest, SpecialFeaturesChangeTheControlWord) {
    struct Case {
        std::uint32_t features;
        std::uint32_t control_before;
        std::uint32_t control_after;
    };
    const Case cases[] = {
        {0x01, 0x3216, 0x321E},
        {0x02, 0x321E, 0x3216},
        {0x04, 0x3212, 0x3216},
        {0x08, 0x3216, 0x3212},
        {0x10, 0x3206, 0x3216},
        {0x20, 0x3216, 0x3206},
        {0x40, 0x3216, 0x13016}, // dither filter on: anti-aliasing
                                 // bits off
        {0x80, 0x13016, 0x3216}, // dither filter off: the mode's anti-aliasing bits back
        {0x03, 0x3216, 0x3216},  // set, then cleared
    };
    for (const Case& c : cases) {
        // set_mode takes the pending control word from the record; 0x80 reads the record's
        // anti-aliasing bits when it is applied.
        mode[1] = c.control_before;
        vi.set_mode(reinterpret_cast<const std::uint8_t*>(mode.data()));
        mode[1] = 0x3216;
        vi.set_special_features(c.features);
        EXPECT_EQ(vi.pending().control, c.control_after) << std::hex << c.features;
    }
}

TEST_F(ViThreadTest, FeaturesFortyThenEightyRestoreTheModesAntiAliasing) {
    start_game_with_own_mode();
    vi.set_special_features(0x40);
    passes(1);
    EXPECT_EQ(thread->published()[vireg::control], 0x13016u);
    vi.set_special_features(0x80);
    passes(1);
    EXPECT_EQ(thread->published()[vireg::control], 0x3216u);
}

TEST_F(ViThreadTest, NoBurstOfRetracesAfterALongPause) {
    passes(10);
    const std::size_t sleeps_before = clock.sleeps.size();
    clock.advance(2'500'000'000); // the process was stopped for 2.5 s
    passes(1);
    // The missed retraces are skipped: the late pass runs at once...
    EXPECT_EQ(clock.sleeps.size(), sleeps_before);
    const std::int64_t resumed = clock.now_ns();
    // ...and every later pass waits for its own retrace on the original grid.
    for (int i = 0; i < 5; ++i) {
        const std::int64_t before = clock.now_ns();
        passes(1);
        EXPECT_GE(clock.now_ns() - before, 15'000'000) << i;
        EXPECT_EQ((clock.now_ns() - start_ns) % 1'000'000, 0) << i;
    }
    EXPECT_LE(clock.now_ns() - resumed, 5 * 17'000'000);
    EXPECT_EQ(retraces, 16);
}

TEST_F(ViThreadTest, APassOnAGridPointWaitsForTheNextRetrace) {
    // Grid points are truncated to whole microseconds, so most lie just before the exact k/60 s.
    // A pass that lands there must still count as retrace k and wait for k + 1.
    struct Case {
        std::uint64_t k;
        std::int64_t late_ns;
    };
    // Ascending, so each case's first pass finds its retrace due and runs at once.
    const Case cases[] = {{1, 0}, {5, 500}, {8, 0}, {59, 665}, {601, 0}, {6000, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "retrace " << c.k << ", " << c.late_ns << " ns late");
        clock.advance(start_ns + grid(c.k) + c.late_ns - clock.now_ns());
        clock.sleeps.clear();
        passes(2);
        ASSERT_EQ(clock.sleeps.size(), 1u);
        EXPECT_GE(clock.now_ns() - start_ns, grid(c.k + 1));
        EXPECT_LT(clock.now_ns() - start_ns, grid(c.k + 1) + 1'000'000);
    }
}

TEST_F(ViThreadTest, RetraceTwoSecondsOrMoreAheadIsNotWaitedFor) {
    // The next retrace can lie far ahead only when the clock went back; from 2 s on the pass
    // runs at once and the grid picks up from the clock's new time.
    struct Case {
        const char* what;
        std::int64_t ahead_ns;
        std::vector<std::uint32_t> sleeps;
    };
    const Case cases[] = {
        {"just under 2 s ahead is waited for", 2'000'000'000 - 1, {2000}},
        {"2 s ahead runs at once", 2'000'000'000, {}},
        {"5 s ahead runs at once", 5'000'000'000, {}},
    };
    clock.advance(10'000'000'000); // room to move the clock back without passing the start
    passes(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t target = start_ns + grid(thread->next_retrace());
        clock.advance(target - c.ahead_ns - clock.now_ns());
        clock.sleeps.clear();
        passes(1);
        EXPECT_EQ(clock.sleeps, c.sleeps);
        // The following pass waits once for the grid's next retrace, not for one 2 s away.
        const std::int64_t before = clock.now_ns();
        passes(1);
        EXPECT_EQ(clock.sleeps.size(), c.sleeps.size() + 1);
        EXPECT_LE(clock.now_ns() - before, 17'000'000);
    }
}

// Once the program stops, a running game's retraces still keep their grid (a pass still waits for
// its retrace, so the thread costs nothing), but nothing goes out: no picture, no retrace message,
// no retrace hook, and a redraw asked for is not taken.
TEST_F(ViThreadTest, AStoppingProgramGetsNoPicturesAndNoRetraces) {
    start_game_with_own_mode();
    vi.set_event(0x80200000u, 7, 1);
    passes(3);
    ASSERT_FALSE(screen_updates().empty());
    const std::size_t updates = screen_updates().size(), messages = posts.size();
    const int hooks = retraces;

    struct Stop {
        Stop() { kalvane::begin_stop(); }
        ~Stop() { kalvane::reset_stop(); }
    } stop;
    kalvane::request_screen_redraw();
    for (std::uint64_t k = 3; k < 63; ++k) {
        ASSERT_TRUE(thread->run_pass());
        ASSERT_GE(clock.now_ns() - start_ns, grid(k)) << "pass " << k << " did not wait for its retrace";
    }
    EXPECT_EQ(screen_updates().size(), updates);
    EXPECT_EQ(posts.size(), messages);
    EXPECT_EQ(retraces, hooks);
    EXPECT_FALSE(kalvane::take_screen_redraw_request());
}

// While the program stops, a window that lost its picture (exposed) is shown the picture it showed,
// once a request, and nothing more goes out; a request made while the game ran is not kept for the
// stop. The last pass before the stop latched a buffer it did not present: the repaint shows the
// presented one, not the latched one.
TEST_F(ViThreadTest, AStoppingProgramShowsItsLastPictureAgainWhereTheWindowLostIt) {
    start_game_with_own_mode();
    vi.set_event(0x80200000u, 7, 1);
    passes(3);
    vi.swap_buffer(0x80500000);
    passes(1);
    kalvane::request_screen_repaint();
    const std::vector<ViRegisters> before = screen_updates();
    ASSERT_FALSE(before.empty());
    ASSERT_NE(thread->published(), before.back()) << "the last pass latched what it presented";
    const std::size_t messages = posts.size();
    const int hooks = retraces;

    struct Stop {
        Stop() { kalvane::begin_stop(); }
        ~Stop() { kalvane::reset_stop(); }
    } stop;
    passes(3);
    EXPECT_EQ(screen_updates(), before) << "a repaint asked for while the game ran";
    kalvane::request_screen_repaint();
    passes(3);
    std::vector<ViRegisters> expected = before;
    expected.push_back(before.back());
    EXPECT_EQ(screen_updates(), expected);
    EXPECT_EQ(posts.size(), messages);
    EXPECT_EQ(retraces, hooks);
}

TEST_F(ViThreadTest, ExitFlagEndsTheLoopBeforeAnythingElse) {
    exit = true;
    EXPECT_FALSE(thread->run_pass());
    thread->run(); // returns at once
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(retraces, 0);
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST(VideoInterfaceEvents, EventTableKeepsSpSiAiDp) {
    std::vector<Posted> posts;
    VideoInterface vi([&](std::uint32_t q, std::uint32_t m, MessageSource s) { posts.push_back({q, m, s}); });
    for (std::uint32_t event : {4u, 5u, 6u, 9u, 7u, 0u}) vi.set_event_message(event, 0x80200000 + event * 0x10, event);
    EXPECT_EQ(vi.event_pair(OsEvent::sp), std::make_pair(0x80200040u, 4u));
    EXPECT_EQ(vi.event_pair(OsEvent::si), std::make_pair(0x80200050u, 5u));
    EXPECT_EQ(vi.event_pair(OsEvent::ai), std::make_pair(0x80200060u, 6u));
    EXPECT_EQ(vi.event_pair(OsEvent::dp), std::make_pair(0x80200090u, 9u));

    // SP and DP completions are posted even when no queue was registered; delivery drops them.
    VideoInterface fresh([&](std::uint32_t q, std::uint32_t m, MessageSource s) { posts.push_back({q, m, s}); });
    fresh.post_event(OsEvent::sp, MessageSource::sp);
    vi.post_event(OsEvent::dp, MessageSource::dp);
    EXPECT_EQ(posts, (std::vector<Posted>{{0, 0, MessageSource::sp}, {0x80200090u, 9u, MessageSource::dp}}));
}

TEST(VirtualToPhysical, MapsOnlyTheDirectMappedWindows) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x80123456, 0x00123456}, {0xA0000400, 0x00000400}, {0xBFFFFFFF, 0x1FFFFFFF},
        {0x80000000, 0},          {0xC0000000, 0xC0000000}, {0xC0001000, 0xC0001000},
        {0xFFFFFFFF, 0xFFFFFFFF}, {0x00001000, 0x00001000}, {0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (auto [in, out] : cases) EXPECT_EQ(osVirtualToPhysical(in), out) << std::hex << in;
}

// The entry points of translated code over the process's VI state.
class ViEntryPointTest : public harness::RdramTest {
protected:
    ~ViEntryPointTest() override {
        // The pending half may point at this test's RDRAM block: leave the built-in mode in both.
        ViRegisters scratch;
        video_interface().set_no_game_pending(dummy_framebuffers[0]);
        video_interface().latch_and_flip(scratch);
    }
};

TEST_F(ViEntryPointTest, MoveArgumentsAndResultsThroughRegisters) {
    constexpr std::uint32_t mode_address = 0x80300000;
    const auto words = game_mode();
    for (std::size_t i = 0; i < words.size(); ++i) quarn::store_u32(rdram, mode_address + 4 * i, words[i]);

    call(osCreateViManager_quarn, {.a0 = 254});
    call(osViSetMode_quarn, {.a0 = mode_address});
    EXPECT_EQ(video_interface().pending().mode, quarn::host_pointer(rdram, mode_address));
    EXPECT_EQ(video_interface().pending().control, 0x3216u);

    call(osViSwapBuffer_quarn, {.a0 = 0x80400000});
    EXPECT_EQ(video_interface().pending().framebuffer, 0x80400000u);

    call(osViBlack_quarn, {.a0 = 0x100}); // only the low byte counts
    EXPECT_EQ(video_interface().pending().flags & vi_flag_black, 0u);
    call(osViBlack_quarn, {.a0 = 1});
    EXPECT_EQ(video_interface().pending().flags & vi_flag_black, vi_flag_black);
    call(osViBlack_quarn, {.a0 = 0});

    call(osViSetSpecialFeatures_quarn, {.a0 = 0x40});
    EXPECT_EQ(video_interface().pending().control, 0x13016u);

    call(osViSetEvent_quarn, {.a0 = vi_queue, .a1 = 0x33, .a2 = 2});
    EXPECT_EQ(video_interface().pending().event_queue, vi_queue);
    EXPECT_EQ(video_interface().pending().event_message, 0x33u);
    EXPECT_EQ(video_interface().pending().retrace_count, 2u);

    call(osSetEventMesg_quarn, {.a0 = 4, .a1 = 0x80200080, .a2 = 0x44});
    EXPECT_EQ(video_interface().event_pair(OsEvent::sp), std::make_pair(0x80200080u, 0x44u));

    call(vi_scale_noop_quarn, {.f12 = 1.5f});

    ViRegisters published;
    video_interface().latch_and_flip(published);
    EXPECT_EQ(published[vireg::origin], 0x400000u + 1280);
    // A game address comes back sign-extended, like every 32-bit register value.
    EXPECT_EQ(call(osViGetCurrentFramebuffer_quarn).v0, 0xFFFFFFFF80400000ull);
    // osVirtualToPhysical's result is unsigned: zero-extended.
    EXPECT_EQ(call(osVirtualToPhysical_quarn, {.a0 = 0x80123456}).v0, 0x00123456ull);
    EXPECT_EQ(call(osVirtualToPhysical_quarn, {.a0 = 0xC0000000}).v0, 0xC0000000ull);
}

} // namespace
