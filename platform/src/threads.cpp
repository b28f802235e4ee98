#include "platform/threads.h"

#include <algorithm>
#include <mutex>
#include <pthread.h>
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

void set_current_thread_name(const std::string& name) {
    pthread_setname_np(pthread_self(), host_prefix(name, host_thread_name_limit).c_str());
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
