#pragma once
// A title's part in the widescreen picture: which aspect selector is in effect for its machine and
// how far the insets of the widened picture may reach on each side. The titles' runtimes answer
// through this base; what it answers by default is what all three titles answer.

#include <array>
#include <cstdint>

namespace psx {
class Core;
}

namespace psx::game {

inline constexpr std::int32_t kNoInsetLimit = 0x100000;

class GuestWidescreenProjection {
public:
    virtual ~GuestWidescreenProjection() = default;
    // The Game's aspect setting (0 without a Game); one outside 0..3 is a broken invariant.
    virtual std::uint8_t aspectSelector(Core& core);
    // Left, right, left drawable and right drawable.
    virtual std::array<std::int32_t, 4> insetLimits(Core& core);
};

}  // namespace psx::game
