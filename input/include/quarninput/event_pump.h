#pragma once
// The window event pump, on the main thread: every window, keyboard, mouse and controller event
// updates the input layer's state and, unless the input layer holds the input, goes to the UI's
// event queue.

#include <SDL2/SDL.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace quarninput {

// Drains SDL's queue. The runtime's main loop calls it (through the program) about every ms.
void handle_events();
// One event; true asks the pump to stop (the program quits).
bool handle_event(const SDL_Event& event);
bool is_capturing_input();
void forward_event_to_ui(const SDL_Event& event);
bool is_alt_enter(int scancode, std::uint16_t modifiers);

// A dropped file's UTF-8 name as a path (unchanged on Linux; converted to UTF-16 on Windows).
std::filesystem::path dropped_file_path(const char* utf8_name);

// The pump's own flags back to their start values (for tests).
void reset_event_pump();

} // namespace quarninput
