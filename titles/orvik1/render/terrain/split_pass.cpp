/*
 * Shared groundwork for cutting listed terrain polygons into smaller ones: it decodes sector
 * headers and fetches records, corners, colours and texture words from guest memory, leaving the
 * cutting to derived passes. beginSector must run before a sector's polygons, because the
 * neighbour masks count from the polygon base it stores. polygons then filters, reads and checks
 * one record and hands it to triangle or quad, which draw on the helpers here.
 */
#include "titles/orvik1/render/terrain/split_pass.hpp"

#include "devices/gte/gte.hpp"
#include "titles/orvik/render/terrain/guest_span.hpp"
#include "titles/orvik/render/terrain/terrain_packet.hpp"

namespace orvik1::terrain {

namespace {

using orvik::guest_terrain::refuseThrottled;
using orvik::guest_terrain::SectorFrame;
using orvik::guest_terrain::VertexTerms;

constexpr std::uint32_t kSectorHeaderBytes = 28;
constexpr std::uint32_t kPolygonBytes = 16;
constexpr std::uint32_t kTextureRecordBytes = 168;
// A texture byte reaches a signed byte's distance either side of the record.
constexpr std::uint32_t kTextureReach = 128;
// The GPU command byte sits above the 24 colour bits: 0x34 is a shaded textured triangle, 0x3C the
// quad, and the semi-transparent bit turns them into 0x36 and 0x3E.
constexpr std::uint32_t kTriangleCommand = 0x34000000;
constexpr std::uint32_t kQuadCommand = 0x3C000000;
constexpr std::uint32_t kSemiTransparent = 0x02000000;

std::uint32_t byteOf(std::uint32_t word, std::uint32_t index) { return (word >> (8 * index)) & 0xFF; }
std::int32_t high12(std::uint32_t word) { return static_cast<std::int32_t>(word) >> 20; }
// Bits 8 to 19 as a signed number: the left shift drops the bits above first, so 0x000FFF00 gives
// -1.
std::int32_t middle12(std::uint32_t word) { return static_cast<std::int32_t>(word << 12) >> 20; }

}  // namespace

// The texture base is read once, so the level's word must be set before construction; context and
// tables are held by reference and must outlive the pass.
SplitPass::SplitPass(orvik::TerrainDrawContext& context, const TerrainTables& tables)
    : context_(context), tables_(tables), textureBase_(context.writer.readWord(tables[TerrainTables::kLevel] + 28)) {}

SectorFrame SplitPass::beginSector(std::uint32_t sectorWord) {
    const orvik::GuestWriter& writer = context_.writer;
    psx::Gte& gte = context_.gte;
    const std::uint32_t header = sectorWord << 2;
    if (!orvik::guest_terrain::sectorReadable(context_.core, header, header, kSectorHeaderBytes))
        return orvik::guest_terrain::unreadableSector();
    const std::uint32_t a = writer.readWord(header + 8);
    const std::uint32_t b = writer.readWord(header + 12);
    const std::uint32_t c = writer.readWord(header + 20);
    // Sector positions are 16-bit values scaled by 4. The shift by 14 extracts and scales the high
    // half in one step, bits 14 and 15 landing in the lowest two: 0x00100000 gives 64. vz is
    // sector minus register, vx and vy are register minus sector.
    SectorFrame frame{.origin = {.vz = static_cast<std::int32_t>((a >> 14) - gte.readControl(13)),
                                 .vx = static_cast<std::int32_t>(gte.readControl(14) - (a & 0xFFFF) * 4),
                                 .vy = static_cast<std::int32_t>(gte.readControl(15) - (b >> 14))},
                      .verticalShift = 2,
                      .verticalMask = 0xFFC};
    // c packs the layout: its top byte counts words to skip before the vertices, its low byte the
    // vertex words, and bits 8 to 15 the 8-byte colour steps.
    frame.vertexList = header + kSectorHeaderBytes + 4 * (c >> 24);
    frame.colourList = frame.vertexList + 4 * (c & 0xFF);
    // Moved back by the sector's first polygon number, so (address - polygonBase_) >> 4 counts on
    // from it: the third record with a first number of 100 gives (32 + 1600) >> 4 = 102.
    polygonBase_ = frame.colourList + 8 * ((c >> 8) & 0xFF) - 16 * (b & 0xFFFF);
    frame.readable = orvik::guest_terrain::sectorReadable(context_.core, header, frame.vertexList,
                                                          orvik::guest_terrain::listBytes(frame));
    context_.resultV0 = c;
    context_.resultV1 = (b & 0xFFFF) * 16;
    return frame;
}

void SplitPass::polygons(const SectorFrame& frame, const orvik::guest_terrain::PolygonRef& ref) {
    // The filter comes before any read, so a polygon left to another pass raises no warning here.
    if (!takes(ref)) return;
    SplitPolygon polygon;
    if (!frame.readable || !readPolygon(ref, polygon)) return;
    if (polygon.triangle)
        triangle(frame, polygon);
    else
        quad(frame, polygon);
}

bool SplitPass::readPolygon(const orvik::guest_terrain::PolygonRef& ref, SplitPolygon& out) const {
    static std::uint64_t refusals = 0;
    psx::Core& core = context_.core;
    if (!orvik::guest_terrain::readableSpan(core, ref.address, kPolygonBytes)) {
        refuseThrottled(refusals, "a split polygon at 0x{:08X} outside guest memory is skipped", ref.address);
        return false;
    }
    out.address = ref.address;
    context_.writer.readWords(ref.address, out.w);
    out.textureRecord = textureBase_ + (out.w[2] & 0x7F) * kTextureRecordBytes;
    out.windingTest = ref.windingTest != 0;
    out.triangle = ref.triangle != 0;
    // A signed texture byte can point up to 128 bytes before the record, so the check starts there
    // and spans 168 + 256 = 424 bytes. out is already filled, so on false it must not be used.
    if (!orvik::guest_terrain::readableSpan(core, out.textureRecord - kTextureReach,
                                            kTextureRecordBytes + 2 * kTextureReach)) {
        refuseThrottled(refusals, "the texture record 0x{:08X} of the split polygon at 0x{:08X} is outside guest memory",
                        out.textureRecord, ref.address);
        return false;
    }
    return true;
}

std::array<VertexTerms, 3> SplitPass::triangleCorners(const SectorFrame& frame, const SplitPolygon& polygon) const {
    const orvik::GuestWriter& writer = context_.writer;
    const std::uint32_t w0 = polygon.w[0];
    return {orvik::guest_terrain::cornerPosition(writer, frame, byteOf(w0, 3)),
            orvik::guest_terrain::cornerPosition(writer, frame, byteOf(w0, 2)),
            orvik::guest_terrain::cornerPosition(writer, frame, byteOf(w0, 1))};
}

// The record names corners around the outline, while the GPU draws a quad as triangles 0-1-2 and
// 1-2-3, hence the byte order 3, 2, 0, 1. quadColours must keep the same order or colours land on
// the wrong corners.
std::array<VertexTerms, 4> SplitPass::quadCorners(const SectorFrame& frame, const SplitPolygon& polygon) const {
    const orvik::GuestWriter& writer = context_.writer;
    const std::uint32_t w0 = polygon.w[0];
    return {orvik::guest_terrain::cornerPosition(writer, frame, byteOf(w0, 3)),
            orvik::guest_terrain::cornerPosition(writer, frame, byteOf(w0, 2)),
            orvik::guest_terrain::cornerPosition(writer, frame, byteOf(w0, 0)),
            orvik::guest_terrain::cornerPosition(writer, frame, byteOf(w0, 1))};
}

std::array<std::uint32_t, 3> SplitPass::triangleColours(const SectorFrame& frame, const SplitPolygon& polygon) const {
    const orvik::GuestWriter& writer = context_.writer;
    const std::uint32_t command = kTriangleCommand + ((polygon.w[2] & 0x80) != 0 ? kSemiTransparent : 0);
    const auto colour = [&](std::uint32_t index) {
        // Each corner's colour gets the command, so whichever comes first in a packet already
        // carries it; the sum keeps the command intact only while the colour's top byte is 0.
        return writer.readWord(frame.colourList + 4 * byteOf(polygon.w[1], index)) + command;
    };
    return {colour(3), colour(2), colour(1)};
}

std::array<std::uint32_t, 4> SplitPass::quadColours(const SectorFrame& frame, const SplitPolygon& polygon) const {
    const orvik::GuestWriter& writer = context_.writer;
    const std::uint32_t command = kQuadCommand + ((polygon.w[2] & 0x80) != 0 ? kSemiTransparent : 0);
    const auto colour = [&](std::uint32_t index) {
        return writer.readWord(frame.colourList + 4 * byteOf(polygon.w[1], index)) + command;
    };
    return {colour(3), colour(2), colour(0), colour(1)};
}

namespace {

// Byte i of the answer: the mask and the flag of the i-th neighbour. A flag outside guest memory
// counts as no neighbour.
template <std::size_t N>
std::uint32_t neighbourMask(const orvik::TerrainDrawContext& context, std::uint32_t base,
                            const std::array<std::int32_t, N>& offsets, std::uint32_t mask) {
    static std::uint64_t refusals = 0;
    std::uint32_t result = 0;
    for (std::uint32_t i = 0; i < N; ++i) {
        // Offsets are relative to the polygon's own flag byte; a negative one wraps in the
        // unsigned sum and steps back.
        const std::uint32_t address = base + static_cast<std::uint32_t>(offsets[i]);
        if (!orvik::guest_terrain::readableSpan(context.core, address, 1)) {
            refuseThrottled(refusals, "a neighbour flag at 0x{:08X} outside guest memory reads as none", address);
            continue;
        }
        // With mask 2, the flags 2, 0 and 3 give 0x00020002; the word has room for four neighbours
        // at most.
        result |= (mask & context.writer.readByte(address)) << 8 * i;
    }
    return result;
}

}  // namespace

// A triangle's rotation occupies bits 8 and 9 of word 2, inside the field a quad uses for its
// second neighbour, so the triangle's second offset comes from word 3.
std::uint32_t SplitPass::triangleNeighbourMask(const SplitPolygon& polygon, std::uint32_t mask) const {
    const std::uint32_t base =
        context_.workArea + static_cast<std::uint32_t>(static_cast<std::int32_t>(polygon.address - polygonBase_) >> 4);
    const std::uint32_t w2 = polygon.w[2], w3 = polygon.w[3];
    return neighbourMask<3>(context_, base, {high12(w2), middle12(w3), high12(w3)}, mask);
}

std::uint32_t SplitPass::quadNeighbourMask(const SplitPolygon& polygon, std::uint32_t mask) const {
    const std::uint32_t base =
        context_.workArea + static_cast<std::uint32_t>(static_cast<std::int32_t>(polygon.address - polygonBase_) >> 4);
    const std::uint32_t w2 = polygon.w[2], w3 = polygon.w[3];
    return neighbourMask<4>(context_, base, {high12(w2), middle12(w2), high12(w3), middle12(w3)}, mask);
}

orvik::SubTriangleTexture SplitPass::fillerTexture(const SplitPolygon& polygon, std::uint32_t baseWord0) const {
    const orvik::GuestWriter& writer = context_.writer;
    return {.baseWord0 = baseWord0,
            .baseWord1 = writer.readWord(polygon.textureRecord),
            .baseWord2 = writer.readWord(polygon.textureRecord + 4),
            .bucketBase = polygon.bucketBase()};
}

void SplitPass::quadTexture(std::uint32_t pair, std::uint32_t step) const {
    const std::array<std::uint32_t, 4> coordinates = quadTextureWords(pair, step);
    for (std::uint32_t i = 0; i < 4; ++i)
        context_.writer.write32(context_.packetCursor + orvik::packetTexture(i), coordinates[i]);
}

std::array<std::uint32_t, 4> SplitPass::quadTextureWords(std::uint32_t pair, std::uint32_t step) const {
    const orvik::GuestWriter& writer = context_.writer;
    const std::uint32_t u = writer.readWord(pair);
    const std::uint32_t w = writer.readWord(pair + 4);
    const std::uint32_t shape = w >> 25;
    // The low byte of a texture word is the horizontal coordinate and the next the vertical, so
    // 256 * step moves down and 257 * step moves both ways: with step 0x1F, a u ending in 0x4020
    // gives 0x5F20 and 0x5F3F.
    std::array<std::uint32_t, 4> coordinates{u, w, u + 256 * step, u + 257 * step};
    if (shape != 0) {
        const std::uint32_t shapes = tables_[TerrainTables::kTextureShapes];
        // shape serves as a byte offset, not an index: 8 reads the words at +8 and +12.
        const std::uint32_t x = writer.readWord(shapes + shape + 4);
        const std::uint32_t y = writer.readWord(shapes + shape);
        // The move for w is sign-extended, so -1 subtracts 1 instead of carrying into the high
        // half; the moves for u are unsigned.
        coordinates = {u + (y & 0xFFFF), w + static_cast<std::uint32_t>(static_cast<std::int32_t>(y) >> 16),
                       u + (x & 0xFFFF), u + (x >> 16)};
    }
    return coordinates;
}

void SplitPass::triangleTexture(const SplitPolygon& polygon, std::uint32_t packed, std::uint32_t table,
                                std::uint32_t indexMask, std::uint32_t pairOffset) const {
    const orvik::GuestWriter& writer = context_.writer;
    const std::uint32_t r = polygon.rotation();
    // The rotation picks among adjacent table bytes; the byte is signed, which is why readPolygon
    // checks both sides of the record.
    const auto offset =
        static_cast<std::uint32_t>(static_cast<std::int8_t>(writer.readByte(table + r + (packed & indexMask))));
    const std::uint32_t pair = polygon.textureRecord + offset + pairOffset;
    orvik::guest_terrain::writeTriangleTexture(writer, context_.packetCursor,
                                               {.u = writer.readWord(pair), .w = writer.readWord(pair + 4)},
                                               tables_[TerrainTables::kTriangleTextureOffsets], r + packed, 0x78, 7);
}

// The entries are returned for readSubTriangleScreenWords, which needs no second unpacking and
// replaces both result values.
std::array<std::uint32_t, 3> SplitPass::readSubTriangleDepths(std::uint32_t packed,
                                                              std::array<std::uint32_t, 3>& z) const {
    const auto entries = orvik::TerrainDrawContext::entriesOf(packed);
    context_.readClipAndDepth(entries, z);
    context_.resultV0 = z[1];
    context_.resultV1 = z[2];
    return entries;
}

void SplitPass::readSubTriangleScreenWords(const std::array<std::uint32_t, 3>& entries,
                                           std::array<std::uint32_t, 3>& s) const {
    context_.readScreenWords(entries, s);
    context_.resultV0 = s[1];
    context_.resultV1 = s[2];
}

}  // namespace orvik1::terrain
