#pragma once
// Guest twins of the first title's routines that its ordering-table and builder passes wrap,
// written from their descriptions alone and assembled when the test runs.
//
// The ordering-table stand-in joins the chains of buckets 0..a0-1 (at the word at 0x80075820)
// and then the front block's (the word at 0x8007581C) tail to head into one list ended by the
// link 0xFFFFFF; v0 is its first packet, 0 when every chain is empty.
//
// The builder stand-ins each fill one record (the word at 0x80075710) through the fill stand-in
// at kFill (a0 record, a1 byte, a2 length); the text builder then calls the digit builder when bit
// 0 of the word at kBuilderScript is set, and fills 87 bytes instead of 88 when bit 1 is.

#include <cstdint>

#include "tests/support_title/orvik1_twins/twins.hpp"

namespace draw_pass_twins {

inline constexpr std::uint32_t kPairs = 0x80100000;
inline constexpr std::uint32_t kFrontPair = 0x800F0000;
inline constexpr std::uint32_t kPackets = 0x80110000;
inline constexpr std::uint32_t kFill = 0x80016000;
inline constexpr std::uint32_t kBuilderScript = 0x801F0500;
inline constexpr std::uint32_t kRecords = 0x80120000;

const orvik1_twins::GuestTwin& orderingTableTwin();
const orvik1_twins::GuestTwin& textBuilderTwin();

}  // namespace draw_pass_twins
