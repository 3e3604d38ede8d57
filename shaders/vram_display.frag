#version 450
// The displayed area of a VRAM texture (one 16-bit console pixel per R8G8 texel, low byte in
// red) as colour: 15-bit pixels or 24-bit byte triples, the display's fade, and black outside
// the visible rows and columns. Every read stays inside the displayed rectangle.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;
layout(set = 2, binding = 0) uniform sampler2D u_vram;
layout(set = 3, binding = 0) uniform PC {
    ivec4 disp;  // x, y, width, height in texels; in 24-bit mode x is a byte offset into the row
    ivec4 fade;  // mode (1 brighten, 2 darken), red, green, blue amounts in 1/255
    ivec4 fmt;   // 24-bit flag, first visible row, end row
    ivec4 cols;  // first visible column, end column
};

uint word_at(ivec2 texel) {
    vec2 rg = texelFetch(u_vram, texel, 0).rg;
    return uint(round(rg.r * 255.0)) | (uint(round(rg.g * 255.0)) << 8);
}

float byte_at(int n, int row) {
    vec2 rg = texelFetch(u_vram, ivec2((n >> 1) & 1023, row), 0).rg;
    return (n & 1) == 0 ? rg.r : rg.g;
}

void main() {
    ivec2 t = disp.xy + ivec2(v_uv * vec2(disp.zw));
    if (t.y < fmt.y || t.y >= fmt.z || t.x < cols.x || t.x >= cols.y) {
        colour = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    t = clamp(t, disp.xy, disp.xy + disp.zw - 1);
    vec3 rgb;
    if (fmt.x == 1) {
        int lx = clamp(int(v_uv.x * float(disp.z)), 0, disp.z - 1);
        int b = disp.x + 3 * lx;
        rgb = vec3(byte_at(b, t.y), byte_at(b + 1, t.y), byte_at(b + 2, t.y));
    } else {
        uint w = word_at(t);
        rgb = vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u)) / 31.0;
    }
    vec3 amount = vec3(fade.yzw) / 255.0;
    if (fade.x == 1) rgb = min(rgb + amount, vec3(1.0));
    else if (fade.x == 2) rgb = max(rgb - amount, vec3(0.0));
    colour = vec4(rgb, 1.0);
}
