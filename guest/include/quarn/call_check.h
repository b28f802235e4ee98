#pragma once
// The call check of test builds (QUARN_CALL_CHECKS): finds game code that reads an argument its
// caller never gave it.
//
// - A call through a function's slot leaves a0-a3 clobbered when it returns, as a real call may:
//   each holds a value no 32-bit write can make (a marked upper half, the callee's address below
//   it). A game function that then reads one through the register accessors is reported: either
//   a callee reads an argument its caller did not set after an earlier call, or a caller reads
//   its own argument after a call overwrote it. The float arguments f12 and f14 are clobbered the
//   same way (a marked signalling NaN, quarn::call_check::float_clobber_marker), and so is f0
//   unless the callee wrote it: the call marks f0 on the way in, so a callee that returns no
//   float leaves the mark for its caller to read, and one that reads f0 before writing it reads
//   the mark as well. Doubles read straight from the register file are not checked.
// - The bytes of a routine's stack frame count as unwritten until a store through the accessors
//   (or a byte copy into game memory) writes them; a routine loading one of its own frame's
//   unwritten bytes is reported (a result read from a stack word the callee never writes), and so
//   is a stack argument its caller never stored.
// Each fault is reported once per test with the functions involved. Without QUARN_CALL_CHECKS
// every hook is compiled out and nothing changes.

#include "quarn/cpu_context.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn::call_check {

// True in a build with the check compiled in.
constexpr bool enabled() {
#if QUARN_CALL_CHECKS
    return true;
#else
    return false;
#endif
}

// Where a new fault goes besides the list below; the default writes "call check: <message>" to
// standard error.
using Handler = void (*)(const std::string& message);
void set_handler(Handler handler);

// The faults found since the last clear, in order, each once.
std::vector<std::string> faults();
// Forgets the faults found so far, so that the next one is reported again.
void clear_faults();

// Entered and left by every call through a slot: the enter given ctx also marks f0 as holding
// no result yet, leave clobbers the argument registers and keeps f0 marked when nothing wrote
// it; the enter without ctx and exit only note and forget the function (a test's own call of a
// body).
void enter(std::uint32_t address);
void enter(CpuContext* ctx, std::uint32_t address);
void leave(CpuContext* ctx, std::uint32_t address);
void exit(std::uint32_t address);
// Around a test's stand-in for a game function: what it reads is not checked (the game
// functions it calls are).
void enter_fake();
void exit_fake();
// A stand-in does not know what the routine it stands for writes through the pointers it is
// given: where one of them (a0-a3, or a word of its caller's stack arguments, from sp + 0x10 to
// the end of the caller's frame) points into a live frame, the bytes from there to that frame's
// end count as written. Frame bytes no argument reaches stay as they were: the routine could not
// have written them, so a caller loading one it never wrote is still reported.
void frames_written_by_stand_in(const std::uint8_t* rdram, const CpuContext* ctx);
// Clobbers a0-a3, f12 and f14 after a call of `callee` (0 for unknown) made by the innermost
// call.
void clobber_arguments(CpuContext* ctx, std::uint32_t callee);
// Reports the read of clobbered register n, or of clobbered float register n.
void clobbered_read(const CpuContext* ctx, int n);
void clobbered_float_read(const CpuContext* ctx, int n);

// Stack frames of game routines on this thread, [low, low + size) in game addresses.
void frame_opened(std::uint32_t low, std::uint32_t size);
void frame_closed(std::uint32_t low);
// A stack argument read at `address`: reported when nothing wrote it, whoever's frame it is in
// (other loads from a frame are checked only for the frame's own routine).
void stack_argument_loaded(std::uint32_t address);

// A call through a slot: entered on construction, argument registers clobbered on the way out.
class SlotCall {
public:
    SlotCall(CpuContext* ctx, std::uint32_t address) : ctx_(ctx), address_(address) { enter(ctx, address); }
    ~SlotCall() { leave(ctx_, address_); }
    SlotCall(const SlotCall&) = delete;
    SlotCall& operator=(const SlotCall&) = delete;

private:
    CpuContext* ctx_;
    std::uint32_t address_;
};

} // namespace quarn::call_check
