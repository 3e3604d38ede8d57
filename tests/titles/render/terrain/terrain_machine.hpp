#pragma once
// A bare machine with a terrain draw context over it: the first title's screen (x 0..512,
// y 1..256), an empty ordering table and a packet area in main RAM.

#include <array>
#include <cstdint>

#include "machine/core.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik/render/terrain/terrain_scratchpad.hpp"

namespace terrain_test {

inline constexpr std::uint32_t kOrderingTable = 0x80120000;  // 256 buckets of {tail, head}
inline constexpr std::uint32_t kPackets = 0x80130000;
inline constexpr std::uint32_t kWorkArea = 0x80140000;
inline constexpr orvik::ScreenBounds kBounds{.left = 0, .right = 512, .top = 0x00010000, .bottom = 0x01000000};
inline constexpr orvik::TerrainDrawRecord kRecord{.native = {}, .screen = {.right = 512, .top = 0x00010000, .bottom = 0x01000000},
                                                  .oversizedListOffset = 0x2000};
inline constexpr orvik::TitleDrawLayout kLayout{};

constexpr std::uint32_t screenWord(std::int32_t x, std::int32_t y) {
    return (static_cast<std::uint32_t>(x) & 0xFFFF) | static_cast<std::uint32_t>(y) << 16;
}

struct TerrainMachine : render_test::RenderMachine {
    orvik::TerrainDrawContext context{writer, kRecord, kLayout, kBounds, 0, kWorkArea};

    TerrainMachine() {
        context.orderingTable = kOrderingTable;
        context.packetCursor = kPackets;
    }

    std::uint32_t tail(std::uint32_t bucket) { return peek(kOrderingTable + 8 * bucket); }
    std::uint32_t head(std::uint32_t bucket) { return peek(kOrderingTable + 8 * bucket + 4); }

    // A split entry as a projection leaves it: screen word (with companion when given), clip and
    // depth word, colour.
    void splitEntry(std::uint32_t index, std::uint32_t screen, std::uint32_t clipDepth, std::uint32_t colour) {
        const std::uint32_t entry = orvik::terrain_scratchpad::splitEntry(index);
        poke(entry, screen);
        poke(entry + 4, clipDepth);
        poke(entry + 8, colour);
    }

    orvik::ShadowRecord shadowOf(std::uint32_t address) {
        std::array<orvik::ShadowRecord, 1> out{};
        writer.readShadows(address, out);
        return out[0];
    }
};

}  // namespace terrain_test
