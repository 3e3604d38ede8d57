/*
 * Projects a list of packed vertices one at a time and gathers each result as two words for the
 * scratchpad. The GTE is kept one vertex ahead: once a vertex is projected, the next is loaded
 * before the results are read. Optional clip flags go into the low bits of the stored word, and
 * the flags common to the whole list decide the answer.
 */
#include "titles/orvik/render/terrain/vertex_list_projector.hpp"

#include "devices/gte/gte.hpp"
#include "titles/orvik/render/gte_words.hpp"
#include "titles/orvik/render/machine_gte.hpp"
#include "titles/orvik/render/terrain/guest_span.hpp"
#include "titles/orvik/render/terrain/terrain_scratchpad.hpp"
#include "titles/orvik/render/terrain/word_runs.hpp"

namespace orvik::guest_terrain {

namespace {

namespace pad = terrain_scratchpad;

using namespace gte_words;

// Unpacks z from bits 21..31, x from 10..20 and y from 0..9; z is added to the origin, x and y are
// subtracted from it. The halves are summed, not ORed, so a negative x takes one from y: y 5 with
// x -1 gives 0x0004FFFF.
void load(psx::Gte& gte, const VertexTerms& origin, std::uint32_t word, std::uint32_t mode) {
    const std::uint32_t vertical = mode == 1 ? (word << 1) & 0x7FE : word & 0x3FF;
    gte.writeData(kVz0, (word >> 21) + static_cast<std::uint32_t>(origin.vz));
    gte.writeData(kVxy0, ((static_cast<std::uint32_t>(origin.vy) - vertical) << 16) +
                                (static_cast<std::uint32_t>(origin.vx) - ((word >> 10) & 0x7FF)));
}

}  // namespace

bool projectVertexList(TerrainDrawContext& context, const VertexList& list, const VertexListOptions& options,
                       std::uint32_t mode) {
    static std::uint64_t refusals = 0;
    if (list.count > pad::kMostListVertices) {
        refuseThrottled(refusals, "a far vertex list at 0x{:08X} has {} vertices, more than the scratchpad holds, skipped",
                        list.address, list.count);
        return false;
    }
    // One word more than the count, since the loop's last pass loads the word after the list: 3
    // vertices read 16 bytes.
    if (!readableSpan(context.core, list.address, 4 * (list.count + 1))) {
        refuseThrottled(refusals, "a far vertex list at 0x{:08X} ({} vertices) leaves guest memory, skipped",
                        list.address, list.count);
        return false;
    }
    const GuestWriter& writer = context.writer;
    psx::Gte& gte = context.gte;
    load(gte, list.origin, writer.readWord(list.address), mode);
    if (list.count == 0) return !options.screenTest;

    const ScreenBounds& bounds = context.bounds;
    std::uint32_t clipAnd = 0xFFFFFFFF;
    // Each entry is the screen word or clip code with its companion, then the depth word.
    static_assert(pad::kListEntrySize == 8);
    RunBuffer<std::uint32_t> entries(writer, pad::kListEntries);
    for (std::uint32_t i = 1; i <= list.count; ++i) {
        gte.execute(kRtps);
        load(gte, list.origin, writer.readWord(list.address + 4 * i), mode);
        const ProjectedVertex vertex = projectedVertex(gte, 2);
        const std::uint32_t depth = gte.readData(kSz3);
        context.resultV0 = vertex.word;
        context.resultV1 = depth;
        std::uint32_t value = vertex.word;
        if (options.clipCodes) {
            // Clears bits 0..4 for the flags, at the cost of the top five bits of y.
            value = vertex.word << 5;
            if (options.screenTest) {
                value |= screenEdges(vertex.word, bounds) & (kEdgeTop | kEdgeBottom);
                const std::int32_t x = static_cast<std::int16_t>(vertex.word & 0xFFFF);
                if (x < bounds.left || x >= bounds.right) value |= 4;
            }
            if (options.depthTest && static_cast<std::int32_t>(depth + static_cast<std::uint32_t>(options.depthBias)) < 0)
                value |= 8;
            // A flag survives only if every vertex has it: 4 and 12 leave 4, while 4 and 8 leave
            // 0.
            clipAnd &= value;
        }
        entries.pushVertex(value, vertex.companion);
        entries.push(depth);
    }
    // The buffer stores by itself only when it is full, so the tail would be lost without this.
    entries.flush();
    return !options.screenTest || (clipAnd & 0xF) == 0;
}

}  // namespace orvik::guest_terrain
