#pragma once
// The DMA controller: its registers in the Core, the bus's way to them, and channel completion.
// Channels 2, 3, 4 and 6 run whole inside the CHCR write that starts them; channels 0 and 1
// (MDEC in and out) are pumped for as long as the MDEC takes or gives words.

#include <array>
#include <cstdint>

namespace psx {

class Core;
class GpuDmaServices;

inline constexpr std::uint32_t kDmaChannelCount = 7;
inline constexpr std::uint32_t kChcrStart = 1u << 24;
inline constexpr std::uint32_t kDicrMasterEnable = 1u << 23;

struct DmaChannelRegisters {
    std::uint32_t madr = 0;
    std::uint32_t bcr = 0;
    std::uint32_t chcr = 0;
};

// Word counts are unsigned: a block count can reach 0xFFFE0001 words, which a signed 32-bit
// count would turn negative and so complete the channel with nothing moved.
struct MdecPumpState {
    std::uint32_t inputAddress = 0;  // 24-bit RAM address of the next word for the MDEC
    std::uint32_t inputOwed = 0;
    std::uint32_t outputAddress = 0;  // 24-bit RAM base of channel 1
    std::uint32_t outputOwed = 0;
    std::uint8_t wedgeReported = 0;
    std::uint32_t deferralMemo = 0;  // reason tag | owed count of the last deferral logged
};

struct DmaState {
    std::array<DmaChannelRegisters, kDmaChannelCount> channels{};  // channel 5 is never written
    MdecPumpState mdec;
    std::uint32_t dpcr = 0x07654321;  // stored only; no transfer consults it
    std::uint32_t dicr = 0;           // bit 31 is never stored: it is part of the read view
    std::uint32_t owed = 0;           // bit n: channel n's guest callback is owed by the BIOS
    std::uint32_t spuTransferAddress = 0;  // only printed
    // Not machine state: attached by the Game after power-on, left alone by save states.
    GpuDmaServices* gpuServices = nullptr;
};

// Bus access to the channel registers of channels 0-4 and 6 (exact word addresses), DPCR and
// DICR (any byte); false for every other address, channel 5 included.
bool readDmaRegister(Core& core, std::uint32_t physical, std::uint32_t width, std::uint32_t& value);
bool writeDmaRegister(Core& core, std::uint32_t physical, std::uint32_t value, std::uint32_t width);

// Stored DICR bits with the summary bit 31: bit 15, or a flagged channel whose interrupt is
// enabled under the master enable.
std::uint32_t dicrReadView(std::uint32_t dicr);

// BS x BA of a BCR, BA 0 counting as 1 and BS 0 giving no words.
std::uint32_t dmaWordCount(std::uint32_t bcr);

// Raises channel n's DICR flag and owed bit when its interrupt is armed; answers armed.
// Refuses a channel number above 6.
bool completeDmaChannel(Core& core, std::uint32_t channel);

// True while channel 0 or 1 owes words to or from the MDEC.
bool mdecTransferPending(const Core& core);
// Moves what the MDEC takes and gives, running its decoder, until nothing more can move.
void pumpMdecDma(Core& core);

}  // namespace psx
