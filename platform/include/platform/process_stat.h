#pragma once
// What a process's /proc/<pid>/stat line says of it. The command name in parentheses may hold
// anything (spaces, parentheses), so the fields are counted after its last ')'. Both calls
// allocate nothing and call only what a signal handler may (open, read, close): the crash path
// reads them too.

#include <cstddef>
#include <sys/types.h>

namespace platform {

struct ProcessStat {
    char state = 0;                                      // 'R', 'S', 'Z' (ended, not yet reaped), ...
    pid_t parent = 0;                                    // its parent's process id
    pid_t group = 0;                                     // its process group's id
    unsigned long long user_ticks = 0, system_ticks = 0; // its CPU time, in clock ticks
};

// Parses the stat line in `text` (`size` bytes, need not end in NUL or hold the whole line past the
// CPU times): false when it holds no command name or the fields up to the CPU times.
bool parse_process_stat(const char* text, std::size_t size, ProcessStat& stat) noexcept;

// Reads and parses /proc/<pid>/stat: false when the process is gone (it may go between the open
// and the read) or its line does not parse.
bool read_process_stat(pid_t pid, ProcessStat& stat) noexcept;

} // namespace platform
