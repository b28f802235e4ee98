/*
 * Adapts SDL to the library in both directions. SystemInterface_SDL answers the library's requests
 * for time, cursors, clipboard and text input with SDL calls. InputEventHandler goes the other
 * way: it picks the context call for an SDL event, runs its key, button and modifier values
 * through the Convert functions, and scales pointer positions from window units to context pixels.
 * The two halves meet at text input, since SDL sends the text events handled here while it is
 * switched on. Nothing is kept between events.
 */
#include <quarndoc/sdl.h>

namespace quarndoc::sdl {

// SDL's video subsystem must be running by now. A cursor that SDL cannot create stays null, which
// the destructor and SetMouseCursor both allow for.
SystemInterface_SDL::SystemInterface_SDL() {
    cursor_default_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    cursor_pointer_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    cursor_text_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
}

SystemInterface_SDL::~SystemInterface_SDL() {
    for (SDL_Cursor* c : {cursor_default_, cursor_pointer_, cursor_text_})
        if (c) SDL_FreeCursor(c);
}

// SDL counts milliseconds from its own start, so 1500 ticks give 1.5 seconds. The 64-bit counter
// does not wrap after about 49 days as the 32-bit one does.
double SystemInterface_SDL::GetElapsedTime() { return double(SDL_GetTicks64()) / 1000.0; }

void SystemInterface_SDL::SetMouseCursor(const String& cursor_name) {
    // A name other than these two, the empty one included, selects the arrow.
    SDL_Cursor* cursor = cursor_name == "pointer" ? cursor_pointer_
                         : cursor_name == "text"  ? cursor_text_
                                                  : cursor_default_;
    // With a null cursor the one already showing stays.
    if (cursor) SDL_SetCursor(cursor);
}

void SystemInterface_SDL::SetClipboardText(const String& text) { SDL_SetClipboardText(text.c_str()); }

void SystemInterface_SDL::GetClipboardText(String& text) {
    // SDL hands over an allocated string that the caller must release with SDL_free, so the text
    // is copied out first. SDL_free accepts null.
    char* raw = SDL_GetClipboardText();
    text = raw ? raw : "";
    SDL_free(raw);
}

void SystemInterface_SDL::ActivateKeyboard() { SDL_StartTextInput(); }
void SystemInterface_SDL::DeactivateKeyboard() { SDL_StopTextInput(); }

namespace {

// Context pixels per window unit: the pixel density of the window's drawable (2 on a doubled
// display, 1 on X11). The context covers the drawable from its corner, pixel for pixel, so this is
// all a pointer position needs. SDL's window size alone is no measure of the window: without a
// window manager a full-screen request sets it to the display's size while the window keeps its
// own, and it stays so after the window goes back; the ratio of SDL's two sizes holds either way.
// A synthetic event names no window: the one under the pointer has the same density.
Vector2f PixelScale(Uint32 window_id) {
    // SDL never gives a window the id 0, so 0 marks an event without one.
    SDL_Window* window = window_id != 0 ? SDL_GetWindowFromID(window_id) : SDL_GetMouseFocus();
    if (!window) return {1.0f, 1.0f};
    int w = 0, h = 0, pixel_w = 0, pixel_h = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowSizeInPixels(window, &pixel_w, &pixel_h);
    // Sizes of zero would divide by zero or collapse every position to 0, so they fall back to one
    // pixel per unit.
    if (w <= 0 || h <= 0 || pixel_w <= 0 || pixel_h <= 0) return {1.0f, 1.0f};
    // An 800x600 window with a 1600x1200 drawable gives {2, 2}, which puts a pointer at (100, 50)
    // on context pixel (200, 100).
    return {float(pixel_w) / float(w), float(pixel_h) / float(h)};
}

// SDL's mouse events carry no modifiers, so the current keyboard state stands in. Key events bring
// their own and do not use this.
int ModState() { return ConvertModifiers(Uint16(SDL_GetModState())); }

} // namespace

bool InputEventHandler(Context* context, SDL_Event& event) {
    // True means that no listener stopped the event, so the caller may go on using it. Events
    // ignored below return it too.
    if (!context) return true;
    switch (event.type) {
    case SDL_MOUSEMOTION: {
        Vector2f s = PixelScale(event.motion.windowID);
        // The scaled position is cut to a whole pixel: x = 101 at a scale of 1.5 is 151.5 and
        // becomes 151.
        return context->ProcessMouseMove(int(float(event.motion.x) * s.x), int(float(event.motion.y) * s.y),
                                         ModState());
    }
    case SDL_MOUSEBUTTONDOWN: {
        int button = ConvertMouseButton(event.button.button);
        // Buttons without a mapping, such as the side buttons 4 and 5, never reach the context.
        if (button < 0) return true;
        return context->ProcessMouseButtonDown(button, ModState());
    }
    case SDL_MOUSEBUTTONUP: {
        int button = ConvertMouseButton(event.button.button);
        if (button < 0) return true;
        return context->ProcessMouseButtonUp(button, ModState());
    }
    case SDL_MOUSEWHEEL:
        // SDL's positive y is away from the user; the context's positive y scrolls down.
        return context->ProcessMouseWheel({float(event.wheel.x), -float(event.wheel.y)}, ModState());
    case SDL_KEYDOWN:
        // The keycode follows the keyboard layout, unlike a scancode. SDL's auto-repeat events are
        // not filtered out, so a held key arrives as repeated key-downs.
        return context->ProcessKeyDown(ConvertKey(event.key.keysym.sym), ConvertModifiers(event.key.keysym.mod));
    case SDL_KEYUP:
        return context->ProcessKeyUp(ConvertKey(event.key.keysym.sym), ConvertModifiers(event.key.keysym.mod));
    case SDL_TEXTINPUT: return context->ProcessTextInput(event.text.text);
    case SDL_WINDOWEVENT:
        // Without this the context would not learn that the pointer has gone, since motion events
        // stop at the window's edge.
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) context->ProcessMouseLeave();
        return true;
    default: return true;
    }
}

int ConvertMouseButton(Uint8 sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

// SDL's CTRL, SHIFT, ALT and GUI masks cover the left and right keys together, so either side sets
// the flag.
int ConvertModifiers(Uint16 m) {
    int out = 0;
    if (m & KMOD_CTRL) out |= KM_CTRL;
    if (m & KMOD_SHIFT) out |= KM_SHIFT;
    if (m & KMOD_ALT) out |= KM_ALT;
    if (m & KMOD_GUI) out |= KM_META;
    if (m & KMOD_CAPS) out |= KM_CAPSLOCK;
    if (m & KMOD_NUM) out |= KM_NUMLOCK;
    if (m & KMOD_SCROLL) out |= KM_SCROLLLOCK;
    return out;
}

// The range checks need both enumerations to number a run without gaps: SDLK_c is SDLK_a + 2 and
// becomes KI_A + 2.
KeyIdentifier ConvertKey(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return KeyIdentifier(KI_A + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return KeyIdentifier(KI_0 + (k - SDLK_0));
    // SDL places keypad 0 after keypad 9, so it is outside this run and has its own case below.
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return KeyIdentifier(KI_NUMPAD1 + (k - SDLK_KP_1));
    if (k >= SDLK_F1 && k <= SDLK_F12) return KeyIdentifier(KI_F1 + (k - SDLK_F1));
    // F13 does not follow F12 in SDL's numbering, hence a second run.
    if (k >= SDLK_F13 && k <= SDLK_F24) return KeyIdentifier(KI_F13 + (k - SDLK_F13));
    switch (k) {
    case SDLK_SPACE: return KI_SPACE;
    case SDLK_SEMICOLON: return KI_SEMICOLON;
    case SDLK_EQUALS: return KI_EQUALS;
    case SDLK_COMMA: return KI_COMMA;
    case SDLK_MINUS: return KI_MINUS;
    case SDLK_PERIOD: return KI_PERIOD;
    case SDLK_SLASH: return KI_SLASH;
    case SDLK_BACKQUOTE: return KI_BACKQUOTE;
    case SDLK_LEFTBRACKET: return KI_LEFTBRACKET;
    case SDLK_BACKSLASH: return KI_BACKSLASH;
    case SDLK_RIGHTBRACKET: return KI_RIGHTBRACKET;
    case SDLK_QUOTE: return KI_QUOTE;
    case SDLK_KP_0: return KI_NUMPAD0;
    case SDLK_KP_ENTER: return KI_NUMPADENTER;
    case SDLK_KP_MULTIPLY: return KI_MULTIPLY;
    case SDLK_KP_PLUS: return KI_ADD;
    case SDLK_KP_MINUS: return KI_SUBTRACT;
    case SDLK_KP_PERIOD: return KI_DECIMAL;
    case SDLK_KP_DIVIDE: return KI_DIVIDE;
    case SDLK_KP_EQUALS: return KI_NUMPADEQUALS;
    case SDLK_BACKSPACE: return KI_BACK;
    case SDLK_TAB: return KI_TAB;
    case SDLK_CLEAR: return KI_CLEAR;
    case SDLK_RETURN: return KI_RETURN;
    case SDLK_PAUSE: return KI_PAUSE;
    case SDLK_CAPSLOCK: return KI_CAPITAL;
    case SDLK_NUMLOCKCLEAR: return KI_NUMLOCK;
    case SDLK_SCROLLLOCK: return KI_SCROLL;
    case SDLK_LSHIFT: return KI_LSHIFT;
    case SDLK_RSHIFT: return KI_RSHIFT;
    case SDLK_LCTRL: return KI_LCONTROL;
    case SDLK_RCTRL: return KI_RCONTROL;
    case SDLK_ESCAPE: return KI_ESCAPE;
    case SDLK_LALT: return KI_LMENU;
    case SDLK_RALT: return KI_RMENU;
    case SDLK_LGUI: return KI_LMETA;
    case SDLK_RGUI: return KI_RMETA;
    case SDLK_PAGEUP: return KI_PRIOR;
    case SDLK_PAGEDOWN: return KI_NEXT;
    case SDLK_END: return KI_END;
    case SDLK_HOME: return KI_HOME;
    case SDLK_LEFT: return KI_LEFT;
    case SDLK_UP: return KI_UP;
    case SDLK_RIGHT: return KI_RIGHT;
    case SDLK_DOWN: return KI_DOWN;
    case SDLK_SELECT: return KI_SELECT;
    case SDLK_PRINTSCREEN: return KI_SNAPSHOT;
    case SDLK_INSERT: return KI_INSERT;
    case SDLK_DELETE: return KI_DELETE;
    case SDLK_HELP: return KI_HELP;
    case SDLK_APPLICATION: return KI_APPS;
    case SDLK_POWER: return KI_POWER;
    case SDLK_SLEEP: return KI_SLEEP;
    case SDLK_MUTE: return KI_VOLUME_MUTE;
    case SDLK_VOLUMEDOWN: return KI_VOLUME_DOWN;
    case SDLK_VOLUMEUP: return KI_VOLUME_UP;
    case SDLK_AUDIONEXT: return KI_MEDIA_NEXT;
    case SDLK_AUDIOPREV: return KI_MEDIA_PREV;
    case SDLK_AUDIOSTOP: return KI_MEDIA_STOP;
    case SDLK_AUDIOPLAY: return KI_MEDIA_PLAY_PAUSE;
    default: return KI_UNKNOWN;
    }
}

} // namespace quarndoc::sdl
