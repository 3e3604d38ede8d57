#pragma once
// The static records the later titles' larger draw natives read, one set per title: where the
// game keeps the words of its terrain image, moby visibility walk, moby drawer with its widescreen
// margin, moby shadows, deferred moby meshes and sky. The natives that read each field come with
// their own pieces; here are the values, which the facts modules give per title.

#include <cstdint>
#include <span>

#include "titles/orvik/draw_registration.hpp"
#include "titles/orvik/render/screen_bounds.hpp"
#include "titles/orvik/render/terrain/terrain_draw_record.hpp"

namespace orvik {

struct MobyVisibilityRecord {
    std::uint32_t entry = 0;
    std::uint32_t mobyListCell = 0;
    std::uint32_t gteWord = 0;  // the copy of GTE data register 3
    std::uint32_t modelTable = 0;
    std::uint32_t typeBytes = 0;
    std::uint32_t nearCursorCell = 0;
    std::uint32_t resultValue = 0;  // left in v0
};

struct BonePair {
    std::uint8_t first = 0, second = 0;
};

// The mobys of one class whose bones the widened view shows.
struct MobyMarginRecord {
    std::uint32_t list = 0;
    std::uint32_t stateWord = 0;
    std::uint32_t stateValue = 0;  // the pass runs only while the state word holds it
    std::uint32_t mobyClass = 0;
    std::span<const BonePair> bonePairs;
};

struct MobyDrawerRecord {
    std::uint32_t entry = 0;
    std::uint32_t knownFieldCaller = 0;
    bool chainingAllowed = false;
    MobyMarginRecord margin;
};

struct MobyShadowRecord {
    std::uint32_t entry = 0;
    std::uint32_t textureBlock = 0;
};

struct DeferredMobyRecord {
    std::uint32_t entry = 0;
    std::uint32_t shineTable = 0;
    std::uint32_t fogColourCell = 0;
};

struct SkyRecord {
    std::uint32_t entry = 0;
    std::uint32_t returnBase = 0;
    std::uint32_t pieceListCell = 0;
};

struct DrawPassRecords {
    TerrainDrawRecord terrain;
    MobyVisibilityRecord mobyVisibility;
    MobyDrawerRecord mobyDrawer;
    MobyShadowRecord mobyShadows;
    DeferredMobyRecord deferred;
    SkyRecord sky;
};

}  // namespace orvik
