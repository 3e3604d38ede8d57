#pragma once
// The first title's scrolling textures: each real frame copies the texture and polygon records of
// every node on the game's scroll list, and an in-between writes those words back with their
// scroll byte moved part of the way from the previous frame's value.
// Not in a motion set yet: the title's motion set comes later.

#include <array>
#include <cstdint>
#include <vector>

#include "titles/render/motion/motion_records.hpp"

namespace orvik1 {

class TextureScroll final : public psx::game::MotionSource {
public:
    // More nodes than this cannot be a list the game built.
    static constexpr std::uint32_t kMaxNodes = 0x80000;
    static constexpr std::uint32_t kTextureStride = 16;
    static constexpr std::uint32_t kPolygonStride = 168;

    struct Record {
        std::uint32_t node = 0;
        std::uint32_t textureIndex = 0;
        std::uint32_t scroll = 0;
        std::uint32_t textureRecord = 0;
        std::uint32_t polygonRecord = 0;
        std::array<std::uint32_t, kTextureStride / 4> texture{};
        std::array<std::uint32_t, kPolygonStride / 4> polygon{};
    };

    const char* name() const override { return "texture scroll"; }
    void sample(psx::Core& core) override;
    psx::game::MotionCounts apply(psx::game::GuestRedraw& redraw, float t) override;

private:
    // The record of previous_ that pairs with record, or null.
    const Record* previousOf(const Record& record) const;

    std::vector<Record> previous_;
    std::vector<Record> current_;
    // Indices into the list of the same name, ordered by pairing key and then list position, so
    // that pairing a long list is not quadratic.
    std::vector<std::uint32_t> previousOrder_;
    std::vector<std::uint32_t> currentOrder_;
    std::uint64_t listRefusals_ = 0;
};

}  // namespace orvik1
