#pragma once
// The first title's detail projector: its camera position in GTE control registers 13..15, the
// vertical term times 4, every near vertex refined (a depth of 0 too), and no zero-depth test.

#include "titles/orvik/render/terrain/sector_projector.hpp"

namespace orvik1::terrain {

class DetailProjector final : public orvik::guest_terrain::SectorProjector {
public:
    using SectorProjector::SectorProjector;
    std::uint16_t verticalOffset(std::uint32_t vertexWord) const override {
        return static_cast<std::uint16_t>((vertexWord & 0x3FF) * 4);
    }
    std::uint32_t originRegister() const override { return 13; }
    bool refineNear(std::uint32_t) const override { return true; }
    bool checksOverflow() const override { return true; }
    bool countsFar(bool) const override { return false; }
    bool rejectsZeroDepth() const override { return false; }
};

}  // namespace orvik1::terrain
