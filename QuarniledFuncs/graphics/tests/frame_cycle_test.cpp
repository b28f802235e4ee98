/*
 * Runs the frame scheduler, the frame start and close, and the task start over message queues,
 * with the audio side faked. The FrameCycle constructor performs the real set-up, so its tests
 * begin idle, with buffer 1 swapped in and one message waiting in both the frame-done and the
 * lists-free queue. Drawing a frame posts a task to task_ready_queue, and a task start or a
 * delivered scheduler message takes it from there. The scheduler keeps its state in emulated
 * memory, so its loop can be left and entered again between messages. The last two tests use the
 * plain fixture, because they run the first display's set-up themselves.
 */
#include "graphics_test.h"

#include "quarniled/port_hooks.h"

namespace {

using namespace graphics_test;

// The values, as the transition cases below use them: 1 graphics running, 3 idle, 4 graphics asked
// to yield, 5 audio running, 6 audio running after graphics ended, 7 audio running while a yielded
// graphics task waits.
constexpr std::uint32_t state_word = 0x800C8D24;

// The scheduler's neighbours: the sound manager's answers are scripted per case.
class FrameCycle : public GraphicsTest {
protected:
    // The fakes are members, so they are in place before this body runs the set-up. Buffers, lists
    // and the task-mode flag 0x10 are stored first, because the set-up swaps to a frame buffer and
    // must find them ready.
    FrameCycle() {
        set_framebuffers();
        set_buffers();
        quarn::store_u32(rdram, 0x800E4FE4, secondary_list + 0x10000);
        audio_due.returns(0);
        audio_queued.returns(0);
        audio_frame_end.returns(0);
        quarn::store_u32(rdram, g::video_flags, 0x10);
        on_game_thread([&] { call(func_8008F878); });
    }

    void set_state(std::uint32_t s) { quarn::store_u32(rdram, state_word, s); }
    std::uint32_t state() const { return word(state_word); }

    // Posts one message to the scheduler and lets it run until its queue is empty again.
    void deliver(std::uint32_t message) {
        // The scheduler loop does not return by itself. The call ends when the loop has handled
        // the message and would block on its own empty queue, which is what the expectation
        // checks.
        EXPECT_TRUE(blocks_on(g::scheduler_queue, [&] {
            kalvane::osSendMesg(rdram, g::scheduler_queue, message, kalvane::mesg_noblock);
            call(func_8008F5C0);
        }));
    }
    // A frame as the engine draws it: start, two dummy commands, close.
    void queue_frame() {
        on_game_thread([&] {
            call(func_8008E5D8, {.a0 = 0});
            g::append_command(rdram, g::main_pointer, 0xE7000000, 0);
            g::append_command(rdram, g::main_pointer, 0xE7000000, 0);
            call(func_8008EDC0);
        });
    }

    harness::FakeFunction controller_wake{0x8009E874u};
    // The audio answers steer different choices: audio_due counts on a retrace, audio_frame_end
    // when an audio task finishes in state 5 or 7, and audio_queued when the scheduler picks what
    // to run next.
    harness::FakeFunction audio_due{0x800AEEF8u};
    harness::FakeFunction audio_queued{0x800AE9A0u};
    harness::FakeFunction audio_frame_end{0x800AE9DCu};
    harness::FakeFunction audio_retire{0x800AEA20u};
    harness::FakeFunction audio_start{0x800AEB04u};
    harness::FakeFunction effects_after_start{0x800BA5DCu};
    harness::FakeFunction backward_list{0x80093A98u};
    harness::FakeFunction tv_mode{0x800006D0u};
};

TEST_F(FrameCycle, SetUpFillsTheTaskAndCreatesTheThreads) {
    // Words 10 to 13, at +0x28 to +0x34, are still 0 here: the output range and the list's address
    // and size are filled in by each frame's close.
    const std::uint32_t task[16] = {1,          0,    0x80017D90, 0xD0, 0x80018C80, 0x1000, 0x8001BE60, 0x800,
                                    0x80025610, 0x80, 0,          0,    0,          0,      0x800CE2E0, 0xC00};
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(word(g::gfx_task + 4 * i), task[i]) << i;
    EXPECT_EQ(word(0x800F6078), 0x800CE2E0u);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0].entry, 0x8008F5C0u);
    EXPECT_EQ(threads[0].priority, 13);
    EXPECT_EQ(threads[1].entry, 0x8008EF78u);
    EXPECT_EQ(threads[1].priority, 9);
    EXPECT_EQ(started_threads, (std::vector<std::uint32_t>{0x800CEEE8, 0x800CF0D8})); // the player first
    EXPECT_EQ(state(), 3u);
    // Showing buffer 1 leaves buffer 0 free for the first frame to draw into.
    EXPECT_EQ(swaps, (std::vector<std::uint32_t>{fb(1)}));
    // These two messages act as tokens: with them present, the first frame does not wait for an
    // earlier frame that never existed.
    EXPECT_EQ(valid(g::frame_done_queue), 1u);
    EXPECT_EQ(valid(g::lists_free_queue), 1u);
}

TEST_F(FrameCycle, TheFirstFrameDrawsIntoBufferZeroWhileBufferOneIsShown) {
    // Makes the buffer swapped in by the set-up the one on screen.
    retrace();
    quarn::store_u32(rdram, g::retrace_count, 1); // one retrace came, so pacing lets the frame start
    quarn::store_u32(rdram, 0x80021E98, 0x80470000u);
    queue_frame(); // neither the start nor the close waits: WouldBlock would end it with an exception
    EXPECT_EQ(shown, fb(1));
    EXPECT_EQ(half(g::build_index), 0);
    EXPECT_EQ(yields, 0);
    EXPECT_EQ(valid(g::task_ready_queue), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(backward_list.calls().at(0).a0), secondary_list + 8 * secondary_cap + 1592);

    // The task starts: its target, buffer 0, is not on screen.
    on_game_thread([&] { EXPECT_EQ(call(func_8008F378).v0, 0u); });
    EXPECT_EQ(state(), 1u);
    EXPECT_EQ(half(g::task_index), 0);
    // With 0 here, the DP done of this task is still allowed to swap.
    EXPECT_EQ(word(g::swap_done), 0u);
    EXPECT_EQ(effects_after_start.call_count(), 1u);
    ASSERT_EQ(started_lists.size(), 1u);
    // The list handed over is the one the frame start built, which begins with the segment 0
    // command.
    EXPECT_EQ(started_lists[0].front(), "G_MOVEWORD SEGMENT 0 = 0x00000000");
}

TEST_F(FrameCycle, FrameStartCommandsAndVertices) {
    quarn::store_u32(rdram, g::retrace_count, 1);
    // This word supplies the base of segment 1, reduced to a physical address: 0x80470000 shows up
    // as 0x00470000 in the list.
    quarn::store_u32(rdram, 0x80021E98, 0x80470000u);
    // The fraction is cut towards zero on both sides, so 3.7 gives 3 and -3; rounding down would
    // give -4. The first four vertices form a square at z = 0, the last four one at y = 0.
    quarn::store_f32(rdram, 0x800C8D90, 3.7f);
    // Marks the second half of each 16-byte record, to show that only the coordinates are
    // rewritten.
    for (std::uint32_t i = 0; i < 8; ++i) quarn::store_u32(rdram, 0x800C8C90 + 16 * i + 8, 0xCAFE0000u + i);
    on_game_thread([&] { call(func_8008E5D8, {.a0 = 0}); });
    const std::int16_t expected[8][3] = {{-3, -3, 0}, {3, -3, 0}, {3, 3, 0}, {-3, 3, 0},
                                         {-3, 0, -3}, {3, 0, -3}, {3, 0, 3}, {-3, 0, 3}};
    for (std::uint32_t i = 0; i < 8; ++i) {
        for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(half(0x800C8C90 + 16 * i + 2 * k), expected[i][k]) << i;
        EXPECT_EQ(word(0x800C8C90 + 16 * i + 8), 0xCAFE0000u + i); // the rest of each record stays
    }
    EXPECT_EQ(main_texts(),
              (std::vector<std::string>{"G_MOVEWORD SEGMENT 0 = 0x00000000", "G_MOVEWORD SEGMENT 1 = 0x00470000",
                                        "G_MOVEWORD SEGMENT 2 = 0x00300000", "G_DL call 0x01000000"}));
}

TEST_F(FrameCycle, CloseFillsTheTaskFields) {
    quarn::store_u32(rdram, g::rdp_output, 0x80480000u);
    quarn::store_u32(rdram, g::rdp_output_size, 0x40000);
    // The close appends two 8-byte commands, at +0x2C and +0x34, so the list ends at +0x3C. That
    // is 7.5 commands, and the task's size becomes 7 * 8 = 0x38.
    quarn::store_u32(rdram, g::main_pointer, main_list + 0x2C); // not a whole command: rounded down
    on_game_thread([&] { call(func_8008EDC0); });
    EXPECT_EQ(word(g::gfx_task + 0x28), 0x80480000u);
    // The output's end is set 1024 bytes before the real end of the buffer: 0x804BFC00 rather than
    // 0x804C0000.
    EXPECT_EQ(word(g::gfx_task + 0x2C), 0x80480000u + 0x40000 - 1024);
    EXPECT_EQ(word(g::gfx_task + 0x30), main_list);
    EXPECT_EQ(word(g::gfx_task + 0x34), 0x38u);
    EXPECT_EQ(word(main_list + 0x2C), 0xE9000000u);
    EXPECT_EQ(word(main_list + 0x34), 0xB8000000u);
    // The close has taken the frame-done message and posted the task, so the next close has to
    // wait until a DP done puts a message back.
    EXPECT_EQ(valid(g::frame_done_queue), 0u);
    EXPECT_EQ(valid(g::task_ready_queue), 1u);
    // The next close waits for the frame's DP done.
    EXPECT_TRUE(blocks_on(g::frame_done_queue, [&] { call(func_8008EDC0); }));
}

TEST_F(FrameCycle, ATaskWhoseBufferIsShownStaysQueuedUntilTheNextRetrace) {
    quarn::store_u32(rdram, g::retrace_count, 1);
    queue_frame();
    // Set by hand to the buffer the queued task draws into, so starting it now would draw on the
    // visible picture.
    shown = fb(0); // the target is still on screen
    on_game_thread([&] { EXPECT_EQ(call(func_8008F378).v0, 1u); });
    EXPECT_EQ(state(), 3u);
    // The refused task's message stays in the queue; were it taken out, the frame would be lost.
    EXPECT_EQ(valid(g::task_ready_queue), 1u);
    EXPECT_TRUE(started_lists.empty());

    shown = fb(1);
    // The scheduler is still idle, so this retrace makes it try the queued task again, now that
    // buffer 1 is on screen.
    deliver(g::msg_retrace);
    EXPECT_EQ(state(), 1u);
    EXPECT_EQ(started_lists.size(), 1u);
    EXPECT_EQ(valid(g::task_ready_queue), 0u);
}

TEST_F(FrameCycle, APendingVideoChangeEmptiesTheStartedList) {
    quarn::store_u32(rdram, g::retrace_count, 1);
    queue_frame();
    quarn::store_u8(rdram, g::video_change_pending, 1);
    on_game_thread([&] { call(func_8008F378); });
    ASSERT_EQ(started_lists.size(), 1u);
    // The drawing is dropped but the full sync stays: it raises the DP interrupt, and the
    // frame-done message depends on that.
    EXPECT_EQ(started_lists[0], (std::vector<std::string>{"G_RDPFULLSYNC", "G_ENDDL"}));
}

// Each row gives a state, a message and the scripted answers, then the state and the starts
// expected. The order of choice shows in the idle rows: audio that is due goes before a ready
// graphics task, and a ready graphics task goes before audio that is merely queued. The lists are
// freed when a graphics task ends, as in states 1 and 4, and not when an audio task does.
TEST_F(FrameCycle, SchedulerTransitions) {
    struct Case {
        const char* what;
        std::uint32_t before, message;
        bool due, queued, frame_end, task_ready;
        std::uint32_t after;
        std::size_t audio_starts, lists_freed, graphics_starts;
    } cases[] = {
        {"running, retrace, audio due: yield asked", 1, 666, true, false, false, false, 4, 0, 0, 0},
        {"running, retrace, nothing due", 1, 666, false, false, false, false, 1, 0, 0, 0},
        {"idle, retrace, audio due", 3, 666, true, false, false, true, 5, 1, 0, 0},
        {"idle, retrace, graphics ready", 3, 666, false, true, false, true, 1, 0, 0, 1},
        {"idle, retrace, only audio queued", 3, 666, false, true, false, false, 5, 1, 0, 0},
        {"idle, retrace, nothing", 3, 666, false, false, false, false, 3, 0, 0, 0},
        {"running, SP done", 1, 888, false, false, false, false, 3, 0, 1, 0},
        {"running, SP done, audio queued", 1, 888, false, true, false, false, 5, 1, 1, 0},
        {"yield asked, SP done: the task ran to its end", 4, 888, false, false, false, false, 6, 1, 1, 0},
        {"audio after graphics, SP done, more audio", 6, 888, false, true, false, false, 5, 1, 0, 0},
        {"audio after graphics, SP done, graphics ready", 6, 888, false, false, false, true, 1, 0, 0, 1},
        {"audio, SP done, audio frame ends", 5, 888, false, false, true, false, 3, 0, 0, 0},
        {"audio, SP done, frame goes on", 5, 888, false, false, false, false, 5, 1, 0, 0},
        {"audio with graphics yielded, frame ends: resume", 7, 888, false, false, true, false, 1, 0, 0, 1},
        {"audio with graphics yielded, frame goes on", 7, 888, false, false, false, false, 7, 1, 0, 0},
        {"unused state 2, SP done", 2, 888, false, false, false, false, 2, 0, 0, 0},
        {"idle, SP done", 3, 888, false, false, false, false, 3, 0, 0, 0},
        {"an unknown message", 3, 1234, true, true, true, true, 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both queues are emptied first, since rows leave messages behind: the row with audio due
        // while idle starts audio and keeps its graphics task queued, which would otherwise reach
        // the next row.
        while (valid(g::lists_free_queue) != 0)
            on_game_thread([&] { kalvane::osRecvMesg(rdram, g::lists_free_queue, 0, 0); });
        while (valid(g::task_ready_queue) != 0)
            on_game_thread([&] { kalvane::osRecvMesg(rdram, g::task_ready_queue, 0, 0); });
        if (c.task_ready) on_game_thread([&] { kalvane::osSendMesg(rdram, g::task_ready_queue, 0, 0); });
        // No frame buffer lies at 0, so a graphics start is not refused for drawing into the
        // visible one.
        shown = 0;
        set_state(c.before);
        audio_due.returns(c.due);
        audio_queued.returns(c.queued);
        audio_frame_end.returns(c.frame_end);
        // The counters run on through all rows, so each row compares the difference.
        const std::size_t audio_before = audio_start.call_count(), lists_before = valid(g::lists_free_queue);
        const std::size_t graphics_before = started_lists.size();
        deliver(c.message);
        EXPECT_EQ(state(), c.after);
        EXPECT_EQ(audio_start.call_count() - audio_before, c.audio_starts);
        EXPECT_EQ(valid(g::lists_free_queue) - lists_before, c.lists_freed);
        EXPECT_EQ(started_lists.size() - graphics_before, c.graphics_starts);
    }
}

TEST_F(FrameCycle, AudioDueDuringAFrameGoesThroughFourAndSixNeverSeven) {
    // Starts as if a graphics task were running. It ends before it yields, so nothing is left to
    // resume and the audio runs in state 6; state 7 is for a graphics task that did yield.
    set_state(1);
    std::vector<std::uint32_t> states;
    audio_due.returns(1);
    deliver(g::msg_retrace);
    states.push_back(state());
    audio_due.returns(0);
    deliver(g::msg_sp_done); // the graphics task ends instead of yielding
    states.push_back(state());
    deliver(g::msg_sp_done); // the audio task ends, nothing else waits
    states.push_back(state());
    EXPECT_EQ(states, (std::vector<std::uint32_t>{4, 6, 3}));
}

TEST_F(FrameCycle, RetraceCountsAndForwards) {
    deliver(g::msg_retrace);
    deliver(g::msg_retrace);
    EXPECT_EQ(word(g::retrace_count), 2u);
    EXPECT_EQ(word(g::retrace_count2), 2u);
    // Nothing receives from this queue here, so both forwarded retraces are still in it.
    EXPECT_EQ(valid(g::retrace_forward_queue), 2u);
    EXPECT_EQ(controller_wake.call_count(), 2u);
}

TEST_F(FrameCycle, DpDoneSwapsOncePerTask) {
    quarn::store_u16(rdram, g::task_index, 0);
    // Takes the message left by the set-up, as a frame's close would, so the one found at the end
    // must come from DP done.
    on_game_thread([&] { kalvane::osRecvMesg(rdram, g::frame_done_queue, 0, 0); });
    // Forgets the set-up's own swap to buffer 1.
    swaps.clear();
    deliver(g::msg_dp_done);
    deliver(g::msg_dp_done);
    EXPECT_EQ(swaps, (std::vector<std::uint32_t>{fb(0)}));
    // Set by the first DP done, this word keeps the second from swapping again.
    EXPECT_EQ(word(g::swap_done), 1u);
    EXPECT_EQ(valid(g::frame_done_queue), 1u);
}

// After a stop the scheduler neither returns nor waits on its queue again, so deliver does not
// fit; the fixture's Parked exception is the way out of the call.
TEST_F(FrameCycle, StopBlanksTheScreenAndParks) {
    bool parked = false;
    try {
        on_game_thread([&] {
            kalvane::osSendMesg(rdram, g::scheduler_queue, g::msg_stop, 0);
            call(func_8008F5C0);
        });
    } catch (const Parked&) {
        parked = true;
    }
    EXPECT_TRUE(parked);
    EXPECT_EQ(tv_mode.call_count(), 1u);
    EXPECT_EQ(blacks, (std::vector<std::uint8_t>{1}));
}

TEST_F(FrameCycle, PacingStartsAtMostOneFramePerRetrace) {
    // Each yield counts as one retrace passing, so the number of yields is the number of retraces
    // waited for.
    on_yield = [](std::uint8_t* r) { quarn::store_u32(r, g::retrace_count, quarn::load_u32(r, g::retrace_count) + 1); };
    auto frame_start = [&] {
        on_game_thread([&] {
            call(func_8008F52C); // the previous task released the lists
            call(func_8008E944);
        });
    };
    frame_start(); // retrace count 0 is the value of program start: waits for one retrace
    EXPECT_EQ(yields, 1);
    EXPECT_EQ(word(g::frame_stamp), 1u);
    frame_start(); // within the same retrace: waits again
    EXPECT_EQ(yields, 2);
    EXPECT_EQ(word(g::frame_stamp), 2u);
    // The count 5 is already past the stamp 2, so the start does not wait. The stamp jumps to 5
    // instead of advancing to 3, so missed retraces are not made up by a burst of frames.
    quarn::store_u32(rdram, g::retrace_count, 5); // the game fell behind
    frame_start();
    EXPECT_EQ(yields, 2);
    EXPECT_EQ(word(g::frame_stamp), 5u);
}

// The frame start's last step hands the port the frame for the mouse camera: after the wait for
// the retrace, with the frame's stamp set.
TEST_F(FrameCycle, TheFrameStartEndsWithThePortsMouseCamera) {
    // The hook's lambda captures nothing, so the list it fills has to be static, and is cleared
    // before use.
    static std::vector<std::uint32_t> stamps;
    stamps.clear();
    on_yield = [](std::uint8_t* r) { quarn::store_u32(r, g::retrace_count, quarn::load_u32(r, g::retrace_count) + 1); };
    const quarniled::ScopedPortHooks hooks(
        {.mouse_camera = [](std::uint8_t* r) { stamps.push_back(quarn::load_u32(r, g::frame_stamp)); }});
    quarn::store_u32(rdram, g::retrace_count, 7);
    on_game_thread([&] {
        call(func_8008F52C);
        call(func_8008E944);
    });
    ASSERT_EQ(stamps.size(), 1u);
    // The hook saw the same stamp that remains after the call, so the stamp was already final when
    // the hook ran.
    EXPECT_EQ(stamps[0], word(g::frame_stamp));
    EXPECT_GE(stamps[0], 7u);
}

TEST_F(FrameCycle, WaitUntilIdleNeedsNoQueuedTaskAndTheFrameDone) {
    on_game_thread([&] {
        kalvane::osSendMesg(rdram, g::task_ready_queue, 0, 0);
        kalvane::osRecvMesg(rdram, g::frame_done_queue, 0, 0);
    });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    on_yield = [&](std::uint8_t* r) {
        seen.emplace_back(valid(g::task_ready_queue), valid(g::frame_done_queue));
        // After the first yield the task is gone but its frame is not done, so the wait has to go
        // on; it ends after the third yield, when the frame-done message arrives.
        if (yields == 1) kalvane::osRecvMesg(r, g::task_ready_queue, 0, 0); // the scheduler took the task
        if (yields == 3) kalvane::osSendMesg(r, g::frame_done_queue, 0, 0); // its DP done came
    };
    on_game_thread([&] { call(func_8008FAF8); });
    EXPECT_EQ(yields, 3);
    EXPECT_EQ(valid(g::task_ready_queue), 0u);
    // The wait looks at the message without taking it, so the next close can still receive it.
    EXPECT_EQ(valid(g::frame_done_queue), 1u);
}

TEST_F(FrameCycle, DirectModePresentSwapsAndDrainsPiledRetraces) {
    g::OsServices& o = g::os();
    // Direct mode waits for its retrace through this service, which is pointed at the real queue
    // receive so that the messages posted below are consumed.
    o.receive = [](std::uint8_t* r, std::uint32_t q, std::uint32_t d, std::int32_t f) {
        return kalvane::osRecvMesg(r, q, d, f);
    };
    quarn::store_u32(rdram, g::video_flags, 0x08);
    set_display(0, display0, {});
    quarn::store_u16(rdram, g::build_index, 1);
    for (std::uint32_t piled : {1u, 8u}) {
        SCOPED_TRACE(piled);
        swaps.clear();
        on_game_thread([&] {
            // Creating the queue anew empties it, so the second round starts without leftovers.
            // Its eight message slots lie inside the display's own record.
            kalvane::osCreateMesgQueue(rdram, g::direct_retrace_queue, display0 + 0x50, 8);
            for (std::uint32_t i = 0; i < piled; ++i) kalvane::osSendMesg(rdram, g::direct_retrace_queue, 40 + i, 0);
            EXPECT_EQ(call(func_8008E5D8, {.a0 = 0}).v0, 1u);
        });
        EXPECT_EQ(swaps, (std::vector<std::uint32_t>{fb(1)}));
        // With one message, 40 is taken and the queue is empty. With eight, both 40 and 41 are
        // taken, which leaves 6 and makes 41 the last one stored at +0x70.
        EXPECT_EQ(valid(g::direct_retrace_queue), piled == 8 ? 6u : 0u);
        EXPECT_EQ(word(display0 + 0x70), piled == 8 ? 41u : 40u);
    }
}

} // namespace

namespace {

// The first display's set-up applies the TV type's small mode in every mode of operation, then
// sets the scheduler up in task mode only.
TEST_F(GraphicsTest, FirstDisplaySetUpAppliesTheModeThenStartsTheSchedulerInTaskModeOnly) {
    std::vector<std::uint32_t> order;
    harness::FakeFunction video_mode{0x8008FC2Cu, [&](std::uint8_t*, CpuContext*) { order.push_back(0x8008FC2Cu); }};
    harness::FakeFunction scheduler_set_up{0x8008F878u,
                                           [&](std::uint8_t*, CpuContext*) { order.push_back(0x8008F878u); }};
    // Bit 0x10 alone decides: 0x18 starts the scheduler although bit 0x08 is set too, while 0x08
    // and 0 do not.
    for (const auto& [flags, scheduler] : {std::pair{0x10u, true}, {0x08u, false}, {0x18u, true}, {0u, false}}) {
        order.clear();
        quarn::store_u32(rdram, graphics_test::g::video_flags, flags);
        call(func_8008FE90);
        const std::vector<std::uint32_t> expected =
            scheduler ? std::vector<std::uint32_t>{0x8008FC2Cu, 0x8008F878u} : std::vector<std::uint32_t>{0x8008FC2Cu};
        EXPECT_EQ(order, expected) << std::hex << flags;
    }
}

// At the first display's set-up the frame size is not yet set (the boot leaves it 0): the mode
// sets it before the scheduler shows buffer 1, so buffer 1 lies apart from buffer 0, and the
// first frame's task, which draws into buffer 0, starts at the next retrace instead of waiting
// for good for its buffer to leave the screen.
TEST_F(GraphicsTest, TheFirstDisplaysSchedulerShowsBufferOneApartFromTheFirstTasksBuffer) {
    namespace g = graphics_test::g;
    harness::FakeFunction effects_after_start{0x800BA5DCu};
    quarn::store_u32(rdram, g::frame_base, framebuffers);
    // With a size of 0, buffer 1 would lie at the same address as buffer 0, and the first task
    // would find its target on screen.
    quarn::store_u32(rdram, g::frame_pixels, 0);
    quarn::store_u32(rdram, g::tv_type, 1);
    quarn::store_u32(rdram, g::video_flags, 0x10);
    on_game_thread([&] { call(func_8008FE90); });
    EXPECT_EQ(word(g::frame_pixels), 300u * 224u);
    // Pixels take 2 bytes, so buffer 1 begins 2 * 300 * 224 = 134400 bytes after buffer 0.
    EXPECT_EQ(swaps, (std::vector<std::uint32_t>{framebuffers + 2 * 300 * 224}));
    retrace();

    on_game_thread([&] {
        // Posts a task directly, without drawing a frame, since this test is about whether the
        // start is allowed.
        kalvane::osSendMesg(rdram, g::task_ready_queue, 0, kalvane::mesg_noblock);
        EXPECT_EQ(call(func_8008F378).v0, 0u);
    });
    EXPECT_EQ(word(0x800C8D24), 1u) << "the task runs";
    EXPECT_EQ(started_lists.size(), 1u);
    EXPECT_EQ(half(g::task_index), 0) << "the task draws into buffer 0";
}

} // namespace
