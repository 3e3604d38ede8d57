#pragma once
// Orvik Ascent's guest addresses as its draw passes use them: the routines they replace or wrap,
// the packet cursor, the ordering table and the front chain block, the register save area, the
// camera, and the word the HUD record fills are watched by. Beside facts.hpp, in its namespace.

#include <cstdint>

#include "titles/orvik/draw_registration.hpp"
#include "titles/orvik/hud_slide_native.hpp"
#include "titles/orvik/render/terrain/polygon_linking.hpp"
#include "titles/orvik/render/terrain/terrain_animation.hpp"
#include "titles/orvik/render/terrain/terrain_draw_record.hpp"
#include "titles/orvik/title_draw_layout.hpp"

namespace orvik1::facts {

// The register save of the passes whose routine keeps its callee-saved registers.
inline constexpr std::uint32_t kPassSaveArea = 0x80077DD8;
inline constexpr std::uint32_t kScratchpadSaveArea = 0x1F800000;
inline constexpr std::uint32_t kPacketCursor = 0x800757B0;
// The ordering table's base: bucket k is the chain block {tail, head} at base + 8 k.
inline constexpr std::uint32_t kOrderingTableBase = 0x80075820;
// The front chain block's address, drawn over the sorted scene: the ordering-table pass's front
// bins and the list the game's list-link routine ("dllink") links into are this one word.
inline constexpr std::uint32_t kFrontChainBlock = 0x8007581C;
inline constexpr std::uint32_t kCameraRotation = 0x80076DD0;
inline constexpr std::uint32_t kCameraPosition = 0x80076DF8;
inline constexpr std::uint32_t kSineTable = 0x8006CBF8;
inline constexpr std::uint32_t kCosineTable = 0x8006CC78;
inline constexpr std::uint32_t kModelTable = 0x80076378;
// The camera's three rotation angles, signed halfwords with four fraction bits fewer than the
// camera builder takes.
inline constexpr std::uint32_t kCameraAngles = 0x80076E1C;

// The same cells as the layout record every title's draw natives share: the first title has no
// depth-base, bins-end or sector-flag cell.
inline constexpr orvik::TitleDrawLayout kDrawLayout{.saveArea = kPassSaveArea,
                                                    .cursorCell = kPacketCursor,
                                                    .binsBaseCell = kOrderingTableBase,
                                                    .extraBinCell = kFrontChainBlock,
                                                    .cameraMatrix = kCameraRotation,
                                                    .cameraPosition = kCameraPosition,
                                                    .cameraAngles = kCameraAngles,
                                                    .sineTable = kSineTable};

// The terrain drawer's viewport record: the shared record its context carries (with the drawer's
// entry), and what only the first title's passes read beside it.
struct TerrainViewport {
    orvik::TerrainDrawRecord record;
    std::uint32_t sectorRotation = 0;  // the unscaled camera rotation the sector list tests with
    orvik::guest_terrain::AnimationTables animation;
    orvik::CutTables cuts;
};
inline constexpr TerrainViewport kTerrainViewport{
    .record = {.native = {0x800258F0, "orvik1-terrain-drawer"},
               .screen = {.right = 512, .top = 0x00010000, .bottom = 0x01000000},
               .oversizedListOffset = 0x2000},
    .sectorRotation = 0x80076DE4,
    .animation = {.kinds = {0x80078574, 0x8007857C, 0x80078584, 0x8007858C}},
    .cuts = {.triangles = 0x8006D5C8, .quads = 0x8006D5E4}};
// Non-zero: the terrain draws no far sectors.
inline constexpr std::uint32_t kFarSectorsOff = 0x8007591C;

// The HUD record that a fill must target to be noted.
inline constexpr std::uint32_t kWatchedFillRecord = 0x80075710;

// The routines the passes wrap.
inline constexpr std::uint32_t kOrderingTableRoutine = 0x80016784;
inline constexpr std::uint32_t kTextBuilder = 0x800181AC;
inline constexpr std::uint32_t kDigitBuilder = 0x80017FE4;
inline constexpr std::uint32_t kCursorBuilder = 0x80018534;

// The cinematic letterbox is drawn as the game draws it: its record is not enabled.
inline constexpr orvik::HudSlideRecord kLetterbox{.native = {0x80018F30, "orvik1-cinematic-letterbox"},
                                                  .slideCell = 0x800756C0,
                                                  .cursorCell = kPacketCursor,
                                                  .top = 0,
                                                  .bottom = 240,
                                                  .enabled = false};

}  // namespace orvik1::facts
