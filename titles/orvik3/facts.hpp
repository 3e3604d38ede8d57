#pragma once
// Orvik: Season of Embers's guest addresses, as its runtime and frame driver use them: where its
// stock libraries live, its start-up code, its boot code and main-loop routines, the words that
// tell its title screen and its scene, its logo and the words its moby teleport reads.

#include <array>
#include <cstdint>

#include "titles/orvik/boot_prefix/description.hpp"
#include "titles/orvik/depth_bins_native.hpp"
#include "titles/orvik/platform_layout.hpp"
#include "titles/orvik3/hold_facts.hpp"
#include "titles/orvik/title_screen_probe.hpp"

namespace orvik3::facts {

inline constexpr orvik::PlatformLayout kPlatform{
    .vsync = {.vsyncAddress = 0x8005956C, .counterAddress = 0x8006B480},
    .hasVSyncServices = false,
    .vsyncServices = {},
    .gte = {.screenOffset = 0x8005D35C, .projectionDistance = 0},
    .cd = {.variant = orvik::CdVariant::GuestInterrupt,
           .read = 0x8005D96C,
           .readSync = 0,
           .commandStatus = 0x8005E0BC,
           .command = 0,
           .commandB = 0,
           .commandNoResult = 0,
           .sync = 0x8005E074,
           .searchFile = 0,
           .getSector = 0,
           .interruptLink = 0x8006B3D0,
           .interruptSettings = 0x0102,
           .completionAtOnce = 1},
};

inline constexpr std::uint32_t kCrt0Entry = 0x80059444;

inline constexpr orvik::BootPrefixDescription kBootPrefix{
    .stepName = "orvik3-step",
    .bootPrefixEntry = 0x8002AB38,
    .updateRoutine = 0x80055400,
    .drawRoutine = 0x8001E638,
    .deltaClamp = 4,
    .fadeOutWaitSite = 0x80020270,
    .logoHolds = kLogoHolds,
    .transitions = kTransitions,
    .displayName = "Orvik 3",
    .fieldCounterWord = 0,
    .fieldCallbackWord = 0,
    .scene = {.gameStateWord = 0x8006E344,
              .levelWord = 0x8006C5BC,
              .cameraWordA = 0x8006E044,
              .cameraWordB = 0x8006E048,
              .cameraSampled = 1,
              .shotGameState = 6,
              .shotPosition = 0x8006E020,
              .shotAngles = 0x8006E03C,
              .shotSampled = 1,
              .substitutedGameState = 3,
              .subStateWord = 0x8006FBC8,
              .substituteState = 0,
              .subStateValue1 = 0,
              .subStateValue2 = 4,
              .substitutionEnabled = 1},
    .fieldBound = 1024,
};

inline constexpr std::array<psx::game::PickerLogoRegion, 1> kLogoPieces{
    {{.pageX = 512, .pageY = 0, .clutX = 512, .clutY = 0, .matchClut = true}}};
inline constexpr orvik::GuestStateMatch kTitleScreen{.addressA = 0x8006E344,
                                                     .valueA = 11,
                                                     .addressB = 0,
                                                     .valueB = 0,
                                                     .addressC = 0x8007F12C,
                                                     .mask = 0x00FF00FF,
                                                     .expected = 0x00010001,
                                                     .logoPieces = kLogoPieces};

// The three guest words the title's moby teleport is built with, in its order.
inline constexpr std::array<std::uint32_t, 3> kMobyTeleportWords{0x8006E344, 0x8006C550, 0x80070328};

inline constexpr std::uint32_t kDepthBinsHoldingCallers[] = {0x8001EA40, 0x8001EB4C};
// The routine that links the depth bins into the ordering table, and the bins' cells; its calls
// from the draw-section finish add to the published packet layers instead of replacing them.
inline constexpr orvik::DepthBinsFacts kDepthBins{
    .routine = 0x8004E664,
    .cells = {.binsBase = 0x8006C634, .binsEnd = 0x8006C7D4, .extraBin = 0x8006C638},
    .fullScreenUi = {},
    .holdingCallers = kDepthBinsHoldingCallers};

}  // namespace orvik3::facts
