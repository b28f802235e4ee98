#include "harness/fake_state_operations.h"

namespace harness {

std::vector<StateOperation>& state_operations() {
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

namespace Lumo {

void State::flush() { harness::state_operations().push_back({this, "flush", FlushReason::None, drawCall.rect}); }
void State::applyPendingChanges() {
    harness::state_operations().push_back({this, "applyPendingChanges"});
    drawAttributes.reset();
}
void State::submitFramebufferPair(FlushReason reason) {
    harness::state_operations().push_back({this, "submitFramebufferPair", reason});
}
void State::syncFramebuffersFromRam() { harness::state_operations().push_back({this, "syncFramebuffersFromRam"}); }
void State::beginS2DCommand(const uint8_t*) { harness::state_operations().push_back({this, "beginS2DCommand"}); }
void State::endS2DCommand() { harness::state_operations().push_back({this, "endS2DCommand"}); }

} // namespace Lumo
