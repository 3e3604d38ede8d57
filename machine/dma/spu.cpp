// Channel 4: words between RAM and SPU sound RAM, staged 65,536 words at a time.

#include <algorithm>
#include <string>

#include "machine/dma/channels.hpp"
#include "machine/game_hardware.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kStagingWords = static_cast<std::uint32_t>(std::tuple_size_v<decltype(Core::dmaStaging)>);
// Affects logging only: a transfer above this size also gets its caller chain printed.
constexpr std::uint32_t kLargeTransferWords = 20000;
constexpr std::uint32_t kStackScanWords = 512;

// A heuristic on the value alone: word-aligned, in 0x80000000-0x801FFFFF, and in an 8 KiB page
// from 0x1E000 to 0x80000. So 0x80050000 passes and 0x80010000 does not.
bool looksLikeCodeAddress(std::uint32_t value) {
    const std::uint32_t page = value & 0x1FE000;
    return value >= 0x80000000 && value <= 0x801FFFFF && (value & 3) == 0 && page >= 0x1E000 && page <= 0x80000;
}

// Return addresses still on the guest stack: who asked for a sound bank this large.
void logCallerChain(Core& core) {
    std::string line = "  [vab-caller-chain]";
    std::uint32_t offset = core.regs[kRegSp] & 0x1FFFFC;
    // Bounded twice: by 512 words, and by the end of the 2 MiB RAM when the stack pointer lies
    // near the top.
    for (std::uint32_t i = 0; i < kStackScanWords && offset < 0x1FFFFD; ++i, offset += 4) {
        const std::uint32_t value = core.read32(offset);
        if (looksLikeCodeAddress(value)) line += std::format(" {:08X}", value);
    }
    log::write_line(log::kInfo, "spudma", line);
}

void traceRamToSpu(Core& core, std::uint32_t base, std::uint32_t count) {
    // Leaves before the stack scan, so a disabled channel costs no guest reads.
    if (!core.spudmaChannel.enabled()) return;
    log::logf(log::kDebug, "spudma", "RAM 0x{:08X} -> SPU 0x{:06X}  {} words ({} B)  pc={:08X}", base | 0x80000000,
              core.dma.spuTransferAddress, count, std::uint64_t{count} * 4, core.regs[kRegPc]);
    if (count > kLargeTransferWords) logCallerChain(core);
}

void ramToSpu(Core& core, SpuPort* spu, std::uint32_t base, std::uint32_t count) {
    traceRamToSpu(core, base, count);
    std::uint32_t* staging = core.dmaStaging.data();
    // The staging buffer limits each pass: 100,000 words go as 65,536 and then 34,464. A count of
    // 0 skips the loop.
    for (std::uint64_t done = 0; done < count;) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, kStagingWords));
        const auto address = static_cast<std::uint32_t>(base + 4 * done);
        for (std::uint32_t i = 0; i < chunk; ++i) staging[i] = core.read32(address + 4 * i);
        // With no SPU attached the words are read from RAM and dropped, and the channel still
        // completes.
        if (spu != nullptr) spu->dmaWrite(staging, chunk);
        done += chunk;
    }
}

void spuToRam(Core& core, SpuPort* spu, std::uint32_t base, std::uint32_t count) {
    std::uint32_t* staging = core.dmaStaging.data();
    for (std::uint64_t done = 0; done < count;) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, kStagingWords));
        const auto address = static_cast<std::uint32_t>(base + 4 * done);
        // The device may answer more than it was asked for; the staging buffer holds no more.
        const std::uint32_t returned = spu != nullptr ? std::min(spu->dmaRead(staging, chunk), chunk) : 0;
        for (std::uint32_t i = 0; i < returned; ++i) core.poke32(address + 4 * i, staging[i]);
        // Advances by the words asked for, not those returned, so a short answer leaves its part
        // of RAM unchanged and the next chunk keeps its address.
        done += chunk;
    }
    // Covers the whole requested block, even where the device gave fewer words.
    invalidateGuestRange(core, writtenRange(base, std::uint64_t{count} * 4), InvalidationSource::Dma);
}

}  // namespace

void startSpuDma(Core& core) {
    const DmaChannelRegisters& registers = core.dma.channels[4];
    const std::uint32_t count = dmaWordCount(registers.bcr);
    const std::uint32_t base = registers.madr & 0x1FFFFC;
    // CHCR bit 0 picks the direction: set sends RAM to the SPU, clear fills RAM.
    if ((registers.chcr & 1) != 0)
        ramToSpu(core, core.game->spu, base, count);
    else
        spuToRam(core, core.game->spu, base, count);
    finishDmaChannel(core, 4);
    // Queued after the channel has finished, and whether or not its DICR interrupt was armed.
    if (core.game->bios != nullptr) core.game->bios->queueEvent(core, 0xF0000009, 0xFFFFFFFF);
}

}  // namespace psx
