#include "gpu/vertex_shift.hpp"

namespace psx::gpu {

namespace {

struct CommandShape {
    std::uint32_t length = 1;        // words, first word included
    std::uint32_t vertices[4] = {};  // word offsets of the vertex words
    std::uint32_t vertexCount = 0;
    bool polyLine = false;
};

CommandShape polygonShape(std::uint32_t op) {
    const bool gouraud = (op & 0x10) != 0, quad = (op & 0x08) != 0, textured = (op & 0x04) != 0;
    CommandShape shape;
    shape.vertexCount = quad ? 4 : 3;
    std::uint32_t at = 1;
    for (std::uint32_t v = 0; v < shape.vertexCount; ++v) {
        if (v > 0 && gouraud) ++at;  // the vertex's colour comes first
        shape.vertices[v] = at++;
        if (textured) ++at;
    }
    shape.length = at;
    return shape;
}

CommandShape lineShape(std::uint32_t op) {
    const bool gouraud = (op & 0x10) != 0;
    CommandShape shape;
    shape.polyLine = (op & 0x08) != 0;
    shape.vertexCount = 2;
    shape.vertices[0] = 1;
    shape.vertices[1] = gouraud ? 3 : 2;
    shape.length = gouraud ? 4 : 3;
    return shape;
}

CommandShape rectangleShape(std::uint32_t op) {
    CommandShape shape;
    shape.vertexCount = 1;
    shape.vertices[0] = 1;
    shape.length = 2 + ((op & 0x04) != 0 ? 1 : 0) + (((op >> 3) & 3) == 0 ? 1 : 0);
    return shape;
}

// A CPU-to-VRAM transfer is followed by its pixels, two to a word; without its size word the
// shape is its three set-up words, which the caller finds cut.
CommandShape uploadShape(std::span<const std::uint32_t> rest) {
    CommandShape shape;
    shape.length = 3;
    if (rest.size() >= 3) {
        const std::uint32_t w = (((rest[2] & 0xFFFF) - 1) & 0x3FF) + 1;
        const std::uint32_t h = (((rest[2] >> 16) - 1) & 0x1FF) + 1;
        shape.length += (w * h + 1) / 2;
    }
    return shape;
}

CommandShape shapeAt(std::span<const std::uint32_t> rest) {
    const std::uint32_t op = rest[0] >> 24;
    if (op >= 0x20 && op < 0x40) return polygonShape(op);
    if (op >= 0x40 && op < 0x60) return lineShape(op);
    if (op >= 0x60 && op < 0x80) return rectangleShape(op);
    if (op >= 0xA0 && op < 0xC0) return uploadShape(rest);
    CommandShape shape;
    if (op == 0x02 || (op >= 0xC0 && op < 0xE0)) shape.length = 3;
    if (op >= 0x80 && op < 0xA0) shape.length = 4;
    return shape;
}

// Walks the commands; with shift clear it only checks that they can be moved.
bool walkVertices(std::span<std::uint32_t> words, std::int32_t delta, bool shift) {
    for (std::size_t at = 0; at < words.size();) {
        const CommandShape shape = shapeAt(words.subspan(at));
        if (shape.polyLine || shape.length > words.size() - at) return false;
        if (shift)
            for (std::uint32_t v = 0; v < shape.vertexCount; ++v) {
                std::uint32_t& word = words[at + shape.vertices[v]];
                const std::uint32_t x = (word + static_cast<std::uint32_t>(delta)) & 0xFFFF;
                word = (word & 0xFFFF0000) | x;
            }
        at += shape.length;
    }
    return true;
}

}  // namespace

bool shiftVerticesX(std::span<std::uint32_t> words, std::int32_t delta) {
    if (!walkVertices(words, delta, false)) return false;
    walkVertices(words, delta, true);
    return true;
}

}  // namespace psx::gpu
