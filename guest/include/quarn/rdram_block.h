#pragma once

#include "platform/virtual_memory.h"

#include <cstddef>
#include <cstdint>

namespace quarn {

// Reserves the 4 GiB RDRAM block without access and commits its first 512 MiB read/write.
// Empty when either step fails.
platform::Reservation reserve_rdram();

// The reservation the running game's console memory lies in, while the runtime holds it: the
// crash handlers tell a stray access of game code inside it (a wild address of a damaged image
// reaching pages that hold no memory) from a crash of the program. Empty (null, 0) when no game
// memory is held. Safe to read in a signal handler.
struct GameMemoryBlock {
    const std::uint8_t* base = nullptr;
    std::size_t size = 0;
    bool contains(const void* address) const {
        const auto at = reinterpret_cast<std::uintptr_t>(address), from = reinterpret_cast<std::uintptr_t>(base);
        return base != nullptr && at >= from && at - from < size;
    }
};
void set_game_memory_block(const platform::Reservation& block);
void clear_game_memory_block();
GameMemoryBlock game_memory_block();

} // namespace quarn
