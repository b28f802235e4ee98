#version 450
// The document geometry: the batch's translation is added to each position, which the combined
// projection and transform (columns, in the push constants) take to clip space. The clip-space y is
// negated for Vulkan, whose y points down.
layout(push_constant) uniform DrawInput {
    mat4 transform;
    vec2 translation;
} gInput;

layout(location = 0) in vec2 POSITION;
layout(location = 1) in vec4 COLOR;
layout(location = 2) in vec2 TEXCOORD;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outTexCoord;

void main() {
    vec4 position = gInput.transform * vec4(POSITION + gInput.translation, 0.0, 1.0);
    position.y = -position.y;
    gl_Position = position;
    outColor = COLOR;
    outTexCoord = TEXCOORD;
}
