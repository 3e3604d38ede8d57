// The DMA controller's register file: channel registers, DPCR, DICR, and what a CHCR write
// starts or stops.

#include "machine/dma/dma.hpp"

#include <optional>

#include "machine/core.hpp"
#include "machine/dma/channels.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kChannelBase = 0x1F801080;
constexpr std::uint32_t kDpcr = 0x1F8010F0;
constexpr std::uint32_t kDicr = 0x1F8010F4;
constexpr std::uint32_t kMdecChannelMask = 0b11;

// DICR bits a write stores: 0-5, 15 and the enables 16-23.
constexpr std::uint32_t kDicrWritable = 0x00FF803F;
// The completion flags of channels 0-6 sit in bits 24-30, each 24 above its channel number.
constexpr std::uint32_t kDicrFlags = 0x7F000000;

log::Channel g_dmaIrqChannel{"dmairq"};

// The order matters: decodeChannelAddress casts the word offset (0, 1, 2) straight to this type.
enum class ChannelRegister : std::uint8_t { Madr, Bcr, Chcr };

struct ChannelAddress {
    std::uint32_t channel;
    ChannelRegister reg;
};

// Exact word addresses of channels 0-4 and 6; channel 5 and offset 0xC are not decoded.
std::optional<ChannelAddress> decodeChannelAddress(std::uint32_t physical) {
    if (physical < kChannelBase || physical >= kDpcr) return std::nullopt;
    // Each channel spans 16 bytes: 0x1F8010A8 gives channel 2 and offset 8, which is Chcr. The
    // bound at kDpcr above keeps the channel at 6 or below.
    const std::uint32_t channel = (physical - kChannelBase) >> 4;
    const std::uint32_t offset = physical & 0xF;
    if (channel == 5 || offset > 8 || (offset & 3) != 0) return std::nullopt;
    return ChannelAddress{channel, static_cast<ChannelRegister>(offset >> 2)};
}

// One comparison covers both ends, because an address below base wraps to a huge unsigned value.
bool inRegister(std::uint32_t physical, std::uint32_t base) { return physical - base < 4; }

// The bytes a write touches of a byte-addressed register, and the value placed on them.
struct ByteLanes {
    std::uint32_t mask;
    std::uint32_t value;
};

// Places a narrow write in its register position: the byte 0x80 at offset 2 gives mask 0x00FF0000
// and value 0x00800000. A full-width write ignores the offset.
ByteLanes byteLanes(std::uint32_t physical, std::uint32_t value, std::uint32_t width) {
    if (width >= 4) return {0xFFFFFFFF, value};
    const std::uint32_t widthMask = width == 2 ? 0xFFFF : 0xFF;
    const std::uint32_t shift = 8 * (physical & 3);
    return {widthMask << shift, (value & widthMask) << shift};
}

// Bits 16-22 enable one channel each, but count for nothing while the master enable is clear.
std::uint32_t armedChannelMask(std::uint32_t dicr) {
    return (dicr & kDicrMasterEnable) != 0 ? (dicr >> 16) & 0x7F : 0;
}

void writeDicr(Core& core, std::uint32_t physical, std::uint32_t value, std::uint32_t width) {
    const ByteLanes lanes = byteLanes(physical, value, width);
    const std::uint32_t old = core.dma.dicr;
    // Enables and the low bits take the written value; a 1 written to a flag acknowledges it.
    const std::uint32_t merged = ((lanes.value ^ old) & lanes.mask & kDicrWritable) ^ old;
    // The flags in merged still come from the old value, since kDicrWritable leaves them out; here
    // each flag written as 1 is cleared and one written as 0 stays. Writing 0x08880000 over the
    // same stored value leaves 0x00880000.
    core.dma.dicr = merged & (~(lanes.mask & lanes.value) | ~kDicrFlags);
    if (g_dmaIrqChannel.enabled())
        log::logf(log::kDebug, "dmairq", "w DICR{}[{}] = {:08X} -> {:08X} (armed channel mask {:02X}) ra={:08X}",
                  physical & 3, width, value, dicrReadView(core.dma.dicr), armedChannelMask(core.dma.dicr),
                  core.regs[kRegRa]);
}

void writeDpcr(Core& core, std::uint32_t physical, std::uint32_t value, std::uint32_t width) {
    const ByteLanes lanes = byteLanes(physical, value, width);
    core.dma.dpcr = (core.dma.dpcr & ~lanes.mask) | lanes.value;
}

using ChannelAction = void (*)(Core&);
// Indexed by channel number. The null entry for channel 5 is never called, because
// decodeChannelAddress rejects that channel.
constexpr ChannelAction kStarts[kDmaChannelCount] = {
    startMdecInput, startMdecOutput, startGpuDma, startCdDma, startSpuDma, nullptr, startOrderingTableClear};

void writeChcr(Core& core, std::uint32_t channel, std::uint32_t value) {
    // Stored before the start runs, since the transfers read their mode from CHCR and
    // finishDmaChannel clears the start bit in it. Storing afterwards would set that bit again on
    // a finished channel.
    core.dma.channels[channel].chcr = value;
    if ((value & kChcrStart) != 0) {
        kStarts[channel](core);
        return;
    }
    if (channel == 0) stopMdecInput(core);
    if (channel == 1) stopMdecOutput(core);
}

}  // namespace

// The summary is computed on each read, so it drops as soon as its flags are acknowledged. For
// 0x08880000, channel 3 is both enabled and flagged, and the view is 0x88880000.
std::uint32_t dicrReadView(std::uint32_t dicr) {
    const bool summary = (dicr & (1u << 15)) != 0 || (armedChannelMask(dicr) & (dicr >> 24)) != 0;
    return dicr | (summary ? 0x80000000u : 0);
}

// A BCR of 0x00200010 means 32 blocks of 16 words, 512 in all. The largest product, 0xFFFF *
// 0xFFFF, still fits in 32 bits.
std::uint32_t dmaWordCount(std::uint32_t bcr) {
    const std::uint32_t blockSize = bcr & 0xFFFF;
    const std::uint32_t blocks = bcr >> 16;
    return blockSize * (blocks == 0 ? 1 : blocks);
}

bool completeDmaChannel(Core& core, std::uint32_t channel) {
    if (channel >= kDmaChannelCount) {
        log::logf(log::kError, "dmairq", "refused: completion of DMA channel {}, which does not exist", channel);
        return false;
    }
    DmaState& dma = core.dma;
    const bool armed = ((armedChannelMask(dma.dicr) >> channel) & 1) != 0;
    // An unarmed channel completes silently: it leaves neither a flag nor an owed callback, so
    // arming it later does not deliver the earlier completion.
    if (armed) {
        dma.dicr |= 1u << (24 + channel);
        dma.owed |= 1u << channel;
    }
    if (g_dmaIrqChannel.enabled())
        log::logf(log::kDebug, "dmairq", "DMA{} complete: armed={} (DICR {:08X})", channel, armed,
                  dicrReadView(dma.dicr));
    return armed;
}

void finishDmaChannel(Core& core, std::uint32_t channel) {
    // The start bit is cleared whether or not the interrupt is armed, so a guest that polls CHCR
    // also sees the end.
    core.dma.channels[channel].chcr &= ~kChcrStart;
    if (completeDmaChannel(core, channel)) core.pendingWork |= kPendingInterrupt;
}

bool mdecTransferPending(const Core& core) { return core.dma.mdec.inputOwed > 0 || core.dma.mdec.outputOwed > 0; }

bool readDmaRegister(Core& core, std::uint32_t physical, std::uint32_t, std::uint32_t& value) {
    if (const auto address = decodeChannelAddress(physical)) {
        const DmaChannelRegisters& registers = core.dma.channels[address->channel];
        switch (address->reg) {
            case ChannelRegister::Madr: value = registers.madr; break;
            case ChannelRegister::Bcr: value = registers.bcr; break;
            case ChannelRegister::Chcr:
                // The guest polls these to learn that an MDEC transfer finished.
                if (((kMdecChannelMask >> address->channel) & 1) != 0 && mdecTransferPending(core)) pumpMdecDma(core);
                // Read after the pump, through a reference, so a change the pump makes to CHCR
                // shows in this same poll.
                value = registers.chcr;
                break;
        }
        return true;
    }
    if (inRegister(physical, kDicr)) {
        // The addressed byte is shifted down to bit 0 and the bits above it are left in place;
        // width is not applied here. A view of 0x88880000 read at offset 3 gives 0x88.
        value = dicrReadView(core.dma.dicr) >> (8 * (physical & 3));
        return true;
    }
    if (inRegister(physical, kDpcr)) {
        value = core.dma.dpcr >> (8 * (physical & 3));
        return true;
    }
    return false;
}

bool writeDmaRegister(Core& core, std::uint32_t physical, std::uint32_t value, std::uint32_t width) {
    if (const auto address = decodeChannelAddress(physical)) {
        // Channel registers take the whole value whatever the width; only DICR and DPCR merge by
        // byte lanes.
        DmaChannelRegisters& registers = core.dma.channels[address->channel];
        switch (address->reg) {
            case ChannelRegister::Madr: registers.madr = value; break;
            case ChannelRegister::Bcr: registers.bcr = value; break;
            case ChannelRegister::Chcr: writeChcr(core, address->channel, value); break;
        }
        return true;
    }
    if (inRegister(physical, kDicr)) {
        writeDicr(core, physical, value, width);
        return true;
    }
    if (inRegister(physical, kDpcr)) {
        writeDpcr(core, physical, value, width);
        return true;
    }
    return false;
}

}  // namespace psx
