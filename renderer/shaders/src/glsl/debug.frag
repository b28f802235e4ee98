#version 450
// A view of the renderer's buffers for inspection: RtParams.visualizationMode 0 shows the
// background colour, 1 the background depth as grey, 2 the first bound texture. TEXTURE_ARRAY
// builds the variant for the unbounded texture array (descriptor indexing), otherwise the tile
// textures are read.
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "raytracing_params.glsl"
#ifdef TEXTURE_ARRAY
#extension GL_EXT_nonuniform_qualifier : require
layout(set = 1, binding = 0) uniform texture2D gTextures[];
#else
layout(set = 1, binding = 0) uniform texture2D gTileTexture0;
#endif

layout(set = 0, binding = 25) uniform RtParamsBlock { RaytracingParams RtParams; };
layout(set = 3, binding = 1) uniform texture2D gBackgroundColor;
layout(set = 3, binding = 2) uniform texture2D gBackgroundDepth;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

vec4 fetchScaled(texture2D t) {
    ivec2 size = textureSize(t, 0);
    ivec2 p = clamp(ivec2(TEXCOORD0 * vec2(size)), ivec2(0), max(size - 1, ivec2(0)));
    return texelFetch(t, p, 0);
}

void main() {
    if (RtParams.visualizationMode == 1u) {
        PSOutput = vec4(vec3(fetchScaled(gBackgroundDepth).r), 1.0);
    } else if (RtParams.visualizationMode == 2u) {
#ifdef TEXTURE_ARRAY
        PSOutput = fetchScaled(gTextures[0]);
#else
        PSOutput = fetchScaled(gTileTexture0);
#endif
    } else {
        PSOutput = fetchScaled(gBackgroundColor);
    }
}
