#version 450
// Filters a texture in place of the sampler's bilinear weights: each output texel blends its own
// texel with its right, lower and lower-right neighbours by fixed weights, with weights of their
// own along the edges. Three taps go through the nearest clamp sampler, the fourth is fetched.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureCB {
    ivec2 TextureSize;
    vec2 TexelSize;
} cb;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2, rgba8) uniform writeonly image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    int w = cb.TextureSize.x;
    int h = cb.TextureSize.y;
    // The edge groups reach past the texture; those threads must not write.
    if (p.x >= w || p.y >= h) {
        return;
    }
    float x = float(p.x);
    float y = float(p.y);
    vec4 t0 = textureLod(sampler2D(gInput, gSampler), vec2(x + 0.1130175, y + 0.1130175) * cb.TexelSize, 0.0);
    vec4 t1 = textureLod(sampler2D(gInput, gSampler), vec2(x + 1.5, y + 0.1130172) * cb.TexelSize, 0.0);
    vec4 t2 = textureLod(sampler2D(gInput, gSampler), vec2(x + 0.1130172, y + 1.5) * cb.TexelSize, 0.0);
    // Past the last row or column this tap's weight is 0; the fetch stays inside all the same.
    vec4 t3 = texelFetch(gInput, min(p + ivec2(1), ivec2(w - 1, h - 1)), 0);
    vec4 weights;
    bool left = p.x == 0, right = p.x == w - 1, top = p.y == 0, bottom = p.y == h - 1;
    if (!left && !right && !top && !bottom) {
        weights = vec4(0.5198270, 0.2011640, 0.2011640, 0.0778470);
    } else if (left && top) {
        weights = vec4(0.3757904, 0.2372270, 0.2372270, 0.1497556);
    } else if (right && top) {
        weights = vec4(0.6130174, 0.0, 0.3869826, 0.0);
    } else if (left && bottom) {
        weights = vec4(0.6130174, 0.3869826, 0.0, 0.0);
    } else if (right && bottom) {
        weights = vec4(1.0, 0.0, 0.0, 0.0);
    } else if (left) {
        weights = vec4(0.4419792, 0.2790104, 0.1710382, 0.1079722);
    } else if (right) {
        weights = vec4(0.7209896, 0.0, 0.2790104, 0.0);
    } else if (top) {
        weights = vec4(0.4419792, 0.1710382, 0.2790104, 0.1079722);
    } else {
        weights = vec4(0.7209896, 0.2790104, 0.0, 0.0);
    }
    vec4 result;
    for (int c = 0; c < 4; c++) {
        result[c] = dot(vec4(t0[c], t1[c], t2[c], t3[c]), weights);
    }
    imageStore(gOutput, p, result);
}
