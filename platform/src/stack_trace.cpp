#include "platform/stack_trace.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fstream>

namespace platform {

[[gnu::noinline]] int capture_stack(void** frames, int capacity) {
    if (capacity <= 0) return 0;
    // Whether the unwinder's list starts at its own frame or at this function's differs (a
    // sanitizer's interception of it adds one): the list starts here at the return address into
    // the caller.
    void* const caller = __builtin_return_address(0);
    void* raw[256];
    const int wanted = capacity + 2 < 256 ? capacity + 2 : 256;
    const int count = backtrace(raw, wanted);
    int from = 1;
    for (int i = 0; i < count && i < 3; ++i) {
        if (raw[i] == caller) {
            from = i;
            break;
        }
    }
    int written = 0;
    for (int i = from; i < count && written < capacity; ++i) frames[written++] = raw[i];
    asm volatile("" ::: "memory"); // keeps backtrace from becoming a tail call
    return written;
}

void prepare_stack_capture() {
    void* frames[4];
    (void)backtrace(frames, 4);
}

std::string format_code_address(const void* address) {
    char text[1024];
    Dl_info info{};
    if (dladdr(address, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
        const char* slash = std::strrchr(info.dli_fname, '/');
        const char* file = slash != nullptr ? slash + 1 : info.dli_fname;
        const auto offset =
            reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        std::snprintf(text, sizeof text, "%s+0x%" PRIxPTR, file, offset);
    } else {
        std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
    }
    return text;
}

std::string describe_symbol(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_sname == nullptr || info.dli_saddr == nullptr) return {};
    int status = -1;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    const char* name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
    char text[1024];
    const auto displacement =
        reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    std::snprintf(text, sizeof text, "%s+0x%" PRIXPTR, name, displacement);
    std::free(demangled);
    return text;
}

std::string host_thread_name(int tid) {
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace platform
