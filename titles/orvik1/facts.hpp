#pragma once
// Orvik Ascent's guest addresses, as its runtime and drivers use them: where its stock libraries
// live, its start-up code, the words that tell its title screen, its logo and its pad buffers.

#include <array>
#include <cstdint>

#include "titles/orvik/packet_pool_description.hpp"
#include "titles/orvik/platform_layout.hpp"
#include "titles/orvik/title_screen_probe.hpp"

namespace orvik1::facts {

inline constexpr orvik::PlatformLayout kPlatform{
    .vsync = {.vsyncAddress = 0x8005DBC4, .counterAddress = 0x800749E0},
    .hasVSyncServices = true,
    .vsyncServices = {.serviceA = 0x8005F764,
                      .serviceB = 0x80062090,
                      .serviceC = 0x800620C4,
                      .wordX = 0x80074B7C,
                      .wordY = 0x80074B80},
    .gte = {.screenOffset = 0x80062618, .projectionDistance = 0x80062638},
    .cd = {.variant = orvik::CdVariant::Stock,
           .read = 0,
           .readSync = 0,
           .commandStatus = 0x80064CEC,
           .command = 0x80063C48,
           .commandB = 0x80063EAC,
           .commandNoResult = 0x80063D80,
           .sync = 0x800647A0,
           .searchFile = 0,
           .getSector = 0,
           .locMirror = 0x80074E50,
           .modeMirror = 0x80074E54,
           .commandMirror = 0x80074E55},
};

// Library routines that only have to answer 0.
inline constexpr std::array<std::uint32_t, 2> kZeroServices{0x800655A0, 0x800653B4};

inline constexpr std::uint32_t kCrt0Entry = 0x8005B8E0;

inline constexpr std::array<psx::game::PickerLogoRegion, 1> kLogoPieces{
    {{.pageX = 512, .pageY = 256, .clutX = 0, .clutY = 0, .matchClut = false}}};
inline constexpr orvik::GuestStateMatch kTitleScreen{.addressA = 0x800757D8,
                                                     .valueA = 13,
                                                     .addressB = 0x80078D78,
                                                     .valueB = 0,
                                                     .addressC = 0x80078D88,
                                                     .mask = 0xFFFFFFFF,
                                                     .expected = 3,
                                                     .logoPieces = kLogoPieces};

// The game's two pad buffers, and where in the game's pad cell the delivered report goes.
struct PadBuffers {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t cell = 0;
    std::uint32_t offset = 0;
};
inline constexpr PadBuffers kPadBuffers{.first = 0x800786A0, .second = 0x800786C2, .cell = 0, .offset = 4};

// The packet buffers: the end of the first range is the start of the second.
inline constexpr orvik::PacketPoolDescription kPacketPool{.kind = orvik::PacketPoolKind::PointerCells,
                                                          .range0StartCell = 0x80076F50,
                                                          .range1StartCell = 0x80076FD4,
                                                          .range0EndCell = 0x80076FD4,
                                                          .range1EndCell = 0x80076FDC};

// The game state and level words (a pad recording's phases are keyed by them), and the load stage
// (signed) that the boot, the transitions and the level-load native follow.
inline constexpr std::uint32_t kGameState = 0x800757D8;
inline constexpr std::uint32_t kLevel = 0x8007596C;
inline constexpr std::uint32_t kLoadStage = 0x80075864;

// The draw section's game-state word and the words its replay check reads.
inline constexpr std::uint32_t kSectionGameState = 0x800757D8;
inline constexpr std::uint32_t kSectionCutsceneWord = 0x80078D78;

// The game's table of roots: one signed halfword per mantissa 64..255.
inline constexpr std::uint32_t kSquareRootTable = 0x80074B84;
// The return address of the one call to the list-link routine whose quads widescreen stretches.
inline constexpr std::uint32_t kStretchedQuadCaller = 0x8001BEC8;

// The game's list of scrolling textures: the node count, the list of node addresses, and the
// bases of the texture records (16 bytes each) and polygon records (168 bytes each) that a
// node's texture index selects.
inline constexpr std::uint32_t kScrollNodeCount = 0x80078568;
inline constexpr std::uint32_t kScrollNodeList = 0x8007856C;
inline constexpr std::uint32_t kScrollTextures = 0x800785C0;
inline constexpr std::uint32_t kScrollPolygons = 0x800785C4;

}  // namespace orvik1::facts
