/*
 * Keeps one log of state operations for the whole process, which can be read back by state and
 * cleared.
 */
#include "harness/fake_state_operations.h"

namespace harness {

std::vector<StateOperation>& state_operations() {
    // Built on first use, so static initialisers elsewhere can already log.
    static std::vector<StateOperation> log;
    return log;
}

std::vector<std::string> state_operation_names(const Lumo::State* state) {
    std::vector<std::string> names;
    for (const StateOperation& operation : state_operations()) {
        if (operation.state == state) {
            names.push_back(operation.name);
        }
    }
    return names;
}

void clear_state_operations() { state_operations().clear(); }

} // namespace harness
