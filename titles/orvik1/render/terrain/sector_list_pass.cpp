/*
 * Decides which sectors are drawn this time and by which pass. drawSectorList sets up the view,
 * clears the visibility bytes and sends either the whole level or one selector's sectors through
 * visitSector. That tests the sector's bounding sphere, marks it visible, adds its header address
 * to the far list, the detail list or both, and animates it. The cursors in SectorListPass carry
 * the list ends from visit to visit, and the closing zeros are written last, so the passes that
 * read the lists must run afterwards.
 */
#include "titles/orvik1/render/terrain/sector_list_pass.hpp"

#include "devices/gte/gte.hpp"
#include "titles/orvik/guest_ram.hpp"
#include "titles/orvik/render/terrain/guest_span.hpp"
#include "titles/orvik/render/terrain/terrain_animation.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"

namespace orvik1::terrain {

namespace {

using orvik::guest_terrain::kSphereInside;
using orvik::guest_terrain::kSphereVisible;

// Q bits of a sector header.
constexpr std::uint32_t kAlwaysFar = 0x8000, kNeverDetailed = 0x4000, kNeverFar = 0x2000;
// The 13 bits below the flags, so a radius is at most 8191.
constexpr std::uint32_t kRadius = 0x1FFF;
// Bits of a list word: the sphere is not wholly on screen; the sector is near.
constexpr std::uint32_t kNeedsClipCodes = 1, kNear = 2;
// The skip word's bytes mask the animation word's: 0xFF skips a kind, 0 leaves it to the sector.
constexpr std::uint32_t kNoSkip = 0xFFFFFFFF, kFarKindsOnly = 0xFFFF0000, kAlsoDetailKinds = 0x0000FFFF;
constexpr std::uint32_t kNoSector = 0xFF;  // ends a selector list

std::uint64_t refusals = 0;

std::int32_t signedOf(std::uint32_t value) { return static_cast<std::int32_t>(value); }

}  // namespace

void drawSectorList(orvik::TerrainDrawContext& context, const TerrainTables& tables, std::uint32_t selector) {
    const orvik::GuestWriter& w = context.writer;
    // Control registers 0 to 4 are the GTE's rotation matrix and 5 to 7 its translation, zeroed so
    // that a transform only turns a point about the origin.
    for (std::uint32_t i = 0; i < 5; ++i)
        context.gte.writeControl(i, w.readWord(facts::kTerrainViewport.sectorRotation + 4 * i));
    for (std::uint32_t i = 5; i < 8; ++i) context.gte.writeControl(i, 0);

    const std::uint32_t level = tables[TerrainTables::kLevel];
    // The detail list starts 0x400 bytes below the far list, which leaves room for 255 sectors and
    // the closing 0.
    SectorListPass pass{.context = context,
                        .sectorTable = w.readWord(level),
                        .visibility = tables[TerrainTables::kVisibility],
                        .farReach = w.readWord(level + 36) >> 4,
                        .aspect = orvik::screenAspect(context.core),
                        .farCursor = context.workArea + 0x2000,
                        .detailCursor = context.workArea + 0x1C00};
    for (std::uint32_t i = 0; i < 3; ++i)
        pass.camera[i] = signedOf(w.readWord(context.layout.cameraPosition + 4 * i)) >> 4;
    pass.narrow = pass.aspect.numerator == 4 && pass.aspect.denominator == 3;
    // 256 bytes, one for each sector number from 0 to 255. Visits only ever set a mark, so old
    // ones have to go first.
    for (std::uint32_t i = 0; i < 64; ++i) w.write32(pass.visibility + 4 * i, 0);

    // A negative selector visits the whole level; any other picks a byte list of sector numbers
    // ended by 0xFF. Both walks count addresses in 64 bits, so running past the top cannot wrap
    // back into main RAM.
    if (signedOf(selector) < 0) {
        const std::uint32_t count = w.readWord(level + 4);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!orvik::inMainRam(pass.sectorTable + std::uint64_t{4} * i, 4)) {
                orvik::guest_terrain::refuseThrottled(refusals, "the sector list stops: sector {} of {} lies past main RAM",
                                                      i, count);
                break;
            }
            visitSector(pass, i);
        }
    } else {
        for (std::uint64_t at = w.readWord(w.readWord(level + 8) + 4 * selector);; ++at) {
            if (!orvik::inMainRam(at, 1)) {
                orvik::guest_terrain::refuseThrottled(refusals, "the sector list stops: selector {} runs past main RAM",
                                                      selector);
                break;
            }
            const std::uint8_t sector = w.readByte(static_cast<std::uint32_t>(at));
            if (sector == kNoSector) break;
            visitSector(pass, sector);
        }
    }
    // Also wipes a far word that visitSector stored at the cursor but did not keep.
    w.write32(pass.farCursor, 0);
    w.write32(pass.detailCursor, 0);
}

void visitSector(SectorListPass& pass, std::uint32_t number) {
    const orvik::GuestWriter& w = pass.context.writer;
    const std::uint32_t header = w.readWord(pass.sectorTable + 4 * number);
    if (!orvik::inMainRam(header, 28)) {
        orvik::guest_terrain::refuseThrottled(refusals, "sector {} is skipped: its header 0x{:08X} lies outside main RAM",
                                              number, header);
        return;
    }
    const std::uint32_t q = w.readWord(header + 4);
    const orvik::guest_terrain::SectorSphere sphere{.position = w.readWord(header), .second = q, .radius = q & kRadius};
    const std::uint64_t seen = orvik::guest_terrain::testSectorSphere(pass.context.core, sphere, pass.camera, pass.aspect);
    if ((seen & kSphereVisible) == 0) return;

    // Sectors seen only through a widened view are drawn, but neither marked nor animated.
    const bool narrow =
        pass.narrow ||
        (orvik::guest_terrain::testSectorSphere(pass.context.core, sphere, pass.camera, {}) & kSphereVisible) != 0;
    const std::uint32_t animation = w.readWord(header + orvik::guest_terrain::kAnimationWordOffset);
    if (narrow) w.write8(pass.visibility + number, 0xFF);

    const std::uint32_t word = (header & ~1u) | ((seen & kSphereInside) == 0 ? kNeedsClipCodes : 0);
    const auto depth = static_cast<std::uint32_t>(orvik::guest_terrain::sphereDepth(seen));
    const std::uint32_t radius = sphere.radius;
    std::uint32_t skip = kNoSkip;
    if ((q & kNeverFar) == 0) {
        // Stored before the distance test; unless the cursor moves on, the next far candidate or
        // the closing 0 overwrites it.
        w.write32(pass.farCursor, word);
        // Far when the sphere's far side comes within 256 of farReach or passes it. With farReach
        // 4096, radius 500 and depth 3400 the sum is -60, so the sector is listed as far; its near
        // side at 2900 also puts it in the detail list below. At depth 3000 it is detail only.
        if ((q & kAlwaysFar) != 0 || signedOf(pass.farReach - radius - depth - 256) < 0) {
            pass.farCursor += 4;
            skip = kFarKindsOnly;
        }
    }
    if ((q & kNeverDetailed) == 0 && signedOf(pass.farReach - (depth - radius)) > 0) {
        // Near means the sphere's closest point is less than 256 deep. The flag is added, not
        // ORed, so bit 1 of the header address has to be clear.
        w.write32(pass.detailCursor, signedOf(depth - radius - 256) < 0 ? word + kNear : word);
        pass.detailCursor += 4;
        skip &= kAlsoDetailKinds;
    }
    // A sector in both lists ends with skip 0, one in neither with all ones and no animation. An
    // animation word of 0xFFFF02FF runs for a far sector, but a detail-only skip of 0x0000FFFF
    // fills it to all ones.
    if (narrow && (skip | animation) != kNoSkip)
        orvik::guest_terrain::animateSector(w, facts::kTerrainViewport.animation, header, skip | animation);
}

}  // namespace orvik1::terrain
