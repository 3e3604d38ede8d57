#pragma once
// Plain functions that turn GP0 command words into frame-record entries and draw-state changes:
// how many words a command takes, how state commands change a draw state, how vertices are
// decoded together with the high-precision companions of their words, the entry builders, the
// draw-state text and the horizontal move of a packet. None keeps state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

RecordVertex decodePolygonVertex(std::span<const std::uint32_t> words, std::size_t& position,
                                 CommandFlags flags, const RecordVertex& templateVertex,
                                 bool colourFromWord);
// The companion rule for a vertex whose position word has this companion.
void applyCompanion(RecordVertex& vertex, std::uint32_t positionWord, const WordCompanion& companion);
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
std::uint32_t texpageAndClut(std::span<const std::uint32_t> words);
std::string describeDrawState(const DrawState& state, const DrawFlags& flags);
bool shiftPacketX(std::span<std::uint32_t> packet, std::int16_t delta);

}  // namespace psx::gpu
