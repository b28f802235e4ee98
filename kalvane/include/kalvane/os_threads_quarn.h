#pragma once
// The game's thread and message-queue routines, supplied natively with the translated-function
// signature: each reads the MIPS arguments from the calling game thread's context (arguments
// 5 and 6 from the caller's stack at sp+16 and sp+20), calls the OS operation and leaves its
// result in v0 as the console routine would.

#include <cstdint>

struct CpuContext;

namespace kalvane {

void osCreateThread_quarn(std::uint8_t* rdram,
                          CpuContext* ctx); // a0 thread, a1 id, a2 entry, a3 arg, sp+16 stack, sp+20 priority
void osStartThread_quarn(std::uint8_t* rdram, CpuContext* ctx);     // a0 thread
void osDestroyThread_quarn(std::uint8_t* rdram, CpuContext* ctx);   // a0 thread (0 = caller)
void osSetThreadPri_quarn(std::uint8_t* rdram, CpuContext* ctx);    // a0 thread (0 = caller), a1 priority
void osGetThreadPri_quarn(std::uint8_t* rdram, CpuContext* ctx);    // a0 thread (0 = caller) -> v0
void osGetThreadId_quarn(std::uint8_t* rdram, CpuContext* ctx);     // a0 thread (0 = caller) -> v0
void osCreateMesgQueue_quarn(std::uint8_t* rdram, CpuContext* ctx); // a0 queue, a1 message array, a2 count
void osSendMesg_quarn(std::uint8_t* rdram, CpuContext* ctx);        // a0 queue, a1 message, a2 flags -> v0
void osJamMesg_quarn(std::uint8_t* rdram, CpuContext* ctx);         // a0 queue, a1 message, a2 flags -> v0
void osRecvMesg_quarn(std::uint8_t* rdram, CpuContext* ctx);        // a0 queue, a1 destination, a2 flags -> v0

} // namespace kalvane
