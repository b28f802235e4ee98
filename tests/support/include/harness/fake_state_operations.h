#pragma once
// The log that stand-ins of the State's operations write to, in call order, per State. Every
// operation is real now (lumo_interpreter defines them all), so the log stays empty
// unless a test installs stand-ins of its own.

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
