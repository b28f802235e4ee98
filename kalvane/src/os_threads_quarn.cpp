/*
 * Adapts the thread and message calls of translated code to the C++ functions that do the work.
 * Each wrapper reads its arguments from the emulated registers, or from the emulated stack past
 * the fourth, and puts a result, if there is one, into v0. Nothing is kept between calls.
 */
#include "kalvane/os_threads_quarn.h"

#include "kalvane/message_queue.h"
#include "kalvane/threads.h"
#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

namespace kalvane {

namespace {

// Valid for n from 0 to 3, relying on a0 to a3 having consecutive register numbers.
std::uint32_t arg(const CpuContext* ctx, int n) { return quarn::gpr_u32(ctx, reg::a0 + n); }
// Argument 5 onward: words of the caller's frame at sp+16, sp+20, ...
std::uint32_t stack_arg(std::uint8_t* rdram, const CpuContext* ctx, int n) {
    // The first 16 bytes of the frame are the home slots of the four register arguments, so n = 4
    // is the first word after them.
    return quarn::load_u32(rdram, quarn::gpr_u32(ctx, reg::sp) + 16 + 4 * (n - 4));
}

} // namespace

void osCreateThread_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    // Six arguments: four come from registers, the last two from the stack. The casts restore the
    // sign of the id and priority words.
    osCreateThread(rdram, arg(ctx, 0), static_cast<std::int32_t>(arg(ctx, 1)), arg(ctx, 2), arg(ctx, 3),
                   stack_arg(rdram, ctx, 4), static_cast<std::int32_t>(stack_arg(rdram, ctx, 5)));
}

void osStartThread_quarn(std::uint8_t* rdram, CpuContext* ctx) { osStartThread(rdram, arg(ctx, 0)); }

void osDestroyThread_quarn(std::uint8_t* rdram, CpuContext* ctx) { osDestroyThread(rdram, arg(ctx, 0)); }

void osSetThreadPri_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    osSetThreadPri(rdram, arg(ctx, 0), static_cast<std::int32_t>(arg(ctx, 1)));
}

void osGetThreadPri_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_s32(ctx, reg::v0, osGetThreadPri(rdram, arg(ctx, 0)));
}

void osGetThreadId_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_s32(ctx, reg::v0, osGetThreadId(rdram, arg(ctx, 0)));
}

void osCreateMesgQueue_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    osCreateMesgQueue(rdram, arg(ctx, 0), arg(ctx, 1), static_cast<std::int32_t>(arg(ctx, 2)));
}

void osSendMesg_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    // v0 receives 0 when the message was accepted and -1 when a non-blocking send found the ring
    // full.
    quarn::set_gpr_s32(ctx, reg::v0,
                       osSendMesg(rdram, arg(ctx, 0), arg(ctx, 1), static_cast<std::int32_t>(arg(ctx, 2))));
}

void osJamMesg_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_s32(ctx, reg::v0,
                       osJamMesg(rdram, arg(ctx, 0), arg(ctx, 1), static_cast<std::int32_t>(arg(ctx, 2))));
}

void osRecvMesg_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_s32(ctx, reg::v0,
                       osRecvMesg(rdram, arg(ctx, 0), arg(ctx, 1), static_cast<std::int32_t>(arg(ctx, 2))));
}

} // namespace kalvane
