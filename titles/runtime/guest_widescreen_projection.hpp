#pragma once
// A title's widescreen projection of its guest camera: the widescreen computation asks the
// runtime for it. The titles' projections answer through this base as they are built.

namespace psx::game {

class GuestWidescreenProjection {
public:
    virtual ~GuestWidescreenProjection() = default;
};

}  // namespace psx::game
