#pragma once
// The source text of guest stand-ins for the titles' routines that their ordering-table,
// depth-bins and builder passes wrap, written from their descriptions alone: assembled on their
// own as twins, and laid at the routines' addresses in the synthetic title-1 executable. Labels
// are unique across the stand-ins, so that one program can hold them all.
//
// The ordering-table stand-in joins the chains of buckets 0..a0-1 (at the word at 0x80075820)
// and then the front block's (the word at 0x8007581C) tail to head into one list ended by the
// link 0xFFFFFF; v0 is its first packet, 0 when every chain is empty. A pair is {tail, head},
// head 0 for an empty chain. The second title's depth-bins stand-in (at 0x8001B2A8) joins its
// main pairs, from the word at 0x80066FFC up to the word at 0x80067168, and then the extra pair
// (the word at 0x80067000), the same way.
//
// The builder stand-ins each fill one record (the word at 0x80075710) through the fill stand-in
// at kFill (a0 record, a1 byte, a2 length); the text builder then calls the digit builder when bit
// 0 of the word at kBuilderScript is set, and fills 87 bytes instead of 88 when bit 1 is.

#include <cstdint>
#include <string>

namespace draw_pass_sources {

inline constexpr std::uint32_t kFill = 0x80016000;
inline constexpr std::uint32_t kBuilderScript = 0x801F0500;
inline constexpr std::uint32_t kOrderingTable = 0x80016784;
inline constexpr std::uint32_t kTextBuilder = 0x800181AC;
inline constexpr std::uint32_t kDigitBuilder = 0x80017FE4;
inline constexpr std::uint32_t kCursorBuilder = 0x80018534;
// The bytes each builder fills its record with.
inline constexpr std::uint32_t kTextByte = 0x11, kDigitByte = 0x22, kCursorByte = 0x33;

std::string orderingTableSource();
std::string depthBinsLinkSource();
std::string builderSource(std::uint32_t fillByte, bool text);
std::string fillSource();

}  // namespace draw_pass_sources
