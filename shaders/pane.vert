#version 450
// One parallelogram of six vertices, spanned from an origin by two axes, all in target pixels.
layout(location = 0) out vec2 v_uv;
layout(location = 1) out float v_x;
layout(location = 2) out float v_down;
layout(set = 1, binding = 0) uniform UBO {
    vec2 uOrigin;
    vec2 uAxisU;
    vec2 uAxisV;
    vec2 uViewport;  // the target's size
};

const int kCorners[6] = int[6](0, 1, 2, 0, 2, 3);

void main() {
    int c = kCorners[gl_VertexIndex];
    float u = (c == 1 || c == 2) ? 1.0 : 0.0;
    float v = (c == 2 || c == 3) ? 1.0 : 0.0;
    vec2 p = uOrigin + u * uAxisU + v * uAxisV;
    gl_Position = vec4(2.0 * p.x / uViewport.x - 1.0, 1.0 - 2.0 * p.y / uViewport.y, 0.0, 1.0);
    v_uv = vec2(u, v);
    v_x = p.x;
    v_down = p.y / uViewport.y;
}
