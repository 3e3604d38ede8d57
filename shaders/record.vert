#version 450
// Places a quad's two triangles over its target pixels. The quad comes from the index the draw
// names in `firstQuad` plus the vertex index over six, so a draw always starts at vertex 0 and
// does not rely on the vertex index counting from the draw's first vertex.

struct Quad {
    ivec4 rect;  // x0, y0, x1, y1 in target pixels
    uvec4 info;  // op, part or line colour, coordinate mode, unused
};

layout(std430, set = 0, binding = 0) readonly buffer Quads { Quad quads[]; };

layout(std140, set = 1, binding = 0) uniform Target {
    vec2 size;      // target width and height in pixels
    uint firstQuad; // index of the draw's first quad in `quads`
    uint unused;
};

layout(location = 0) flat out uvec4 v_info;

void main() {
    const int vertex = gl_VertexIndex;
    const Quad quad = quads[firstQuad + uint(vertex / 6)];
    const int corner = vertex % 6;
    const float x = float((corner == 1 || corner == 3 || corner == 4) ? quad.rect.z : quad.rect.x);
    const float y = float((corner == 2 || corner == 4 || corner == 5) ? quad.rect.w : quad.rect.y);
    gl_Position = vec4(x / size.x * 2.0 - 1.0, -(y / size.y * 2.0 - 1.0), 0.0, 1.0);
    v_info = quad.info;
}
