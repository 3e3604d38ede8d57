#pragma once
// What a title tells the in-between machinery about what moves in its guest memory: tables of
// records copied word by word each real frame, and sources that sample and interpolate single
// values themselves. The title owns all of it; the tracker only points at it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "titles/render/motion/field_interpolation.hpp"

namespace psx {
class Core;
}

namespace psx::game {

class GuestRedraw;

struct MotionField {
    std::int32_t offset = 0;
    std::uint8_t kind = 0;  // a FieldKind
};

struct MotionIdentity {
    std::int32_t offset = 0;
    std::uint32_t mask = 0;
};

// Counts only when enabled is exactly 1: the byte at entry + offset lies in [low, high].
struct ByteRangeTest {
    std::int32_t offset = 0;
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    std::uint8_t enabled = 0;
};

struct MotionCounts {
    std::uint64_t total = 0;
    std::uint64_t unpaired = 0;
};

struct MotionRecordPair {
    std::uint32_t key = 0;  // the entry's guest address
    std::span<const std::uint32_t> previous;
    std::span<const std::uint32_t> current;
};

// Interpolates every field word of a pair at once; writes all of out.
class MotionRule {
public:
    virtual ~MotionRule() = default;
    virtual void interpolate(const MotionRecordPair& pair, float t, std::span<std::uint32_t> out) = 0;
};

class MotionSource {
public:
    virtual ~MotionSource() = default;
    virtual const char* name() const = 0;
    // Once per real frame; keeps the previous sample.
    virtual void sample(Core& core) = 0;
    // Makes the in-between values available; reports its items and those with nothing to
    // interpolate from.
    virtual MotionCounts apply(GuestRedraw& redraw, float t) = 0;
};

class MotionLiveness {
public:
    virtual ~MotionLiveness() = default;
    virtual void update(Core& core) = 0;
    virtual bool alive(std::uint32_t entry) = 0;
};

// A counter that changes whenever the slot is reused, so that a new occupant is not paired with
// the old one.
class MotionIncarnation {
public:
    virtual ~MotionIncarnation() = default;
    virtual std::uint32_t incarnation(Core& core, std::uint32_t entry) = 0;
};

struct MotionRecordKind {
    const char* name = "";
    std::uint32_t base = 0;  // the first entry, or with viaPointer the word holding its address
    std::span<const MotionField> fields;
    MotionRule* rule = nullptr;  // with a rule the field kinds are not used
    std::span<const MotionIdentity> identity;
    std::uint8_t viaPointer = 0;
    std::uint32_t stride = 0;
    std::uint32_t count = 0;
    ByteRangeTest stop;
    ByteRangeTest accept;
    MotionLiveness* liveness = nullptr;        // null: always live
    MotionIncarnation* incarnation = nullptr;  // null: none
};

}  // namespace psx::game
