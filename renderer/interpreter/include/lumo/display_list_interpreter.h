// Walks the game's graphics work as it lies in RDRAM and hands every 64-bit command to the handler
// of the recognised microcode's family: GBI display lists (ended by their own commands) and raw RDP
// command buffers (bounded, with a command that straddles two buffers joined across them).
//
// Display lists are game data that mods may rewrite: the walk never reads outside the committed
// RDRAM (it stops, warning once) and a list that runs on past CommandLimit commands is stopped, so a
// self-branching list cannot hang the graphics thread.
#pragma once

#include <cstdint>

#include "lumo/gbi.h"
#include "lumo/gbi_manager.h"

namespace Lumo {

class State;

class DisplayListInterpreter {
public:
    static constexpr uint64_t CommandLimit = 1ull << 24;

    DisplayListInterpreter();
    explicit DisplayListInterpreter(GBIDatabase database);

    void setState(State* s) { state = s; }
    // Selects the GBI of a microcode and runs its start (task start) or reload (mid-list) hook.
    void loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool taskStart);
    // Interprets the GBI display list at `start` (RDRAM base + address).
    void processDisplayLists(uint32_t address, const uint8_t* start);
    // Interprets the raw RDP commands in [begin, end).
    void processRDPLists(uint32_t address, const uint8_t* begin, const uint8_t* end);

    State* state = nullptr;
    GBIManager gbiManager;
    GBI* currentGBI = nullptr;
    uint8_t extendedOpcode = 0;
    GBIHandler extendedHandler = nullptr;
    uint32_t lastTextAddress = 0;
    uint32_t lastDataAddress = 0;

private:
    void beginList(uint32_t address);
    void countCommand(const uint8_t* command);
    bool insideRdram(const uint8_t* command, uint64_t size) const;
};

} // namespace Lumo
