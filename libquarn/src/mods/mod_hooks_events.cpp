#include "mod_hooks_events.h"

#include "kalvane/error_handling.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn::mods {

namespace {

// Filled by the loader on the Game Start Thread before any game thread starts and emptied only
// between start attempts, when no game code runs; game threads only read them.
HookTables g_tables;

// One running hook or event on a thread: the caller's context as it was, and the result a
// return-hook callback chose for the hooked function.
struct Frame {
    CpuContext saved;
    FrameKind kind;
    std::optional<std::uint64_t> v0;
    std::optional<std::uint32_t> f0;
};

// Callbacks may call hooked functions and trigger events themselves, so frames nest. Frames are
// reached by index: a nested call may grow the vector and move them.
thread_local std::vector<Frame> t_frames;

[[noreturn]] void out_of_bounds(const char* line, const char* report) {
    std::fputs(line, stdout);
    std::fflush(stdout);
    kalvane::report_error(report);
    // A quick exit: game threads are running and a normal exit would wait for them.
    kalvane::error_exit("libquarn\\src\\mod_hooks_events", __LINE__, "quarn::mods::run_callbacks", 1);
}

void run_callbacks(const std::vector<GameFunction>& callbacks, std::uint8_t* rdram, CpuContext* ctx, FrameKind kind) {
    if (callbacks.empty()) return;
    const std::size_t index = t_frames.size();
    t_frames.push_back(Frame{*ctx, kind, std::nullopt, std::nullopt});
    // A stop inside a callback may unwind (tests turn stops into exceptions): the frame goes too.
    struct Pop {
        std::size_t index;
        ~Pop() { t_frames.resize(index); }
    } pop{index};
    for (GameFunction callback : callbacks) {
        callback(rdram, ctx);
        *ctx = t_frames[index].saved;
    }
    const Frame& frame = t_frames[index];
    if (frame.v0) ctx->gpr[reg::v0] = *frame.v0;
    if (frame.f0) *fpr_word(ctx, 0) = *frame.f0;
}

} // namespace

void install_hook_tables(HookTables tables) { g_tables = std::move(tables); }

void clear_hook_tables() { g_tables = HookTables{}; }

void run_hook(std::uint8_t* rdram, CpuContext* ctx, std::uint64_t hook_slot) {
    const std::size_t count = g_tables.hook_slots.size();
    if (hook_slot >= count) {
        char line[128];
        std::snprintf(line, sizeof line, "Hook slot %zu triggered, but only %zu hook slots have been registered!\n",
                      static_cast<std::size_t>(hook_slot), count);
        out_of_bounds(line, "Encountered an error with loaded mods: hook slot out of bounds");
    }
    const bool is_return = hook_slot < g_tables.slot_is_return_hook.size() && g_tables.slot_is_return_hook[hook_slot];
    run_callbacks(g_tables.hook_slots[hook_slot], rdram, ctx,
                  is_return ? FrameKind::return_hook : FrameKind::entry_hook);
}

HookFrame current_hook_frame() {
    if (t_frames.empty()) return HookFrame{nullptr, FrameKind::none};
    return HookFrame{&t_frames.back().saved, t_frames.back().kind};
}

bool set_hook_return_v0(std::uint64_t value) {
    if (t_frames.empty() || t_frames.back().kind != FrameKind::return_hook) return false;
    t_frames.back().v0 = value;
    return true;
}

bool set_hook_return_f0(std::uint32_t bits) {
    if (t_frames.empty() || t_frames.back().kind != FrameKind::return_hook) return false;
    t_frames.back().f0 = bits;
    return true;
}

} // namespace quarn::mods

void quarn_trigger_event(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t event_index) {
    using namespace quarn::mods;
    const std::size_t count = g_tables.event_callbacks.size();
    if (event_index >= count) {
        char line[128];
        std::snprintf(line, sizeof line, "Event %u triggered, but only %zu events have been registered!\n", event_index,
                      count);
        out_of_bounds(line, "Encountered an error with loaded mods: event index out of bounds");
    }
    run_callbacks(g_tables.event_callbacks[event_index], rdram, ctx, FrameKind::event);
}
