#pragma once
// Stacks and code addresses for crash reports and hang dumps: the host's unwinder, its
// dynamic-linker lookup of the module that holds an address, and the modules' own symbol tables
// and line tables (elfutils' libdw) for the function, file and line.

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

// Fills `frames` with the return addresses of the calling thread's stack, innermost first
// (this function's caller at index 0); returns how many were written. Unwinds through a signal
// frame into the interrupted code when called from a signal handler.
int capture_stack(void** frames, int capacity);

// Loads the unwinder now, so that its first use inside a signal handler does not allocate.
void prepare_stack_capture();

// "<module file name>+0x<offset from the module's base>" in lower-case hexadecimal, or
// "0x<address>" for an address that lies in no module.
std::string format_code_address(const void* address);

// "<symbol>+0x<displacement>" (demangled, upper-case hexadecimal) when the address has a symbol
// the dynamic linker knows; else empty.
std::string describe_symbol(const void* address);

// Whether a frame's address is where the code was interrupted (a fault, the first frame of a
// stack) or a return address, which lies just past the call that the frame made.
enum class FrameAddress { interrupted, return_address };

// Names code addresses from the symbol tables of the process's modules, with the source file and
// line where a module carries debug information. It knows the modules loaded when it was made
// (an address in a later one is named through the dynamic linker, as describe_symbol does). It
// allocates and reads files: make it and use it outside signal handlers where that is possible,
// and from one thread at a time.
class CodeSymbols {
public:
    CodeSymbols();
    ~CodeSymbols();
    CodeSymbols(const CodeSymbols&) = delete;
    CodeSymbols& operator=(const CodeSymbols&) = delete;

    // "<function>+0x<displacement>" (demangled, upper-case hexadecimal), then
    // " (<file>:<line>)" when the line is known; empty when no symbol covers the address.
    std::string describe(const void* address, FrameAddress kind);

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

// The host's short name of a thread of this process (its "comm"); empty when unknown.
std::string host_thread_name(int tid);

} // namespace platform
