/*
 * Builds one HUD meter packet at the guest's packet cursor from the argument registers, as a plain
 * sprite or a mirrored quad. The packet is filled in first, then linked into the HUD list and
 * handed to the session's packet layers, and last the cursor moves past it. The result registers
 * v0 and v1 are set as well, so guest code can carry on from them.
 */
#include "titles/orvik/render/hud_meter.hpp"

#include "machine/core.hpp"
#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/session.hpp"

namespace orvik {

namespace {

constexpr std::uint32_t kMeterWidths = 0x800634B8, kMeterHeights = 0x800634D0;
// Element records of this span are the meter pieces that are glyphs of the HUD's first font as well.
constexpr std::uint32_t kGlyphElements = 0x8006351C, kGlyphSpan = 40;
constexpr std::uint8_t kMeterGlyphLayer = 1;
// The tag word plus the length in its top byte: 4 + 4 x 4 = 20 and 4 + 9 x 4 = 40. The cursor
// advances by these, so they must agree with the tags written below.
constexpr std::uint32_t kSpriteBytes = 20, kQuadBytes = 40;

// Without the mask a negative x would spread its sign over y: x = -1, y = 2 must give 0x0002FFFF.
std::uint32_t screenWord(std::int32_t x, std::int32_t y) {
    return (static_cast<std::uint32_t>(y) << 16) | (static_cast<std::uint32_t>(x) & 0xFFFF);
}

// The coordinates are cut to 16 bits before the companion is made, so word and floats agree on a
// wrapped value. The slide goes into the float y alone; the guest word keeps the unshifted
// position.
void writeCorner(const GuestWriter& writer, std::uint32_t at, std::int32_t x, std::int32_t y, float slide) {
    const std::int16_t x16 = static_cast<std::int16_t>(x), y16 = static_cast<std::int16_t>(y);
    writer.writeShadowed(at, screenWord(x16, y16),
                         {.x = static_cast<float>(x16), .y = static_cast<float>(y16) + slide});
}

}  // namespace

// 0x4020 is the origin: 256 << 6 for y and 512 / 16 for x. Row 3 and column 2 give 0x40E2, which
// is y 259 and x 544.
std::uint16_t hudElementClut(const HudElement& element) {
    return static_cast<std::uint16_t>(0x4020 | ((element.row << 6) & 0x3FFF) | (element.flags & 3));
}

void hudMeter(psx::Core& core, float slide) {
    const GuestWriter writer(core);
    const std::uint32_t sp = core.regs[psx::kRegSp];
    // These stores lie below sp, which itself is not moved.
    writer.write32(sp - 4, core.regs[psx::kRegRa]);
    writer.write32(sp - 8, core.regs[psx::kRegS0]);

    const std::uint32_t record = core.regs[psx::kRegA0];
    const std::uint32_t size = core.regs[psx::kRegA3];
    const std::uint32_t p = writer.readWord(kHudPacketCursor);
    const HudElement element{writer.readByte(record), writer.readByte(record + 1), writer.readByte(record + 2),
                             writer.readByte(record + 3)};
    const std::int32_t w = writer.readByte(kMeterWidths + size), h = writer.readByte(kMeterHeights + size);
    const std::int32_t x = static_cast<std::int16_t>(core.regs[psx::kRegA1]);
    const std::int32_t y = static_cast<std::int16_t>(core.regs[psx::kRegA2]);
    // Moves bit 7 of the flags to bit 1, the semi-transparency bit of the command byte: 0x64
    // becomes 0x66 and 0x2C becomes 0x2E.
    const std::uint8_t semiTransparent = (element.flags >> 6) & 2;
    for (std::uint32_t i = 4; i < 7; ++i) writer.write8(p + i, 0x80);  // unmodulated texture colour

    PacketLayers& layers = Session::of(core).packetLayers;
    std::uint32_t bytes = 0;
    // Bit 31 of the record's address picks the form: 0x8006351C gives the sprite, 0x0006351C the
    // mirrored quad.
    if (static_cast<std::int32_t>(record) < 0) {
        // The link bits are 0, so the packet ends the chain once it is appended as the tail.
        writer.write32(p, 0x04000000);
        writer.write8(p + 7, 0x64 | semiTransparent);
        writeCorner(writer, p + 8, x, y, slide);
        writer.write8(p + 12, element.u);
        writer.write8(p + 13, element.v);
        writer.write16(p + 14, hudElementClut(element));
        writer.write16(p + 16, static_cast<std::uint16_t>(w));
        writer.write16(p + 18, static_cast<std::uint16_t>(h));
        linkOverlayPacket(writer, kHudPacketList, p);
        layers.collectCropPacket(core, p);
        // The unsigned difference also rejects records below the span, which wrap to huge values.
        if (record - kGlyphElements < kGlyphSpan) layers.addGlyphPacket(p, kMeterGlyphLayer);
        core.regs[psx::kRegV0] = p;
        bytes = kSpriteBytes;
    } else {
        writer.write32(p, 0x09000000);
        writer.write8(p + 7, 0x2C | semiTransparent);
        writeCorner(writer, p + 8, x, y, slide);
        writeCorner(writer, p + 16, x + w, y, slide);
        writeCorner(writer, p + 24, x, y + h, slide);
        writeCorner(writer, p + 32, x + w, y + h, slide);
        writer.write16(p + 14, hudElementClut(element));
        writer.write16(p + 22, 0x0038);
        // The texture is mirrored horizontally: the left corners take its right edge.
        const std::uint8_t right = static_cast<std::uint8_t>(element.u + w - 1);
        const std::uint8_t bottom = static_cast<std::uint8_t>(element.v + h - 1);
        // With u = 16 and w = 8 the left corners take 23 and the right corners 16. The order
        // matches the positions above: top left, top right, bottom left, bottom right.
        const std::uint8_t uv[4][2] = {
            {right, element.v}, {element.u, element.v}, {right, bottom}, {element.u, bottom}};
        // The pairs land at bytes 12, 20, 28 and 36, leaving the halfwords already written at 14
        // and 22 intact.
        for (std::uint32_t corner = 0; corner < 4; ++corner) {
            writer.write8(p + 12 + 8 * corner, uv[corner][0]);
            writer.write8(p + 13 + 8 * corner, uv[corner][1]);
        }
        linkOverlayPacket(writer, kHudPacketList, p);
        layers.collectCropPacket(core, p);
        core.regs[psx::kRegV0] = 0;
        bytes = kQuadBytes;
    }
    writer.write32(kHudPacketCursor, p + bytes);
    core.regs[psx::kRegV1] = p + bytes;
}

}  // namespace orvik
