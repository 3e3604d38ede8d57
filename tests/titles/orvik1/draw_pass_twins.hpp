#pragma once
// Guest twins of the routines that the first title's ordering-table and builder passes and the
// second title's depth-bins native wrap (their source text and what each does:
// tests/support_title/draw_pass_sources.hpp), with the calls the differential makes of them.
// Their calls lay chains out with pairs at kPairs, the front (extra) pair at kFrontPair and
// packets from kPackets on.

#include <cstdint>

#include "tests/support_title/draw_pass_sources.hpp"
#include "tests/support_title/orvik1_twins/twins.hpp"

namespace draw_pass_twins {

inline constexpr std::uint32_t kPairs = 0x80100000;
inline constexpr std::uint32_t kFrontPair = 0x800F0000;
inline constexpr std::uint32_t kPackets = 0x80110000;
inline constexpr std::uint32_t kFill = draw_pass_sources::kFill;
inline constexpr std::uint32_t kBuilderScript = draw_pass_sources::kBuilderScript;
inline constexpr std::uint32_t kRecords = 0x80120000;
inline constexpr std::uint32_t kDepthBinsLink = 0x8001B2A8;
inline constexpr std::uint32_t kDepthBinsBaseCell = 0x80066FFC;
inline constexpr std::uint32_t kDepthBinsEndCell = 0x80067168;
inline constexpr std::uint32_t kDepthBinsExtraCell = 0x80067000;

const orvik1_twins::GuestTwin& orderingTableTwin();
const orvik1_twins::GuestTwin& textBuilderTwin();
const orvik1_twins::GuestTwin& depthBinsLinkTwin();

}  // namespace draw_pass_twins
