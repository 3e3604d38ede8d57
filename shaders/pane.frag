#version 450
// A pane between two seams that may lean (left and right edges given at the top and the bottom
// of the target), its texels tinted and desaturated by the tint's alpha.
layout(location = 0) in vec2 v_uv;
layout(location = 1) in float v_x;
layout(location = 2) in float v_down;
layout(location = 0) out vec4 colour;
layout(set = 2, binding = 0) uniform sampler2D u_pane;
layout(set = 3, binding = 0) uniform PC {
    vec4 uTint;
    vec4 uSeam;  // left at the top, left at the bottom, right at the top, right at the bottom
};

void main() {
    float d = clamp(v_down, 0.0, 1.0);
    float left = mix(uSeam.x, uSeam.y, d);
    float right = mix(uSeam.z, uSeam.w, d);
    if (v_x < left || v_x > right) discard;
    vec4 texel = texture(u_pane, v_uv);
    vec3 rgb = texel.rgb * uTint.rgb;
    float grey = dot(rgb, vec3(0.299, 0.587, 0.114));
    colour = vec4(mix(rgb, vec3(grey), clamp(uTint.a, 0.0, 1.0)), texel.a);
}
