#version 450
// The raster vertex stage: the processed screen positions back to clip space. FLAT_COLOR builds
// the variant with the flat-colour output (the last vertex's colour, for flat shading);
// POSITION_ONLY the one without any output but the position, for pixel stages that read nothing
// of the vertex (the dither noise), whose pipelines feed it the position alone.
#extension GL_GOOGLE_include_directive : require
#include "raster_common.glsl"

layout(location = 0) in vec4 iPosition;
#ifndef POSITION_ONLY
layout(location = 1) in vec2 iUV;
layout(location = 2) in vec4 iColor;

layout(location = 0) out vec2 oUV;
layout(location = 1) out vec4 oSmoothColor;
#endif
#ifdef FLAT_COLOR
layout(location = 2) flat out vec4 oFlatColor;
#endif

void main() {
    RenderParams rp = getRenderParams();
    float w = iPosition.w;
    vec2 xy = iPosition.xy * RasterParams.screenScale + RasterParams.screenOffset;
    // The renderer's clip space has y pointing up (the console's top row at +1); Vulkan's points
    // down, so y changes sign here, as the console's rows must land on the target's rows.
    gl_Position = vec4(xy.x * w, -xy.y * w, iPosition.z * w, w);
#ifndef POSITION_ONLY
    oUV = iUV;
    oSmoothColor = iColor;
#endif
#ifdef FLAT_COLOR
    oFlatColor = (rp.flags & RenderFlagNoFlatColor) != 0u ? iColor : iColor;
#endif
}
