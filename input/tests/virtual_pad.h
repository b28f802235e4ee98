#pragma once
// SDL set up for virtual controllers, and an SDL virtual joystick that SDL maps as a game
// controller.

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace input_test {

// SDL with the dummy video driver, the game-controller and event subsystems, once per program.
inline void init_sdl_for_pads() {
    static const bool ready = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
            throw std::runtime_error(std::string("SDL_Init: ") + SDL_GetError());
        }
        return true;
    }();
    (void)ready;
}

// Every controller button and axis present, so SDL builds its mapping from the masks. Vendor,
// product and name feed the joystick GUID (and so a controller identity). Returns the device
// index, or -1.
inline int attach_virtual_pad(std::uint16_t vendor, std::uint16_t product, const char* name, void* userdata = nullptr,
                              int (*rumble)(void*, Uint16, Uint16) = nullptr) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = name;
    desc.userdata = userdata;
    desc.Rumble = rumble;
    return SDL_JoystickAttachVirtualEx(&desc);
}

} // namespace input_test
