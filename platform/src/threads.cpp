#include "platform/threads.h"

#include "platform/virtual_memory.h"

#include <algorithm>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<pid_t, std::string>> names;
};

// Never destroyed: threads may still name themselves or end while static destructors run.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

void forget(pid_t tid) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.names, [tid](const auto& entry) { return entry.first == tid; });
}

// Removes the calling thread's entry when the thread ends, so a reused host id never shows a
// dead thread's name.
struct RegistryEntryGuard {
    pid_t tid = 0;
    ~RegistryEntryGuard() {
        if (tid != 0) forget(tid);
    }
};
thread_local RegistryEntryGuard t_entry_guard;

// The calling thread's alternate signal stack, with a guard page below it so that a handler that
// runs out of it faults rather than writing over other memory.
struct AlternateSignalStack {
    void* mapping = nullptr;
    std::size_t mapping_size = 0;
    ~AlternateSignalStack() {
        if (mapping == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        // Refused only while a handler runs on it: then it stays, as the thread is ending anyway.
        if (::sigaltstack(&off, nullptr) == 0) ::munmap(mapping, mapping_size);
    }
};
thread_local AlternateSignalStack t_alternate_stack;

// Longest prefix of at most `limit` bytes that does not end inside a UTF-8 sequence.
std::string host_prefix(const std::string& name, std::size_t limit) {
    if (name.size() <= limit) return name;
    std::size_t end = limit;
    // Back off over continuation bytes (10xxxxxx) to the start of the cut sequence.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

} // namespace

pid_t current_thread_id() {
    thread_local const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    return tid;
}

void ensure_alternate_signal_stack() {
    if (t_alternate_stack.mapping != nullptr) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0) return;
    // A sanitizer gives each thread one too small for naming frames; its owner's clean-up at the
    // thread's end finds this one gone already, or frees it as its own.
    if ((current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= alternate_signal_stack_size) return;
    const std::size_t guard = page_size();
    const std::size_t size = guard + alternate_signal_stack_size;
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + guard;
    stack.ss_size = alternate_signal_stack_size;
    if (::mprotect(mapping, guard, PROT_NONE) != 0 || ::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(mapping, size);
        return;
    }
    t_alternate_stack.mapping = mapping;
    t_alternate_stack.mapping_size = size;
}

namespace {

void register_current_thread(const std::string& name) {
    const pid_t tid = current_thread_id();
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = std::find_if(r.names.begin(), r.names.end(), [tid](const auto& e) { return e.first == tid; });
        if (it != r.names.end()) {
            it->second = name;
        } else {
            r.names.emplace_back(tid, name);
        }
    }
    t_entry_guard.tid = tid;
}

} // namespace

void set_current_thread_name(const std::string& name) {
    ensure_alternate_signal_stack();
    pthread_setname_np(pthread_self(), host_prefix(name, host_thread_name_limit).c_str());
    register_current_thread(name);
}

void name_main_thread(const std::string& name) {
    ensure_alternate_signal_stack();
    register_current_thread(name);
}

std::string thread_name(pid_t tid) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& entry : r.names) {
        if (entry.first == tid) return entry.second;
    }
    return {};
}

std::string current_thread_name() { return thread_name(current_thread_id()); }

std::vector<std::pair<pid_t, std::string>> named_threads() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.names;
}

bool set_current_thread_nice(int nice) {
    nice = std::clamp(nice, -20, 19);
    // On Linux a nice value set for a thread id applies to that thread alone.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(current_thread_id()), nice) == 0;
}

} // namespace platform
