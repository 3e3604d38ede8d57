/*
 * Runs a record through a fresh plan with a write log attached, then turns the logged rectangles
 * of one entry into a sorted set of VRAM pixel indices. The list returned by the first function is
 * the input of the second.
 */
#include "present/plan/plan_coverage.hpp"

#include <algorithm>

#include "present/plan/record_plan.hpp"

namespace psx::present {

std::vector<PlanWrite> planWrites(const FrameRecord& record, std::int32_t scale,
                                  std::span<const RecordSection> sections) {
    const std::unique_ptr<RecordPlan> plan = RecordPlan::create();
    std::vector<PlanWrite> writes;
    plan->setWriteLog(&writes);
    plan->buildRecord(record, scale, sections, BackdropSnapshot{}, false, std::nullopt);
    return writes;
}

std::vector<std::uint32_t> coveredPixels(std::span<const PlanWrite> writes, std::uint32_t entry) {
    std::vector<std::uint32_t> pixels;
    for (const PlanWrite& write : writes) {
        if (write.entry != entry || write.target != 0 || write.displayOnly) continue;
        const VramRect r = write.rect;
        // Clipping to VRAM drops the outside pixels; a negative coordinate would otherwise corrupt
        // the packed index.
        for (std::int32_t y = std::max(r.y0, 0); y < std::min(r.y1, kVramBoundY); ++y)
            for (std::int32_t x = std::max(r.x0, 0); x < std::min(r.x1, kVramBoundX); ++x)
                pixels.push_back(static_cast<std::uint32_t>(y) << 10 | static_cast<std::uint32_t>(x));
    }
    // unique removes only adjacent repeats, so overlapping writes need the sort first.
    std::ranges::sort(pixels);
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    return pixels;
}

}  // namespace psx::present
