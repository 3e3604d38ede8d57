// Channel 2 and the GP1 port: RAM words into GP0 in blocks, GPUREAD words back into RAM, and
// ordering tables handed to the native renderers.

#include "machine/gpu_dma.hpp"

#include <bit>
#include <optional>

#include "machine/dma/channels.hpp"
#include "machine/game_hardware.hpp"
#include "machine/precise_shadow.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kSyncBlocks = 1;
constexpr std::uint32_t kSyncLinkedList = 2;

}  // namespace

// The lookup needs both address and value, so a word overwritten since it was recorded finds no
// payload and gets a default companion. depthOffset and extra cross as raw 32-bit patterns, not as
// converted numbers.
Gp0Companion gp0Companion(const PreciseShadow& shadow, std::uint32_t address, std::uint32_t value) {
    const std::optional<PrecisePayload> payload = shadow.lookup(address, value);
    if (!payload) return {};
    return Gp0Companion{.x = payload->x,
                        .y = payload->y,
                        .depth = payload->depth,
                        .depthOffsetBits = std::bit_cast<std::uint32_t>(payload->depthOffset),
                        .extraBits = std::bit_cast<std::uint32_t>(payload->extra),
                        .writerPc = payload->provenance,
                        .present = true};
}

void gpuGp1Write(Core& core, std::uint32_t word) {
    if (GpuPort* gpu = core.gpu()) gpu->writeGp1(word, core.game->timing.now());
}

void gpuBlockDma(Core& core, GpuDmaSpan span, std::uint32_t blockSize, bool fromRam) {
    GpuPort* gpu = core.gpu();
    if (gpu == nullptr) return;
    GpuDmaServices* services = core.dma.gpuServices;
    std::uint32_t writer = 0;
    if (fromRam) {
        // Asked once for the whole transfer. The id is 0 without services, and transfers into RAM
        // need none.
        writer = services != nullptr ? services->blockDmaWriter() : 0;
        gpu->noteRecordStartLine(core.game->timing.fieldsElapsed());
    }
    // Keeps a word-aligned offset within 2 MB: 0x80123457 becomes 0x123454.
    const std::uint32_t base = span.madr & 0x1FFFFC;
    const std::uint64_t words = span.bytes / 4;
    // Starts at 0 so that the first word already polls. With a block size of 4, polls come before
    // words 0, 4, 8 and so on.
    std::uint32_t untilBlock = 0;
    for (std::uint64_t i = 0; i < words; ++i) {
        // A present that fell due while a long upload runs is shown on time.
        if (blockSize != 0 && untilBlock-- == 0) {
            untilBlock = blockSize - 1;
            if (services != nullptr) services->pollPresentDue();
        }
        const auto address = static_cast<std::uint32_t>(base + 4 * i);
        if (fromRam) {
            const std::uint32_t word = core.read32(address);
            // The origin names the word by its 0x80000000 address: offset 0x1234 is recorded as
            // 0x80001234.
            gpu->writeGp0(word, Gp0Origin{.guestAddress = 0x80000000 | (address & 0x1FFFFC),
                                          .nodeAddress = 0,
                                          .writerId = writer,
                                          .companion = gp0Companion(core.preciseShadow, address, word)});
        } else
            core.write32(address, gpu->readGpuRead(), InvalidationSource::MappedStore);
    }
}

void gpuLinkedListDma(Core& core, std::uint32_t head) {
    // Recorded even when no services are attached to walk the list.
    core.gpuListHead = head & 0x1FFFFC;
    GpuDmaServices* services = core.dma.gpuServices;
    if (services == nullptr) return;
    // The dump comes before the walk, so it logs the list before the renderers are handed it.
    if (services->sceneDumpDue()) services->logScene(core, core.gpuListHead);
    if (GpuPort* gpu = core.gpu()) services->walkOrderingTable(core, *gpu, core.gpuListHead);
}

// CHCR bits 9-10 choose the mode and bit 0 the direction. In block mode, BCR 0x00080010 means 8
// blocks of 16 words, 512 bytes; the largest product passes 32 bits, hence the 64-bit arithmetic.
// Modes other than block and list use only the low half of BCR as a word count.
void startGpuDma(Core& core) {
    const DmaChannelRegisters& registers = core.dma.channels[2];
    const std::uint32_t mode = (registers.chcr >> 9) & 3;
    const bool fromRam = (registers.chcr & 1) != 0;
    const std::uint32_t blockSize = registers.bcr & 0xFFFF;
    const std::uint64_t blocks = registers.bcr >> 16;
    if (mode == kSyncLinkedList)
        gpuLinkedListDma(core, registers.madr);
    else if (mode == kSyncBlocks)
        gpuBlockDma(core, {registers.madr, 4 * std::uint64_t{blockSize} * blocks}, blockSize, fromRam);
    else
        gpuBlockDma(core, {registers.madr, 4 * std::uint64_t{blockSize}}, blockSize, fromRam);
    // The transfer is complete within this call, so the channel is finished last, and on every
    // path, even with no GPU attached.
    finishDmaChannel(core, 2);
}

}  // namespace psx
