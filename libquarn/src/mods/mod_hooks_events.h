#pragma once
// The run-time tables of a loaded mod set: the callbacks of every hook slot and of every global
// event index. The loader fills them once every mod of a set is linked and empties them before
// the next start attempt; translated code reaches them through `run_hook` and
// `quarn_trigger_event`, which the loader hands the code generator.

#include "quarn/cpu_context.h"

#include <cstdint>
#include <vector>

namespace quarn::mods {

struct HookTables {
    // Index = hook slot; the callbacks of one slot in mod order.
    std::vector<std::vector<GameFunction>> hook_slots;
    // Per hook slot: true for a return hook (the hooked function's result may be replaced).
    std::vector<bool> slot_is_return_hook;
    // Index = global event index (base events first, then each mod's in mod order); the
    // callbacks of one event in mod order, then file order within a mod.
    std::vector<std::vector<GameFunction>> event_callbacks;
};

// Replaces the process's tables. Called by the loader on the Game Start Thread before any game
// thread runs mod code.
void install_hook_tables(HookTables tables);
// Empties them (a failed or repeated load attempt).
void clear_hook_tables();

// Calls every callback of `hook_slot` in order with a copy of `ctx`, restoring `ctx` after each;
// a slot past the table ends the program with the mod-error message.
void run_hook(std::uint8_t* rdram, CpuContext* ctx, std::uint64_t hook_slot);

// What runs on this thread at the innermost hook or event, for the hook return-value exports.
enum class FrameKind { none, entry_hook, return_hook, event };
struct HookFrame {
    const CpuContext* saved; // the context as the hook or event found it; null for none
    FrameKind kind;
};
HookFrame current_hook_frame();
// Records a new result for the hooked function of the innermost frame, written into the context
// after its last callback. False, recording nothing, unless that frame is a return hook.
bool set_hook_return_v0(std::uint64_t value);
bool set_hook_return_f0(std::uint32_t bits);

} // namespace quarn::mods

// Delivers the event `event_index` to its callbacks the same way; an index past the table ends
// the program with the mod-error message.
void quarn_trigger_event(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t event_index);
