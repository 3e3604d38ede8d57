/*
 * Blends two actor records into one, working on position words and on angles widened to 4096 steps
 * a turn, then offers a rounding of those angles back to plain bytes.
 */
#include "titles/orvik1/render/actor_interpolation.hpp"

#include <cmath>
#include <cstring>

namespace orvik1 {

namespace {

// Copied bytewise because the record is a byte array with no word alignment.
std::int32_t wordAt(const ActorRecord& r, std::uint32_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, r.data() + offset, sizeof value);
    return value;
}

std::int32_t nearest(double value) { return static_cast<std::int32_t>(std::nearbyint(value)); }

}  // namespace

InBetweenRecord interpolateActorRecord(const ActorRecord& earlier, const ActorRecord& later, float x) {
    InBetweenRecord out{.record = later};
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        const std::uint32_t offset = kActorPosition + 4 * axis;
        const double e = wordAt(earlier, offset), l = wordAt(later, offset);
        const std::int32_t value = nearest(e + (l - e) * x);
        std::memcpy(out.record.data() + offset, &value, sizeof value);
    }
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::int32_t a = 16 * earlier[kActorAngles + k], b = 16 * later[kActorAngles + k];
        // Brings the forward turn into 0 to 4095. From 255 to 1 it is 16 - 4080 = -4064, which
        // becomes 32, so a quarter of the way is 4088: byte 255, fraction 8.
        const std::int32_t h = ((b - a) % 4096 + 4096) % 4096;
        const std::int32_t step = h <= 2048 ? h : h - 4096;
        const std::int32_t v = nearest(a + static_cast<double>(step) * x);
        // A value below 0 or past 4095 wraps here: -8 gives byte 255 and fraction 8.
        out.record[kActorAngles + k] = static_cast<std::uint8_t>((v >> 4) & 0xFF);
        out.fractions |= static_cast<std::uint32_t>(v & 0xF) << (8 * k);
    }
    return out;
}

bool sameRecordKind(const ActorRecord& a, const ActorRecord& b) {
    return std::memcmp(a.data() + kActorKind, b.data() + kActorKind, 2) == 0;
}

}  // namespace orvik1

namespace orvik {

orvik1::ActorRecord roundActorRecordAngles(const orvik1::InBetweenRecord& inBetween) {
    orvik1::ActorRecord out = inBetween.record;
    // Rounding up byte 255 wraps to 0, which is the same full turn.
    for (std::uint32_t k = 0; k < 3; ++k)
        if (((inBetween.fractions >> (8 * k)) & 8) != 0) ++out[orvik1::kActorAngles + k];
    return out;
}

}  // namespace orvik
