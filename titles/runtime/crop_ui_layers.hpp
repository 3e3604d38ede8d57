#pragma once
// Which GPU packets of a frame belong to the title's 2D interface, drawn inside the crop window
// instead of being stretched with the scene.

#include <cstdint>

namespace psx::game {

class CropUiLayers {
public:
    virtual ~CropUiLayers() = default;
    virtual bool contains(std::uint32_t packetAddress) const = 0;
};

}  // namespace psx::game
