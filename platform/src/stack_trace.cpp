#include "platform/stack_trace.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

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

namespace {

// Debug information comes from the modules themselves: a separate file would be looked up in
// folders and, with elfutils' standard lookup, on debuginfod servers, which a crash must not wait on.
int no_separate_debuginfo(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word, char**) {
    return -1;
}

char* g_no_debuginfo_path = nullptr;

const Dwfl_Callbacks g_process_callbacks = {
    dwfl_linux_proc_find_elf,
    no_separate_debuginfo,
    nullptr,
    &g_no_debuginfo_path,
};

} // namespace

struct CodeSymbols::Session {
    Dwfl* dwfl = nullptr;
};

CodeSymbols::CodeSymbols() : session_(std::make_unique<Session>()) {
    Dwfl* dwfl = dwfl_begin(&g_process_callbacks);
    if (dwfl == nullptr) return;
    if (dwfl_linux_proc_report(dwfl, getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
        dwfl_end(dwfl);
        return;
    }
    session_->dwfl = dwfl;
}

CodeSymbols::~CodeSymbols() {
    if (session_->dwfl != nullptr) dwfl_end(session_->dwfl);
}

std::string CodeSymbols::describe(const void* address, FrameAddress kind) {
    const auto pc = static_cast<Dwarf_Addr>(reinterpret_cast<std::uintptr_t>(address));
    Dwfl_Module* module = session_->dwfl != nullptr ? dwfl_addrmodule(session_->dwfl, pc) : nullptr;
    if (module == nullptr) return describe_symbol(address);
    // A return address may already lie in the next function or on the next line: the call is
    // the byte before it.
    const Dwarf_Addr lookup = kind == FrameAddress::return_address && pc > 0 ? pc - 1 : pc;
    GElf_Off offset = 0;
    GElf_Sym symbol{};
    const char* mangled = dwfl_module_addrinfo(module, lookup, &offset, &symbol, nullptr, nullptr, nullptr);
    if (mangled == nullptr || mangled[0] == '\0') return describe_symbol(address);
    int status = -1;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const char* name = status == 0 && demangled != nullptr ? demangled : mangled;
    const auto displacement = static_cast<unsigned long long>(offset + (pc - lookup));
    char text[1024];
    int length = std::snprintf(text, sizeof text, "%s+0x%llX", name, displacement);
    std::free(demangled);
    if (length < 0) return {};
    if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup)) {
        int number = 0;
        const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr);
        if (file != nullptr && number > 0 && static_cast<std::size_t>(length) < sizeof text) {
            // Line tables may hold a file relative to the folder the compiler ran in.
            std::filesystem::path path(file);
            const char* folder = dwfl_line_comp_dir(line);
            if (path.is_relative() && folder != nullptr)
                path = (std::filesystem::path(folder) / path).lexically_normal();
            std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), " (%s:%d)", path.c_str(),
                          number);
        }
    }
    return text;
}

std::string host_thread_name(int tid) {
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace platform
