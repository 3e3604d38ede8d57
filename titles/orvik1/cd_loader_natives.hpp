#pragma once
// Orvik Ascent reads its data from one archive file through its own loader, which turns a read
// into CD commands and waits for the sectors over many frames. These natives land the bytes in
// guest RAM at once and leave the loader's bookkeeping as a completed read leaves it; the retry
// step then hands the game the completion a stream read owes it.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik {
class ArchiveTransfer;
}

namespace orvik1 {

inline constexpr std::uint32_t kCdLoader = 0x80016500;
inline constexpr std::uint32_t kCdStreamRead = 0x80016698;
inline constexpr std::uint32_t kCdRetryStep = 0x800163E4;

// The loader's words after a completed read.
inline constexpr std::uint32_t kCdSectorCount = 0x80076B94;
inline constexpr std::uint32_t kCdPosition = 0x80076B98;
inline constexpr std::uint32_t kCdDestination = 0x80076B9C;
inline constexpr std::uint32_t kCdStreamGate = 0x80076BB8;
inline constexpr std::uint32_t kCdBusy = 0x8007588C;
inline constexpr std::uint32_t kCdToken = 0x800756E0;

// The game's routines the natives call.
inline constexpr std::uint32_t kCdPositionFromSector = 0x80064094;
inline constexpr std::uint32_t kCdCompletion = 0x80016490;

// The transfer outlives the machine's overrides: it is the machine's session's.
void installCdLoaderNatives(psx::Core& core, orvik::ArchiveTransfer& transfer);

}  // namespace orvik1
