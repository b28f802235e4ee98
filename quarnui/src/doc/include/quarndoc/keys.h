// Key identifiers and modifier bits. Several values are relied on by callers (menu-action tables,
// the "F15 + distance" rule of the input routing), so they are pinned by static_asserts below.
#pragma once

#include <cstdint>

namespace quarndoc {

// Each explicit value restarts the count for its group, and the names after it count up by one. A
// name added to a full group takes the next group's first value without a compile error: one after
// KI_NONUSBACKSLASH (49) would equal KI_NUMPAD0 (50).
enum KeyIdentifier : uint8_t {
    KI_UNKNOWN = 0,
    KI_SPACE = 1,
    // Digits and letters are contiguous, so an offset from the first gives the key: KI_0 + 7 is
    // KI_7 (9), KI_A + 2 is KI_C (14).
    KI_0 = 2, KI_1, KI_2, KI_3, KI_4, KI_5, KI_6, KI_7, KI_8, KI_9,
    KI_A = 12, KI_B, KI_C, KI_D, KI_E, KI_F, KI_G, KI_H, KI_I, KI_J, KI_K, KI_L, KI_M,
    KI_N, KI_O, KI_P, KI_Q, KI_R, KI_S, KI_T, KI_U, KI_V, KI_W, KI_X, KI_Y, KI_Z,
    KI_SEMICOLON = 38, KI_EQUALS, KI_COMMA, KI_MINUS, KI_PERIOD, KI_SLASH, KI_BACKQUOTE,
    KI_LEFTBRACKET, KI_BACKSLASH, KI_RIGHTBRACKET, KI_QUOTE, KI_NONUSBACKSLASH,
    KI_NUMPAD0 = 50, KI_NUMPAD1, KI_NUMPAD2, KI_NUMPAD3, KI_NUMPAD4, KI_NUMPAD5, KI_NUMPAD6,
    KI_NUMPAD7, KI_NUMPAD8, KI_NUMPAD9,
    KI_NUMPADENTER = 60, KI_MULTIPLY, KI_ADD, KI_SUBTRACT, KI_DECIMAL, KI_DIVIDE, KI_NUMPADEQUALS,
    // 67 and 68 are unassigned, as KI_NUMPADEQUALS ends at 66.
    KI_BACK = 69,
    KI_TAB = 70,
    KI_CLEAR = 71,
    KI_RETURN = 72,
    KI_PAUSE = 73, KI_CAPITAL, KI_NUMLOCK, KI_SCROLL, KI_LSHIFT, KI_RSHIFT, KI_LCONTROL, KI_RCONTROL,
    KI_ESCAPE = 81,
    KI_LMENU = 82, KI_RMENU, KI_LMETA, KI_RMETA,
    KI_PRIOR = 86, KI_NEXT, KI_END, KI_HOME,
    KI_LEFT = 90, KI_UP = 91, KI_RIGHT = 92, KI_DOWN = 93,
    KI_SELECT = 94, KI_PRINT, KI_SNAPSHOT, KI_INSERT, KI_DELETE, KI_HELP, KI_APPS, KI_POWER, KI_SLEEP,
    KI_WAKE, KI_VOLUME_MUTE, KI_VOLUME_DOWN, KI_VOLUME_UP,
    KI_F1 = 107, KI_F2, KI_F3, KI_F4, KI_F5, KI_F6, KI_F7, KI_F8, KI_F9, KI_F10, KI_F11, KI_F12,
    KI_F13, KI_F14, KI_F15, KI_F16, KI_F17, KI_F18, KI_F19, KI_F20, KI_F21, KI_F22, KI_F23, KI_F24,
    KI_MEDIA_NEXT = 131, KI_MEDIA_PREV, KI_MEDIA_STOP, KI_MEDIA_PLAY_PAUSE,
};

static_assert(KI_A == 12 && KI_F == 17 && KI_Z == 37);
static_assert(KI_RETURN == 72 && KI_ESCAPE == 81);
static_assert(KI_LEFT == 90 && KI_UP == 91 && KI_RIGHT == 92 && KI_DOWN == 93);
// Offsets within the function keys rely on this unbroken run: KI_F15 + 2 is KI_F17 (123).
static_assert(KI_F1 == 107 && KI_F15 == 121 && KI_F17 == 123 && KI_F24 == 130);

// One bit each, so modifiers combine with |: KM_CTRL | KM_SHIFT is 3, an int.
enum KeyModifier : int {
    KM_CTRL = 1 << 0,
    KM_SHIFT = 1 << 1,
    KM_ALT = 1 << 2,
    KM_META = 1 << 3,
    KM_CAPSLOCK = 1 << 4,
    KM_NUMLOCK = 1 << 5,
    KM_SCROLLLOCK = 1 << 6,
};

} // namespace quarndoc
