#pragma once
// Orvik 2: Tolmar's Gambit's guest addresses, as its runtime and frame driver use them: where its
// stock libraries live, its start-up code, its boot code and main-loop routines, the words that
// tell its title screen and its scene, and its logo.

#include <array>
#include <cstdint>

#include "titles/orvik/boot_prefix/description.hpp"
#include "titles/orvik/depth_bins_native.hpp"
#include "titles/orvik/packet_pool_description.hpp"
#include "titles/orvik/platform_layout.hpp"
#include "titles/orvik2/hold_facts.hpp"
#include "titles/orvik/title_screen_probe.hpp"

namespace orvik2::facts {

// One packet buffer, bounded by two of the game's pointer cells.
inline constexpr orvik::PacketPoolDescription kPacketPool{.kind = orvik::PacketPoolKind::PointerCells,
                                                          .range0StartCell = 0x80069998,
                                                          .range0EndCell = 0x8006B2A4};

inline constexpr orvik::PlatformLayout kPlatform{
    .vsync = {.vsyncAddress = 0x80058EDC, .counterAddress = 0x80066618},
    .hasVSyncServices = true,
    .vsyncServices = {.serviceA = 0,
                      .serviceB = 0x80057B20,
                      .serviceC = 0x80057AF4,
                      .wordX = 0x80066354,
                      .wordY = 0x80066358},
    .gte = {.screenOffset = 0x80057AF8, .projectionDistance = 0x80057AE8},
    .cd = {.variant = orvik::CdVariant::GuestInterrupt,
           .read = 0x80058108,
           .readSync = 0,
           .commandStatus = 0x80058858,
           .command = 0,
           .commandB = 0,
           .commandNoResult = 0x80058994,
           .sync = 0x80058810,
           .searchFile = 0,
           .getSector = 0,
           .interruptLink = 0x800663B8,
           .interruptSettings = 0x0102,
           .completionAtOnce = 1},
};

inline constexpr std::uint32_t kCrt0Entry = 0x8005478C;

inline constexpr orvik::BootPrefixDescription kBootPrefix{
    .stepName = "orvik2-step",
    .bootPrefixEntry = 0x80011E9C,
    .updateRoutine = 0x8001B140,
    .drawRoutine = 0x800156FC,
    .deltaClamp = 4,
    .fadeOutWaitSite = 0x8004D918,
    .logoHolds = kLogoHolds,
    .transitions = kTransitions,
    .displayName = "Orvik 2",
    .fieldCounterWord = 0,
    .fieldCallbackWord = 0,
    .scene = {.gameStateWord = 0x800681C8,
              .levelWord = 0x80066F90,
              .cameraWordA = 0x80067ED0,
              .cameraWordB = 0x80067ED4,
              .cameraSampled = 1,
              .shotGameState = 6,
              .shotPosition = 0x80067EAC,
              .shotAngles = 0x80067EC8,
              .shotSampled = 1,
              .substitutedGameState = 3,
              .subStateWord = 0x800698F0,
              .substituteState = 0,
              .subStateValue1 = 0,
              .subStateValue2 = 2,
              .substitutionEnabled = 1},
    .fieldBound = 1024,
};

inline constexpr std::array<psx::game::PickerLogoRegion, 1> kLogoPieces{
    {{.pageX = 512, .pageY = 256, .clutX = 0, .clutY = 0, .matchClut = false}}};
inline constexpr orvik::GuestStateMatch kTitleScreen{.addressA = 0x800681C8,
                                                     .valueA = 11,
                                                     .addressB = 0,
                                                     .valueB = 0,
                                                     .addressC = 0x80067E0C,
                                                     .mask = 0xFFFFFFFF,
                                                     .expected = 2,
                                                     .logoPieces = kLogoPieces};

inline constexpr std::uint32_t kFullScreenUiValues[] = {4};
// The routine that links the depth bins into the ordering table, and the bins' cells; the frame
// is all interface while the game-state word is 4.
inline constexpr orvik::DepthBinsFacts kDepthBins{
    .routine = 0x8001B2A8,
    .cells = {.binsBase = 0x80066FFC, .binsEnd = 0x80067168, .extraBin = 0x80067000},
    .fullScreenUi = {.word = 0x800681C8, .values = kFullScreenUiValues},
    .holdingCallers = {}};

}  // namespace orvik2::facts
