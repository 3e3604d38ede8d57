/*
 * Holds the table of draw passes and binds them by registration name. Each row joins a
 * registration to a guest routine's address and name, the host function that stands in for it, and
 * a depth treatment. An install step passes a registration name to registerDrawPasses, which picks
 * the matching rows and gathers the names that were really bound.
 */
#include "titles/orvik1/draw/draw_pass_registration.hpp"

#include <array>

#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/orvik1/draw/ordering_table_pass.hpp"
#include "titles/orvik1/draw/terrain_drawer_pass.hpp"
#include "titles/orvik1/draw/text_builder_pass.hpp"

namespace orvik1 {

namespace {

using orvik::DepthTreatment;

// Shared by the terrain drawer and the portals, so a change of the bias moves both.
constexpr DepthTreatment kTerrainDepth{.mode = 0, .bias = 32.0f};
constexpr DepthTreatment kActorDepth{.mode = 1, .bias = 0.0f};

// The table's functions take only the core, while textBuilderNative also needs the guest routine
// to run. Making the address a template argument gives each of the three builders a function of
// its own with the right signature.
template <std::uint32_t routine>
void builder(psx::Core& core) {
    textBuilderNative(core, routine);
}

void letterbox(psx::Core& core) { orvik::hudSlideNative(core, facts::kLetterbox, orvik::inBetweenFraction(core)); }

// Row order is binding order within a registration. The array size must follow the rows: with too
// few, the remaining places become empty rows with an empty registration name.
constexpr std::array<DrawPassRow, 23> kRows{{
    {"registerOrderingTablePass", {{facts::kOrderingTableRoutine, "orvik1-ordering-table"}, orderingTableNative, {}}},
    {"letterbox slide", {facts::kLetterbox.native, letterbox, {}}},
    {"registerTerrainDrawerPass", {facts::kTerrainViewport.record.native, terrainDrawerNative, kTerrainDepth}},
    {"registerActorListPasses", {{0x8001F158, "orvik1-actor-list"}, nullptr, {}}},
    {"registerActorListPasses", {{0x800208FC, "orvik1-secondary-actor-list"}, nullptr, {}}},
    {"registerActorEmitterPasses", {{0x8001F798, "orvik1-actor-emitter"}, nullptr, kActorDepth}},
    {"registerActorEmitterPasses", {{0x80020F34, "orvik1-lit-actor-emitter"}, nullptr, kActorDepth}},
    {"registerSpriteQueuePass", {{0x80022A2C, "orvik1-sprite-queue"}, nullptr, kActorDepth}},
    {"registerTextBuilderPasses", {{facts::kTextBuilder, "orvik1-text-builder"}, builder<facts::kTextBuilder>, {}}},
    {"registerTextBuilderPasses", {{facts::kDigitBuilder, "orvik1-digit-builder"}, builder<facts::kDigitBuilder>, {}}},
    {"registerTextBuilderPasses",
     {{facts::kCursorBuilder, "orvik1-cursor-builder"}, builder<facts::kCursorBuilder>, {}}},
    {"registerPairedActorPass", {{0x80023AC4, "orvik1-paired-actor"}, nullptr, kActorDepth}},
    {"registerSkyPass", {{0x8004EBA8, "orvik1-sky"}, nullptr, {}}},
    {"registerDropShadowPass", {{0x80059A48, "orvik1-drop-shadow"}, nullptr, {}}},
    {"registerFlamePass", {{0x80058D64, "orvik1-flame"}, nullptr, {}}},
    {"registerRescueStarPass", {{0x80058864, "orvik1-rescue-star"}, nullptr, {}}},
    {"registerMobyShadowsPass", {{0x80059F8C, "orvik1-moby-shadows"}, nullptr, {}}},
    {"registerPortalsPass", {{0x80050BD0, "orvik1-portals"}, nullptr, kTerrainDepth}},
    {"registerGlowAndSparklePasses", {{0x800580F4, "orvik1-glow-emitters"}, nullptr, {}}},
    {"registerGlowAndSparklePasses", {{0x800584C4, "orvik1-sparkles"}, nullptr, {}}},
    {"registerParticlesPass", {{0x800573C8, "orvik1-particles"}, nullptr, {}}},
    {"registerPauseBackdropPass", {{0x80017E98, "orvik1-pause-backdrop-grey"}, nullptr, {}}},
    {"registerHudQuadPass", {{0x8001919C, "orvik1-hud-quad"}, nullptr, {}}},
}};

}  // namespace

std::span<const DrawPassRow> drawPassRows() { return kRows; }

// One registration may cover several rows: registerTextBuilderPasses matches three, for text,
// digits and cursor. An unknown name gives an empty list, not an error.
std::vector<std::string_view> registerDrawPasses(psx::Core& core, std::string_view registration) {
    std::vector<std::string_view> bound;
    // Rows are handed over one at a time, which keeps the table's order in the answer even when
    // rows of one registration do not stand together.
    for (const DrawPassRow& pass : kRows)
        if (pass.registration == registration)
            for (const std::string_view name : orvik::registerDrawNatives(core, std::span(&pass.row, 1)))
                bound.push_back(name);
    return bound;
}

}  // namespace orvik1
