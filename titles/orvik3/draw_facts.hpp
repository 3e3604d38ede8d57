#pragma once
// Orvik 3's draw natives: the entries of the game's draw routines, the layout they share and the
// records of the small natives. Beside facts.hpp, in its namespace.

#include <cstdint>

#include "titles/orvik/draw_section_layout.hpp"
#include "titles/orvik/draw_pass_records.hpp"
#include "titles/orvik/later_title_draw_natives.hpp"
#include "titles/orvik/title_draw_layout.hpp"
#include "titles/orvik3/facts.hpp"

namespace orvik3::facts {

inline constexpr orvik::TitleDrawLayout kDrawLayout{.saveArea = 0x80071540,
                                                   .workBaseCell = 0x8006C668,
                                                   .cursorCell = 0x8006C664,
                                                   .binsBaseCell = 0x8006C634,
                                                   .binsEndCell = 0x8006C7D4,
                                                   .extraBinCell = 0x8006C638,
                                                   .cameraMatrix = 0x8006DFF8,
                                                   .cameraPosition = 0x8006E020,
                                                   .cameraAngles = 0x8006E03C,
                                                   .sineTable = 0x800658A0,
                                                   .sectorFlags = 0x80072330};
inline constexpr std::uint32_t kOverlayLinkCallers[] = {0x80020068, 0x800200EC, 0x8002013C};

// The hero drawn from here gets no depth scaling.
inline constexpr std::uint32_t kHeroFlatCallers[] = {0x8001EB3C};

inline constexpr orvik::LaterTitleDrawFacts kDraw{
    .natives = {{{0x80022378, "orvik3-terrain-drawer"},
                 {0x80030478, "orvik3-moby-visibility"},
                 {0x80031124, "orvik3-moby-drawer"},
                 {0x8002DDA8, "orvik3-moby-shadows"},
                 {0x80033C5C, "orvik3-moby-deferred"},
                 {0x8001C368, "orvik3-sky-drawer"},
                 {0x8004E664, "orvik3-depth-bins"},
                 {0x8001FF44, "orvik3-field-letterbox"},
                 {0x8004E758, "orvik3-overlay-link"},
                 {0x8002E748, "orvik3-text"},
                 {0x8002E970, "orvik3-text-quads"},
                 {0x8003CDA0, "orvik3-orvik-depth"}}},
    .letterbox = {.native = {0x8001FF44, "orvik3-field-letterbox"},
                  .slideCell = 0x8006C64C,
                  .cursorCell = kDrawLayout.cursorCell,
                  .top = 12,
                  .bottom = 228,
                  .enabled = true},
    .overlayLink = {.native = {0x8004E758, "orvik3-overlay-link"},
                    .listCell = kDrawLayout.extraBinCell,
                    .knownCallers = kOverlayLinkCallers,
                    .cursorCell = kDrawLayout.cursorCell},
    .heroDepth = {.native = {0x8003CDA0, "orvik3-orvik-depth"}, .heroRecord = 0x80070328, .flatCallers = kHeroFlatCallers},
    .depthBins = kDepthBins,
};

// The draw section: several of its words are the draw natives' cells, and it closes with the
// depth-bins routine.
inline constexpr orvik::DrawSectionLayout kDrawSection{
    .gateWord = 0x8006C718,
    .currentBufferWord = 0x8006C600,
    .buffer0 = 0x8006FBFC,
    .buffer1 = 0x8006FC70,
    .tableBaseWord = 0x8006C664,
    .packetPointerWord = 0x8006C7D4,
    .packetAreaWord = 0x8006C634,
    .tableEndWord = 0x8006C668,
    .tableLengthWord = 0x8006C7DC,
    .firstRoutine = 0x8004F6C4,
    .firstArguments = {0x8006E03C, 0x8006E00C, 0x8006DFF8},
    .secondRoutine = 0x8004F178,
    .secondArguments = {0x8006E02C, 0x8006E020},
    .gameStateWord = 0x8006E344,
    .layoutRoutine = 0x8001E460,
    .closingRoutine = 0x8004E664};
inline constexpr orvik::BonePair kMarginBonePairs[] = {
    {0x37, 0x13}, {0x35, 0x17}, {0x2B, 0x1A}, {0x2E, 0x0C}, {0x2C, 0x0D}, {0x23, 0x00}};

// What the terrain, moby and sky natives read.
inline constexpr orvik::DrawPassRecords kDrawPassRecords{
    .terrain = {.native = {0x80022378, "orvik3-terrain-drawer"},
                .returnBase = 0x800223C8,
                .setupRoutine = 0x8002D0D8,
                .resultCell = 0x8006D078,
                .depthMargin = 0x3000,
                .fogColourCell = 0x8006D07C,
                .fogTable = 0x8006E588,
                .screen = {.right = 512, .top = 0x000D0000, .bottom = 0x00E40000},
                .sectorTableCell = 0x8006D048,
                .fogAmountCell = 0x8006E038},
    .mobyVisibility = {.entry = 0x80030478,
                       .mobyListCell = 0x8006C550,
                       .gteWord = 0x8006C5DC,
                       .modelTable = 0x8006EE2C,
                       .typeBytes = 0x80066530,
                       .nearCursorCell = 0x8006E390,
                       .resultValue = 0x8006E388},
    .mobyDrawer = {.entry = 0x80031124,
                   .knownFieldCaller = 0x8001EC94,
                   .chainingAllowed = true,
                   .margin = {.list = 0x80066274,
                              .stateWord = 0x8006E344,
                              .stateValue = 11,
                              .mobyClass = 0,
                              .bonePairs = kMarginBonePairs}},
    .mobyShadows = {.entry = 0x8002DDA8, .textureBlock = 0x8006E388},
    .deferred = {.entry = 0x80033C5C, .shineTable = 0x80066998, .fogColourCell = 0x8006E33C},
    .sky = {.entry = 0x8001C368, .returnBase = 0x8001C3A0, .pieceListCell = 0x8006E334},
};

}  // namespace orvik3::facts
