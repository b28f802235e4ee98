#version 450
// Composes the ray-traced buffers: the diffuse albedo lit by the direct and indirect light where
// its alpha says so, plus reflection, refraction and transparency, gamma-encoded.
layout(set = 0, binding = 0) uniform sampler gSampler;
layout(set = 0, binding = 2) uniform texture2D gDiffuse;
layout(set = 0, binding = 3) uniform texture2D gDirectLight;
layout(set = 0, binding = 4) uniform texture2D gIndirectLight;
layout(set = 0, binding = 5) uniform texture2D gReflection;
layout(set = 0, binding = 6) uniform texture2D gRefraction;
layout(set = 0, binding = 7) uniform texture2D gTransparent;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

vec4 read(texture2D t) { return textureLod(sampler2D(t, gSampler), TEXCOORD0, 0.0); }

void main() {
    const vec3 encode = vec3(0.4545454);
    vec4 d = read(gDiffuse);
    if (d.a <= 0.000001) {
        PSOutput = vec4(pow(d.rgb, encode), 1.0);
        return;
    }
    vec3 lit = pow(d.rgb * (read(gDirectLight).rgb + read(gIndirectLight).rgb), encode);
    vec3 base = pow(d.rgb, encode);
    vec3 extra = read(gReflection).rgb + read(gRefraction).rgb + read(gTransparent).rgb;
    PSOutput = vec4(mix(base, lit, d.a) + extra, 1.0);
}
