#pragma once
// The CD-XA ADPCM sector decoder: 18 sound groups of a raw 2,352-byte audio sector into stereo
// frames (low 16 bits left, high 16 bits right, both signed).

#include <array>
#include <cstdint>
#include <span>

namespace psx::cd {

inline constexpr std::uint32_t kMaxXaFrames = 4'032;  // mono 4-bit
inline constexpr std::int32_t kXaRateHigh = 37'800;
inline constexpr std::int32_t kXaRateLow = 18'900;

struct XaDecoded {
    std::int32_t rate;
    std::uint32_t frames;
};

// `history` per channel: the newest decoded sample in the high 16 bits, the one before it low.
XaDecoded decodeXaAdpcm(const std::uint8_t* sector, std::span<std::uint32_t, kMaxXaFrames> frames,
                        std::array<std::uint32_t, 2>& history);

}  // namespace psx::cd
