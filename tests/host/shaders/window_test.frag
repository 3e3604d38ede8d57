#version 450
// A sampled texture tinted by one uniform block: one sampler and one uniform buffer to declare.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;
layout(set = 2, binding = 0) uniform sampler2D u_img;
layout(set = 3, binding = 0) uniform PC { vec4 tint; };

void main() { colour = texture(u_img, v_uv) * tint; }
