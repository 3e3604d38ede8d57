#pragma once
// Guest twins of the first title's routines that its ordering-table and builder passes wrap
// (their source text and what each does: tests/support_title/draw_pass_sources.hpp), with the
// calls the differential makes of them.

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

const orvik1_twins::GuestTwin& orderingTableTwin();
const orvik1_twins::GuestTwin& textBuilderTwin();

}  // namespace draw_pass_twins
