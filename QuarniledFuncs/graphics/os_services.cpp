/*
 * Builds the table of runtime services that the graphics routines call through, binding some
 * entries directly to kalvane functions and the others to small adapting or empty lambdas. The
 * table is created on the first call of os() and handed out by reference, so an entry replaced
 * there is what later callers get.
 */
#include "os_services.h"

#include "kalvane/events.h"
#include "kalvane/message_queue.h"
#include "kalvane/threads.h"
#include "kalvane/vi.h"

#include <cstdlib>

namespace quarniled::graphics {

OsServices runtime_os_services() {
    OsServices s;
    s.create_queue = kalvane::osCreateMesgQueue;
    s.send = kalvane::osSendMesg;
    s.receive = kalvane::osRecvMesg;
    s.create_thread = kalvane::osCreateThread;
    s.start_thread = kalvane::osStartThread;
    s.vi_set_event = kalvane::osViSetEvent;
    s.set_event_message = kalvane::osSetEventMesg;
    s.vi_swap_buffer = kalvane::osViSwapBuffer;
    s.vi_current_framebuffer = [](std::uint8_t*) { return kalvane::get_current_framebuffer(); };
    s.vi_set_mode = kalvane::osViSetMode;
    s.vi_set_special_features = kalvane::osViSetSpecialFeatures;
    s.vi_black = kalvane::osViBlack;
    s.writeback_dcache_all = [](std::uint8_t*) {};
    // Loading does nothing here, so the whole launch of a task rests on sp_task_start_go, which
    // receives the task address itself.
    s.sp_task_load = [](std::uint8_t*, std::uint32_t) {};
    s.sp_task_start_go = kalvane::submit_rsp_task;
    // The supplied task runner never yields a graphics task: it always runs to its end.
    s.sp_task_yield = [](std::uint8_t*) {};
    s.sp_task_yielded = [](std::uint8_t*, std::uint32_t) { return 0u; };
    s.yield = kalvane::wait_for_external_message;
    s.park = [](std::uint8_t* rdram) { kalvane::idle_forever(rdram); };
    return s;
}

OsServices& os() {
    static OsServices services = runtime_os_services();
    return services;
}

} // namespace quarniled::graphics
