#version 450
// One triangle over the whole target from the vertex index alone: texture coordinate (0, 0) at
// the top-left corner, (1, 1) at the bottom-right. The clip-space y is negated for Vulkan.
layout(location = 0) out vec2 TEXCOORD0;

void main() {
    vec2 uv = vec2(gl_VertexIndex == 2 ? 2.0 : 0.0, gl_VertexIndex == 1 ? 2.0 : 0.0);
    TEXCOORD0 = uv;
    gl_Position = vec4(uv.x * 2.0 - 1.0, -(uv.y * -2.0 + 1.0), 1.0, 1.0);
}
