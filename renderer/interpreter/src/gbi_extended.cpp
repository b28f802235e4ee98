// The extended commands: one opcode, chosen by the game's own display list through the set-up
// command, routes commands to this table by the index in w0 0-23. The numbering is this renderer's
// own and is kept in this one table.
#include "gbi_common.h"
#include "lumo/state.h"

namespace Lumo {

const std::array<GBIHandler, ExtendedCommandCount>& extendedCommandTable() {
    static const std::array<GBIHandler, ExtendedCommandCount> table = [] {
        std::array<GBIHandler, ExtendedCommandCount> entries{};
        return entries;
    }();
    return table;
}

void runExtendedCommand(State* state, const uint8_t*& command) {
    const uint32_t index = DisplayListCommand::bitsW0(command, 0, 24);
    if (index >= ExtendedCommandCount) {
        return;
    }
    const GBIHandler handler = extendedCommandTable()[index];
    if (handler != nullptr) {
        handler(state, command);
    }
}

} // namespace Lumo
