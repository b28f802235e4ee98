/*
 * Walks the two kinds of command list a task hands over and calls one handler per command.
 * loadUCodeGBI picks the handler table from the microcode's addresses; processDisplayLists then
 * follows a display list through RDRAM and lets handlers move the command pointer, while
 * processRDPLists runs through a bounded buffer of raw RDP commands with the table held by the
 * RDP. Both start with beginList and close the profile on each way out. The microcode has to be
 * loaded before a display list runs, since without a table only extended commands are handled
 * there. A raw command cut off by the end of its buffer waits in the RDP state for the next call.
 */
#include "lumo/display_list_interpreter.h"

#include <algorithm>
#include <cstring>

#include "lumo/rdp.h"
#include "lumo/rsp.h"
#include "lumo/state.h"

namespace Lumo {

namespace {

// The inspector counts commands within the console's 8 MiB only.
constexpr uint64_t CountedBytes = 0x800000;

} // namespace

DisplayListInterpreter::DisplayListInterpreter() : extendedHandler(&runExtendedCommand) {}

DisplayListInterpreter::DisplayListInterpreter(GBIDatabase database)
    : gbiManager(std::move(database)), extendedHandler(&runExtendedCommand) {}

void DisplayListInterpreter::loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool taskStart) {
    if (!taskStart) {
        // The draw call under construction belongs to the microcode in use so far, so a load in
        // the middle of a task closes it before the table changes.
        state->flush();
    }
    // Reduces both to 24-bit, 8-byte aligned addresses, so 0x80123456 and 0x00123450 compare as
    // the same microcode.
    textAddress &= 0xFFFFF8u;
    dataAddress &= 0xFFFFF8u;
    if (textAddress != lastTextAddress || dataAddress != lastDataAddress) {
        currentGBI = gbiManager.getGBIForRDRAM(state->rdram, textAddress, dataAddress);
        if (currentGBI != nullptr) {
            state->rsp->setGBI(*currentGBI);
        }
        // An unrecognised microcode is not looked up again until an address changes.
        lastTextAddress = textAddress;
        lastDataAddress = dataAddress;
    }
    if (currentGBI != nullptr) {
        // The hook runs on each load of a known microcode, even when the addresses are unchanged
        // and the lookup was skipped.
        const GBIHook hook = taskStart ? currentGBI->startHook : currentGBI->reloadHook;
        if (hook != nullptr) {
            hook(state);
        }
    }
}

void DisplayListInterpreter::beginList(uint32_t address) {
    state->startDisplayListProfile();
    state->displayListAddress = address;
    state->displayListCounter++;
    // Has to come before the first command, so that draws of this list start from what the CPU
    // left in RDRAM.
    state->syncFramebuffersFromRam();
}

void DisplayListInterpreter::countCommand(const uint8_t* command) {
    uint32_t* counters = state->displayListCounters;
    if (counters == nullptr) {
        return;
    }
    const uint64_t offset = static_cast<uint64_t>(command - state->rdram);
    if (offset < CountedBytes) {
        // One slot covers 256 bytes of RDRAM and slot 0 is the running number: a command at offset
        // 0x1234 marks slot 1 + 0x12 = 19.
        counters[1 + (offset >> 8)] = counters[0] + 1;
    }
}

bool DisplayListInterpreter::insideRdram(const uint8_t* command, uint64_t size) const {
    // Tested first because the unsigned offset below would wrap for a pointer under the base.
    if (command < state->rdram) {
        return false;
    }
    return state->rdramRangeValid(static_cast<uint64_t>(command - state->rdram), size);
}

void DisplayListInterpreter::processDisplayLists(uint32_t address, const uint8_t* start) {
    beginList(address);
    const uint8_t* command = start;
    uint64_t executed = 0;
    while (command != nullptr) {
        if (!insideRdram(command, 8)) {
            State::warnOnce("a display list runs outside RDRAM; the list is stopped");
            break;
        }
        if (++executed > CommandLimit) {
            State::warnOnce("a display list runs on without end; the list is stopped");
            break;
        }
        const uint8_t opcode = DisplayListCommand::opcode(command);
        // An extendedOpcode of 0 means that none is set. Extended commands are tried before the
        // table, so they work without a known microcode.
        if (extendedOpcode != 0 && opcode == extendedOpcode) {
            extendedHandler(state, command);
        } else if (currentGBI != nullptr) {
            countCommand(command);
            const GBIHandler handler = currentGBI->handlers[opcode];
            if (handler != nullptr) {
                handler(state, command);
            }
        }
        if (command != nullptr) {
            // Added after a jump as well, so a handler that redirects the list leaves the pointer
            // 8 bytes before its target; one that ends the list leaves null.
            command += 8;
        }
    }
    state->endDisplayListProfile();
}

void DisplayListInterpreter::processRDPLists(uint32_t address, const uint8_t* begin, const uint8_t* end) {
    beginList(address);
    RDP& rdp = *state->rdp;
    const GBI* gbi = rdp.gbi;
    // The buffer is the runtime's DP range; keep it inside the committed RDRAM whatever it says.
    const uint8_t* rdramEnd = state->rdram + state->rdramSize;
    begin = std::clamp(begin, static_cast<const uint8_t*>(state->rdram), rdramEnd);
    end = std::clamp(end, static_cast<const uint8_t*>(state->rdram), rdramEnd);
    if (begin >= end) {
        state->endDisplayListProfile();
        return;
    }

    // Completes a command split by the previous buffer. With 8 of 16 bytes held, 8 more are taken
    // from the front of this one; if fewer arrive, they are added and the wait goes on.
    if (rdp.pendingMissing > 0) {
        const uint32_t available = static_cast<uint32_t>(end - begin);
        const uint32_t copied = std::min(rdp.pendingMissing, available);
        std::memcpy(rdp.pendingCommand.data() + rdp.pendingHeld, begin, copied);
        begin += copied;
        rdp.pendingHeld += copied;
        rdp.pendingMissing -= copied;
        if (rdp.pendingMissing > 0) {
            state->endDisplayListProfile();
            return;
        }
        const uint8_t id = rdp.pendingCommand[3] & 0x3F;
        if (gbi != nullptr && gbi->handlers[id] != nullptr) {
            const uint8_t* held = rdp.pendingCommand.data();
            gbi->handlers[id](state, held);
        }
        rdp.pendingHeld = 0;
        rdp.pendingMissing = 0;
    }

    const uint8_t* command = begin;
    while (command != nullptr && command < end) {
        // The id is in the top byte of the first word, which lies at offset 3 because words are
        // kept in little-endian order.
        const uint8_t id = command[3] & 0x3F;
        if (extendedOpcode != 0 && id == extendedOpcode) {
            extendedHandler(state, command);
            if (command != nullptr) {
                command += 8;
            }
            continue;
        }
        const uint32_t length = rdp.commandLength[id];
        const uint64_t bytes = 8ull * length;
        if (static_cast<uint64_t>(end - command) < bytes) {
            const uint32_t held = static_cast<uint32_t>(end - command);
            std::memcpy(rdp.pendingCommand.data(), command, held);
            rdp.pendingHeld = held;
            rdp.pendingMissing = static_cast<uint32_t>(bytes) - held;
            break;
        }
        if (gbi != nullptr && gbi->handlers[id] != nullptr) {
            const uint8_t* copy = command; // a raw RDP command cannot redirect the walk
            gbi->handlers[id](state, copy);
        }
        command += bytes;
    }
    state->endDisplayListProfile();
}

} // namespace Lumo
