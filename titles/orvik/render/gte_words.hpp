#pragma once
// The GTE command words and register numbers the native renderers use, as the games encode them.

#include <cstdint>

namespace orvik::gte_words {

inline constexpr std::uint32_t kRtps = 0x4A180001;
inline constexpr std::uint32_t kNclip = 0x4B400006;
inline constexpr std::uint32_t kGpf = 0x4B90003D;   // MAC = IR0 x IR, no shift
inline constexpr std::uint32_t kDpcs = 0x4A780010;

// Data registers.
inline constexpr std::uint32_t kVxy0 = 0, kVz0 = 1, kRgbc = 6, kIr0 = 8, kIr1 = 9, kIr2 = 10, kSxy0 = 12;
inline constexpr std::uint32_t kSz3 = 19, kRgb2 = 22, kMac0 = 24, kMac1 = 25, kMac2 = 26;
// Control registers. The titles' terrain keeps its fog word in 11 and the sector's fog switch in 12.
inline constexpr std::uint32_t kFogWord = 11, kNoFogSwitch = 12, kFlag = 31;
// FLAG bit 31: some error bit of the last command is set.
inline constexpr std::uint32_t kFlagError = 0x80000000;

}  // namespace orvik::gte_words
