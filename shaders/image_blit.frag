#version 450
// A sub-rectangle of an image over the whole target, its colour scaled by a brightness factor.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;
layout(set = 2, binding = 0) uniform sampler2D u_img;
layout(set = 3, binding = 0) uniform PC {
    vec4 fade;    // x: brightness factor
    vec4 source;  // origin x, y and extent width, height in normalized texture coordinates
};

void main() {
    vec3 rgb = texture(u_img, source.xy + v_uv * source.zw).rgb;
    colour = vec4(rgb * fade.x, 1.0);
}
