#pragma once
// The game's code registered with the function lookup for a test's lifetime, so that calls through
// game addresses held in data (step tables, callbacks, sort comparators) reach the slots; and the
// check that a function reached only through data is found at its own address with a body.

#include "quarn/cpu_context.h"

#include <cstdint>

namespace harness {

class GameRegistration {
public:
    GameRegistration();
    ~GameRegistration();
    GameRegistration(const GameRegistration&) = delete;
    GameRegistration& operator=(const GameRegistration&) = delete;
};

// True when the lookup maps `address` to `function` (the game function of that address) and the
// function has a body, not a placeholder.
bool found_at_own_address(std::uint32_t address, GameFunction function);

} // namespace harness
