#version 450
// Decides, for every target pixel a quad covers, whether its primitive owns the pixel and what
// 16-bit PlayStation pixel it writes there: the console's span rules, texture addressing, CLUT
// lookup, modulation, semi-transparency and mask rules at a finer grid. All of it in integer
// arithmetic so that scale 1 writes exactly what the software GPU writes (without dithering).
//
// RECORD_DEPTH writes the primitive's depth from the record that follows its op; RECORD_BIASED
// also adds the record's bias.

#if defined(RECORD_BIASED) && !defined(RECORD_DEPTH)
#define RECORD_DEPTH
#endif

layout(location = 0) flat in uvec4 v_info;
layout(location = 0) out vec4 o_colour;

layout(set = 2, binding = 0) uniform sampler2D u_target;
layout(set = 2, binding = 1) uniform sampler2D u_vram;
layout(set = 2, binding = 2) uniform sampler2D u_readBack;
layout(set = 2, binding = 3) uniform sampler2D u_outlineFields;
layout(set = 2, binding = 4) uniform sampler2D u_outlineIndices;
layout(std430, set = 2, binding = 5) readonly buffer Ops { uint ops[]; };
layout(std430, set = 2, binding = 6) readonly buffer Cluts { uint cluts[]; };
layout(std430, set = 2, binding = 7) readonly buffer Pixels { uint pixels[]; };

layout(std140, set = 3, binding = 0) uniform Params {
    ivec4 plane;  // target scale, native origin x, y, scale of u_vram
    ivec4 ui;     // UI quads: scale, target-pixel offset x, y
    ivec4 outline;  // field scale of the glyph outlines, 0 off
    ivec4 faces;    // face colours of glyph slots 1-4, 0 keeps the glyph's own
    ivec4 fontPlaces[4];  // texel x, y of a font's area, its row offset in u_outlineIndices
    ivec4 fontSizes[4];   // its width and height in texels
};

const uint kTriangle = 0u, kSprite = 1u, kLinePixel = 2u, kFill = 3u, kCopy = 4u, kUpload = 5u;
const uint kTextured = 0x100u, kModulated = 0x200u, kSemiTransparent = 0x1000u, kMaskCheck = 0x2000u,
           kMaskSet = 0x4000u, kSkipLines = 0x100000u, kSkipOdd = 0x200000u, kFlipX = 0x400000u,
           kFlipY = 0x800000u, kBackdropTexels = 0x1000000u, kOutlineGlyph = 0x20000000u;

uint g_op;

uint word(int i) { return ops[g_op * 40u + uint(i)]; }
int iword(int i) { return int(word(i)); }

uint halfword(vec4 c) { return uint(c.r * 255.0 + 0.5) | uint(c.g * 255.0 + 0.5) << 8; }
void write(uint pixel) { o_colour = vec4(float(pixel & 255u) / 255.0, float((pixel >> 8) & 255u) / 255.0, 0.0, 1.0); }
uint fetch(ivec2 q) { return halfword(texelFetch(u_vram, q, 0)); }
uint entry16(uint w, uint i) { return (w >> (16u * (i & 1u))) & 0xFFFFu; }
uint clutEntry(uint i) { return entry16(cluts[i >> 1], i); }
uint poolPixel(uint i) { return entry16(pixels[i >> 1], i); }

int floorDiv(int x, int r) { return x >= 0 ? x / r : -((r - 1 - x) / r); }
int wrap(int x, int r) { return x - r * floorDiv(x, r); }

// The high word, signed, of the 64-bit edge position (word e, e + 1) plus its step (word s,
// s + 1) times y, in two's-complement arithmetic.
int edgeX(int e, int s, int y) {
    const uint stepLo = word(s), stepHi = word(s + 1);
    const uint yLo = uint(y), yHi = y < 0 ? 0xFFFFFFFFu : 0u;
    uint productHi, productLo;
    umulExtended(stepLo, yLo, productHi, productLo);
    productHi += stepLo * yHi + stepHi * yLo;
    uint carry;
    uaddCarry(word(e), productLo, carry);
    return int(word(e + 1) + productHi + carry);
}

uint pack(uint r, uint g, uint b) { return 0x8000u | r >> 3 | (g >> 3) << 5 | (b >> 3) << 10; }
uint channel(uint x) { return min(x >> 3, 31u); }
uint modulate(uint t, uint r, uint g, uint b) {
    return (t & 0x8000u) | channel(((t & 31u) * r) >> 4) | channel(((t & 0x3E0u) * g) >> 9) << 5 |
           channel(((t & 0x7C00u) * b) >> 14) << 10;
}

uint blend(uint f, uint bg, uint mode) {
    if (mode == 0u) {
        bg |= 0x8000u;
        return ((f + bg - ((f ^ bg) & 0x0421u)) >> 1) & 0xFFFFu;
    }
    if (mode == 2u) {
        bg |= 0x8000u;
        f &= 0x7FFFu;
        const uint diff = bg - f + 0x108420u;
        const uint borrow = (diff - ((bg ^ f) & 0x108420u)) & 0x108420u;
        return ((diff - borrow) & (borrow - (borrow >> 5))) & 0xFFFFu;
    }
    bg &= 0x7FFFu;
    if (mode == 3u) f = ((f >> 2) & 0x1CE7u) | 0x8000u;
    const uint sum = f + bg;
    const uint carry = (sum - ((f ^ bg) & 0x8421u)) & 0x8420u;
    return ((sum - carry) | (carry - (carry >> 5))) & 0xFFFFu;
}

uint texel(uint u, uint v, uint fu, uint fv, uint flags, int sv) {
    const uint tm = min((flags >> 18) & 3u, 2u);
    const uint uw = (u & word(2)) + word(3);
    const uint k = 2u - tm;
    const uint fx = (uw >> k) & 0x3FFu;
    const uint fy = ((v & word(4)) + word(5)) & 0x1FFu;
    const uint sx = ((((uw & ((1u << k) - 1u)) << 8) | fu) * uint(sv)) >> (8u + k);
    const uint sy = (fv * uint(sv)) >> 8;
    const uint t = fetch(ivec2(fx * uint(sv) + sx, fy * uint(sv) + sy));
    if (tm == 0u) return clutEntry(word(6) + ((t >> (4u * (uw & 3u))) & 15u));
    if (tm == 1u) return clutEntry(word(6) + ((t >> (8u * (uw & 1u))) & 255u));
    return t;
}

uint readBackTexel(ivec2 p, int s) {
    const uint pixel = halfword(texelFetch(u_readBack, p + ivec2(iword(10), iword(11)) * s, 0));
    const uint w = word(15);
    const uint index = ((pixel & 31u) * (w & 255u) + ((pixel >> 5) & 31u) * ((w >> 8) & 255u) +
                        ((pixel >> 10) & 31u) * ((w >> 16) & 255u)) >> (w >> 24);
    return clutEntry(word(6) + (index & 255u));
}

uint byteOf(float channel) { return uint(channel * 255.0 + 0.5); }
float median(float a, float b, float c) { return max(min(a, b), min(max(a, b), c)); }

uint outlineTexel(uint u, uint v, uint fu, uint fv, uint flags, int sv) {
    const int font = int(flags >> 30);
    ivec2 at = ivec2(int((u & word(2)) + word(3)), int((v & word(4)) + word(5))) - fontPlaces[font].xy;
    const ivec2 size = fontSizes[font].xy;
    if (any(lessThan(at, ivec2(0))) || any(greaterThanEqual(at, size))) return texel(u, v, fu, fv, flags, sv);
    at.y += fontPlaces[font].z;
    const vec4 indices = texelFetch(u_outlineIndices, ivec2(2 * at.x, at.y), 0);
    if (indices.a < 0.5) return texel(u, v, fu, fv, flags, sv);
    const vec4 tile = texelFetch(u_outlineIndices, ivec2(2 * at.x + 1, at.y), 0);
    const vec2 field = vec2(float(byteOf(tile.r) | byteOf(tile.g) << 8), float(byteOf(tile.b) | byteOf(tile.a) << 8)) +
                       vec2(float(fu), float(fv)) / 256.0 * float(outline.x);
    const vec4 d = texture(u_outlineFields, field / vec2(textureSize(u_outlineFields, 0)));
    if (median(d.r, d.g, d.b) >= 0.5) {
        const uint index = byteOf(indices.r), slot = byteOf(indices.b);
        if (slot > 0u && faces[slot - 1u] != 0)
            return (clutEntry(word(6) + index) & 0x8000u) | uint(faces[slot - 1u]);
        return clutEntry(word(6) + index);
    }
    if (d.a >= 0.5) return clutEntry(word(6) + byteOf(indices.g));
    return 0u;
}

#ifdef RECORD_DEPTH
float depthWord(int i) { return uintBitsToFloat(ops[(g_op + 1u) * 40u + uint(i)]); }

float fragmentDepth(vec2 native) {
    const float inv = depthWord(1) + depthWord(2) * (native.x - depthWord(4)) + depthWord(3) * (native.y - depthWord(5));
    float z = 1.0 / max(inv, 0.000001);
#ifdef RECORD_BIASED
    z += depthWord(6);
#endif
    return clamp(log2(max(z, 1.0)) / 16.0, 0.0, 1.0);
}
#endif

void main() {
    g_op = v_info.x;
    const uint mode = v_info.z;
    const bool uiQuad = mode == 2u;
    const int s = uiQuad ? ui.x : plane.x;
    const int sv = plane.w;
    const ivec2 t = ivec2(gl_FragCoord.xy);
    const ivec2 p = t + (uiQuad ? ui.yz : plane.yz * s);
    const ivec2 n = (p + 1024 * s) / s - 1024;
#ifdef RECORD_DEPTH
    gl_FragDepth = fragmentDepth((vec2(p) + 0.5) / float(s));
#endif
    const uint flags = word(0);
    const uint kind = flags & 255u;

    if ((flags & kSkipLines) != 0u && mode == 0u && uint(n.y & 1) == ((flags & kSkipOdd) != 0u ? 1u : 0u)) discard;

    const uint dst = halfword(texelFetch(u_target, t, 0));
    const bool maskCheck = (flags & kMaskCheck) != 0u;
    const uint maskSet = (flags & kMaskSet) != 0u ? 0x8000u : 0u;
    const bool masked = maskCheck && (dst & 0x8000u) != 0u;
    const int vramWidth = 1024 * s, vramHeight = 512 * s;

    if (kind == kFill) {
        write(word(1));
        return;
    }
    if (kind == kCopy) {
        const int rx = wrap(p.x - iword(22) * s, vramWidth), ry = wrap(p.y - iword(23) * s, vramHeight);
        const ivec2 shift = mode == 0u ? ivec2(iword(12), iword(13)) : ivec2(0);
        const ivec2 source = ivec2(wrap(iword(24) * sv + rx * sv / s + shift.x, 1024 * sv),
                                   wrap(iword(25) * sv + ry * sv / s + shift.y, 512 * sv));
        if (masked) discard;
        write(fetch(source) | maskSet);
        return;
    }
    if (kind == kUpload) {
        const int rx = wrap(n.x - iword(22), 1024), ry = wrap(n.y - iword(23), 512);
        if (masked) discard;
        write(poolPixel(word(26) + uint(ry) * word(24) + uint(rx)) | maskSet);
        return;
    }

    uint fore = 0u, r = word(1) & 255u, g = (word(1) >> 8) & 255u, b = (word(1) >> 16) & 255u;
    uint u = 0u, v = 0u, fu = 0u, fv = 0u;
    if (kind == kLinePixel) {
        fore = pack(v_info.y & 255u, (v_info.y >> 8) & 255u, (v_info.y >> 16) & 255u);
    } else if (kind == kTriangle) {
        const int base = 22 + 9 * int(v_info.y);
        const int yi = p.y - iword(base);
        const int left = edgeX(base + 1, base + 5, yi), right = edgeX(base + 3, base + 7, yi);
        const int x0 = (p.x < 0 || p.x >= vramWidth) ? left : wrap(left + vramWidth, 2 * vramWidth) - vramWidth;
        if (p.x < x0 || p.x >= x0 + (right - left)) discard;
        const uint xi = uint(p.x + (left - x0));
        uint value[5];
        for (int c = 0; c < 5; ++c) value[c] = word(7 + c) + word(12 + c) * xi + word(17 + c) * uint(yi);
        r = value[0] >> 24;
        g = value[1] >> 24;
        b = value[2] >> 24;
        u = value[3] >> 24;
        v = value[4] >> 24;
        fu = (value[3] >> 16) & 255u;
        fv = (value[4] >> 16) & 255u;
    } else if (kind == kSprite) {
        const ivec2 flip = ivec2((flags & kFlipX) != 0u ? -1 : 1, (flags & kFlipY) != 0u ? -1 : 1);
        const ivec2 shifted = p - ivec2(iword(12), iword(13));
        const ivec2 m = (shifted + 1024 * s) / s - 1024;
        u = uint((iword(24) + (m.x - iword(22)) * flip.x) & 255);
        v = uint((iword(25) + (m.y - iword(23)) * flip.y) & 255);
        ivec2 inside = shifted - m * s;
        if (flip.x < 0) inside.x = s - 1 - inside.x;
        if (flip.y < 0) inside.y = s - 1 - inside.y;
        fu = uint((inside.x * 256 + 128) / s);
        fv = uint((inside.y * 256 + 128) / s);
    } else {
        discard;
    }

    const bool textured = kind != kLinePixel && (flags & kTextured) != 0u;
    if (textured) {
        if ((flags & kBackdropTexels) != 0u) fore = readBackTexel(p, s);
        else if ((flags & kOutlineGlyph) != 0u && outline.x > 0) fore = outlineTexel(u, v, fu, fv, flags, sv);
        else fore = texel(u, v, fu, fv, flags, sv);
        if (fore == 0u) discard;
        if ((flags & kModulated) != 0u) fore = modulate(fore, r, g, b);
    } else if (kind != kLinePixel) {
        fore = pack(r, g, b);
    }
    if ((flags & kSemiTransparent) != 0u && (fore & 0x8000u) != 0u) fore = blend(fore, dst, (flags >> 16) & 3u);
    if (masked) discard;
    write(textured ? fore | maskSet : (fore & 0x7FFFu) | maskSet);
}
