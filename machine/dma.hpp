#pragma once
// DMA controller state and register access. (Placeholder declarations; the DMA work fills this.)

#include <array>
#include <cstdint>

namespace psx {

class Core;

struct DmaChannelRegisters {
    std::uint32_t madr = 0;
    std::uint32_t bcr = 0;
    std::uint32_t chcr = 0;
};

struct MdecPumpState {
    std::uint32_t inputAddress = 0;
    std::int32_t inputOwed = 0;
    std::uint32_t outputAddress = 0;
    std::int32_t outputOwed = 0;
    std::uint8_t wedgeReported = 0;
    std::uint32_t deferralMemo = 0;
};

struct DmaState {
    std::array<DmaChannelRegisters, 7> channels{};
    MdecPumpState mdec;
    std::uint32_t dpcr = 0x07654321;
    std::uint32_t dicr = 0;
    std::uint32_t owed = 0;
    std::uint32_t spuTransferAddress = 0;  // only printed
};

// Bus access to 0x1F801080-0x1F8010FF; false when the address is not a DMA register.
bool readDmaRegister(Core& core, std::uint32_t physical, std::uint32_t width, std::uint32_t& value);
bool writeDmaRegister(Core& core, std::uint32_t physical, std::uint32_t value, std::uint32_t width);

// True while channel 0 or 1 owes words to or from the MDEC.
bool mdecTransferPending(const Core& core);
void pumpMdecDma(Core& core);

}  // namespace psx
