/*
 * Walks a split list and hands each polygon, with the frame of its sector, to the pass that draws
 * it. The frame carries the camera-relative origin and the addresses of the vertex and colour
 * lists, from which cornerPosition later unpacks single vertices. Starting a sector also sets a
 * fog switch in a GTE control register, which fogColours reads afterwards, so the sector must
 * begin before its colours are fogged. The remaining helpers write texture words and gather flag
 * bytes from the work area.
 */
#include "titles/orvik/render/terrain/split_polygon_pass.hpp"

#include "devices/gte/gte.hpp"
#include "titles/orvik/guest_ram.hpp"
#include "titles/orvik/render/gte_words.hpp"
#include "titles/orvik/render/terrain/guest_span.hpp"

namespace orvik::guest_terrain {

namespace {

using namespace gte_words;

constexpr std::uint32_t kSectorHeaderBytes = 28;

}  // namespace

// The header address serves only the warning; the span tested is the one given by from and bytes.
bool sectorReadable(psx::Core& core, std::uint32_t header, std::uint32_t from, std::uint32_t bytes) {
    static std::uint64_t refusals = 0;
    if (readableSpan(core, from, bytes)) return true;
    refuseThrottled(refusals, "the split sector at 0x{:08X} lies outside guest memory; its polygons are skipped",
                    header);
    return false;
}

// A vertex word holds z in its top 11 bits, x in the next 11 and y in the low 10. The sums are
// unsigned so that they may wrap.
VertexTerms cornerPosition(const GuestWriter& writer, const SectorFrame& frame, std::uint32_t number) {
    const std::uint32_t v = writer.readWord(frame.vertexList + 4 * number);
    const auto terms = [](std::int32_t origin, std::uint32_t offset) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(origin) - offset);
    };
    return {.vz = static_cast<std::int32_t>((v >> 21) * 4 + static_cast<std::uint32_t>(frame.origin.vz)),
            .vx = terms(frame.origin.vx, ((v >> 10) & 0x7FF) * 4),
            .vy = terms(frame.origin.vy, (v << frame.verticalShift) & frame.verticalMask)};
}

SectorFrame beginEngineSector(TerrainDrawContext& context, std::uint32_t sectorWord) {
    const GuestWriter& writer = context.writer;
    psx::Gte& gte = context.gte;
    const std::uint32_t header = sectorWord << 2;
    if (!sectorReadable(context.core, header, header, kSectorHeaderBytes)) return unreadableSector();
    const std::uint32_t a = writer.readWord(header + 8);
    // The sector word lost its low two bits to the list format, so its bit 30 becomes the segment
    // bit: 0x20040000 gives 0x80100000 and the wide scale, 0x00040000 gives 0x00100000 and the
    // other. A vertical field of 5 then counts as 40 or as 5.
    const bool wide = (header & 0x80000000) != 0;
    gte.writeControl(kNoFogSwitch, writer.readWord(header + 16) >> 31);
    const std::uint32_t e = writer.readWord(header + 12) >> 16;
    const std::uint32_t c = writer.readWord(header + 20);
    SectorFrame frame{.origin = {.vz = static_cast<std::int32_t>((a >> 14) - gte.readControl(8)),
                                 .vx = static_cast<std::int32_t>(gte.readControl(9) - (a & 0xFFFF) * 4),
                                 .vy = static_cast<std::int32_t>(gte.readControl(10) - e * 4)},
                      .verticalShift = wide ? 3u : 0u,
                      .verticalMask = wide ? 0x1FFCu : 0x3FFu};
    frame.vertexList = header + kSectorHeaderBytes + 4 * (c >> 24);
    frame.colourList = frame.vertexList + 4 * (c & 0xFF);
    frame.readable = sectorReadable(context.core, header, frame.vertexList, listBytes(frame));
    context.resultV0 = c;
    context.resultV1 = e;
    return frame;
}

// The low half of the entry's first word is added to u unsigned, while its high half and the next
// word's low half are signed: 0xFFF80010 adds 16 to u for the first corner and takes 8 from w for
// the second.
void writeTriangleTexture(const GuestWriter& writer, std::uint32_t packet, const TexturePair& pair,
                          std::uint32_t table, std::uint32_t selector, std::uint32_t mask, std::uint32_t shift) {
    const std::uint32_t entry = table + ((pair.w >> 25) & mask) + ((selector & 3) << shift);
    const std::uint32_t offsets = writer.readWord(entry);
    const auto last = static_cast<std::uint32_t>(static_cast<std::int16_t>(writer.readWord(entry + 4) & 0xFFFF));
    writer.write32(packet + 12, pair.u + (offsets & 0xFFFF));
    writer.write32(packet + 24, pair.w + static_cast<std::uint32_t>(static_cast<std::int32_t>(offsets) >> 16));
    writer.write32(packet + 36, pair.u + last);
}

}  // namespace orvik::guest_terrain

namespace orvik {

void TerrainDrawContext::runSplitPass(std::uint32_t list, guest_terrain::SplitPolygonPass& pass) {
    static std::uint64_t refusals = 0;
    guest_terrain::SectorFrame frame;
    for (std::uint32_t at = list;; at += 4) {
        // A list without its 0 word ends with main RAM.
        if (!inMainRam(at, 4)) {
            guest_terrain::refuseThrottled(refusals, "the split list from 0x{:08X} has no end in main RAM", list);
            return;
        }
        std::uint32_t word = writer.readWord(at);
        if (word == 0) return;
        // Polygon words have their top bit set. The frame is kept across iterations, so it serves
        // all polygon words up to the next sector word.
        if (static_cast<std::int32_t>(word) >= 0) {
            frame = pass.beginSector(word);
            at += 4;
            // The polygon word would lie outside main RAM; going on lets the check at the head of
            // the loop end the walk with its warning.
            if (!inMainRam(at, 4)) continue;
            word = writer.readWord(at);
        }
        pass.polygons(frame, guest_terrain::polygonRef(word));
    }
}

// Replaces the colours in place by depth-cued ones. The answer is true only when the fog word is
// not 0 and the sector's switch turns fog off; the colours are then unchanged, as they are when
// the fog word is 0.
bool TerrainDrawContext::fogColours(std::span<std::uint32_t> colours) {
    using namespace gte_words;
    const std::uint32_t fog = gte.readControl(kFogWord);
    if (fog == 0) return false;
    const bool noFog = static_cast<std::int32_t>(gte.readControl(kNoFogSwitch)) > 0;
    gte.writeData(kIr0, fog);
    if (!colours.empty()) gte.writeData(kRgbc, colours[0]);
    if (noFog || colours.empty()) return noFog;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        gte.execute(kDpcs);
        colours[i] = gte.readData(kRgb2);
        // Loads the next colour for the coming DPCS; IR0 keeps the fog factor throughout, so it is
        // written just once.
        if (i + 1 < colours.size()) gte.writeData(kRgbc, colours[i + 1]);
    }
    return false;
}

// Four 13-bit work area offsets are packed into two words; the third is split, with its low 6 bits
// in a and its high 7 bits in bits 12 to 18 of b. Byte i of the result is the masked byte at
// offset i, so a mask of 0x10 matched by the first and last gives 0x10000010.
std::uint32_t TerrainDrawContext::engineQuadNeighbourMask(std::uint32_t a, std::uint32_t b, std::uint32_t mask) const {
    const std::array<std::uint32_t, 4> offsets{a >> 19, (a >> 6) & 0x1FFF, ((b >> 6) & 0x1FC0) | (a & 0x3F), b >> 19};
    std::uint32_t result = 0;
    for (std::uint32_t i = 0; i < offsets.size(); ++i) result |= (mask & writer.readByte(workArea + offsets[i])) << 8 * i;
    return result;
}

// The third offset takes its high 7 bits from bits 1 to 7 of b here, and bit 0 of b is dropped.
// The result's top byte stays 0.
std::uint32_t TerrainDrawContext::engineTriangleNeighbourMask(std::uint32_t a, std::uint32_t b,
                                                              std::uint32_t mask) const {
    const std::array<std::uint32_t, 3> offsets{a >> 19, (a >> 6) & 0x1FFF, (((b >> 1) << 6) & 0x1FFF) | (a & 0x3F)};
    std::uint32_t result = 0;
    for (std::uint32_t i = 0; i < offsets.size(); ++i) result |= (mask & writer.readByte(workArea + offsets[i])) << 8 * i;
    return result;
}

}  // namespace orvik
