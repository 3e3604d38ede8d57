#pragma once
// Plain functions that turn GP0 command words into frame-record entries and draw-state changes:
// how many words a command takes, how state commands change a draw state, how vertices are
// decoded together with the high-precision companions of their words, the entry builders, the
// draw-state text and the horizontal move of a packet. None keeps state.

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "gpu/gpu_state.hpp"
#include "gpu/record/frame_record.hpp"

namespace psx::gpu {

// The precise-shadow companion of one command word.
struct WordCompanion {
    float x = 0, y = 0;
    float depth = 0;
    std::array<std::uint32_t, 2> extra{};
    bool present = false;
};

// The decoders' view of the companion a GP0 word was handed with; inline, as the record tap
// takes it for every word.
inline WordCompanion wordCompanionOf(const Gp0Companion& c) {
    if (!c.present) return {};
    return WordCompanion{.x = c.x, .y = c.y, .depth = c.depth, .extra = {c.depthOffsetBits, c.extraBits}, .present = true};
}

// Words that complete a command (or its first part) as the tap collects it: the first three
// vertices of a quad, the first segment of a line.
std::uint32_t commandWordCount(std::uint32_t firstWord);
// The whole command: a quad's four vertices.
std::uint32_t fullCommandWordCount(std::uint32_t firstWord);

void applyStateCommand(DrawState& state, DrawFlags& flags, std::span<const std::uint32_t> words);

// Command flags of a primitive's first word.
struct CommandFlags {
    bool textured = false;
    bool gouraud = false;
};

// The vertex decoders below are inline: the tap decodes every polygon's vertices, and a vertex
// built out of line and then copied waits on its own narrow stores.
namespace vertex_decode {

// Sub-pixel offsets are kept only this close to the word's own value; a companion farther off
// does not describe the position the word holds.
inline constexpr float kVertexSubLimit = 2.0f;

constexpr std::int32_t positionX(std::uint32_t word) { return signExtend11(word); }
constexpr std::int32_t positionY(std::uint32_t word) { return signExtend11(word >> 16); }

inline void setColour(RecordVertex& vertex, std::uint32_t word) {
    vertex.r = static_cast<std::uint8_t>(word);
    vertex.g = static_cast<std::uint8_t>(word >> 8);
    vertex.b = static_cast<std::uint8_t>(word >> 16);
}

inline void copyColour(RecordVertex& vertex, const RecordVertex& from) {
    vertex.r = from.r;
    vertex.g = from.g;
    vertex.b = from.b;
}

inline void setPosition(RecordVertex& vertex, std::uint32_t word) {
    vertex.x = positionX(word);
    vertex.y = positionY(word);
}

// The precise position's sub offsets, kept only while both are closer than two pixels.
inline void takeCompanion(RecordVertex& vertex, std::uint32_t positionWord, const WordCompanion& companion) {
    vertex.depth = companion.depth;
    vertex.extra = companion.extra;
    const float subX = companion.x - static_cast<float>(positionX(positionWord));
    const float subY = companion.y - static_cast<float>(positionY(positionWord));
    if (std::fabs(subX) < kVertexSubLimit && std::fabs(subY) < kVertexSubLimit) {
        vertex.subX = subX;
        vertex.subY = subY;
    } else {
        vertex.subX = 0;
        vertex.subY = 0;
    }
}

}  // namespace vertex_decode

inline RecordVertex decodePolygonVertex(std::span<const std::uint32_t> words, std::size_t& position,
                                        CommandFlags flags, const RecordVertex& templateVertex,
                                        bool colourFromWord) {
    using namespace vertex_decode;
    RecordVertex vertex;
    if (colourFromWord) {
        setColour(vertex, words[position++]);
    } else {
        copyColour(vertex, templateVertex);
        vertex.u = templateVertex.u;
        vertex.v = templateVertex.v;
    }
    setPosition(vertex, words[position++]);
    if (flags.textured) {
        const std::uint32_t texture = words[position++];
        vertex.u = static_cast<std::uint8_t>(texture);
        vertex.v = static_cast<std::uint8_t>(texture >> 8);
    }
    return vertex;
}

// The companion rule for a vertex whose position word has this companion.
inline void applyCompanion(RecordVertex& vertex, std::uint32_t positionWord, const WordCompanion& companion) {
    if (companion.present) {
        vertex_decode::takeCompanion(vertex, positionWord, companion);
        return;
    }
    vertex.subX = vertex.subY = 0;
    vertex.depth = 0;
    vertex.extra = {};
}
std::array<RecordVertex, 2> decodeLineVertices(std::span<const std::uint32_t> words,
                                               std::span<const WordCompanion> companions);
// colourWord is the index of the colour word, or none for a flat poly-line.
RecordVertex decodePolylineVertex(std::span<const std::uint32_t> words,
                                  std::span<const WordCompanion> companions,
                                  std::optional<std::size_t> colourWord, std::size_t positionWord,
                                  const RecordVertex& previous);
RecordPrimitive makeLineEntry(std::uint32_t commandWord, const RecordVertex& v0, const RecordVertex& v1);
RecordFill makeFillEntry(std::span<const std::uint32_t> words, const DrawState& state);
RecordCopy makeCopyEntry(std::span<const std::uint32_t> words, std::span<const WordCompanion> companions,
                         const DrawState& state);
std::optional<RecordPrimitive> decodePrimitive(std::span<const std::uint32_t> words,
                                               std::span<const WordCompanion> companions);
// The same into a primitive as it was default-made, without a copy; false, leaving it as it was,
// for what decodePrimitive answers none.
bool decodePrimitiveInto(std::span<const std::uint32_t> words, std::span<const WordCompanion> companions,
                         RecordPrimitive& primitive);
std::uint32_t texpageAndClut(std::span<const std::uint32_t> words);
std::string describeDrawState(const DrawState& state, const DrawFlags& flags);
bool shiftPacketX(std::span<std::uint32_t> packet, std::int16_t delta);

}  // namespace psx::gpu
