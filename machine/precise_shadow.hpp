#pragma once
// High-precision vertex shadow. (Placeholder declarations; the shadow work fills this.)

#include <cstdint>

namespace psx {

class PreciseShadow {
public:
    bool hasTables() const { return false; }
    bool wordValid(std::uint32_t) const { return false; }
    void clearWord(std::uint32_t) {}
    void clearRange(std::uint32_t, std::uint32_t) {}
};

}  // namespace psx
