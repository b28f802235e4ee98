// The game's own start: the entry the runtime calls, the boot function and the three boot
// threads (idle, reset and main) up to the hand-over to the game initialisation.

#include "boot.h"

#include "kalvane/audio.h"
#include "kalvane/controller_pak.h"
#include "kalvane/message_queue.h"
#include "kalvane/os_noops.h"
#include "kalvane/os_threads_quarn.h"
#include "kalvane/vi.h"
#include "quarn/overlays.h"
#include "quarniled/globals.h"

// The video mode, the black screen and the pak probe go through their slots (func_800080A0
// osViSetMode, func_800085F0 osViBlack, func_8000A320 osPfsInitPak), where a hook sees them.

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t code_load_address = 0x80021ED0u;
constexpr std::uint32_t mode_size = 80;

constexpr std::uint32_t boot_data = 0x8001D0C0u;
constexpr std::uint32_t boot_data_end = 0x80025C50u;
constexpr std::uint32_t boot_stack = 0x80021808u;

constexpr std::uint32_t reset_ring = 0x8001D0C0u;
constexpr std::uint32_t reset_queue = 0x8001D0D4u;
constexpr std::uint32_t pre_reset_event = 14;
constexpr std::uint32_t pre_reset_message = 555;
constexpr std::uint32_t si_event = 5;

constexpr std::uint32_t code_start = 0x1DCC0u;
constexpr std::uint32_t code_end = 0xC5BF0u;
constexpr std::uint32_t code_address = 0x80025C50u;

struct ThreadSpec {
    std::uint32_t record;
    std::int32_t id;
    std::uint32_t entry;
    std::uint32_t stack_top;
    std::int32_t priority;
};
constexpr ThreadSpec idle_thread{0x800253F8u, 1, 0x800004C0u, 0x800250A8u, 0};
constexpr ThreadSpec reset_thread{0x80025A88u, 14, 0x800007ECu, 0x80021E38u, 14};
constexpr ThreadSpec main_thread{0x800250C8u, 3, 0x80000854u, 0x80024ED8u, 8};

// The video-mode records of each TV type (0 PAL, 1 NTSC, 2 MPAL) in the two sets of the boot
// data: the one the idle and reset threads use and the one of the main thread.
constexpr std::uint32_t early_ntsc = 0x8001A440u, early_pal = 0x8001A8A0u, early_mpal = 0x8001AD00u;
constexpr std::uint32_t main_ntsc = 0x8001B0E0u, main_pal = 0x8001B180u, main_other = 0x8001B220u;

// The main thread's frame: the retrace and SI queues with their one-message rings, and the pak
// record of the boot-time probe. The frame stays because the main thread never returns.
constexpr std::uint32_t main_frame_size = 208;
constexpr std::uint32_t retrace_queue_at = 0x18, retrace_ring_at = 0x30;
constexpr std::uint32_t si_queue_at = 0x38, si_ring_at = 0x50;
constexpr std::uint32_t pak_record_at = 0x58; // 104 bytes, to 0xC0
constexpr std::uint32_t pak_identity_size = 32;

void create_and_start(std::uint8_t* rdram, CpuContext* ctx, const ThreadSpec& t, std::uint32_t argument) {
    {
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, t.stack_top);
        frame.set_stack_arg(5, static_cast<std::uint32_t>(t.priority));
        call_game(rdram, ctx, kalvane::osCreateThread_quarn, t.record, t.id, t.entry, argument);
    }
    call_game(rdram, ctx, kalvane::osStartThread_quarn, t.record);
}

std::uint32_t tv(const std::uint8_t* rdram) { return quarn::load_u32(rdram, tv_type); }

void make_queue(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t queue, std::uint32_t ring, std::uint32_t count) {
    call_game(rdram, ctx, kalvane::osCreateMesgQueue_quarn, queue, ring, count);
}

} // namespace

// Clears the boot data and goes on, on the boot stack, in the boot function.
void func_80000400_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::fill_rdram(rdram, boot_data, 0, boot_data_end - boot_data);
    quarn::set_gpr_u32(ctx, reg::sp, boot_stack);
    get_function(0x80000450u)(rdram, ctx);
}

// Initialises the OS, sets the audio frequency and starts the idle thread.
void func_80000450_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, kalvane::__osInitialize_common_quarn);
    call_game(rdram, ctx, kalvane::init_followup_noop_quarn);
    quarn::store_u32(rdram, audio_frequency, call_game(rdram, ctx, kalvane::osAiSetFrequency_quarn, 22050));
    create_and_start(rdram, ctx, idle_thread, 0);
}

// Idle thread: the OS managers, boot memory, the pre-reset queue, then the reset and main threads.
void func_800004C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t argument = arg(ctx, 0);
    call_game(rdram, ctx, func_80002690);
    call_game(rdram, ctx, func_80002B60);
    call_game(rdram, ctx, kalvane::osCreateViManager_quarn, 254);
    switch (tv(rdram)) {
    case 1: quarn::copy_within_rdram(rdram, video_mode, early_ntsc, mode_size); break;
    case 0: quarn::copy_within_rdram(rdram, video_mode, early_pal, mode_size); break;
    case 2: quarn::copy_within_rdram(rdram, video_mode, early_mpal, mode_size); break;
    default: break;
    }
    make_queue(rdram, ctx, reset_queue, reset_ring, 5);
    call_game(rdram, ctx, kalvane::osSetEventMesg_quarn, pre_reset_event, reset_queue, pre_reset_message);
    create_and_start(rdram, ctx, reset_thread, argument);
    create_and_start(rdram, ctx, main_thread, argument);
    kalvane::idle_forever(rdram);
}

// Sets the video mode of the TV type and keeps a copy of it (reset path).
void func_800006D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t type = tv(rdram);
    const std::uint32_t mode = type == 0 ? early_pal : type == 1 ? early_ntsc : early_mpal;
    call_game(rdram, ctx, func_800080A0, mode);
    quarn::copy_within_rdram(rdram, video_mode, mode, mode_size);
}

// Reset thread: waits for the pre-reset message, then blacks the screen and parks.
void func_800007EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t slot = frame.at(0x18);
    do {
        call_game(rdram, ctx, kalvane::osRecvMesg_quarn, reset_queue, slot, kalvane::mesg_block);
    } while (quarn::load_u32(rdram, slot) != pre_reset_message);
    call_game(rdram, ctx, func_800006D0);
    call_game(rdram, ctx, kalvane::vi_scale_noop_quarn);
    call_game(rdram, ctx, func_800085F0, 1);
    kalvane::idle_forever(rdram);
}

// Main thread: loads the code and the boot-time overlay, runs the overlay's start-up, probes the
// controller pak and hands over to the game initialisation.
void func_80000854_body(std::uint8_t* rdram, CpuContext* ctx) {
    StackFrame frame(rdram, ctx, main_frame_size);
    const std::uint32_t retrace_queue = frame.at(retrace_queue_at);
    const std::uint32_t si_queue = frame.at(si_queue_at);
    const std::uint32_t pak_record = frame.at(pak_record_at);

    call_game(rdram, ctx, kalvane::vi_scale_noop_quarn);
    call_game(rdram, ctx, func_800085F0, 1);
    make_queue(rdram, ctx, retrace_queue, frame.at(retrace_ring_at), 1);
    call_game(rdram, ctx, kalvane::osViSetEvent_quarn, retrace_queue, 0, 1);
    make_queue(rdram, ctx, si_queue, frame.at(si_ring_at), 1);
    call_game(rdram, ctx, kalvane::osSetEventMesg_quarn, si_event, si_queue, 1);

    quarn::store_u32(rdram, code_load_address, code_address);
    call_game(rdram, ctx, func_800026D8, code_start, code_end, code_address, 0);
    call_game(rdram, ctx, func_80000B20);
    call_game(rdram, ctx, func_800F7C60, retrace_queue);
    call_game(rdram, ctx, func_800025D8);
    call_game(rdram, ctx, func_80001EC0);
    call_game(rdram, ctx, func_80001A70, 0xFFFFFFFFu);

    // The start record names the four tables; it is freed before they are loaded, so they take
    // its place on the boot heap.
    const std::uint32_t start = call_game(rdram, ctx, func_80001E48, 0, 0x8000, 36);
    const std::uint32_t first_a = quarn::load_u16(rdram, start + 6), first_b = quarn::load_u16(rdram, start + 0x14);
    const std::uint32_t second_a = quarn::load_u16(rdram, start + 8), second_b = quarn::load_u16(rdram, start + 0x16);
    call_game(rdram, ctx, func_80002578, start);
    call_game(rdram, ctx, func_8000223C, first_a, first_b);
    call_game(rdram, ctx, func_8000227C, second_a, second_b);

    call_game(rdram, ctx, func_800F69EC, si_queue, retrace_queue);

    if (call_game(rdram, ctx, func_8000A320, si_queue, pak_record, 0) != kalvane::pfs_error::no_pak) {
        quarn::store_u8(rdram, pak_probe_byte, 0);
        quarn::copy_within_rdram(rdram, accepted_pak_identity, pak_record + kalvane::os_pfs::id, pak_identity_size);
    }

    const std::uint32_t type = tv(rdram);
    call_game(rdram, ctx, func_800080A0, type == 1 ? main_ntsc : type == 0 ? main_pal : main_other);
    call_game(rdram, ctx, kalvane::vi_scale_noop_quarn);
    call_game(rdram, ctx, func_800085F0, 1);

    call_game(rdram, ctx, func_80025D30);
    kalvane::idle_forever(rdram);
}
