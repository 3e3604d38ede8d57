#pragma once
// Orvik 2's draw natives: the entries of the game's draw routines, the layout they share and the
// records of the small natives. Beside facts.hpp, in its namespace.

#include <cstdint>
#include <string_view>

#include "titles/orvik/draw_section_layout.hpp"
#include "titles/orvik/draw_pass_records.hpp"
#include "titles/orvik/later_title_draw_natives.hpp"
#include "titles/orvik/title_draw_layout.hpp"
#include "titles/orvik2/facts.hpp"

namespace orvik2::facts {

inline constexpr orvik::TitleDrawLayout kDrawLayout{.saveArea = 0x8006A9EC,
                                                   .workBaseCell = 0x80067034,
                                                   .cursorCell = 0x80067030,
                                                   .binsBaseCell = 0x80066FFC,
                                                   .binsEndCell = 0x80067168,
                                                   .extraBinCell = 0x80067000,
                                                   .cameraMatrix = 0x80067E84,
                                                   .cameraPosition = 0x80067EAC,
                                                   .cameraAngles = 0x80067EC8,
                                                   .sineTable = 0x80061BD8,
                                                   .sectorFlags = 0x8006B300};
inline constexpr std::uint32_t kOverlayLinkCallers[] = {0x8004D710, 0x8004D794, 0x8004D7E4};

inline constexpr orvik::LaterTitleDrawFacts kDraw{
    .natives = {{{0x80023BB4, "orvik2-terrain-drawer"},
                 {0x80043858, "orvik2-moby-visibility"},
                 {0x80044504, "orvik2-moby-drawer"},
                 {0x800499D4, "orvik2-moby-shadows"},
                 {0x80046FD8, "orvik2-moby-deferred"},
                 {0x80029170, "orvik2-sky-drawer"},
                 {0x8001B2A8, "orvik2-depth-bins"},
                 {0x8004D604, "orvik2-field-letterbox"},
                 {0x8001B390, "orvik2-overlay-link"},
                 {0x8004A374, "orvik2-text"},
                 {0x8004A59C, "orvik2-text-quads"},
                 {0x80041DBC, "orvik2-orvik-depth"}}},
    .letterbox = {.native = {0x8004D604, "orvik2-field-letterbox"},
                  .slideCell = 0x8006701C,
                  .cursorCell = kDrawLayout.cursorCell,
                  .top = 12,
                  .bottom = 228,
                  .enabled = true},
    .overlayLink = {.native = {0x8001B390, "orvik2-overlay-link"},
                    .listCell = kDrawLayout.extraBinCell,
                    .knownCallers = kOverlayLinkCallers,
                    .cursorCell = kDrawLayout.cursorCell},
    .heroDepth = {.native = {0x80041DBC, "orvik2-orvik-depth"}, .heroRecord = 0x80069FF0, .flatCallers = {}},
    .depthBins = kDepthBins,
};

// The draw section: several of its words are the draw natives' cells, and it closes with the
// depth-bins routine.
inline constexpr orvik::DrawSectionLayout kDrawSection{
    .gateWord = 0x800670C8,
    .currentBufferWord = 0x80066FC0,
    .buffer0 = 0x80069928,
    .buffer1 = 0x8006999C,
    .tableBaseWord = 0x80067030,
    .packetPointerWord = 0x80067168,
    .packetAreaWord = 0x80066FFC,
    .tableEndWord = 0x80067034,
    .tableLengthWord = 0x80067170,
    .firstRoutine = 0x8001C2F8,
    .firstArguments = {0x80067EC8, 0x80067E98, 0x80067E84},
    .secondRoutine = 0x8001BDB0,
    .secondArguments = {0x80067EB8, 0x80067EAC},
    .gameStateWord = 0x800681C8,
    .layoutRoutine = 0x800155A0,
    .closingRoutine = 0x8001B2A8};
inline constexpr orvik::BonePair kMarginBonePairs[] = {
    {0x17, 0x29}, {0x16, 0x28}, {0x13, 0x25}, {0x12, 0x24}, {0x0F, 0x2A}};

// What the terrain, moby and sky natives read.
inline constexpr orvik::DrawPassRecords kDrawPassRecords{
    .terrain = {.native = {0x80023BB4, "orvik2-terrain-drawer"},
                .returnBase = 0x80023C04,
                .setupRoutine = 0x80048D18,
                .resultCell = 0x80067404,
                .depthMargin = 0x3000,
                .fogColourCell = 0x80067408,
                .fogTable = 0x800683F0,
                .screen = {.right = 512, .top = 0x000D0000, .bottom = 0x00E40000},
                .sectorTableCell = 0x800673D4,
                .fogAmountCell = 0x80067EC4},
    .mobyVisibility = {.entry = 0x80043858,
                       .mobyListCell = 0x80066F14,
                       .gteWord = 0x80066FA4,
                       .modelTable = 0x80068C94,
                       .typeBytes = 0x80062868,
                       .nearCursorCell = 0x80068214,
                       .resultValue = 0x8006820C},
    .mobyDrawer = {.entry = 0x80044504,
                   .knownFieldCaller = 0x8004C56C,
                   .chainingAllowed = false,
                   .margin = {.list = 0x80062674,
                              .stateWord = 0x800681C8,
                              .stateValue = 11,
                              .mobyClass = 3,
                              .bonePairs = kMarginBonePairs}},
    .mobyShadows = {.entry = 0x800499D4, .textureBlock = 0x8006820C},
    .deferred = {.entry = 0x80046FD8, .shineTable = 0x80064440, .fogColourCell = 0x800681C0},
    .sky = {.entry = 0x80029170, .returnBase = 0x800291A8, .pieceListCell = 0x800681B8},
};

// The routine of the title-strings overlay that draws a string (a2 its number); the strings 60 to
// 74 are drawn as one packet 12 bytes past the packet cursor. The overlay's SHA-256 is not known
// to this build, so the native is never bound.
struct TitleStringsFacts {
    orvik::NativeEntry native;
    std::string_view digest;
    std::uint32_t firstGlyphString = 0, lastGlyphString = 0;
    std::uint32_t packetOffset = 0;
    std::uint8_t glyphLayer = 0;
};
inline constexpr TitleStringsFacts kTitleStrings{.native = {0x80079878, "orvik2-title-strings"},
                                                 .digest = {},
                                                 .firstGlyphString = 60,
                                                 .lastGlyphString = 74,
                                                 .packetOffset = 12,
                                                 .glyphLayer = 2};

}  // namespace orvik2::facts
