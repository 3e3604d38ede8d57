#pragma once
// Gives every 4-bit and 8-bit textured primitive of an in-between record its colour look-up
// table: the one the new real frame recorded for the same CLUT position and depth, else the
// colours VRAM holds now. Where a title declares CLUT rows that the game cycles (palette
// animation) and the two real frames show two states of the cycle, the in-between shows the two
// palettes blended at its t instead.

#include <cstdint>
#include <span>
#include <vector>

#include "gpu/record/frame_record.hpp"

namespace psx {
class Core;
}

namespace psx::game {

// key: (texture depth << 16) | CLUT attribute; depth 0 is 4-bit (16 colours), 1 is 8-bit (256).
struct ClutKeyEntry {
    std::uint32_t key = 0;
    std::uint32_t poolIndex = 0;  // halfword index into the record's CLUT pool
    bool resolved = false;
    bool operator==(const ClutKeyEntry&) const = default;
};
using ClutKeySet = std::vector<ClutKeyEntry>;  // sorted by key, one entry per key

// The cycled rows a title declares (declared) and the halfwords read from them (groups, words).
struct ClutCycleCapture {
    struct Declared {
        std::uint32_t key = 0;  // x | (y << 16) of the rows' VRAM position
        std::uint32_t address = 0;
        std::uint32_t rows = 0;  // of 16 colours each, in guest RAM from address on
    };
    struct Group {
        std::uint32_t key = 0;
        std::uint64_t first = 0;  // index of its first halfword in words
        std::uint32_t rows = 0;
    };
    std::vector<Declared> declared;
    std::vector<Group> groups;
    std::vector<std::uint16_t> words;
};

class ClutCycleSource {
public:
    virtual ~ClutCycleSource() = default;
    // Appends the row groups the game cycles now to capture.declared.
    virtual void collect(Core& core, ClutCycleCapture& capture) = 0;
};

// Empties the capture and, with a source, reads the rows it declares. A group outside main RAM,
// or of more rows than VRAM has, is skipped with a warning.
void captureClutCycle(ClutCycleCapture& capture, Core& core, ClutCycleSource* source);

// The CLUT keys of a record's 4-bit and 8-bit textured primitives, each with its pool index.
void collectClutKeys(const gpu::FrameRecord& record, ClutKeySet& out);

// Whether some captured group at (x, y) holds a row equal to a and a row equal to b.
bool cycleHoldsBoth(const ClutCycleCapture& capture, std::uint32_t x, std::uint32_t y,
                    std::span<const std::uint16_t> a, std::span<const std::uint16_t> b);

// The working state of one in-between assembly: the key sets of the new (to) and the previous
// (from) real frame, and what a fade needs.
struct ClutFade {
    ClutKeySet to;
    ClutKeySet from;
    const gpu::FrameRecord* fromRecord = nullptr;  // null: nothing fades
    const ClutCycleCapture* capture = nullptr;     // null: nothing fades
    float t = 0;
    std::vector<std::uint16_t> colours;  // one CLUT as read from VRAM or blended
};

void prepareClutFade(ClutFade& fade, const gpu::FrameRecord& to, const gpu::FrameRecord* from, float t,
                     const ClutCycleCapture* capture);

// Gives the primitive its CLUT in the in-between record; false when the record's CLUT pool is
// full. Called for every primitive of the in-between in entry order, so that each key is read,
// compared and faded once and every primitive with that key shares the result.
bool crossFadeClut(ClutFade& fade, gpu::FrameRecord& record, gpu::RecordPrimitive& primitive,
                   std::span<const std::uint16_t> vram);

}  // namespace psx::game
