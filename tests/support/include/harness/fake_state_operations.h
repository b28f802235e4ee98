#pragma once
// A recording stand-in of the State's frame submission (submitFrameWorkload), which the frame
// code supplies. A test executable links this target in place of it; each call is appended to the
// log of the State it was made on, in order. The draw-call and framebuffer-pair operations are the
// real ones (lumo_state_operations).

#include "lumo/state.h"

#include <string>
#include <vector>

namespace harness {

struct StateOperation {
    const Lumo::State* state;
    std::string name; // "submitFrameWorkload"
    bool operator==(const StateOperation&) const = default;
};

// Every call since the last clear (one log for the process: the Gfx thread is the only caller).
std::vector<StateOperation>& state_operations();
// The names only, for one State.
std::vector<std::string> state_operation_names(const Lumo::State* state);
void clear_state_operations();

// Clears the log when made and when dropped, so tests never see each other's calls.
struct StateOperationLog {
    StateOperationLog() { clear_state_operations(); }
    ~StateOperationLog() { clear_state_operations(); }
    StateOperationLog(const StateOperationLog&) = delete;
    StateOperationLog& operator=(const StateOperationLog&) = delete;
    std::vector<std::string> names(const Lumo::State* state) const { return state_operation_names(state); }
};

} // namespace harness
