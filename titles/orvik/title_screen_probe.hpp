#pragma once
// The guest words that tell a title's title screen: word A holds value A, word B (when named)
// holds value B, and word C under the mask holds the expected value; with the logo's texture
// pieces the selector reads from that screen.

#include <cstdint>
#include <span>

#include "titles/runtime/game_runtime.hpp"

namespace psx {
class Core;
}

namespace orvik {

struct GuestStateMatch {
    std::uint32_t addressA = 0;
    std::uint32_t valueA = 0;
    std::uint32_t addressB = 0;  // 0: no second test
    std::uint32_t valueB = 0;
    std::uint32_t addressC = 0;
    std::uint32_t mask = 0xFFFFFFFF;
    std::uint32_t expected = 0;
    std::span<const psx::game::PickerLogoRegion> logoPieces{};

    // False whatever guest memory holds when the record names no logo piece.
    bool matches(psx::Core& core) const;
};

}  // namespace orvik
