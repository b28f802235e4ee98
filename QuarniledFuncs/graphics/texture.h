#pragma once
// The texture loader's records and the render-state cache of each display list, shared by the
// loader and the per-draw set-up.

#include "lights.h"
#include "quarniled/globals.h"

namespace quarniled::graphics::texture {

using namespace quarniled::globals;

// RdpStateCache fields (the loader's wanted state has the same layout).
inline constexpr std::uint32_t cache_size = 72, geometry = 0x00, cycle = 0x1C, blender = 0x20, render_mode = 0x24,
                               textured = 0x28, combine = 0x30, environment = 0x38, fog_colour = 0x40, fog_key = 0x44;
inline constexpr std::uint32_t caches = 0x800EFDD0; // main list, then the secondary list
inline std::uint32_t cache_of(std::uint32_t index) { return caches + cache_size * index; }

// TextureImageRecord fields.
inline constexpr std::uint32_t palette = 0x00, colour_page = 0x04, index_page = 0x06, block = 0x08, stamp = 0x0C,
                               log2_height = 0x10, log2_width = 0x11, flags = 0x12;
inline std::uint32_t format_class(std::uint32_t image_flags) { return (image_flags >> 8) & 0xF; }

// Geometry-mode bits.
inline constexpr std::uint32_t g_zbuffer = 0x1, g_shade = 0x4, g_shading_smooth = 0x200, g_cull_front = 0x1000,
                               g_cull_back = 0x2000, g_fog = 0x10000, g_lighting = 0x20000, g_texture_gen = 0x40000;

// Mode bytes.
inline constexpr std::uint32_t no_zbuffer = 0x800E1110;
inline constexpr std::uint32_t level_follows = 0x800C9430;

// The fog factor word of G_MOVEWORD FOG, and the key the cache keeps of it.
inline std::uint32_t fog_factor(const std::uint8_t* rdram) {
    return static_cast<std::uint32_t>(quarn::load_u16(rdram, fog_scale)) << 16 | quarn::load_u16(rdram, fog_offset);
}

} // namespace quarniled::graphics::texture
