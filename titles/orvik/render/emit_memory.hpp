#pragma once
// Host byte ranges that stand in for guest memory during a render, each with its own companion
// records, so that a render can be run without touching the machine. Faults of a render against
// its ranges are broken invariants: one line on "emit-memory", then the process ends.

#include <cstdint>
#include <span>
#include <vector>

#include "titles/orvik/render/vertex_companion.hpp"

namespace orvik {

class EmitMemory {
public:
    // Scratchpad and I/O addresses keep their physical form, RAM takes its KSEG0 form.
    static constexpr std::uint32_t normalise(std::uint32_t a) {
        return (a & 0x1F800000) != 0 ? a & 0x1FFFFFFF : 0x80000000 | (a & 0x1FFFFF);
    }

    // False when no range holds the first byte: the caller reads the guest instead.
    bool read(std::uint32_t address, std::span<std::uint8_t> out);
    void readShadows(std::uint32_t address, std::span<ShadowRecord> out);
    void write(std::uint32_t address, std::span<const std::uint8_t> bytes);
    void writeShadowed(std::uint32_t address, std::uint32_t value, const VertexCompanion& companion);

    // Makes one range cover the span, merging every range it overlaps or touches.
    std::span<std::uint8_t> map(std::uint32_t address, std::uint32_t size);
    void mapCopy(std::uint32_t address, std::span<const std::uint8_t> bytes);
    void mapZero(std::uint32_t address, std::uint32_t size);
    std::span<std::uint8_t> hostSpan(std::uint32_t address, std::uint32_t size);
    // Every buffer back to the pools.
    void reset();

    std::size_t rangeCount() const { return ranges_.size(); }

private:
    struct Range {
        std::uint32_t start = 0;
        std::vector<std::uint8_t> bytes;
        std::vector<ShadowRecord> shadows;  // from start rounded down to 4; empty until needed

        std::uint64_t end() const { return std::uint64_t{start} + bytes.size(); }
        std::uint32_t wordBase() const { return start & ~3u; }
        bool holds(std::uint32_t a) const { return a >= start && a < end(); }
        std::size_t wordCount() const { return static_cast<std::size_t>((end() - wordBase() + 3) / 4); }
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    Range* find(std::uint32_t normalised);
    Range& rangeForWrite(std::uint32_t address, std::uint32_t size);
    void makeShadows(Range& range);
    void invalidate(Range& range, std::uint32_t normalised, std::uint32_t size);
    std::vector<std::uint8_t> takeBuffer(std::size_t size);
    void giveBack(Range& range);

    std::vector<Range> ranges_;  // sorted by start, never overlapping or touching
    std::size_t lastHit_ = kNone;
    std::vector<std::vector<std::uint8_t>> bytePool_;
    std::vector<std::vector<ShadowRecord>> shadowPool_;
};

}  // namespace orvik
