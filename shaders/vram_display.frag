#version 450
// The displayed area of a VRAM texture (one 16-bit console pixel per R8G8 texel, low byte in
// red) as colour: 15-bit pixels or 24-bit byte triples, the display's fade, and black outside
// the visible rows and columns. Every read stays inside the displayed rectangle, which goes on
// at the texture's first column and row past its edges, as the console's display fetch does.
//
// The mode choices are selects, not branches: a driver that specialises a shader on the values
// of the uniforms its branches test (lavapipe does, once per draw) never gets the chance.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;
layout(set = 2, binding = 0) uniform sampler2D u_vram;
layout(set = 3, binding = 0) uniform PC {
    ivec4 disp;  // x, y, width, height in texels; in 24-bit mode x is a byte offset into the row
    ivec4 fade;  // mode (1 brighten, 2 darken), red, green, blue amounts in 1/255
    ivec4 fmt;   // 24-bit flag, first visible row, end row
    ivec4 cols;  // first visible column, end column
};

// Positions are never negative: the displayed rectangle starts inside the texture.
ivec2 wrapped(ivec2 texel) { return texel % textureSize(u_vram, 0); }

float byte_at(int n, int row) {
    vec2 rg = texelFetch(u_vram, wrapped(ivec2((n >> 1) & 1023, row)), 0).rg;
    return mix(rg.r, rg.g, (n & 1) == 1);
}

vec3 fifteen_bit(ivec2 texel) {
    vec2 rg = texelFetch(u_vram, wrapped(texel), 0).rg;
    uint w = uint(round(rg.r * 255.0)) | (uint(round(rg.g * 255.0)) << 8);
    return vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u)) / 31.0;
}

vec3 twenty_four_bit(int row) {
    int lx = clamp(int(v_uv.x * float(disp.z)), 0, disp.z - 1);
    int b = disp.x + 3 * lx;
    return vec3(byte_at(b, row), byte_at(b + 1, row), byte_at(b + 2, row));
}

void main() {
    ivec2 t = disp.xy + ivec2(v_uv * vec2(disp.zw));
    bool visible = t.y >= fmt.y && t.y < fmt.z && t.x >= cols.x && t.x < cols.y;
    t = clamp(t, disp.xy, disp.xy + disp.zw - 1);
    vec3 rgb = mix(fifteen_bit(t), twenty_four_bit(t.y), bvec3(fmt.x == 1));
    vec3 amount = vec3(fade.yzw) / 255.0;
    rgb = mix(rgb, min(rgb + amount, vec3(1.0)), bvec3(fade.x == 1));
    rgb = mix(rgb, max(rgb - amount, vec3(0.0)), bvec3(fade.x == 2));
    colour = vec4(mix(vec3(0.0), rgb, bvec3(visible)), 1.0);
}
