/*
 * Writes terrain packets at a moving cursor in guest memory and links each one into an
 * ordering-table bucket. A packet is either written in place, with beginTriangle or beginQuad
 * adding the tag, or gathered in a PacketWords that finishPacket stores whole. Both ways end in
 * chainPacket, which moves the cursor on, so writeVertices and copyColours must run before the
 * begin call of their packet. linkPolygon gathers its packets from split-grid entries that are
 * already projected, and emitGroups calls it for the records a mask selects.
 */
#include <array>
#include <cstdlib>

#include "devices/gte/gte.hpp"
#include "machine/core.hpp"
#include "titles/orvik/render/machine_gte.hpp"
#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik/render/terrain/terrain_packet.hpp"
#include "titles/orvik/render/terrain/terrain_scratchpad.hpp"
#include "titles/orvik/render/terrain/word_runs.hpp"

namespace orvik {

namespace {

namespace pad = terrain_scratchpad;

constexpr std::uint32_t kSubTriangleRecordBytes = 12;

[[noreturn]] void badVertexCount(std::size_t count) {
    vantor::log::logf(vantor::log::kError, "render", "a terrain packet was given {} vertices", count);
    std::abort();
}

// Only the entries are counted, so the words passed beside them must be at least as many.
void checkVertexCount(std::size_t count) {
    if (count != 3 && count != 4) badVertexCount(count);
}

}  // namespace

// The viewport and the layout are kept by reference and must outlive the context. The cursors and
// the ordering table start at 0 and have to be set before the first packet.
TerrainDrawContext::TerrainDrawContext(GuestWriter writer, const TerrainDrawRecord& viewport,
                                       const TitleDrawLayout& layout, const ScreenBounds& bounds,
                                       std::uint32_t selector, std::uint32_t workArea)
    : core(writer.core()),
      gte(machineGte(writer.core())),
      viewport(viewport),
      layout(layout),
      bounds(bounds),
      writer(writer),
      selector(selector),
      workArea(workArea) {}

ChainedPacket TerrainDrawContext::beginPacket(std::uint32_t tag, std::uint32_t bytes, std::uint32_t bucket) {
    writer.write32(packetCursor, tag);
    return chainPacket(bytes, bucket);
}

ChainedPacket TerrainDrawContext::finishPacket(PacketWords& out, const TerrainPacketShape& shape,
                                               std::uint32_t bucket) {
    out.set(0, shape.tag);
    // The packet is stored before it is chained, so the bucket's chain does not lead to words
    // still to be written.
    out.store(writer, packetCursor);
    return chainPacket(shape.bytes, bucket);
}

ChainedPacket TerrainDrawContext::chainPacket(std::uint32_t bytes, std::uint32_t bucket) {
    // The address is saved before the cursor moves, as the returned record must name this packet
    // and not the next. Buckets are 8 bytes apart, so bucket 3 lies at +24.
    const std::uint32_t packet = packetCursor;
    const std::uint32_t previous = writer.appendToChain(orderingTable + 8 * bucket, packet, packet);
    packetCursor += bytes;
    return {.previousTail = previous, .packet = packet, .bucket = bucket};
}

ChainedPacket TerrainDrawContext::beginTriangle(std::uint32_t bucket) {
    return beginPacket(kTerrainTriangle.tag, kTerrainTriangle.bytes, bucket);
}

ChainedPacket TerrainDrawContext::beginQuad(std::uint32_t bucket) {
    return beginPacket(kTerrainQuad.tag, kTerrainQuad.bytes, bucket);
}

VertexCompanion TerrainDrawContext::vertexCompanion(std::uint32_t entry, std::uint32_t word, float layer) const {
    std::array<ShadowRecord, 1> shadow{};
    writer.readShadows(entry, shadow);
    VertexCompanion companion = shadow[0].valid != 0 ? shadow[0].companion : deriveCompanion(word);
    // The layer is set for a recorded companion and a derived one alike, so it depends on the
    // bucket base and not on the entry.
    companion.layer = layer;
    return companion;
}

void TerrainDrawContext::writeVertices(std::span<const std::uint32_t> entries, std::span<const std::uint32_t> words,
                                       std::uint32_t bucketBase) {
    checkVertexCount(entries.size());
    const auto layer = static_cast<float>(bucketBase * 32);
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        writer.writeShadowed(packetCursor + packetVertex(i), words[i], vertexCompanion(entries[i], words[i], layer));
}

void TerrainDrawContext::copyColours(std::span<const std::uint32_t> entries) {
    checkVertexCount(entries.size());
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        writer.write32(packetCursor + packetColour(i), writer.readWord(entries[i] + pad::kColour));
}

void TerrainDrawContext::gatherVertices(PacketWords& out, std::span<const std::uint32_t> entries,
                                        std::span<const std::uint32_t> words, std::uint32_t bucketBase) const {
    checkVertexCount(entries.size());
    const auto layer = static_cast<float>(bucketBase * 32);
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        out.setVertex(packetVertex(i), words[i], vertexCompanion(entries[i], words[i], layer));
}

void TerrainDrawContext::gatherColours(PacketWords& out, std::span<const std::uint32_t> entries) const {
    checkVertexCount(entries.size());
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        out.set(packetColour(i), writer.readWord(entries[i] + pad::kColour));
}

void TerrainDrawContext::readClipAndDepth(std::span<const std::uint32_t> entries,
                                          std::span<std::uint32_t> out) const {
    for (std::size_t i = 0; i < entries.size(); ++i) out[i] = writer.readWord(entries[i] + pad::kClipDepth);
}

void TerrainDrawContext::readScreenWords(std::span<const std::uint32_t> entries, std::span<std::uint32_t> out) const {
    for (std::size_t i = 0; i < entries.size(); ++i) out[i] = writer.readWord(entries[i]);
}

// The lowest byte is ignored: 0x02040600 names entries 2, 4 and 6, at offsets 32, 64 and 96.
std::array<std::uint32_t, 3> TerrainDrawContext::entriesOf(std::uint32_t packed) {
    const auto entry = [packed](std::uint32_t shift) {
        return pad::kSplitEntries | ((packed >> shift) & 0xFF) * pad::kSplitEntrySize;
    };
    return {entry(24), entry(16), entry(8)};
}

// The record's halfwords, each word's upper half first, are the offsets of entries 0, 1 and 2 and
// then texture deltas 0, 1 and 2. The offsets are in bytes, unlike the entry numbers entriesOf
// takes.
void TerrainDrawContext::linkPolygon(std::uint32_t record, const SubTriangleTexture& texture) {
    std::array<std::uint32_t, 3> words{};
    writer.readWords(record, words);
    const std::array<std::uint32_t, 3> entries{pad::kSplitEntries | words[0] >> 16,
                                               pad::kSplitEntries | (words[0] & 0xFFFF),
                                               pad::kSplitEntries | words[1] >> 16};
    // A dropped polygon leaves these two addresses as the results; a linked one replaces them with
    // the bucket base and the previous tail.
    resultV0 = entries[0];
    resultV1 = entries[1];
    std::array<std::uint32_t, 3> depths{};
    readClipAndDepth(entries, depths);
    // Nothing has been written at the cursor yet, so a dropped polygon takes up no packet space.
    if (pad::beyondOneEdge(depths)) return;

    std::array<std::uint32_t, 3> screen{};
    readScreenWords(entries, screen);
    PacketWords out;
    gatherVertices(out, entries, screen, texture.bucketBase);
    gatherColours(out, entries);
    // Must follow gatherColours, which has just filled this slot with the unreduced word.
    out.set(packetColour(0), writer.readWord(entries[0] + pad::kColour) - texture.baseWord0);
    // Delta 1 is sign-extended, so a negative one does not carry into the upper half: 0xFFF0 is
    // -16 and takes 0x00200040 to 0x00200030, where a plain halfword would give 0x00210030.
    const std::uint32_t delta1 = static_cast<std::uint32_t>(static_cast<std::int32_t>(words[2]) >> 16);
    out.set(packetTexture(0), (words[1] & 0xFFFF) + texture.baseWord1);
    out.set(packetTexture(1), delta1 + texture.baseWord2);
    out.set(packetTexture(2), (words[2] & 0xFFFF) + texture.baseWord1);

    resultV0 = texture.bucketBase;
    // The third entry counts twice, which makes four parts, so the shift by 7 is an average
    // divided by 32. Depths 640, 640 and 320 sum to 1920 and give bucket 15 past the base.
    const std::uint32_t sum = pad::depthOf(depths[0]) + pad::depthOf(depths[1]) + 2 * pad::depthOf(depths[2]);
    resultV1 = finishPacket(out, kTerrainTriangle, texture.bucketBase + (sum >> 7)).previousTail;
}

void TerrainDrawContext::emitGroups(std::uint32_t mask, std::uint32_t table, const SubTriangleTexture& texture,
                                    std::uint32_t perGroup, std::uint32_t reduced) {
    // The table address moves on for a clear byte too, which keeps groups and mask bytes paired.
    // With perGroup 3 and reduced 1, mask 0x00010200 skips group 0, emits two records of group 1
    // and three of group 2.
    for (std::uint32_t group = table; mask != 0; mask >>= 8, group += kSubTriangleRecordBytes * perGroup) {
        const std::uint32_t flags = mask & 0xFF;
        if (flags == 0) continue;
        // reduced must not exceed perGroup, or the unsigned count would wrap.
        const std::uint32_t count = (flags & 1) != 0 ? perGroup : perGroup - reduced;
        for (std::uint32_t k = 0; k < count; ++k) linkPolygon(group + kSubTriangleRecordBytes * k, texture);
    }
}

}  // namespace orvik
