/*
 * Registers the draw rows and, if the moby drawer was among those bound, a probe on its depth-slot
 * load.
 */
#include "titles/orvik/later_title_draw_natives.hpp"

#include <algorithm>

#include "machine/core.hpp"

namespace orvik {

std::int32_t mobyDepthSlotShift(std::uint32_t loaded) {
    // Bit 2 is the sign: 3 gives 12, 7 gives -4.
    return (static_cast<std::int32_t>(loaded << 29) >> 29) * 4;
}

std::vector<std::string_view> installLaterTitleDrawNatives(psx::Core& core, std::span<const DrawNativeRow> rows) {
    std::vector<std::string_view> bound = registerDrawNatives(core, rows);
    const NativeEntry& drawer = rows[kMobyDrawerRow].native;
    if (std::ranges::find(bound, drawer.name) != bound.end())
        core.preciseShadow.addLoadProbe(
            {.entryPc = drawer.entry, .instructionWord = kMobyDepthSlotLoad, .callback = mobyDepthSlotShift});
    return bound;
}

}  // namespace orvik
