/*
 * Works out the geometry of a crop section, a centred band of the display enlarged more than the
 * full-display UI layer, and tests whether a section has a given width and margin.
 */
#include "present/plan/record_section.hpp"

namespace psx::present {

RecordSection RecordSection::crop(const VramRect& display, std::int32_t numerator, std::int32_t denominator,
                                  std::int32_t factor) {
    // For 240 lines at 3/4 and factor 2, the band is 180 lines starting 30 down. Scene scale 8 and
    // UI scale 6 then both give 1440 pixels of height.
    const std::int32_t height = display.y1 - display.y0;
    const std::int32_t band = height * numerator / denominator;
    const std::int32_t top = display.y0 + (height - band) / 2;
    RecordSection section;
    section.rect = VramRect{display.x0, top, display.x1, top + band};
    section.sceneScale = denominator * factor;
    section.uiScale = numerator * factor;
    section.uiRect = display;
    // Centres the narrower UI layer: a 320-wide display at x 0 with scales 8 and 6 gives -320,
    // half of 2560 - 1920.
    section.uiX = section.uiScale * display.x0 - (display.x1 - display.x0) * (section.sceneScale - section.uiScale) / 2;
    section.uiY = section.uiScale * display.y0;
    return section;
}

bool RecordSection::matchesWide(std::int32_t width, std::int32_t marginWidth) const {
    return marginWidth > 0 && margin == marginWidth && rect.x1 - rect.x0 == width;
}

}  // namespace psx::present
