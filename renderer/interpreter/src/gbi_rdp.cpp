// The RDP commands every table carries: at 0xC0 + id in GBI numbering, at id in raw RDP numbering.
#include "gbi_common.h"
#include "lumo/state.h"

namespace Lumo::gbi {

namespace {

void fullSync(State* state, const uint8_t*&) {
    state->submitFrameWorkload();
    state->raiseDPInterrupt();
}

} // namespace

void buildRDPTable(GBI& gbi, Numbering numbering) {
    const uint32_t base = numbering == Numbering::GBI ? 0xC0 : 0x00;
    auto set = [&](uint32_t id, GBIHandler handler) { gbi.handlers[base + id] = handler; };
    set(0x00, &noOp);
    set(0x26, &noOp); // G_RDPLOADSYNC
    set(0x27, &noOp); // G_RDPPIPESYNC
    set(0x28, &noOp); // G_RDPTILESYNC
    set(0x29, &fullSync);
}

} // namespace Lumo::gbi
