// Channel 3: sector data from the CD controller's data FIFO into RAM, as one block or along a
// linked list that has been measured first.

#include <algorithm>

#include "machine/code_images.hpp"
#include "machine/dma/chain.hpp"
#include "machine/dma/channels.hpp"
#include "machine/game_hardware.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kStagingWords = static_cast<std::uint32_t>(std::tuple_size_v<decltype(Core::dmaStaging)>);
constexpr std::uint32_t kSyncChain = 2;

log::Channel g_cdcChannel{"cdc"};

std::uint32_t headLba(const Core& core) { return core.game->cd != nullptr ? core.game->cd->headLba() : 0; }

// n staging words from the data FIFO, zeros after what it holds; answers the FIFO words.
std::uint32_t fillFromFifo(Core& core, std::uint32_t n) {
    std::uint32_t* staging = core.dmaStaging.data();
    if (core.game->cd == nullptr) {
        std::fill_n(staging, n, 0);
        return 0;
    }
    return std::min(core.game->cd->dmaRead(staging, n), n);
}

// Drops the code the landing overwrote and tells the code images what landed.
void noteLanding(Core& core, std::uint64_t range) {
    invalidateGuestRange(core, range, InvalidationSource::Dma);
    activateCodeModule(core, range);
}

void chainTransfer(Core& core) {
    DmaChannelRegisters& registers = core.dma.channels[3];
    const DmaChainMeasure measure = measureDmaChain(core, registers.madr);
    std::uint32_t left = measure.words;
    std::uint32_t node = registers.madr & 0x1FFFFC;
    // The links are followed again, and a cycle the measure missed still moves no more words
    // than it counted.
    for (std::uint32_t visited = 0; left > 0 && visited < kDmaChainMaxNodes; ++visited) {
        const std::uint32_t header = core.read32(node);
        const std::uint32_t n = std::min(header >> 24, left);
        const std::uint32_t fifo = fillFromFifo(core, n);
        for (std::uint32_t i = 0; i < n; ++i) core.poke32(node + 4 + 4 * i, core.dmaStaging[i]);
        noteLanding(core, packRange(node + 4, node + 4 + 4 * n));
        if (g_cdcChannel.enabled())
            log::logf(log::kDebug, "cdc", "DMA3 chain node 0x{:08X}: {} words, FIFO {} + controller-zero {} (head LBA {})",
                      node | 0x80000000, n, fifo, n - fifo, headLba(core));
        left -= n;
        const std::uint32_t link = header & 0xFFFFFF;
        if (link == kDmaChainEnd) break;
        node = link & 0x1FFFFC;
    }
    if (measure.refused) return;
    registers.madr = measure.after;
    if (g_cdcChannel.enabled())
        log::logf(log::kDebug, "cdc", "DMA3 chain {} words, MADR advanced to 0x{:08X}", measure.words,
                  measure.after | 0x80000000);
}

// A block longer than the staging buffer: only its first chunk can come from the FIFO, which
// never holds that much; the rest is zeros.
void blockTransfer(Core& core) {
    const DmaChannelRegisters& registers = core.dma.channels[3];
    const std::uint32_t count = dmaWordCount(registers.bcr);
    const std::uint32_t base = registers.madr & 0x1FFFFC;
    std::uint32_t fifo = 0;
    for (std::uint64_t done = 0; done < count;) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, kStagingWords));
        const auto address = static_cast<std::uint32_t>(base + 4 * done);
        if (done == 0) {
            fifo = fillFromFifo(core, chunk);
            for (std::uint32_t i = 0; i < chunk; ++i) core.poke32(address + 4 * i, core.dmaStaging[i]);
        } else {
            for (std::uint32_t i = 0; i < chunk; ++i) core.poke32(address + 4 * i, 0);
        }
        done += chunk;
    }
    noteLanding(core, writtenRange(base, std::uint64_t{count} * 4));
    if (g_cdcChannel.enabled())
        log::logf(log::kDebug, "cdc", "DMA3 {} words -> 0x{:08X}: FIFO {} + controller-zero {} (head LBA {})", count,
                  base | 0x80000000, fifo, count - fifo, headLba(core));
}

}  // namespace

void startCdDma(Core& core) {
    if (((core.dma.channels[3].chcr >> 9) & 3) == kSyncChain)
        chainTransfer(core);
    else
        blockTransfer(core);
    // A sector that became due while the FIFO was read raises its interrupt now.
    core.pollInterrupts();
    finishDmaChannel(core, 3);
}

}  // namespace psx
