// The SDL backend: system services and the translation of SDL events into context input.
#pragma once

#include <quarndoc/context.h>
#include <quarndoc/interfaces.h>

#include <SDL.h>

namespace quarndoc::sdl {

class SystemInterface_SDL : public SystemInterface {
public:
    SystemInterface_SDL();
    ~SystemInterface_SDL() override;

    // The window text input and cursors apply to; may be null.
    void SetWindow(SDL_Window* window) { window_ = window; }

    double GetElapsedTime() override;
    void SetMouseCursor(const String& cursor_name) override;
    void SetClipboardText(const String& text) override;
    void GetClipboardText(String& text) override;
    void ActivateKeyboard() override;
    void DeactivateKeyboard() override;

private:
    SDL_Window* window_ = nullptr;
    SDL_Cursor* cursor_default_ = nullptr;
    SDL_Cursor* cursor_pointer_ = nullptr;
    SDL_Cursor* cursor_text_ = nullptr;
};

// Forwards one SDL event to the context. Window coordinates are scaled by the window's pixel
// density (its drawable's pixels per window unit), whatever size SDL believes the window has; the
// context is taken to cover the drawable. Returns false when a listener stopped the event.
bool InputEventHandler(Context* context, SDL_Event& event);

KeyIdentifier ConvertKey(SDL_Keycode sdl_key);
int ConvertModifiers(Uint16 sdl_mods);
// SDL buttons 1 (left), 2 (middle), 3 (right) to 0, 2, 1; others to -1.
int ConvertMouseButton(Uint8 sdl_button);

} // namespace quarndoc::sdl
