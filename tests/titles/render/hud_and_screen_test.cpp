// What widescreen changes for the renderers: the clip bounds and projection ratio of a pass, the
// HUD anchoring, and the HUD meter packet with its companions and packet layers.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/machine/log_capture.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/render/hud_anchor.hpp"
#include "titles/orvik/render/hud_meter.hpp"
#include "titles/orvik/render/screen_bounds.hpp"

namespace {

using render_test::RenderMachine;

// Checks how a widened screen changes what the renderers compute, each case on a fresh machine
// whose latch is either default or built by one helper. Two distances are kept apart: the
// projection extension moves the clip bounds and narrows the aspect ratio, while the display
// extension shifts HUD elements through a guest register. The meter tests then prepare a guest
// packet buffer, size bytes, registers and an element record, run the meter once, and read back
// packet words, float companions, list pointers and layer membership.
constexpr orvik::Viewport kFirstTitleViewport{.right = 512, .top = 0x00010000, .bottom = 0x01000000};

// Both insets count for each side, so 170 gives a projection width of 512 + 2 * 170 = 852 and the
// default 48 gives a display width of 416. A negative inset makes a width smaller than the plain
// one, which one bounds case uses.
psx::game::ProjectionLatch widened(std::int32_t projectionInset, std::int32_t displayInset = 48) {
    return {.displayWidth = 320,
            .widenedDisplayWidth = 320 + 2 * displayInset,
            .projectionWidth = 512,
            .widenedProjectionWidth = 512 + 2 * projectionInset,
            .displayInset = displayInset,
            .projectionInset = projectionInset};
}

TEST(ScreenBounds, WidescreenWidensBothSidesByTheProjectionExtension) {
    struct Case {
        const char* name;
        psx::game::ProjectionLatch latch;
        std::int32_t left, right;
        std::int64_t numerator, denominator;
        bool devicePath = false;
    };
    // Only the widened display width is put back; the projection inset stays 170. The expected
    // bounds of 0 to 512 therefore show that an unwidened display switches the extension off by
    // itself.
    psx::game::ProjectionLatch off = widened(170);
    off.widenedDisplayWidth = off.displayWidth;
    psx::game::ProjectionLatch noProjection = widened(170);
    noProjection.projectionWidth = 0;
    // With 170 the bounds run from 0 - 170 to 512 + 170 = 682, and 4:3 is scaled by 512 / 852
    // without reducing the fraction. A projection width of zero still moves the bounds but leaves
    // the ratio at 4:3.
    const Case cases[] = {
        {"narrow", {}, 0, 512, 4, 3},
        {"widened", widened(170), -170, 682, 4 * 512, 3 * 852},
        {"display not widened", off, 0, 512, 4, 3},
        {"negative extension", widened(-10), 0, 512, 4, 3},
        {"no projection width", noProjection, -170, 682, 4, 3},
        {"the device path", widened(170), 0, 512, 4, 3, true},
    };
    for (const Case& c : cases) {
        RenderMachine m;
        m.screen.latch = c.latch;
        // The path is chosen per core: at 1 even a fully widened latch gives the plain bounds and
        // ratio.
        m.core.renderPath = c.devicePath ? 1 : 0;
        const orvik::ScreenBounds b = orvik::screenBounds(m.core, kFirstTitleViewport);
        EXPECT_EQ(b.left, c.left) << c.name;
        EXPECT_EQ(b.right, c.right) << c.name;
        // The vertical bounds pass through untouched in every case, whatever the latch holds.
        EXPECT_EQ(b.top, 0x00010000) << c.name;
        EXPECT_EQ(b.bottom, 0x01000000) << c.name;
        const orvik::ScreenRatio r = orvik::screenAspect(m.core);
        EXPECT_EQ(r.numerator, c.numerator) << c.name;
        EXPECT_EQ(r.denominator, c.denominator) << c.name;
    }
}

TEST(HudAnchor, EdgesMoveByTheDisplayExtension) {
    struct Case {
        bool widescreen;
        std::uint8_t anchor;
        std::int32_t correction;
        const char* logged;
    };
    // Anchor 0 moves left by the display inset and 2 moves right; 1 and the unknown 7 stay put.
    // The latch holds 170 and 48, so using the projection inset by mistake would show.
    const Case cases[] = {
        {true, 0, -48, "anchor=left-edge correction=-48"}, {true, 2, 48, "anchor=right-edge correction=48"},
        {true, 1, 0, "anchor=centred correction=0"},       {true, 7, 0, "anchor=unknown correction=0"},
        {false, 0, 0, "anchor=left-edge correction=0"},    {false, 2, 0, "anchor=right-edge correction=0"},
    };
    for (const Case& c : cases) {
        RenderMachine m;
        if (c.widescreen) m.screen.latch = widened(170, 48);
        m.core.regs[psx::kRegA1] = 10;
        // Both the query and the register update run inside the capture, and each logs its line
        // once; hence the count of 2 below. The index appears in unsigned decimal: 0x80012345 is
        // 2147558213.
        const std::string log = machine_test::captureLog("uihud", [&] {
            EXPECT_EQ(orvik::hudAnchorCorrection(m.core, {"hud-counter", 0x80012345}, c.anchor), c.correction);
            orvik::applyHudAnchorCorrection(m.core, psx::kRegA1, {"hud-counter", 0x80012345}, c.anchor);
        });
        EXPECT_EQ(m.core.regs[psx::kRegA1], static_cast<std::uint32_t>(10 + c.correction)) << c.logged;
        EXPECT_EQ(machine_test::countOf(log, std::string("element=hud-counter index=2147558213 ") + c.logged), 2u)
            << log;
    }
}

TEST(HudAnchor, CorrectionWrapsTheRegister) {
    RenderMachine m;
    m.screen.latch = widened(170, 48);
    m.core.regs[psx::kRegA2] = 20;
    orvik::applyHudAnchorCorrection(m.core, psx::kRegA2, {"hud-meter", 1}, 0);
    EXPECT_EQ(m.core.regs[psx::kRegA2], 0xFFFFFFE4u) << "20 - 48";
}

TEST(HudAnchor, ClutFieldNamesColumnAndRow) {
    // The row sits from bit 6 up and the low flag bits give the column; flag bit 7 does not reach
    // the field. Here that makes 0x4020 | 0x140 | 3 = 0x4163.
    EXPECT_EQ(orvik::hudElementClut({.flags = 0x83, .row = 5}), 0x4020 | 5 << 6 | 3);
    // Row 255 fills bits 6 to 13 exactly, so the result is 0x7FE0 and nothing spills past bit 14.
    EXPECT_EQ(orvik::hudElementClut({.flags = 0, .row = 0xFF}), 0x4020 | ((0xFF << 6) & 0x3FFF));
}

// Holds the guest state one meter call reads: the packet cursor, the list block, the size bytes
// and the argument registers. The +2 on both size addresses matches the 2 placed in A3, so
// changing one means changing the other. Call element() before the meter, since it alone sets A0.
struct MeterMachine : RenderMachine {
    static constexpr std::uint32_t kPacket = 0x80120000, kBlock = 0x80121000, kStack = 0x801FFF00;

    MeterMachine() {
        poke(orvik::kHudPacketCursor, kPacket);
        poke(orvik::kHudPacketList, kBlock);
        core.write8(0x800634B8 + 2, 24, psx::InvalidationSource::Debugger);  // width
        core.write8(0x800634D0 + 2, 12, psx::InvalidationSource::Debugger);  // height
        core.regs[psx::kRegSp] = kStack;
        core.regs[psx::kRegRa] = 0x80031234;
        core.regs[psx::kRegS0] = 0x5050;
        core.regs[psx::kRegA1] = 0xFFFF'FFF6;  // x -10
        core.regs[psx::kRegA2] = 100;
        core.regs[psx::kRegA3] = 2;
    }
    // Writes the record bytewise, so an odd address such as 0x80063543 works too. The bytes are
    // texture u, texture v, flags and CLUT row, in that order.
    void element(std::uint32_t record, std::array<std::uint8_t, 4> bytes) {
        for (std::uint32_t i = 0; i < 4; ++i) core.write8(record + i, bytes[i], psx::InvalidationSource::Debugger);
        core.regs[psx::kRegA0] = record;
    }
    // Reads back the float companion kept for one packet word; check valid before trusting its
    // coordinates.
    orvik::ShadowRecord shadowAt(std::uint32_t address) {
        std::array<orvik::ShadowRecord, 1> out{};
        writer.readShadows(address, out);
        return out[0];
    }
    std::uint8_t byte(std::uint32_t address) { return core.read8(address); }
};

// Every meter packet is interface; the pieces of one span of element records are glyphs as well.
TEST(HudMeter, RecordsOfTheGlyphSpanAreGlyphsOfTheFirstFont) {
    struct Case {
        std::uint32_t record;
        bool glyph;
    };
    // The span runs from 0x8006351C up to, but not including, 0x80063544; the cases are its first
    // and last addresses and the neighbour on either side.
    for (const Case c :
         {Case{0x8006351C, true}, Case{0x80063543, true}, Case{0x80063544, false}, Case{0x8006351B, false}}) {
        MeterMachine m;
        m.openCropWindow();
        m.element(c.record, {1, 2, 3, 4});
        orvik::hudMeter(m.core, 0);
        const orvik::PacketLayers& layers = m.session.packetLayers;
        // Layers hold packet addresses without the segment bits, so the packet at 0x80120000 is
        // listed as 0x120000.
        EXPECT_EQ(layers.collectingCrop(), (std::vector<std::uint32_t>{0x120000})) << std::hex << c.record;
        EXPECT_EQ(layers.collectingGlyphs(1).size(), c.glyph ? 1u : 0u) << std::hex << c.record;
        EXPECT_TRUE(layers.collectingGlyphs(0).empty());
    }
    // A second machine without a crop window shows that glyph collection does not depend on the
    // window, while crop collection does.
    MeterMachine m;
    m.element(0x8006351C, {1, 2, 3, 4});
    orvik::hudMeter(m.core, 0);
    EXPECT_TRUE(m.session.packetLayers.collectingCrop().empty()) << "no crop window";
    EXPECT_EQ(m.session.packetLayers.collectingGlyphs(1).size(), 1u);
}

TEST(HudMeter, NegativeRecordBuildsASprite) {
    MeterMachine m;
    // With bit 31 set the record address is negative as a signed word; the quad test uses the same
    // address without that bit.
    m.element(0x80063600, {0x40, 0x50, 0x81, 7});
    orvik::hudMeter(m.core, 2.5f);
    constexpr std::uint32_t p = MeterMachine::kPacket;
    // The top byte counts the words after the tag: 4 here, so the packet takes 20 bytes and the
    // cursor ends at p + 20.
    EXPECT_EQ(m.peek(p), 0x04000000u);
    EXPECT_EQ(m.peek(p + 4), 0x66808080u) << "texture colour, command 0x64 with the semi-transparency bit";
    EXPECT_EQ(m.peek(p + 8), 0x0064FFF6u);
    // The slide reaches only the companion: 100 + 2.5 = 102.5, while the packet word keeps the
    // integer 100.
    const orvik::ShadowRecord corner = m.shadowAt(p + 8);
    ASSERT_EQ(corner.valid, 1);
    EXPECT_EQ(corner.companion.x, -10.0f);
    EXPECT_EQ(corner.companion.y, 102.5f);
    EXPECT_EQ(m.peek(p + 12),
              static_cast<std::uint32_t>(orvik::hudElementClut({.flags = 0x81, .row = 7})) << 16 | 0x5040);
    EXPECT_EQ(m.peek(p + 16), 0x000C0018u);
    EXPECT_EQ(m.core.regs[psx::kRegV0], p);
    EXPECT_EQ(m.core.regs[psx::kRegV1], p + 20);
    EXPECT_EQ(m.peek(orvik::kHudPacketCursor), p + 20);
    EXPECT_EQ(m.peek(MeterMachine::kBlock), p) << "the HUD list's tail";
    // The meter also leaves RA and S0 in guest memory just below the stack pointer, with the
    // values they held on entry.
    EXPECT_EQ(m.peek(MeterMachine::kStack - 4), 0x80031234u);
    EXPECT_EQ(m.peek(MeterMachine::kStack - 8), 0x5050u);
}

TEST(HudMeter, OtherRecordBuildsAMirroredQuad) {
    for (const float slide : {0.0f, -3.25f}) {
        MeterMachine m;
        m.element(0x00063600, {0x40, 0x50, 0x02, 7});
        orvik::hudMeter(m.core, slide);
        constexpr std::uint32_t p = MeterMachine::kPacket;
        EXPECT_EQ(m.peek(p), 0x09000000u);
        EXPECT_EQ(m.byte(p + 7), 0x2C);
        // The right and lower edges come from the 24 by 12 size: -10 + 24 = 14 and 100 + 12 = 112.
        const std::array<std::array<std::int32_t, 2>, 4> corners{{{-10, 100}, {14, 100}, {-10, 112}, {14, 112}}};
        // The u values are swapped to mirror the picture: the left corners take the last texel,
        // 0x40 + 24 - 1 = 0x57. The last row is 0x50 + 12 - 1 = 0x5B.
        const std::array<std::array<std::uint8_t, 2>, 4> uvs{{{0x57, 0x50}, {0x40, 0x50}, {0x57, 0x5B}, {0x40, 0x5B}}};
        for (std::uint32_t i = 0; i < 4; ++i) {
            const std::uint32_t at = p + 8 + 8 * i;
            EXPECT_EQ(m.peek(at), static_cast<std::uint32_t>(corners[i][1]) << 16 |
                                      (static_cast<std::uint32_t>(corners[i][0]) & 0xFFFF));
            const orvik::ShadowRecord r = m.shadowAt(at);
            ASSERT_EQ(r.valid, 1);
            EXPECT_EQ(r.companion.x, static_cast<float>(corners[i][0]));
            EXPECT_EQ(r.companion.y, static_cast<float>(corners[i][1]) + slide);
            EXPECT_EQ(m.byte(at + 4), uvs[i][0]) << i;
            EXPECT_EQ(m.byte(at + 5), uvs[i][1]) << i;
        }
        // The CLUT and texture page share words with the first and second corners' uv bytes, in
        // the upper halves at p + 14 and p + 22.
        EXPECT_EQ(m.core.read16(p + 14), orvik::hudElementClut({.flags = 0x02, .row = 7}));
        EXPECT_EQ(m.core.read16(p + 22), 0x0038);
        // Unlike the sprite, the quad returns 0 in V0; V1 still points past the packet, here 10
        // words on.
        EXPECT_EQ(m.core.regs[psx::kRegV0], 0u);
        EXPECT_EQ(m.core.regs[psx::kRegV1], p + 40);
        EXPECT_TRUE(m.session.packetLayers.collectingGlyphs(1).empty());
    }
}

}  // namespace
