// The State's construction, destruction and reset, and its extended-opcode setters: defined here,
// beside the RSP, RDP and interpreter they need whole.
#include "lumo/display_list_interpreter.h"
#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo {

State::State(uint8_t* rdramBase, uint32_t* miInterruptRegister, CheckInterrupts check)
    : rdram(rdramBase), miInterrupt(miInterruptRegister), checkInterrupts(check) {
    rsp = std::make_unique<RSP>(this);
    rdp = std::make_unique<RDP>(this);
    // The call stack never grows past its cap, so its storage is taken once, here.
    displayListReturnStack.reserve(ReturnStackLimit);
    rdp->loadOperations.reserve(1024);
    reset();
}

// The RDP and the RSP go last, after every member that may still refer to them.
State::~State() {
    displayListReturnStack.clear();
    rdp.reset();
    rsp.reset();
}

void State::reset() {
    displayListAddress = 0;
    displayListCounter = 0;
    ramSyncPending = 1;
    s2dCommand = S2DCommandTracking{};
    lightsActive = 0;
    displayListReturnStack.clear();
    rsp->reset();
    rdp->reset();
    drawAttributes.reset();
    resetDrawCallState();
    // The draw call's own defaults are not the reset state: its scissor covers nothing where the
    // RDP's covers every image, and its origins and geometry mode are 0. It takes every group but
    // the tiles from the RSP and RDP now, so that a list drawing before it sets a scissor (as the
    // frame shown before a game does) is drawn. Nothing is marked: the first draw flushes nothing.
    takeDrawAttributes(~(1u << uint32_t(DrawAttribute::Texture)));
    tilesNeeded = 0;
}

void State::enableExtendedGBI(uint8_t opcode) {
    if (ext.interpreter != nullptr) {
        ext.interpreter->extendedOpcode = opcode;
    }
}

void State::disableExtendedGBI() {
    if (ext.interpreter != nullptr) {
        ext.interpreter->extendedOpcode = 0;
    }
}

} // namespace Lumo
