// A finished luminance block, with the chrominance blocks for colour, as output words in the
// command's depth.

#include <algorithm>

#include "devices/mdec/block.hpp"

namespace psx::mdec {

namespace {

// Turns the luminance block just transformed into packed words in PixelBuffer, and sets
// PixelBufferCount32 to the number the decoder loop has to flush. producePixels picks the format
// from the command's depth field. Colour formats pair each pixel with a chrominance sample, so
// both chrominance blocks must have been decoded before the luminance blocks that use them.
constexpr std::uint32_t kSignedOutput = 1u << 26;
constexpr std::uint32_t kSetMaskBit = 1u << 25;

enum Depth : std::uint32_t { kDepth4 = 0, kDepth8 = 1, kDepth24 = 2, kDepth15 = 3 };

struct Rgb {
    std::int32_t r, g, b;
};

// The factors are in 256ths, with 128 added to round. Green's products are first rounded down to
// multiples of 32 and 8: cb = cr = 1 gives (-96 - 184 + 128) >> 8 = -1.
Rgb convert(std::int32_t y, std::int32_t cb, std::int32_t cr) {
    const std::int32_t red = y + ((359 * cr + 128) >> 8);
    const std::int32_t green = y + ((((-88 * cb) & ~31) + ((-183 * cr) & ~7) + 128) >> 8);
    const std::int32_t blue = y + ((454 * cb + 128) >> 8);
    return {wrapAndClampSigned9(red), wrapAndClampSigned9(green), wrapAndClampSigned9(blue)};
}

// 132 is 128 to make the value unsigned plus 4 to round. 0 gives 16, while 127 gives 259 >> 3 = 32
// and needs the cap.
std::uint32_t to5Bits(std::int32_t v) { return static_cast<std::uint32_t>(std::min((v + 132) >> 3, 31)); }

// The caller's array must hold 4 * words bytes.
void storeBytes(Mdec& m, const std::uint8_t* bytes, std::uint32_t words) {
    // Little-endian words: byte 0 in the low bits, whatever the host.
    for (std::uint32_t w = 0; w < words; ++w)
        m.PixelBuffer[w] = std::uint32_t{bytes[4 * w]} | std::uint32_t{bytes[4 * w + 1]} << 8 |
                           std::uint32_t{bytes[4 * w + 2]} << 16 | std::uint32_t{bytes[4 * w + 3]} << 24;
    m.PixelBufferCount32 = words;
}

void monochrome4(Mdec& m, std::uint8_t flip) {
    std::uint8_t bytes[32];
    const std::int8_t* y = &m.block_y[0][0];
    for (int i = 0; i < 32; ++i) {
        const auto nibble = [&](int p) {
            // Without the cap at 119, 127 + 8 would carry into the nibble's sign bit and give 8,
            // the most negative value, instead of 7.
            const auto biased = static_cast<std::uint8_t>(std::min<std::int32_t>(y[p], 119) + 8);
            return static_cast<std::uint8_t>((biased >> 4) ^ flip);
        };
        bytes[i] = static_cast<std::uint8_t>(nibble(2 * i) | nibble(2 * i + 1) << 4);
    }
    storeBytes(m, bytes, 8);
}

void monochrome8(Mdec& m, std::uint8_t flip) {
    std::uint8_t bytes[64];
    const std::int8_t* y = &m.block_y[0][0];
    // Flipping the top bit adds 128, so -128..127 becomes 0..255.
    for (int i = 0; i < 64; ++i) bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(y[i]) ^ flip);
    storeBytes(m, bytes, 16);
}

// Visits the 64 pixels of the block in row-major order with their colours.
template <class Sink>
void forEachColourPixel(const Mdec& m, Sink&& sink) {
    // DecodeWB 2, 3, 4 and 5 give 0, 1, 2 and 3: top left, top right, bottom left, bottom right.
    const std::uint32_t position = (m.DecodeWB + 4) % 6;  // 0..3: quadrant of the macroblock
    const int rowBase = position >= 2 ? 4 : 0;
    const int columnBase = (position & 1) != 0 ? 4 : 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Each chrominance sample covers 2x2 pixels, so a quadrant reads a 4x4 part of the
            // block; pixel (7, 7) of quadrant 3 uses sample [7][7].
            const int cy = (y >> 1) + rowBase;
            const int cx = (x >> 1) + columnBase;
            sink(y * 8 + x, convert(m.block_y[y][x], m.block_cb[cy][cx], m.block_cr[cy][cx]));
        }
    }
}

void colour24(Mdec& m, std::uint8_t flip) {
    std::uint8_t bytes[192];
    forEachColourPixel(m, [&](int i, Rgb c) {
        bytes[3 * i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c.r) ^ flip);
        bytes[3 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c.g) ^ flip);
        bytes[3 * i + 2] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c.b) ^ flip);
    });
    // 64 pixels of 3 bytes make 48 words, exactly the size of PixelBuffer.
    storeBytes(m, bytes, 48);
}

void colour15(Mdec& m) {
    // to5Bits yields unsigned fields, so here the signed format needs the flip, unlike in the
    // other depths. 0x4210 is the top bit of each 5-bit field.
    const std::uint32_t toggle = (m.Command & kSignedOutput) != 0 ? 0x4210 : 0;
    const std::uint32_t mask = (m.Command & kSetMaskBit) != 0 ? 0x8000 : 0;
    std::uint16_t pixels[64];
    forEachColourPixel(m, [&](int i, Rgb c) {
        pixels[i] = static_cast<std::uint16_t>(((to5Bits(c.r) | to5Bits(c.g) << 5 | to5Bits(c.b) << 10) ^ toggle) | mask);
    });
    for (int w = 0; w < 32; ++w) m.PixelBuffer[w] = std::uint32_t{pixels[2 * w]} | std::uint32_t{pixels[2 * w + 1]} << 16;
    m.PixelBufferCount32 = 32;
}

}  // namespace

void producePixels(Mdec& m) {
    const bool unsignedOutput = (m.Command & kSignedOutput) == 0;
    switch ((m.Command >> 27) & 3) {
        // The flip value is the sign bit of one sample: bit 3 of a nibble, bit 7 of a byte.
        case kDepth4: monochrome4(m, unsignedOutput ? 0x8 : 0); break;
        case kDepth8: monochrome8(m, unsignedOutput ? 0x80 : 0); break;
        case kDepth24: colour24(m, unsignedOutput ? 0x80 : 0); break;
        default: colour15(m); break;
    }
}

}  // namespace psx::mdec
