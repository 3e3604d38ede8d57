/*
 * Computes what a test expects of a moving triangle: rows are read from guest memory, blended
 * between two states, then projected on a GTE built for the call, which leaves the core's own
 * registers alone.
 */
#include "tests/support_title/synthetic_oracle.hpp"

#include <cmath>

#include "devices/gte/gte.hpp"
#include "machine/core.hpp"

namespace synthetic {

namespace {

constexpr std::uint32_t kRtpt = 0x0280030;
constexpr std::uint32_t kNclip = 0x1400006;
constexpr std::uint32_t kTurn = 4096;

// Works in double so that the difference cannot overflow; in the default rounding mode ties go to
// even, so halfway from 0 to 5 gives 2.
std::int32_t straight(std::int32_t from, std::int32_t to, float t) {
    const double between = from + static_cast<double>(t) * (static_cast<double>(to) - from);
    return static_cast<std::int32_t>(std::nearbyint(between));
}

// Masks the sign bits, which would otherwise overwrite the upper half of a packed register: -5
// becomes 0xFFFB.
std::uint32_t halfword(std::int32_t value) { return static_cast<std::uint32_t>(value) & 0xFFFF; }

}  // namespace

MotionRow readRow(psx::Core& core, std::uint32_t row) {
    const std::uint32_t at = rowAddress(row);
    const auto word = [&](std::uint32_t offset) { return core.read32(at + offset); };
    return {.x = static_cast<std::int32_t>(word(kRowX)),
            .y = static_cast<std::int32_t>(word(kRowY)),
            .angle = word(kRowAngle) & 0xFFFF,
            .model = word(kRowModel),
            .originX = static_cast<std::int32_t>(word(kRowOriginX)),
            .originY = static_cast<std::int32_t>(word(kRowOriginY))};
}

MotionRow rowBetween(const MotionRow& from, const MotionRow& to, float t) {
    // Model and origin come from the later row; only position and angle are blended.
    MotionRow between = to;
    between.x = straight(from.x, to.x, t);
    between.y = straight(from.y, to.y, t);
    // Takes the shorter way round: from 4000 to 100, ahead is 196, while from 100 to 4000 it is
    // 3900 and the turn becomes -196. Exactly half a turn goes forward.
    const std::uint32_t ahead = ((to.angle & 0xFFF) - (from.angle & 0xFFF)) % kTurn;
    const std::int32_t turn = ahead <= kTurn / 2 ? static_cast<std::int32_t>(ahead)
                                                 : static_cast<std::int32_t>(ahead) - static_cast<std::int32_t>(kTurn);
    between.angle = halfword(straight(static_cast<std::int32_t>(from.angle), static_cast<std::int32_t>(from.angle) + turn, t));
    return between;
}

ProjectedTriangle projectRow(psx::Core& core, const MotionRow& row) {
    psx::Gte gte(nullptr);
    const std::int32_t sine = sine12(row.angle);
    const std::int32_t cosine = sine12(row.angle + kTurn / 4);
    // The rotation about the view axis, then the translation, as the control registers pack them.
    gte.writeControl(0, halfword(cosine) | halfword(-sine) << 16);
    gte.writeControl(1, halfword(sine) << 16);
    gte.writeControl(2, halfword(cosine));
    gte.writeControl(3, 0);
    gte.writeControl(4, 0x1000);
    gte.writeControl(5, static_cast<std::uint32_t>(row.originX + row.x));
    gte.writeControl(6, static_cast<std::uint32_t>(row.originY + row.y));
    gte.writeControl(7, 0);
    gte.writeControl(24, static_cast<std::uint32_t>(kScreenCentreX) << 16);
    gte.writeControl(25, static_cast<std::uint32_t>(kScreenCentreY) << 16);
    // With no depth translation, a vertex at depth kModelZ projects at scale one.
    gte.writeControl(26, static_cast<std::uint32_t>(kModelZ));
    for (std::uint32_t i = 0; i < 3; ++i) {
        gte.writeData(2 * i, core.read32(row.model + 8 * i));
        gte.writeData(2 * i + 1, core.read32(row.model + 8 * i + 4));
    }
    gte.execute(kRtpt);
    ProjectedTriangle projected;
    for (std::uint32_t i = 0; i < 3; ++i) projected.screenXY[i] = gte.dataRegisters()[12 + i];
    // Must follow RTPT, since NCLIP takes its signed area from the three screen points that RTPT
    // left in data registers 12 to 14.
    gte.execute(kNclip);
    projected.nclip = static_cast<std::int32_t>(gte.dataRegisters()[24]);
    return projected;
}

}  // namespace synthetic
