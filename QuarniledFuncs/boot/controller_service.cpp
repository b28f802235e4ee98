// The game's controller service: a thread that reads controller 1 on request and keeps one fresh
// sample ready, the lock that makes every serial-interface sequence exclusive, the status query
// with loss and recovery, the accessory probe, the port-0 pak initialisation and check, and the
// retrace tick of the pak manager screen. Console routines go through their slots (the reset
// and the pak checker have none and are called by name).

#include "boot.h"

#include "kalvane/controller_pak.h"
#include "kalvane/controllers.h"
#include "kalvane/message_queue.h"
#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t lock_ring = 0x800E5B14u;
constexpr std::uint32_t si_queue = 0x800CF378u, si_ring = 0x800CF390u;
constexpr std::uint32_t ready_queue = 0x800CF394u, ready_ring = 0x800CF3ACu;
constexpr std::uint32_t wake_queue = 0x800CF3B0u, wake_ring = 0x800CF3C8u;
constexpr std::uint32_t tick_ring = 0x800CF368u;

constexpr std::uint32_t started = 0x800C9490u;
constexpr std::uint32_t lost = 0x800C9494u;
constexpr std::uint32_t handed_sample = 0x800CF370u;
constexpr std::uint32_t thread_record = 0x800CF3D0u;
constexpr std::uint32_t statuses = 0x800CF580u;
constexpr std::uint32_t pads = 0x800CF590u;
constexpr std::uint32_t pattern = 0x800CF5A8u;
constexpr std::uint32_t previous_kind = 0x800CF5ACu, current_kind = 0x800CF5BCu, rumble_ready = 0x800CF5CCu;
constexpr std::uint32_t pak_record_size = 104;
constexpr std::uint32_t stack_top = 0x800F4808u;
constexpr std::uint32_t module_registered = 0x800C9452u, module_memory = 0x800C9454u;

constexpr std::uint32_t answer_true = 0x7FFE, answer_false = 0x7FFD;
constexpr std::uint32_t no_response = kalvane::cont_error_no_response;

void make_queue(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t queue, std::uint32_t ring) {
    call_game(rdram, ctx, func_80003DC0, queue, ring, 1);
}
void post(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t queue) {
    call_game(rdram, ctx, func_8000D2C0, queue, 0, kalvane::mesg_noblock);
}
void wait(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t queue) {
    call_game(rdram, ctx, func_800040F0, queue, 0, kalvane::mesg_block);
}

using Locked = boot::ControllerLock;

void query_status(std::uint8_t* rdram, CpuContext* ctx) {
    Locked lock(rdram, ctx);
    call_game(rdram, ctx, func_80008750, si_queue);
    wait(rdram, ctx, si_queue);
    call_game(rdram, ctx, func_800087D0, statuses);
}

void set_kind(std::uint8_t* rdram, std::uint32_t n, std::uint32_t kind) {
    quarn::store_u32(rdram, previous_kind + 4 * n, quarn::load_u32(rdram, current_kind + 4 * n));
    quarn::store_u32(rdram, current_kind + 4 * n, kind);
}

std::uint32_t motor_init(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n) {
    Locked lock(rdram, ctx);
    return call_game(rdram, ctx, func_8000AC20, si_queue, pak_records + pak_record_size * n, n);
}

} // namespace

// Starts the service; v0 = v1 = 1.
void func_8009F478_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, started, 1);
    quarn::fill_rdram(rdram, previous_kind, 0, 32);
    call_game(rdram, ctx, func_80016220, pads, 0, 24);
    make_queue(rdram, ctx, lock_queue, lock_ring);
    make_queue(rdram, ctx, si_queue, si_ring);
    call_game(rdram, ctx, func_80004220, 5, si_queue, 0);
    call_game(rdram, ctx, func_80008E20, 1);
    make_queue(rdram, ctx, ready_queue, ready_ring);
    make_queue(rdram, ctx, wake_queue, wake_ring);
    {
        StackFrame frame(rdram, ctx, 0x20);
        frame.set_stack_arg(4, stack_top);
        frame.set_stack_arg(5, 8);
        call_game(rdram, ctx, func_80003DF0, thread_record, 8, 0x8009F2A0u, 0);
    }
    call_game(rdram, ctx, func_800042A0, thread_record);
    post(rdram, ctx, ready_queue);
    post(rdram, ctx, lock_queue);
    call_game(rdram, ctx, func_8009E848);
    quarn::store_u8(rdram, pattern, 1);
    set_result(ctx, 1);
    quarn::set_gpr_u32(ctx, reg::v1, 1);
}

// Creates the retrace tick queue of the pak manager screen.
void func_8009E848_body(std::uint8_t* rdram, CpuContext* ctx) { make_queue(rdram, ctx, tick_queue, tick_ring); }

// The controller thread: one status query and one read per request.
void func_8009F2A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (;;) {
        wait(rdram, ctx, wake_queue);
        query_status(rdram, ctx);
        {
            Locked lock(rdram, ctx);
            call_game(rdram, ctx, func_800087F0, si_queue);
            wait(rdram, ctx, si_queue);
            call_game(rdram, ctx, func_80008878, pads);
        }
        post(rdram, ctx, ready_queue);
    }
}

// a0 = channel: v0 = the sample handed over (zeros while input is off or the controller is
// lost); the thread is asked for the next one.
void func_8009F38C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t channel = arg(ctx, 0) & 0xFFFFu;
    if (quarn::load_u8(rdram, controllers_running) == 0) {
        quarn::fill_rdram(rdram, handed_sample, 0, 6);
        set_result(ctx, handed_sample);
        return;
    }
    wait(rdram, ctx, ready_queue);
    if (quarn::load_u8(rdram, lost) != 0) {
        quarn::fill_rdram(rdram, handed_sample, 0, 6);
    } else {
        quarn::copy_within_rdram(rdram, handed_sample, pads + 6 * channel, 6);
    }
    post(rdram, ctx, wake_queue);
    set_result(ctx, handed_sample);
}

// a0 = channel: v0 = 1 when the controller answers; a controller that answers again after it
// was lost is reset once.
void func_8009F5FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t channel = arg(ctx, 0) & 0xFFFFu;
    if (quarn::load_u32(rdram, started) == 0 || quarn::load_u8(rdram, controllers_running) == 0) {
        set_result(ctx, 0);
        return;
    }
    query_status(rdram, ctx);
    if (quarn::load_u8(rdram, statuses + 4 * channel + kalvane::os_cont_status::error) == no_response) {
        quarn::store_u8(rdram, lost, 1);
        set_result(ctx, 0);
        return;
    }
    if (quarn::load_u8(rdram, lost) != 0) {
        call_game(rdram, ctx, func_8009F6EC);
        quarn::store_u8(rdram, lost, 0);
    }
    set_result(ctx, 1);
}

// Resets the controllers under the lock.
void func_8009F6EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    Locked lock(rdram, ctx);
    call_game(rdram, ctx, kalvane::osContReset_quarn, si_queue, statuses);
}

// a0 = controller n: probes its accessory. v0 = 0x7FFE, or 0x7FFD when n is not in use.
void func_8009F898_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0) & 0xFFFFu;
    if (quarn::load_u32(rdram, started) != 0) {
        query_status(rdram, ctx);
    } else if (call_game(rdram, ctx, func_8009F478) == 0) {
        set_result(ctx, 0xFFFFFFFFu);
        return;
    }
    if (n >= kalvane::max_controllers || ((quarn::load_u8(rdram, pattern) >> n) & 1) == 0) {
        set_result(ctx, answer_false);
        return;
    }
    const std::uint32_t status = statuses + 4 * n;
    const std::uint32_t type = quarn::load_u16(rdram, status + kalvane::os_cont_status::type);
    if ((type & 0x0001) == 0 || (type & 0x0004) == 0) {
        set_result(ctx, answer_true);
        return;
    }
    if ((quarn::load_u8(rdram, status + kalvane::os_cont_status::status) & 1) == 0) {
        set_kind(rdram, n, 0);
        set_result(ctx, answer_true);
        return;
    }
    std::uint32_t r;
    {
        Locked lock(rdram, ctx);
        r = call_game(rdram, ctx, func_8000A320, si_queue, pak_records + pak_record_size * n, n);
    }
    if (r == 0) {
        set_kind(rdram, n, 2);
    } else if (r == 10 && motor_init(rdram, ctx, n) == 0) {
        set_kind(rdram, n, 1);
        quarn::store_u32(rdram, rumble_ready + 4 * n, 1);
    }
    set_result(ctx, answer_true);
}

// Initialises the pak of port 0: v0 = its result, 11 for a rumble pak.
void func_8009F794_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t r;
    {
        Locked lock(rdram, ctx);
        r = call_game(rdram, ctx, func_8000A320, si_queue, pak_records, 0);
    }
    if (r == 10 && motor_init(rdram, ctx, 0) == 0) r = 11;
    set_result(ctx, r & 0xFFFFu);
}

// Checks the pak file system of port 0: v0 = the checker's result.
void func_8009F83C_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t r;
    {
        Locked lock(rdram, ctx);
        r = call_game(rdram, ctx, kalvane::osPfsChecker_quarn, pak_records);
    }
    set_result(ctx, r & 0xFFFFu);
}

// Forwards one retrace tick while the pak manager screen asks for them.
void func_8009E874_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u8(rdram, ticks_on) != 0) post(rdram, ctx, tick_queue);
}

// Registers the controller module with the error reporter, once.
void func_8009E3B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u16(rdram, module_registered) == 0) {
        if (quarn::load_u8(rdram, controller_module) == 255) {
            quarn::store_u8(rdram, controller_module, static_cast<std::uint8_t>(call_game(rdram, ctx, func_80082960)));
        }
        quarn::store_u16(rdram, module_registered, 1);
    }
    set_result(ctx, 0);
}

// Sets up the controller module's heap, once.
void func_8009E404_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (quarn::load_u16(rdram, module_memory) == 0) {
        const std::uint32_t module = quarn::load_u8(rdram, controller_module);
        call_game(rdram, ctx, func_800A5450, module, 1, 0);
        {
            // Heap 0: 1024 bytes, 4-aligned, a bump heap with size and guard checks. The fifth
            // word is the figure every heap creation passes and the callee never reads.
            StackFrame frame(rdram, ctx, 0x20);
            frame.set_stack_arg(4, 100000);
            frame.set_stack_arg(5, 4);
            frame.set_stack_arg(6, 13);
            call_game(rdram, ctx, func_800A3DB8, 0, module, quarn::load_u32(rdram, heap_tables + 4 * module), 1024);
        }
        call_game(rdram, ctx, func_800A5304, module, 0, 0);
        quarn::store_u16(rdram, module_memory, 1);
    }
    set_result(ctx, 0);
}
