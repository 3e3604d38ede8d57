#pragma once
// In-between copies of the first title's 88-byte actor records: position and the three 8-bit
// angles a fraction of the way from an earlier to a later record, the angles kept to 4 more bits.

#include <array>
#include <cstdint>

namespace orvik1 {

using ActorRecord = std::array<std::uint8_t, 88>;

inline constexpr std::uint32_t kActorPosition = 12;  // x, y, z: signed words
inline constexpr std::uint32_t kActorKind = 54;      // u16
inline constexpr std::uint32_t kActorAngles = 68;    // three angle bytes; +71 rides along

struct InBetweenRecord {
    ActorRecord record{};
    // The fractions of the angles at +68, +69, +70 at bits 0-3, 8-11 and 16-19.
    std::uint32_t fractions = 0;
};

// The later record's bytes, with position and angles at x of the way from the earlier one; an
// angle takes the short way round, and exactly half a turn goes forward.
InBetweenRecord interpolateActorRecord(const ActorRecord& earlier, const ActorRecord& later, float x);

// Records of the same kind are the only ones interpolated between.
bool sameRecordKind(const ActorRecord& a, const ActorRecord& b);

}  // namespace orvik1

namespace orvik {

// The plain record: each angle byte rounded up when its fraction is at least 8.
orvik1::ActorRecord roundActorRecordAngles(const orvik1::InBetweenRecord& inBetween);

}  // namespace orvik
