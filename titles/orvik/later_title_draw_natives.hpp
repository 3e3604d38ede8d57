#pragma once
// The second and third titles bind the same twelve draw natives, each at its title's entry: the
// table's order is the titles' own, rows whose body is not built yet are skipped. After the
// twelve come the depth-plane hints of the terrain and moby drawers, the moby drawer's depth-slot
// probe and the hero's hint.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "titles/orvik/depth_bins_native.hpp"
#include "titles/orvik/draw_records.hpp"
#include "titles/orvik/draw_registration.hpp"
#include "titles/orvik/hero_depth_native.hpp"
#include "titles/orvik/hud_slide_native.hpp"
#include "titles/orvik/overlay_link_natives.hpp"

namespace psx {
class Core;
}

namespace orvik {

enum LaterTitleDrawRow : std::size_t {
    kTerrainDrawerRow,
    kMobyVisibilityRow,
    kMobyDrawerRow,
    kMobyShadowsRow,
    kMobyDeferredRow,
    kSkyDrawerRow,
    kDepthBinsRow,
    kFieldLetterboxRow,
    kOverlayLinkRow,
    kTextRow,
    kTextQuadsRow,
    kHeroDepthRow,
    kLaterTitleDrawRows
};

struct LaterTitleDrawFacts {
    std::array<NativeEntry, kLaterTitleDrawRows> natives;
    HudSlideRecord letterbox;
    OverlayLinkRecord overlayLink;
    HeroDepthRecord heroDepth;
    DepthBinsFacts depthBins;
};

// The moby drawer's load of its depth slot (a word at 4 from the frame pointer into s0): the low
// three bits, sign-extended, times 4.
inline constexpr std::uint32_t kMobyDepthSlotLoad = 0x8FD00004;
std::int32_t mobyDepthSlotShift(std::uint32_t loaded);

// The rows with the bodies built so far, each bound to the title's records.
template <const LaterTitleDrawFacts& facts>
constexpr std::array<DrawNativeRow, kLaterTitleDrawRows> laterTitleDrawRows() {
    std::array<DrawNativeRow, kLaterTitleDrawRows> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].native = facts.natives[i];
    rows[kTerrainDrawerRow].depth = DepthTreatment{.mode = 0, .bias = 32.0f};
    rows[kMobyDrawerRow].depth = DepthTreatment{.mode = 2, .bias = 0.0f};
    rows[kDepthBinsRow].body = [](psx::Core& core) { depthBinsNative(core, facts.depthBins); };
    rows[kFieldLetterboxRow].body = [](psx::Core& core) {
        hudSlideNative(core, facts.letterbox, inBetweenFraction(core));
    };
    rows[kOverlayLinkRow].body = [](psx::Core& core) { overlayLinkNative(core, facts.overlayLink); };
    rows[kTextRow].body = [](psx::Core& core) {
        textRoutineNative(core, facts.overlayLink, facts.natives[kTextRow].entry);
    };
    rows[kTextQuadsRow].body = [](psx::Core& core) {
        textRoutineNative(core, facts.overlayLink, facts.natives[kTextQuadsRow].entry);
    };
    rows[kHeroDepthRow].body = [](psx::Core& core) { orvikDepthNative(core, facts.heroDepth); };
    rows[kHeroDepthRow].depth = DepthTreatment{.mode = 0, .bias = 4.0f};
    return rows;
}

// Binds the rows; answers the names bound.
std::vector<std::string_view> installLaterTitleDrawNatives(psx::Core& core, std::span<const DrawNativeRow> rows);

}  // namespace orvik
