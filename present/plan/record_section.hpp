#pragma once
// How the record plan sees one extra target of the renderer: either a wide section (the display
// area with margins on both sides into which primitives may widen) or a crop section (a centred
// band of the scene drawn enlarged, with the whole display's UI drawn over it).

#include <array>
#include <cstdint>

#include "present/record/primitive_bounds.hpp"

namespace psx::present {

struct RecordSection {
    VramRect rect;                              // wide: the displayed area; crop: the centred band
    std::int32_t margin = 0;                    // wide: native columns of margin on each side
    std::array<std::int32_t, 2> drawnInsets{};  // wide: left and right, how far the picture may draw into them
    std::int32_t sceneScale = 0;                // crop: the scene layer's scale
    std::int32_t uiScale = 0;                   // above 0 marks a crop section: the UI layer's scale
    VramRect uiRect;                            // crop: the whole display rectangle
    std::int32_t uiX = 0, uiY = 0;              // crop: the UI layer's origin in target pixels

    bool isCrop() const { return uiScale > 0; }

    // The crop section showing the centred numerator/denominator band of a display rectangle,
    // enlarged by factor times the denominator.
    static RecordSection crop(const VramRect& display, std::int32_t numerator, std::int32_t denominator,
                              std::int32_t factor);
    bool matchesWide(std::int32_t width, std::int32_t marginWidth) const;
};

}  // namespace psx::present
