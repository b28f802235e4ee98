#pragma once
// Start of the console OS layer, called first thing on the Game Start Thread.

#include "kalvane/callbacks.h"

#include <cstdint>

namespace kalvane {

// In this order: the calling thread becomes a game-side thread; the Gfx and SP Task threads,
// then (once the renderer is up) the VI Thread, or the start-up error and
// std::runtime_error("Failed to initialize the renderer"); the Timer Thread; the audio default
// of 48000 Hz through the set-frequency callback; the thread cleaner.
void init(std::uint8_t* rdram, const WindowHandle& window);

} // namespace kalvane
