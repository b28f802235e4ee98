#pragma once
// A camera, 220 bytes, made by func_80099610: its kind, its placement, the size of its view
// volume, its near and far values, and what the projection build (func_8009989C) derives from
// them for the view it is attached to. The visibility tests read the placement, the near value
// and the side planes; the screen-to-world mapping the viewport and the scales; the port's
// widescreen hook the two horizontal side planes.

#include <cstdint>

namespace quarniled {

struct CameraRecord {
    static constexpr std::uint32_t size = 220;
    // 100, 101 (an orthographic box), 102, 103 (a perspective).
    static constexpr std::uint32_t kind = 0x08;
    // The TransformRecord (88 bytes) that takes world points into the camera's space, where the
    // camera looks along +z.
    static constexpr std::uint32_t placement = 0x0C;
    // The view volume's width and height (radians for a perspective), near and far values.
    static constexpr std::uint32_t width = 0x64, height = 0x68, near = 0x6C, far = 0x70;

    // Written by the projection build. 1 for a perspective, 2 for an orthographic box, 0 before
    // any build.
    static constexpr std::uint32_t projection_kind = 0x74;
    // The viewport of the view last built for, in the console's 16-byte viewport format (s16
    // scale x, y, z, 0 then translation x, y, z, 0, in quarter pixels): the view's list loads it.
    static constexpr std::uint32_t viewport = 0x78, viewport_scale = 0x78, viewport_translation = 0x80;
    // The projection's x and y scales (M[0][0], M[1][1]) and the near and far values it used.
    static constexpr std::uint32_t scale_x = 0x88, scale_y = 0x8C, near_used = 0x90, far_used = 0x94;
    // The four side planes of the view volume in the camera's space (right, left, top, bottom),
    // each a normal (3 x f32) and a distance (f32); a point is inside when its dot product with
    // the normal is at most the distance. The right and left planes take their distances
    // crosswise; the two horizontal planes are stored as (normal, distance) runs at +0x98 and
    // +0xA8, which is how the port widens them.
    static constexpr std::uint32_t right_normal = 0xA8, right_distance = 0xA4;
    static constexpr std::uint32_t left_normal = 0x98, left_distance = 0xB4;
    static constexpr std::uint32_t top_normal = 0xB8, top_distance = 0xC4;
    static constexpr std::uint32_t bottom_normal = 0xC8, bottom_distance = 0xD4;
    struct SidePlane {
        std::uint32_t flag, normal, distance;
    };
    static constexpr SidePlane side_planes[4] = {{0x01, right_normal, right_distance},
                                                 {0x02, left_normal, left_distance},
                                                 {0x04, top_normal, top_distance},
                                                 {0x08, bottom_normal, bottom_distance}};
    static constexpr std::uint32_t horizontal_planes[2] = {left_normal, right_normal};
    // height / width when made; the width's ratio after func_8009A2E8.
    static constexpr std::uint32_t ratio = 0xD8;
};

} // namespace quarniled
