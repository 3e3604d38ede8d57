#include "titles/render/chain/chain_decode.hpp"

#include <optional>

#include "gpu/ordering_table.hpp"
#include "gpu/record/command_bits.hpp"

namespace psx::game {

namespace {

using gpu::DrawFlags;
using gpu::DrawState;
using gpu::RecordEntry;
using gpu::RecordPrimitive;
using gpu::RecordVertex;
using gpu::WordCompanion;

// The draw state and the packet being decoded.
struct Decoder {
    DrawState state;
    DrawFlags flags;
    const ChainPacket* item = nullptr;
    std::vector<RecordEntry>& out;

    // Where the entry came from, as the tap stamps the entries of a real walk.
    void stamp(RecordPrimitive& primitive, std::uint32_t offset, std::uint32_t command) const {
        primitive.wordAddress = gpu::nodeWordAddress(item->node, offset);
        primitive.nodeAddress = item->node;
        primitive.writerPc = item->tag;
        primitive.command = static_cast<std::uint8_t>(command >> 24);
    }
    // The primitive goes into its entry in one copy, and is stamped there.
    void append(const RecordPrimitive& primitive, std::uint32_t offset, std::uint32_t command) {
        stamp(*out.emplace_back(primitive).primitive(), offset, command);
    }

    bool polyline(std::span<const std::uint32_t> words, std::span<const WordCompanion> companions,
                  std::uint32_t offset);
    bool command(std::span<const std::uint32_t> words, std::span<const WordCompanion> companions,
                 std::uint32_t offset);
};

std::span<const WordCompanion> companionsFrom(std::span<const WordCompanion> companions, std::size_t first,
                                              std::size_t count) {
    if (companions.size() < first + count) return {};
    return companions.subspan(first, count);
}

// The words from the poly-line's command to the end of its packet; true when its terminator
// lies inside them.
bool Decoder::polyline(std::span<const std::uint32_t> words, std::span<const WordCompanion> companions,
                       std::uint32_t offset) {
    const std::uint32_t c = words[0];
    const bool gouraud = (c & gpu::kGouraud) != 0;
    const std::size_t head = gouraud ? 4 : 3;
    if (words.size() < head) return false;
    const std::array<RecordVertex, 2> ends = gpu::decodeLineVertices(words, companions);
    RecordPrimitive first = gpu::makeLineEntry(c, ends[0], ends[1]);
    state.applyTo(flags, first);
    append(first, offset, c);
    RecordVertex previous = first.vertices[1];
    const std::size_t vertexWords = gouraud ? 2 : 1;
    for (std::size_t at = head;; at += vertexWords) {
        if (at >= words.size()) return false;
        if (gpu::isPolylineEnd(words[at])) return true;
        if (words.size() - at < vertexWords) return false;
        RecordVertex vertex =
            gpu::decodePolylineVertex(words, companions, gouraud ? std::optional<std::size_t>(at) : std::nullopt,
                                      gouraud ? at + 1 : at, previous);
        state.offsetVertex(vertex);
        RecordPrimitive segment = gpu::makeLineEntry(c, previous, vertex);
        segment.drawState = state;
        append(segment, offset, c);
        previous = vertex;
    }
}

// One command of exactly its length; false when it does not draw.
bool Decoder::command(std::span<const std::uint32_t> words, std::span<const WordCompanion> companions,
                      std::uint32_t offset) {
    const std::uint32_t c = words[0];
    const std::uint32_t op = gpu::opcodeOf(c);
    if (op >= 0xE1 && op <= 0xE6) {
        gpu::applyStateCommand(state, flags, words);
        return true;
    }
    if (gpu::isPolygon(c) || gpu::isLine(c) || gpu::isRectangle(c)) {
        // Decoded in its entry, where the record keeps it.
        RecordPrimitive& primitive = *out.emplace_back().primitive();
        if (!gpu::decodePrimitiveInto(words, companions, primitive)) {
            out.pop_back();
            return false;
        }
        gpu::applyStateCommand(state, flags, words);  // a textured polygon's texture page
        state.applyTo(flags, primitive);
        stamp(primitive, offset, c);
        return true;
    }
    if (op == 0x02) {
        out.push_back(RecordEntry{gpu::makeFillEntry(words, state)});
        return true;
    }
    if (op >= 0x80 && op <= 0x9F) {
        out.push_back(RecordEntry{gpu::makeCopyEntry(words, companions, state)});
        return true;
    }
    return op <= 0x01;  // a no-op or a cache flush draws nothing; anything else cannot be redrawn
}

}  // namespace

bool decodeChainPackets(std::span<const std::uint32_t> words, std::span<const WordCompanion> companions,
                        std::span<const ChainPacket> items, const ChainDecodeStart& start,
                        std::vector<RecordEntry>& out) {
    Decoder decoder{.state = start.state, .flags = start.flags, .out = out};
    for (const ChainPacket& item : items) {
        if (item.first > words.size() || item.count > words.size() - item.first) return false;
        decoder.item = &item;
        const std::span<const std::uint32_t> packet = words.subspan(item.first, item.count);
        const std::span<const WordCompanion> shadows = companionsFrom(companions, item.first, item.count);
        for (std::uint32_t e = 0; e < packet.size();) {
            const std::span<const WordCompanion> rest = shadows.empty() ? shadows : shadows.subspan(e);
            if (gpu::isPolyline(packet[e])) {
                // Whatever follows the terminator in the packet is not decoded.
                if (!decoder.polyline(packet.subspan(e), rest, e)) return false;
                break;
            }
            const std::uint32_t length = gpu::fullCommandWordCount(packet[e]);
            if (length > packet.size() - e) return false;
            if (!decoder.command(packet.subspan(e, length), rest.empty() ? rest : rest.first(length), e))
                return false;
            e += length;
        }
    }
    return true;
}

}  // namespace psx::game
