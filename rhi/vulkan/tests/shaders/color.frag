#version 450
// The colour comes from a push constant plus a bias from a uniform buffer, so a pixel shows
// that both reached the shader.
layout(push_constant) uniform Push { vec4 color; } push;
layout(set = 0, binding = 0) uniform Bias { vec4 bias; } bias;
layout(location = 0) out vec4 outColor;

void main() { outColor = push.color + bias.bias; }
