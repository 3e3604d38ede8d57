/*
 * Blends packed vertices and colours between two keyframes and writes the results into a sector's
 * lists. animateSector picks the kinds to run from a packed index word; each kind then finds its
 * record and keyframes through animationRecord and keyframesOf. With weight 0 keyframe A is used
 * as it is, otherwise the GTE moves it toward keyframe B. The blend loops rely on IR0, which is
 * loaded with the weight once before each loop. A refused address ends its own kind, and the kinds
 * after it still run.
 */
#include "titles/orvik/render/terrain/terrain_animation.hpp"

#include <optional>

#include "devices/gte/gte.hpp"
#include "titles/orvik/guest_ram.hpp"
#include "titles/orvik/render/machine_gte.hpp"
#include "titles/orvik/render/terrain/guest_span.hpp"

namespace orvik::guest_terrain {

namespace {

constexpr std::uint32_t kIntpl = 0x4A980011;
constexpr std::uint32_t kDpcs = 0x4A780010;
constexpr std::uint32_t kRegRgbc = 6, kRegIr0 = 8, kRegIr1 = 9, kRegRgb2 = 22, kRegMac1 = 25;
constexpr std::uint32_t kRegFarColour = 21;

// kDetailSkip is the top byte of the little-endian word at kDetailWord, so animateSector's byte
// read and the c >> 24 in animateDetailColours give the same count.
constexpr std::uint32_t kFarCounts = 16, kFlagHalfword = 4, kDetailWord = 20, kDetailSkip = 23;
constexpr std::uint32_t kLists = 28;

// Records, keyframes and destinations are guest pointers: one outside main RAM skips its kind.
std::uint64_t refusals = 0;

// The size is 64 bits wide so that a keyframe size plus its read-ahead, or a word count times 4,
// is compared before it is narrowed. A failed test also logs through the shared refusal count.
bool inRam(std::uint32_t address, std::uint64_t bytes) {
    if (bytes <= 0xFFFFFFFF && inMainRam(address, static_cast<std::uint32_t>(bytes))) return true;
    refuseThrottled(refusals, "a terrain animation names 0x{:08X} (+{} bytes) outside main RAM; the kind is skipped",
                    address, bytes);
    return false;
}

// Word 0x01030280 means weight 0x80, keyframe 2 as A, keyframe 3 as B and a flag switch of 1. a
// and b are the guest addresses worked out from those two numbers.
struct Keyframes {
    std::uint32_t record = 0;
    std::uint32_t word = 0;   // weight, keyframe A, keyframe B, flag switch
    std::uint32_t bytes = 0;  // of one keyframe
    std::uint32_t a = 0;
    std::uint32_t b = 0;

    std::uint32_t weight() const { return word & 0xFF; }
};

// The vertex blend reads keyframe A one word past its end; keyframe B is read only with a weight.
std::optional<Keyframes> keyframesOf(const GuestWriter& writer, const AnimationTables& tables, std::uint32_t header,
                                     AnimationKind kind, std::uint32_t index, std::uint32_t readAhead = 0) {
    Keyframes k;
    // This marks the header byte before any check is made, so a kind that is then refused counts
    // as used too.
    k.record = animationRecord(writer, tables, header, kind, index);
    if (!inRam(k.record, 16)) return std::nullopt;
    // The byte at +2 picks one of the 8-byte frame slots that follow the 16-byte record head: a
    // value of 3 reads the word at +40.
    const std::uint32_t frameWord = k.record + 16 + 8 * std::uint32_t{writer.readByte(k.record + 2)};
    if (!inRam(frameWord, 4)) return std::nullopt;
    k.word = writer.readWord(frameWord);
    // Only two bytes are filled in, so the word has to start at 0 for its upper half to be clear.
    std::uint32_t halfword = 0;
    writer.readGuest(k.record + 6, halfword, 2);
    k.bytes = halfword;
    const std::uint32_t data = k.record + writer.readWord(k.record + 8);
    // Keyframes lie back to back: with 32 bytes each, number 2 starts 64 bytes into the data.
    k.a = data + k.bytes * ((k.word >> 8) & 0xFF);
    k.b = data + k.bytes * ((k.word >> 16) & 0xFF);
    if (!inRam(k.a, std::uint64_t{k.bytes} + readAhead)) return std::nullopt;
    // With weight 0, b may be an unchecked address, so callers must test the weight before they
    // read from it.
    if (k.weight() != 0 && !inRam(k.b, k.bytes)) return std::nullopt;
    return k;
}

// A vertex word packs unsigned fields of 11, 11 and 10 bits from the top down, which go to three
// registers in a row.
void loadFields(psx::Gte& gte, std::uint32_t first, std::uint32_t word) {
    gte.writeData(first, word >> 21);
    gte.writeData(first + 1, (word >> 10) & 0x7FF);
    gte.writeData(first + 2, word & 0x3FF);
}

// INTPL moves IR1 to IR3 toward the far colour by IR0, so keyframe B's vertex takes the far
// colour's place. The registers still hold the last vertex when the blend ends.
void writeFarColour(psx::Gte& gte, std::uint32_t word) {
    gte.writeControl(kRegFarColour, word >> 21);
    gte.writeControl(kRegFarColour + 1, (word >> 10) & 0x7FF);
    gte.writeControl(kRegFarColour + 2, word & 0x3FF);
}

void animateVertices(const GuestWriter& writer, const AnimationTables& tables, std::uint32_t header,
                     AnimationKind kind, std::uint32_t index, std::uint32_t flagMask, std::uint32_t destination) {
    const std::optional<Keyframes> k = keyframesOf(writer, tables, header, kind, index, 4);
    if (!k) return;
    if (flagMask != 0) {
        std::uint32_t flags = 0;
        writer.readGuest(header + kFlagHalfword, flags, 2);
        // The comparison tests whether the top byte is nonzero. The flag is written before the
        // destination is checked, so it changes even if the vertices are then refused.
        flags = k->word >= 0x1000000 ? flags | flagMask : flags & ~flagMask;
        writer.write16(header + kFlagHalfword, static_cast<std::uint16_t>(flags));
    }
    // The start offset counts words, not bytes, and moves only the destination; the keyframe is
    // still read from its beginning.
    if (tables.vertexStartOffsets == 1) destination += 4 * std::uint32_t{writer.readByte(k->record + 5)};
    const std::uint32_t words = k->bytes / 4;
    if (!inRam(destination, 4 * std::uint64_t{words})) return;

    if (k->weight() == 0) {
        for (std::uint32_t i = 0; i < words; ++i) writer.write32(destination + 4 * i, writer.readWord(k->a + 4 * i));
        return;
    }
    psx::Gte& gte = machineGte(writer.core());
    // IR0 counts 4096 as one, so weight 128 becomes 2048, a half. The largest weight, 255, becomes
    // 4080, so the blend stops just short of keyframe B.
    gte.writeData(kRegIr0, k->weight() << 4);
    loadFields(gte, kRegIr1, writer.readWord(k->a));
    for (std::uint32_t i = 0; i < words; ++i) {
        writeFarColour(gte, writer.readWord(k->b + 4 * i));
        gte.execute(kIntpl);
        // The next vertex can be loaded before the results are read because it replaces IR1 to IR3
        // and leaves MAC1 to MAC3 alone. On the last pass this reads one word past keyframe A,
        // which the read-ahead of 4 bytes allowed for.
        loadFields(gte, kRegIr1, writer.readWord(k->a + 4 * (i + 1)));
        const std::uint32_t x = gte.readData(kRegMac1), y = gte.readData(kRegMac1 + 1), z = gte.readData(kRegMac1 + 2);
        // Each result lies between two values that fit its field, so the sum cannot carry into the
        // next one: 100 and 200 at weight 128 give 150.
        writer.write32(destination + 4 * i, (x << 21) + (y << 10) + z);
    }
}

// Colour words carry the destination's step in words in their top byte, applied before the write.
class ColourCursor {
public:
    ColourCursor(const GuestWriter& writer, std::uint32_t address) : writer_(writer), address_(address) {}

    // False, with nothing written, when the step leaves main RAM.
    bool put(std::uint32_t stepWord, std::uint32_t value) {
        // Steps add up from one call to the next: steps of 0, 1 and 3 write words 0, 1 and 4 from
        // the start.
        address_ += 4 * (stepWord >> 24);
        if (!inRam(address_, 4)) return false;
        writer_.write32(address_, value);
        return true;
    }

private:
    const GuestWriter& writer_;
    std::uint32_t address_;
};

// Expects the weight in IR0. DPCS passes the top byte of the colour through to RGB2, so callers
// mask out a step byte first.
std::uint32_t depthCue(psx::Gte& gte, std::uint32_t colour, std::uint32_t farColour) {
    gte.writeData(kRegRgbc, colour);
    gte.setFarColour(farColour);
    gte.execute(kDpcs);
    return gte.readData(kRegRgb2);
}

void animateFarColours(const GuestWriter& writer, const AnimationTables& tables, std::uint32_t header,
                       std::uint32_t index) {
    const std::optional<Keyframes> k = keyframesOf(writer, tables, header, AnimationKind::FarColours, index);
    if (!k) return;
    ColourCursor out(writer, header + kLists + 4 * std::uint32_t{writer.readByte(header + kFarCounts)});
    psx::Gte& gte = machineGte(writer.core());
    if (k->weight() != 0) gte.writeData(kRegIr0, k->weight() << 4);
    for (std::uint32_t i = 0; i < k->bytes / 4; ++i) {
        const std::uint32_t a = writer.readWord(k->a + 4 * i);
        const std::uint32_t colour =
            k->weight() == 0 ? a & 0xFFFFFF : depthCue(gte, a & 0xFFFFFF, writer.readWord(k->b + 4 * i));
        if (!out.put(a, colour)) return;
    }
}

void animateDetailColours(const GuestWriter& writer, const AnimationTables& tables, std::uint32_t header,
                          std::uint32_t index) {
    const std::optional<Keyframes> k = keyframesOf(writer, tables, header, AnimationKind::DetailColours, index);
    if (!k) return;
    const std::uint32_t c = writer.readWord(header + kDetailWord);
    // For c = 0x02000514 the near colours start 4 * 2 + 4 * 20 = 88 bytes into the lists, and the
    // fade colours 4 * 5 = 20 bytes after them.
    const std::uint32_t colours = header + kLists + 4 * (c >> 24) + 4 * (c & 0xFF);
    ColourCursor near(writer, colours);
    ColourCursor fade(writer, colours + 4 * ((c >> 8) & 0xFF));
    psx::Gte& gte = machineGte(writer.core());
    if (k->weight() != 0) gte.writeData(kRegIr0, k->weight() << 4);
    for (std::uint32_t i = 0; i < k->bytes / 8; ++i) {
        const std::uint32_t colourA = writer.readWord(k->a + 8 * i), fadeA = writer.readWord(k->a + 8 * i + 4);
        if (k->weight() == 0) {
            // Both cursors take their step from the near colour, so the two lists advance
            // together. The fade word has no step of its own and is stored with its top byte.
            if (!near.put(colourA, colourA & 0xFFFFFF) || !fade.put(colourA, fadeA)) return;
            continue;
        }
        const std::uint32_t colourB = writer.readWord(k->b + 8 * i), fadeB = writer.readWord(k->b + 8 * i + 4);
        if (!near.put(colourA, depthCue(gte, colourA & 0xFFFFFF, colourB))) return;
        if (!fade.put(colourA, depthCue(gte, fadeA, fadeB))) return;
    }
}

}  // namespace

std::uint32_t animationRecord(const GuestWriter& writer, const AnimationTables& tables, std::uint32_t header,
                              AnimationKind kind, std::uint32_t index) {
    const auto k = static_cast<std::uint32_t>(kind);
    writer.write8(header + kAnimationWordOffset + k, 0xFF);
    // There are two levels here: the kind's cell holds the address of a table, and the table holds
    // one record address per index.
    const std::uint32_t slot = writer.readWord(tables.kinds[k]) + 4 * index;
    return inRam(slot, 4) ? writer.readWord(slot) : 0;
}

void animateSector(const GuestWriter& writer, const AnimationTables& tables, std::uint32_t header,
                   std::uint32_t animationWord) {
    // For 0xFF05FF02 the far vertices run with index 2 and the detail vertices with index 5, while
    // both colour kinds rest. The choice comes from the caller's copy of the word, so the 0xFF
    // marks written on the way do not affect it.
    const auto index = [&](AnimationKind kind) { return (animationWord >> (8 * static_cast<int>(kind))) & 0xFF; };
    const auto runs = [&](AnimationKind kind) { return index(kind) < 0x80; };
    if (runs(AnimationKind::FarVertices))
        animateVertices(writer, tables, header, AnimationKind::FarVertices, index(AnimationKind::FarVertices),
                        tables.farVertexFlagMask, header + kLists);
    if (runs(AnimationKind::FarColours)) animateFarColours(writer, tables, header, index(AnimationKind::FarColours));
    if (runs(AnimationKind::DetailVertices))
        animateVertices(writer, tables, header, AnimationKind::DetailVertices, index(AnimationKind::DetailVertices),
                        tables.detailVertexFlagMask, header + kLists + 4 * std::uint32_t{writer.readByte(header + kDetailSkip)});
    if (runs(AnimationKind::DetailColours))
        animateDetailColours(writer, tables, header, index(AnimationKind::DetailColours));
}

}  // namespace orvik::guest_terrain
