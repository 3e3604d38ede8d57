#pragma once
// What a build of the record plan writes, rectangle by rectangle, for checks of the plan against
// the software rasterizer. At scale 1 a triangle's write rectangles are its spans, one per row;
// a rectangle, a fill, a copy or an upload writes its (wrapped) rectangles; a line one pixel
// each.

#include <cstdint>
#include <span>
#include <vector>

#include "present/plan/record_section.hpp"
#include "present/record/frame_record.hpp"

namespace psx::present {

struct PlanWrite {
    std::uint32_t entry = 0;   // index of the record entry the op came from
    std::uint32_t op = 0;      // index of the op in the build's ops
    std::uint32_t target = 0;  // target index; target 0 is absolute native VRAM
    VramRect rect;             // native pixels, in the target's units
    bool displayOnly = false;  // drawn at the scale but not at native resolution
    bool operator==(const PlanWrite&) const = default;
};

// Builds the record with no sections, no snapshot and no depth and returns every rectangle
// each op writes, in the build's order.
std::vector<PlanWrite> planWrites(const FrameRecord& record, std::int32_t scale = 1,
                                  std::span<const RecordSection> sections = {});

// The native VRAM pixels of target 0 that the writes of one entry cover (display-only ones
// excluded), as VRAM indices (y << 10) | x, ascending and without repeats.
std::vector<std::uint32_t> coveredPixels(std::span<const PlanWrite> writes, std::uint32_t entry);

}  // namespace psx::present
