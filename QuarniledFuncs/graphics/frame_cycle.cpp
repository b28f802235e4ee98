// The graphics scheduler and the frame cycle: the set-up of the scheduler's queues, events and
// threads; the scheduler thread, which starts the queued graphics task when its target frame
// buffer has left the screen, interleaves the sound manager's audio task and swaps the finished
// frame onto the screen; and the engine's frame steps: close, present, start, wait until idle.

#include "graphics.h"

#include "quarniled/fpu.h"
#include "quarniled/port_hooks.h"

#include <cstdlib>

using namespace quarniled::graphics;

namespace {

// Task states.
constexpr std::uint32_t state_running = 1, state_idle = 3, state_yield_requested = 4, state_audio = 5,
                        state_audio_after_gfx = 6, state_audio_gfx_yielded = 7;

// The retrace count seen at the last frame start; lives outside game memory.
std::int32_t last_frame_start_retrace = 0;

std::uint32_t state(const std::uint8_t* rdram) { return quarn::load_u32(rdram, task_state); }
void set_state(std::uint8_t* rdram, std::uint32_t s) { quarn::store_u32(rdram, task_state, s); }

void flip_halfword(std::uint8_t* rdram, std::uint32_t address) {
    quarn::store_u16(rdram, address, static_cast<std::uint16_t>(quarn::load_u16(rdram, address) ^ 1));
}

// The ring indices hold one entry: advancing wraps straight back to 0.
void advance_ring(std::uint8_t* rdram, std::uint32_t address) {
    std::int16_t v = static_cast<std::int16_t>(load_s16(rdram, address) + 1);
    if (v >= 1) v = 0;
    quarn::store_u16(rdram, address, static_cast<std::uint16_t>(v));
}

std::uint32_t call0(std::uint8_t* rdram, CpuContext* ctx, GameFunction f) { return call(rdram, ctx, f); }

void start_audio(std::uint8_t* rdram, CpuContext* ctx) {
    func_800AEB04(rdram, ctx);
    set_state(rdram, state_audio);
}

// Starts the audio task when one is queued; true when it did.
bool start_queued_audio(std::uint8_t* rdram, CpuContext* ctx) {
    if (call0(rdram, ctx, func_800AE9A0) == 0) return false;
    start_audio(rdram, ctx);
    return true;
}

// The graphics task may have been queued while audio ran: try it, then audio again.
void start_graphics_then_audio(std::uint8_t* rdram, CpuContext* ctx) {
    func_8008F378(rdram, ctx);
    if (state(rdram) == state_idle) start_queued_audio(rdram, ctx);
}

void on_retrace(std::uint8_t* rdram, CpuContext* ctx) {
    func_8009E874(rdram, ctx);
    os().send(rdram, retrace_forward_queue, 0, os_noblock);
    quarn::store_u32(rdram, retrace_count2, quarn::load_u32(rdram, retrace_count2) + 1);
    quarn::store_u32(rdram, retrace_count, quarn::load_u32(rdram, retrace_count) + 1);
    const bool audio_due = call0(rdram, ctx, func_800AEEF8) != 0;
    switch (state(rdram)) {
    case state_running:
        if (audio_due) {
            os().sp_task_yield(rdram);
            set_state(rdram, state_yield_requested);
        }
        break;
    case state_idle:
        if (audio_due) {
            start_audio(rdram, ctx);
        } else {
            start_graphics_then_audio(rdram, ctx);
        }
        break;
    default: break;
    }
}

void on_sp_done(std::uint8_t* rdram, CpuContext* ctx) {
    switch (state(rdram)) {
    case state_running:
        func_8008F52C(rdram, ctx);
        set_state(rdram, state_idle);
        start_queued_audio(rdram, ctx);
        break;
    case state_yield_requested:
        if (os().sp_task_yielded(rdram, gfx_task) == 1) {
            set_state(rdram, state_audio_gfx_yielded);
        } else {
            func_8008F52C(rdram, ctx);
            set_state(rdram, state_audio_after_gfx);
        }
        func_800AEB04(rdram, ctx);
        break;
    case state_audio:
        if (call0(rdram, ctx, func_800AE9DC) != 0) {
            func_800AEA20(rdram, ctx);
            start_graphics_then_audio(rdram, ctx);
        } else {
            func_800AEA20(rdram, ctx);
            func_800AEB04(rdram, ctx);
        }
        break;
    case state_audio_after_gfx:
        func_800AEA20(rdram, ctx);
        if (!start_queued_audio(rdram, ctx)) func_8008F378(rdram, ctx);
        break;
    case state_audio_gfx_yielded:
        if (call0(rdram, ctx, func_800AE9DC) != 0) {
            func_800AEA20(rdram, ctx);
            func_8008F4F4(rdram, ctx);
            set_state(rdram, state_running);
        } else {
            func_800AEA20(rdram, ctx);
            func_800AEB04(rdram, ctx);
        }
        break;
    default: break; // 2 and unknown states: nothing
    }
}

void fill_task_constants(std::uint8_t* rdram) {
    static constexpr std::uint32_t constants[][2] = {
        {0x00, 1},          {0x04, 0},     {0x08, 0x80017D90}, {0x0C, 0xD0}, {0x10, 0x80018C80}, {0x14, 0x1000},
        {0x18, 0x8001BE60}, {0x1C, 0x800}, {0x20, 0x80025610}, {0x24, 0x80}, {0x38, 0x800CE2E0}, {0x3C, 0xC00},
    };
    for (const auto& [offset, value] : constants) quarn::store_u32(rdram, gfx_task + offset, value);
    quarn::store_u32(rdram, 0x800F6078, 0x800CE2E0);
}

} // namespace

namespace quarniled::graphics {

void reset_frame_pacing() { last_frame_start_retrace = 0; }

} // namespace quarniled::graphics

// Video flags: a0 = the new flags word (0x10 task mode, 0x08 direct mode).
void func_8008FB30_body(std::uint8_t* rdram, CpuContext* ctx) { quarn::store_u32(rdram, video_flags, arg(ctx, 0)); }

// Scheduler set-up, once, at the first display opening in task mode. The frame-done and
// lists-free queues get one message each, so the first frame close and start pass at once; the
// first frame then draws into buffer 0 while buffer 1 is shown.
void func_8008F878_body(std::uint8_t* rdram, CpuContext*) {
    fill_task_constants(rdram);
    OsServices& o = os();
    o.create_queue(rdram, frame_done_queue, 0x800CE298, 1);
    o.create_queue(rdram, lists_free_queue, 0x800CE29C, 1);
    o.create_queue(rdram, task_ready_queue, 0x800CE2B8, 1);
    o.create_queue(rdram, scheduler_queue, 0x800CF288, 10);
    o.create_queue(rdram, retrace_forward_queue, 0x800CF098, 10);
    o.vi_set_event(rdram, scheduler_queue, msg_retrace, 1);
    o.set_event_message(rdram, event_sp, scheduler_queue, msg_sp_done);
    o.set_event_message(rdram, event_dp, scheduler_queue, msg_dp_done);
    o.create_thread(rdram, 0x800CF0D8, 13, 0x8008F5C0, 0, 0x800E4B80, 13);
    o.create_thread(rdram, 0x800CEEE8, 9, 0x8008EF78, 0, 0x800F6458, 9);
    set_state(rdram, state_idle);
    quarn::store_u16(rdram, build_index, 1);
    quarn::store_u16(rdram, task_index, 1);
    quarn::store_u16(rdram, task_ring_index, 0);
    quarn::store_u16(rdram, list_set_index, 0);
    o.send(rdram, frame_done_queue, 0, os_noblock);
    o.send(rdram, lists_free_queue, 0, os_noblock);
    o.start_thread(rdram, 0x800CEEE8);
    o.start_thread(rdram, 0x800CF0D8);
    o.vi_swap_buffer(rdram, framebuffer(rdram, static_cast<std::uint32_t>(load_s16(rdram, task_index))));
}

// The first display's video and scheduler set-up: the TV type's 300 x 224 mode first, since it
// sets the frame size that places frame buffer 1 (until then both buffers lie at one address and
// the level's first task would wait for good for its buffer to leave the screen); then, in task
// mode (video flags 0x10), the scheduler, which is set up only here.
void func_8008FE90_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_8008FC2C(rdram, ctx);
    if ((quarn::load_u32(rdram, video_flags) & 0x10u) != 0) func_8008F878(rdram, ctx);
}

// The scheduler thread: forever takes one message of its queue (retrace 666, SP done 888,
// DP done 999, stop 555) and acts on it by the task state. Stop blanks the screen and parks.
void func_8008F5C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t message = frame.at(0x18);
    for (;;) {
        os().receive(rdram, scheduler_queue, message, os_block);
        switch (quarn::load_u32(rdram, message)) {
        case msg_retrace: on_retrace(rdram, ctx); break;
        case msg_sp_done: on_sp_done(rdram, ctx); break;
        case msg_dp_done: func_8008F554(rdram, ctx); break;
        case msg_stop:
            func_800006D0(rdram, ctx);
            os().vi_black(rdram, 1);
            os().sp_task_yield(rdram);
            os().park(rdram);
            return;
        default: break;
        }
    }
}

// Task start (scheduler only): v0 = 1 when a task is queued but the buffer it draws into is
// still shown (it stays queued), else 0. A pending video change empties the frame's list.
void func_8008F378_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (os().receive(rdram, task_ready_queue, 0, os_noblock) != 0) {
        set_state(rdram, state_idle);
        return set_result(ctx, 0);
    }
    const std::uint32_t target = framebuffer(rdram, static_cast<std::uint32_t>(load_s16(rdram, task_index)) ^ 1);
    if (os().vi_current_framebuffer(rdram) == target) {
        os().send(rdram, task_ready_queue, 0, os_noblock);
        set_state(rdram, state_idle);
        return set_result(ctx, 1);
    }
    advance_ring(rdram, task_ring_index);
    if (quarn::load_u8(rdram, video_change_pending) != 0 || quarn::load_u8(rdram, frame_empty_flag) != 0) {
        const std::uint32_t list = set_start(rdram, main_starts);
        quarn::store_u32(rdram, list, gdl_fullsync);
        quarn::store_u32(rdram, list + 4, 0);
        quarn::store_u32(rdram, list + 8, gdl_enddl);
        quarn::store_u32(rdram, list + 12, 0);
    }
    flip_halfword(rdram, task_index);
    os().writeback_dcache_all(rdram);
    os().sp_task_load(rdram, gfx_task);
    os().sp_task_start_go(rdram, gfx_task);
    set_state(rdram, state_running);
    func_800BA5DC(rdram, ctx);
    quarn::store_u32(rdram, swap_done, 0);
    set_result(ctx, 0);
}

// Resumes the graphics task as it stands.
void func_8008F4F4_body(std::uint8_t* rdram, CpuContext*) {
    os().writeback_dcache_all(rdram);
    os().sp_task_load(rdram, gfx_task);
    os().sp_task_start_go(rdram, gfx_task);
}

// The lists are free again.
void func_8008F52C_body(std::uint8_t* rdram, CpuContext*) { os().send(rdram, lists_free_queue, 0, os_noblock); }

// DP done: the task's frame buffer goes on screen once, then the frame is done.
void func_8008F554_body(std::uint8_t* rdram, CpuContext*) {
    if (quarn::load_u32(rdram, swap_done) == 0) {
        quarn::store_u32(rdram, swap_done, 1);
        os().vi_swap_buffer(rdram, framebuffer(rdram, static_cast<std::uint32_t>(load_s16(rdram, task_index))));
    }
    os().send(rdram, frame_done_queue, 0, os_noblock);
}

// Frame close: ends the main list, waits for the previous frame's swap, fills the task's
// per-frame fields and hands the task to the scheduler.
void func_8008EDC0_body(std::uint8_t* rdram, CpuContext*) {
    append_frame_end(rdram, main_pointer);
    os().receive(rdram, frame_done_queue, 0, os_block);
    const std::uint32_t output = quarn::load_u32(rdram, rdp_output);
    const std::uint32_t list = set_start(rdram, main_starts);
    quarn::store_u32(rdram, gfx_task + 0x28, output);
    quarn::store_u32(rdram, gfx_task + 0x2C, output + quarn::load_u32(rdram, rdp_output_size) - 1024);
    quarn::store_u32(rdram, gfx_task + 0x30, list);
    quarn::store_u32(rdram, gfx_task + 0x34, (quarn::load_u32(rdram, main_pointer) - list) & ~7u);
    os().writeback_dcache_all(rdram);
    os().send(rdram, task_ready_queue, 0, os_noblock);
}

// The engine's frame finish: v0 = 1.
void func_8008E5B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_8008EDC0(rdram, ctx);
    set_result(ctx, 1);
}

// Present: a0 = display index (s16). Direct mode swaps and waits for a retrace, draining one
// more when retraces piled up; task mode starts the next frame. v0 = 1.
void func_8008E5D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int16_t d = static_cast<std::int16_t>(arg(ctx, 0));
    const std::uint32_t display = quarn::load_u32(rdram, display_table + 4 * static_cast<std::uint32_t>(d));
    const std::uint32_t flags = quarn::load_u32(rdram, video_flags);
    if (flags & flag_direct) {
        os().vi_swap_buffer(rdram, framebuffer(rdram, static_cast<std::uint32_t>(load_s16(rdram, build_index))));
        const std::uint32_t destination = display + 0x70;
        if (load_s32(rdram, direct_retrace_queue + 8) >= load_s32(rdram, direct_retrace_queue + 0x10)) {
            os().receive(rdram, direct_retrace_queue, destination, os_block);
        }
        os().receive(rdram, direct_retrace_queue, destination, os_block);
    } else if (flags & flag_task) {
        func_8008E944(rdram, ctx);
        func_800903BC(rdram, ctx);
    }
    set_result(ctx, 1);
}

// Frame start in task mode: waits until the last task released the lists, flips the buffer
// being built, resets the write pointers, rewrites the frame-start vertices and paces to at
// most one frame per retrace; ends with the mouse camera.
void func_8008E944_body(std::uint8_t* rdram, CpuContext* ctx) {
    os().receive(rdram, lists_free_queue, 0, os_block);
    advance_ring(rdram, list_set_index);
    flip_halfword(rdram, build_index);
    quarn::store_u32(rdram, main_pointer, set_start(rdram, main_starts));
    const std::uint32_t secondary = set_start(rdram, secondary_starts);
    quarn::store_u32(rdram, secondary_pointer, secondary);
    quarn::store_u32(rdram, matrix_pointer, set_start(rdram, matrix_starts));
    quarn::store_u32(rdram, vertex_pointer, set_start(rdram, vertex_starts));
    call(rdram, ctx, func_80093A98, secondary + 8 * quarn::load_u32(rdram, secondary_capacity) + 1592);

    const std::int32_t v =
        quarniled::to_s32(quarn::load_f32(rdram, drawing_scale), quarniled::FloatRounding::toward_zero);
    static constexpr std::int8_t corners[8][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
                                                  {-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    for (std::uint32_t i = 0; i < 8; ++i) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            quarn::store_u16(rdram, 0x800C8C90 + 16 * i + 2 * k, static_cast<std::uint16_t>(corners[i][k] * v));
        }
    }

    quarn::store_u32(rdram, frame_stamp, quarn::load_u32(rdram, retrace_count));
    while (load_s32(rdram, retrace_count) == last_frame_start_retrace) os().yield(rdram);
    last_frame_start_retrace = load_s32(rdram, retrace_count);
    quarn::store_u32(rdram, frame_stamp, static_cast<std::uint32_t>(last_frame_start_retrace));
    quarniled::port::mouse_camera(rdram);
}

// Frame-start commands: segments 0, 1 (the frame's root list) and 2 (the buffer being built),
// then a call of segment 1.
void func_800903BC_body(std::uint8_t* rdram, CpuContext*) {
    append_command(rdram, main_pointer, 0xBC000006, 0);
    append_command(rdram, main_pointer, 0xBC000406, physical(quarn::load_u32(rdram, 0x80021E98)));
    append_command(rdram, main_pointer, 0xBC000806,
                   physical(framebuffer(rdram, static_cast<std::uint32_t>(load_s16(rdram, build_index)))));
    append_command(rdram, main_pointer, 0x06000000, 0x01000000);
}

// Waits until no task is queued and the last frame reached the screen.
void func_8008FAF8_body(std::uint8_t* rdram, CpuContext*) {
    for (;;) {
        while (quarn::load_u32(rdram, task_ready_queue + 8) != 0) os().yield(rdram);
        if (quarn::load_u32(rdram, frame_done_queue + 8) == 1) return;
        os().yield(rdram);
    }
}
