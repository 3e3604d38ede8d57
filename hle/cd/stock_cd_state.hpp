#pragma once
// What the stock CD library model keeps of the drive between the game's library calls: the
// latched query answer, the position of the next stock read, the ready loop's flags and the
// sector that CdGetSector hands out piecewise, and the library object the title published. The
// "cd" state section saves the first three.

#include <array>
#include <cstdint>

namespace psx {
class Core;
}

namespace psx::cd {

class StockLibcd;

// A CdRead served on the host: where it came from and where it landed.
struct StockRead {
    std::uint32_t startLba = 0;
    std::uint32_t sectors = 0;
    std::uint32_t destination = 0;
    std::uint32_t bytes = 0;
};

// The title runtime, told about every served CdRead.
class StockReadObserver {
public:
    virtual ~StockReadObserver() = default;
    virtual void stockCdReadLanded(Core& core, const StockRead& read) = 0;
};

inline constexpr std::uint32_t kStockFrameBytes = 2352;

struct StockCdState {
    std::array<std::uint8_t, 8> latchedResult{};
    std::uint8_t latchedValid = 0;
    std::int32_t position = -1;  // the LBA where the next stock read starts; -1: none
    std::uint32_t readyLoopReading = 0;
    std::uint32_t readyLoopBusy = 0;
    std::array<std::uint8_t, kStockFrameBytes> sectorBuffer{};
    std::uint32_t sectorCursor = 0;
    std::uint32_t sectorEnd = 0;
    std::int32_t bufferedLba = -1;
    StockLibcd* library = nullptr;  // published by the title's install; owned by the title runtime
};

}  // namespace psx::cd
