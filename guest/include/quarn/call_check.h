#pragma once
// The call check of test builds (QUARN_CALL_CHECKS): finds game code that reads an argument its
// caller never gave it.
//
// - A call through a function's slot leaves a0-a3 clobbered when it returns, as a real call may:
//   each holds a value no 32-bit write can make (a marked upper half, the callee's address below
//   it). A game function that then reads one through the register accessors is reported: either
//   a callee reads an argument its caller did not set after an earlier call, or a caller reads
//   its own argument after a call overwrote it.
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

// Entered and left by every call through a slot; leave also clobbers the argument registers,
// exit only forgets the function (a test's own call of a body).
void enter(std::uint32_t address);
void leave(CpuContext* ctx, std::uint32_t address);
void exit(std::uint32_t address);
// Around a test's stand-in for a game function: what it reads is not checked (the game
// functions it calls are).
void enter_fake();
void exit_fake();
// A stand-in does not know what its callee writes through the pointers it was given: the
// frames alive when it runs count as written.
void frames_written_by_stand_in();
// Clobbers a0-a3 after a call of `callee` (0 for unknown) made by the innermost call.
void clobber_arguments(CpuContext* ctx, std::uint32_t callee);
// Reports the read of clobbered register n.
void clobbered_read(const CpuContext* ctx, int n);

// Stack frames of game routines on this thread, [low, low + size) in game addresses.
void frame_opened(std::uint32_t low, std::uint32_t size);
void frame_closed(std::uint32_t low);
// A stack argument read at `address`: reported when nothing wrote it, whoever's frame it is in
// (other loads from a frame are checked only for the frame's own routine).
void stack_argument_loaded(std::uint32_t address);

// A call through a slot: entered on construction, argument registers clobbered on the way out.
class SlotCall {
public:
    SlotCall(CpuContext* ctx, std::uint32_t address) : ctx_(ctx), address_(address) { enter(address); }
    ~SlotCall() { leave(ctx_, address_); }
    SlotCall(const SlotCall&) = delete;
    SlotCall& operator=(const SlotCall&) = delete;

private:
    CpuContext* ctx_;
    std::uint32_t address_;
};

} // namespace quarn::call_check
