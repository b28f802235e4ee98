// The extended commands: one opcode, chosen by the game's own display list through the set-up
// command, routes commands to this table by the index in w0 0-23. The numbering is this renderer's
// own and lives in this one table; entries whose operations are not built yet are empty (nothing
// happens). Commands of two or three words read the words after them only when those lie in RDRAM,
// and leave the command pointer on the last word they used.
#include "gbi_common.h"
#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo {

using namespace DisplayListCommand;

const uint8_t* gbi::following(State* state, const uint8_t* command, uint32_t words) {
    const uint64_t offset = static_cast<uint64_t>(command - state->rdram) + 8ull * words;
    if (!state->rdramRangeValid(offset, 8)) {
        State::warnOnce("a command of several words runs past the end of RDRAM; the command is skipped");
        return nullptr;
    }
    return command + 8 * words;
}

namespace {

using gbi::following;

int32_t signedHigh(uint32_t w) { return static_cast<int16_t>(w >> 16); }
int32_t signedLow(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }

AlignmentRecord unbounded(uint16_t left, uint16_t right) {
    AlignmentRecord a;
    a.leftOrigin = left;
    a.rightOrigin = right;
    return a;
}

void viewportWithOrigin(State* state, const uint8_t*& command) {
    const uint8_t* next = following(state, command, 1);
    if (next == nullptr) {
        return;
    }
    RSP& rsp = *state->rsp;
    rsp.setViewportAligned(w1(next), static_cast<uint16_t>(bitsW1(command, 0, 12)), rsp.viewportOffsetX,
                           rsp.viewportOffsetY);
    command = next;
}

void scissorAligned(State* state, const uint8_t*& command) {
    const uint8_t* next = following(state, command, 1);
    if (next == nullptr) {
        return;
    }
    const AlignmentRecord a =
        unbounded(static_cast<uint16_t>(bitsW1(command, 2, 12)), static_cast<uint16_t>(bitsW1(command, 14, 12)));
    state->rdp->setScissorAligned(static_cast<uint8_t>(bitsW1(command, 0, 2)), signedHigh(w0(next)),
                                  signedLow(w0(next)), signedHigh(w1(next)), signedLow(w1(next)), a);
    command = next;
}

AlignmentRecord alignmentWithOffsets(const uint8_t* command, const uint8_t* offsets) {
    AlignmentRecord a =
        unbounded(static_cast<uint16_t>(bitsW1(command, 0, 12)), static_cast<uint16_t>(bitsW1(command, 12, 12)));
    a.ulxOffset = signedHigh(w0(offsets));
    a.ulyOffset = signedLow(w0(offsets));
    a.lrxOffset = signedHigh(w1(offsets));
    a.lryOffset = signedLow(w1(offsets));
    return a;
}

void rectAlign(State* state, const uint8_t*& command) {
    const uint8_t* next = following(state, command, 1);
    if (next == nullptr) {
        return;
    }
    state->rdp->setRectAlign(alignmentWithOffsets(command, next));
    command = next;
}

void scissorAlign(State* state, const uint8_t*& command) {
    const uint8_t* clamps = following(state, command, 2);
    if (clamps == nullptr) {
        return;
    }
    AlignmentRecord a = alignmentWithOffsets(command, command + 8);
    a.minX = signedHigh(w0(clamps));
    a.minY = signedLow(w0(clamps));
    a.maxX = signedHigh(w1(clamps));
    a.maxY = signedLow(w1(clamps));
    state->rdp->setScissorAlign(a);
    command = clamps;
}

void extendedValue16(State* state, const uint8_t*& command) {
    state->extendedState.value16 = static_cast<uint16_t>(bitsW1(command, 0, 16));
}
void extendedValueF32(State* state, const uint8_t*& command) {
    state->extendedState.valueF32 = static_cast<float>(bitsW1(command, 0, 16)) / 1024.0f;
}
void extendedFlag(State* state, const uint8_t*& command) {
    state->extendedState.value8 = static_cast<uint8_t>(bitsW1(command, 0, 1));
}
void extendedAddressing(State* state, const uint8_t*& command) {
    state->extendedState.extendedAddressing = static_cast<uint8_t>(bitsW1(command, 0, 1));
}

void rdpFlag0(State* state, const uint8_t*& command) { state->rdp->setExtendedFlag0(bitsW1(command, 0, 1) != 0); }
void rdpFlags12(State* state, const uint8_t*& command) { state->rdp->setExtendedFlags12(bitsW1(command, 0, 2)); }
void rdpFlag3(State* state, const uint8_t*& command) { state->rdp->setExtendedFlag3(bitsW1(command, 0, 1) != 0); }
void rectFlag(State* state, const uint8_t*& command) {
    state->rdp->setRectFlag(static_cast<uint8_t>(bitsW1(command, 0, 2)));
}

template <RDP::Stack S>
void rdpPush(State* state, const uint8_t*&) {
    state->rdp->push(S);
}
template <RDP::Stack S>
void rdpPop(State* state, const uint8_t*&) {
    state->rdp->pop(S);
}
template <void (RSP::*Operation)()>
void rspStack(State* state, const uint8_t*&) {
    (state->rsp.get()->*Operation)();
}

} // namespace

const std::array<GBIHandler, ExtendedCommandCount>& extendedCommandTable() {
    static const std::array<GBIHandler, ExtendedCommandCount> table = [] {
        std::array<GBIHandler, ExtendedCommandCount> e{};
        e[0] = &gbi::noOp;
        e[1] = &gbi::noOp;
        e[4] = &viewportWithOrigin;
        e[5] = &scissorAligned;
        e[6] = &rectAlign;
        e[8] = &scissorAlign;
        e[9] = &extendedValue16;
        e[14] = &rdpFlag0;
        e[15] = &rdpFlags12;
        e[16] = &rdpFlag3;
        e[18] = &extendedFlag;
        e[21] = &rspStack<&RSP::pushViewport>;
        e[22] = &rspStack<&RSP::popViewport>;
        e[23] = &rdpPush<RDP::Scissor>;
        e[24] = &rdpPop<RDP::Scissor>;
        e[25] = &rspStack<&RSP::pushOtherMode>;
        e[26] = &rspStack<&RSP::popOtherMode>;
        e[27] = &rdpPush<RDP::Combine>;
        e[28] = &rdpPop<RDP::Combine>;
        e[29] = &rspStack<&RSP::pushProjectionMatrix>;
        e[30] = &rspStack<&RSP::popProjectionMatrix>;
        e[31] = &rdpPush<RDP::Env>;
        e[32] = &rdpPop<RDP::Env>;
        e[33] = &rdpPush<RDP::Blend>;
        e[34] = &rdpPop<RDP::Blend>;
        e[35] = &rdpPush<RDP::Fog>;
        e[36] = &rdpPop<RDP::Fog>;
        e[37] = &rdpPush<RDP::Fill>;
        e[38] = &rdpPop<RDP::Fill>;
        e[39] = &rdpPush<RDP::Prim>;
        e[40] = &rdpPop<RDP::Prim>;
        e[41] = &rspStack<&RSP::pushGeometryMode>;
        e[42] = &rspStack<&RSP::popGeometryMode>;
        e[43] = &extendedValueF32;
        e[44] = &extendedAddressing;
        e[51] = &rectFlag;
        return e;
    }();
    return table;
}

void runExtendedCommand(State* state, const uint8_t*& command) {
    const uint32_t index = bitsW0(command, 0, 24);
    if (index >= ExtendedCommandCount) {
        return;
    }
    const GBIHandler handler = extendedCommandTable()[index];
    if (handler != nullptr) {
        handler(state, command);
    }
}

} // namespace Lumo
