#pragma once
// The console services the graphics routines call: message queues, threads, the video
// interface, the signal-processor task, cache write-back and the runtime's waits. Every call
// goes through one table so a test can stand in for the video output and the task start while
// the queues and threads stay the runtime's own.

#include <cstdint>
#include <functional>

namespace quarniled::graphics {

struct OsServices {
    std::function<void(std::uint8_t*, std::uint32_t queue, std::uint32_t messages, std::int32_t count)> create_queue;
    std::function<std::int32_t(std::uint8_t*, std::uint32_t queue, std::uint32_t message, std::int32_t flags)> send;
    std::function<std::int32_t(std::uint8_t*, std::uint32_t queue, std::uint32_t destination, std::int32_t flags)>
        receive;
    std::function<void(std::uint8_t*, std::uint32_t thread, std::int32_t id, std::uint32_t entry, std::uint32_t arg,
                       std::uint32_t stack, std::int32_t priority)>
        create_thread;
    std::function<void(std::uint8_t*, std::uint32_t thread)> start_thread;
    std::function<void(std::uint8_t*, std::uint32_t queue, std::uint32_t message, std::uint32_t count)> vi_set_event;
    std::function<void(std::uint8_t*, std::uint32_t event, std::uint32_t queue, std::uint32_t message)>
        set_event_message;
    std::function<void(std::uint8_t*, std::uint32_t framebuffer)> vi_swap_buffer;
    std::function<std::uint32_t(std::uint8_t*)> vi_current_framebuffer;
    std::function<void(std::uint8_t*, std::uint32_t mode)> vi_set_mode;
    std::function<void(std::uint8_t*, std::uint32_t features)> vi_set_special_features;
    std::function<void(std::uint8_t*, std::uint8_t black)> vi_black;
    std::function<void(std::uint8_t*)> writeback_dcache_all;
    std::function<void(std::uint8_t*, std::uint32_t task)> sp_task_load;
    std::function<void(std::uint8_t*, std::uint32_t task)> sp_task_start_go;
    std::function<void(std::uint8_t*)> sp_task_yield;
    std::function<std::uint32_t(std::uint8_t*, std::uint32_t task)> sp_task_yielded;
    // The runtime's yield inside busy waits: one external message, then higher-priority threads.
    std::function<void(std::uint8_t*)> yield;
    // The calling game thread waits for good.
    std::function<void(std::uint8_t*)> park;
};

inline constexpr std::int32_t os_noblock = 0, os_block = 1;
inline constexpr std::uint32_t event_sp = 4, event_dp = 9;

// The runtime's services.
OsServices runtime_os_services();
// The table every graphics routine calls; starts as runtime_os_services().
OsServices& os();

} // namespace quarniled::graphics
