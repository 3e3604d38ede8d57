#pragma once
// Where each title keeps what its draw natives share: the register save area, the packet cursor,
// the depth bins (the first title's ordering table), the camera, the sine table and the sector
// flags. A field the title lacks is 0.

#include <cstdint>

namespace orvik {

struct TitleDrawLayout {
    std::uint32_t saveArea = 0;
    std::uint32_t workBaseCell = 0;  // the visibility walk's work areas lie below its word
    std::uint32_t cursorCell = 0;    // the packet cursor
    std::uint32_t binsBaseCell = 0;  // the 1408 depth-bin pairs
    std::uint32_t binsEndCell = 0;   // the last pair in use
    std::uint32_t extraBinCell = 0;  // the overlay list's block, slot 1 of the depth bins
    std::uint32_t cameraMatrix = 0;  // 5 words
    std::uint32_t cameraPosition = 0;  // 3 words
    std::uint32_t cameraAngles = 0;    // the first title's 3 angle halfwords; the later titles' is never read
    std::uint32_t sineTable = 0;
    std::uint32_t sectorFlags = 0;  // a byte per sector
};

}  // namespace orvik
