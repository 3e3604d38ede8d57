/*
 * Unpacks a sector's vertex words into camera-relative positions, runs each through the GTE and
 * buffers a screen word or clip code and a depth per vertex for the scratchpad. One of three loops
 * does the work, all built on the same cycle: step projects the vertex in V0 and reads ahead, load
 * puts the next vertex into V0, put stores the result. The two clip-code loops AND their codes
 * together, and the sector stays possibly visible only if no edge bit survives in all of them. The
 * virtual hooks vary the vertical scale, the refinement and the near loop's checks.
 */
#include "titles/orvik/render/terrain/sector_projector.hpp"

#include "devices/gte/gte.hpp"
#include "titles/orvik/render/gte_words.hpp"
#include "titles/orvik/render/machine_gte.hpp"
#include "titles/orvik/render/terrain/guest_span.hpp"
#include "titles/orvik/render/terrain/terrain_scratchpad.hpp"

namespace orvik::guest_terrain {

namespace {

namespace pad = terrain_scratchpad;

using namespace gte_words;

// Vertices from this depth on take the plain clip code even in the near loop.
constexpr std::uint32_t kFarDepth = 1536;
constexpr std::uint32_t kNearDepth = 255;
constexpr std::int32_t kRefineReach = 255;
// Clip codes hold the screen word shifted left by 5, which leaves bits 0 to 3 for the edges and
// bit 4 for this.
constexpr std::uint32_t kOverflowBit = 16;
constexpr std::uint32_t kLeftAndRight = 12;
constexpr std::uint32_t kSectorHeaderBytes = 28;

bool withinReach(std::uint32_t mac) {
    const auto value = static_cast<std::int32_t>(mac);
    return value >= -kRefineReach && value <= kRefineReach;
}

}  // namespace

SectorProjector::SectorProjector(TerrainDrawContext& context)
    : context_(context), words_(context.writer, pad::kScreenWords), depths_(context.writer, pad::kDepths) {}

// Once the header has been read, even a refused sector returns its vertex end in the high half;
// only an unreadable header gives a plain 0.
std::uint64_t SectorProjector::project(std::uint32_t sectorWord) {
    static std::uint64_t refusals = 0;
    const GuestWriter& writer = context_.writer;
    psx::Gte& gte = context_.gte;
    const std::uint32_t header = sectorWord & ~3u;
    if (!readableSpan(context_.core, header, kSectorHeaderBytes)) {
        refuseThrottled(refusals, "a terrain sector at 0x{:08X}, outside guest memory, is skipped", header);
        return 0;
    }
    const std::uint32_t a = writer.readWord(header + 8);
    const std::uint32_t b = writer.readWord(header + 12);
    const std::uint32_t c = writer.readWord(header + 20);
    const std::uint32_t count = c & 0xFF;
    const std::uint32_t listStart = header + kSectorHeaderBytes + 4 * (c >> 24);
    // The cursor starts two words into the list and moves one word per projected vertex, so it
    // meets this end after exactly count steps. With 10 vertices it runs from listStart + 8 to
    // listStart + 48, and the last two words read lie past the vertices, hence the 8 extra bytes
    // in the span check below.
    vertexEnd_ = listStart + 8 + 4 * count;
    const std::uint64_t end = std::uint64_t{vertexEnd_} << 32;
    // Such counts never occur in the titles' data, and the loops below would not end or would
    // overrun the scratchpad arrays.
    if (count == 0 || count > pad::kMaxSectorVertices) {
        refuseThrottled(refusals, "a terrain sector at 0x{:08X} with {} vertices is skipped", header, count);
        return end;
    }
    if (!readableSpan(context_.core, listStart, 4 * count + 8)) {
        refuseThrottled(refusals, "the vertex list of the terrain sector at 0x{:08X} leaves guest memory", header);
        return end;
    }

    const std::uint32_t r = originRegister();
    // Depth is sector minus camera, while the other two are camera minus sector; load keeps to
    // this by adding the vertex's z and subtracting its x and y.
    origin_ = {.vz = static_cast<std::int32_t>((a >> 14) - gte.readControl(r)),
               .vx = static_cast<std::int32_t>(gte.readControl(r + 1) - (a & 0xFFFF) * 4),
               .vy = static_cast<std::int32_t>(gte.readControl(r + 2) - (b >> 14))};
    nextWord_ = writer.readWord(listStart + 4);
    vertexCursor_ = listStart + 8;
    words_.restart(pad::kScreenWords);
    depths_.restart(pad::kDepths);
    // The first vertex must be in V0 before a loop starts, because step projects before it loads
    // anything.
    load(writer.readWord(listStart));

    if ((sectorWord & 2) != 0) {
        nearLoop();
        flush();
        return end | kClipCodesWritten | ((clipAnd_ & 0xF) == 0 ? kPossiblyVisible : 0) |
               (overflowSeen_ ? kProjectionOverflow : 0);
    }
    if ((sectorWord & 1) != 0) {
        plainLoop();
        flush();
        return end | kClipCodesWritten | ((clipAnd_ & 0xF) == 0 ? kPossiblyVisible : 0);
    }
    farLoop();
    flush();
    return end | kPossiblyVisible;
}

void SectorProjector::load(std::uint32_t vertexWord) {
    psx::Gte& gte = context_.gte;
    const auto vz = static_cast<std::uint32_t>(origin_.vz);
    const auto vx = static_cast<std::uint32_t>(origin_.vx);
    const auto vy = static_cast<std::uint32_t>(origin_.vy);
    gte.writeData(kVz0, (vertexWord >> 21) * 4 + vz);
    // One 32-bit sum: a negative x borrows from y, as in the game's register.
    gte.writeData(kVxy0, ((vy - verticalOffset(vertexWord)) << 16) + (vx - ((vertexWord >> 10) & 0x7FF) * 4));
}

// The caller must pass pending_ to load before the next step, but only after it has finished with
// V0 and the flags of this projection.
SectorProjector::Vertex SectorProjector::step() {
    psx::Gte& gte = context_.gte;
    gte.execute(kRtps);
    pending_ = nextWord_;
    nextWord_ = context_.writer.readWord(vertexCursor_);
    vertexCursor_ += 4;
    return {.screen = projectedVertex(gte, 2), .depth = gte.readData(kSz3)};
}

void SectorProjector::put(std::uint32_t value, const Vertex& vertex) {
    words_.pushVertex(value, vertex.screen.companion);
    depths_.push(static_cast<std::uint16_t>(vertex.depth));
}

void SectorProjector::flush() {
    words_.flush();
    depths_.flush();
}

// Both side bits are set whichever side x lies on, so left and right cannot be told apart in this
// code. The y keeps only its low 11 bits above the shifted x.
std::uint32_t SectorProjector::plainClipCode(std::uint32_t screen) const {
    const ScreenBounds& bounds = context_.bounds;
    const std::int32_t x = static_cast<std::int16_t>(screen & 0xFFFF);
    std::uint32_t value = screen << 5 | (screenEdges(screen, bounds) & (kEdgeTop | kEdgeBottom));
    if (x < bounds.left || x >= bounds.right) value |= kLeftAndRight;
    return value;
}

void SectorProjector::farLoop() {
    do {
        const Vertex v = step();
        load(pending_);
        put(v.screen.word, v);
        context_.resultV0 = v.screen.word;
        context_.resultV1 = v.depth;
    } while (!atEnd());
}

void SectorProjector::plainLoop() {
    do {
        const Vertex v = step();
        load(pending_);
        const std::uint32_t value = plainClipCode(v.screen.word);
        clipAnd_ &= value;
        put(value, v);
        context_.resultV0 = value;
        context_.resultV1 = v.screen.word & 0xFE00;
    } while (!atEnd());
}

// Works on the vertex still in V0, so it must run before load replaces it. Scaling all three
// coordinates by 16 keeps their ratios, and so the screen point, but gives the division more
// digits: a depth of 100 is divided as 1600.
SectorProjector::Vertex SectorProjector::refined(const Vertex& first) {
    psx::Gte& gte = context_.gte;
    gte.writeData(kVz0, gte.readData(kVz0) * 16);
    // The shift moves the top four bits of x into the low bits of y; the mask clears them again.
    gte.writeData(kVxy0, (gte.readData(kVxy0) << 4) & 0xFFF0FFF0);
    gte.execute(kRtps);
    Vertex v = first;
    v.screen = projectedVertex(gte, 2);
    // The depth stays the first projection's, in the companion as in the depth array: the
    // refined one is that of the point 16 times further away.
    v.screen.companion.depth = first.screen.companion.depth;
    v.screen.companion.layer = first.screen.companion.layer;
    return v;
}

void SectorProjector::nearLoop() {
    psx::Gte& gte = context_.gte;
    bool lastNear = false;
    do {
        Vertex v = step();
        const bool far = v.depth >= kFarDepth;
        if (countsFar(far)) depthSum_ += v.depth;
        std::uint32_t value = 0;
        if (far) {
            load(pending_);
            value = plainClipCode(v.screen.word);
            context_.resultV0 = value;
            context_.resultV1 = v.screen.word & 0xFE00;
        } else {
            // MAC1 and MAC2 still hold the view x and y of the first projection. The limit of 255
            // on all three coordinates keeps the scaled ones within 255 * 16 = 4080, well inside
            // the GTE's 16-bit range.
            if (v.depth <= kNearDepth && refineNear(v.depth) && withinReach(gte.readData(kMac1)) &&
                withinReach(gte.readData(kMac2)))
                v = refined(v);
            value = v.screen.word << 5;
            // The flags are those of the latest projection, so for a refined vertex the second one
            // decides.
            if (checksOverflow() && (gte.readControl(kFlag) & kFlagError) != 0) {
                value |= kOverflowBit;
                overflowSeen_ = true;
            }
            load(pending_);
            value |= screenEdges(v.screen.word, context_.bounds);
            context_.resultV0 = value;
            context_.resultV1 = (v.screen.word << 16) - 0x2000000;
        }
        lastNear = !far;
        clipAnd_ &= value;
        put(value, v);
    } while (!atEnd());
    // Setting all four edge bits makes project report the sector as not visible. It takes a near
    // last vertex and a counted depth sum of 0, which means that every counted vertex was at depth
    // 0.
    if (rejectsZeroDepth() && lastNear && (clipAnd_ & 0xF) == 0 && depthSum_ == 0) clipAnd_ = 15;
}

// A projector serves one sector only: project does not reset the clip AND, the overflow mark or
// the depth sum, so each call builds a new one.
std::uint64_t projectSector(TerrainDrawContext& context, std::uint32_t sectorWord, bool translucent) {
    if (translucent) {
        TranslucentProjector projector(context);
        return projector.project(sectorWord);
    }
    DetailProjector projector(context);
    return projector.project(sectorWord);
}

}  // namespace orvik::guest_terrain
