#pragma once
// Stacks and code addresses for crash reports and hang dumps: the host's unwinder and its
// dynamic-linker lookup of the module and symbol that hold an address.

#include <cstddef>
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

// The host's short name of a thread of this process (its "comm"); empty when unknown.
std::string host_thread_name(int tid);

} // namespace platform
