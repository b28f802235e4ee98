// The UI functions exported to mods. Each is a base export of the runtime with the shape of a
// translated function: it reads its arguments from the calling game thread's registers and guest
// stack, resolves ids in the thread's open UI context, calls one operation of the UI core and
// leaves its result in v0 (or f0 for a float).
//
// Everything a mod passes is outside input. Every guest address and length is checked against
// the committed RDRAM before a byte is read, and any misuse ends the program with a
// "Fatal error in mod - " message before anything is changed.
//
// Mod callbacks: quarnui_register_callback lists the callback on the element, and every later
// event of the element hands one record per callback to the UI core's callback sink
// (set_ui_callback_sink). Nothing in the program installs a sink yet (only tests do): running
// the guest function needs the registering mod's game thread, and no consumer does that, so a
// mod's callbacks are never called. Without a sink the records are dropped at once, so nothing
// is queued that nobody drains and memory never grows with events.
#pragma once

#include <cstdint>
#include <string>

namespace quarnui {

// Registers the 98 element and style exports, then the image exports. A name already in the
// table keeps its first function.
void register_ui_exports();
// The five texture and image-view exports.
void register_ui_image_exports();

// The names of the image exports' textures: "?/mod_api/" and the id as an unsigned number.
std::string mod_texture_name(int32_t id);

} // namespace quarnui
