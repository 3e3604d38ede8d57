// Channels 0 and 1: the MDEC takes input and gives output only as it decodes, so the transfer
// is pumped at every access that could let it progress, until each channel's last word moved.

#include <algorithm>
#include <array>

#include "machine/dma/channels.hpp"
#include "machine/game_hardware.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kMdecStatus = 0x1F801824;
constexpr std::uint32_t kStatusOutputEmpty = 1u << 31;
constexpr std::uint32_t kStatusCommandBusy = 1u << 29;
constexpr std::uint32_t kNoParametersOwed = 0xFFFF;
constexpr std::uint32_t kInputBurst = 16;
constexpr std::uint32_t kDecoderRun = 0x40000000;

// Deferral reasons, ORed with the owed count into the memo.
constexpr std::uint32_t kDeferNoCommand = 0x1000000;
constexpr std::uint32_t kDeferOutputBlocked = 0x2000000;
constexpr std::uint32_t kDeferAwaitingOutput = 0x3000000;

log::Channel g_mdecDmaChannel{"mdecdma"};

// A machine without an MDEC: nothing is ever ready, so transfers wait.
class AbsentMdec final : public MdecPort {
public:
    bool dmaInReady() override { return false; }
    bool dmaOutReady(std::uint32_t) override { return false; }
    std::uint32_t dmaRead(std::uint32_t& wordOffset) override {
        wordOffset = 0;
        return 0;
    }
    std::uint32_t pushInput(const std::uint32_t*, std::uint32_t) override { return 0; }
    void run(std::uint32_t) override {}
    // With a status of 0, reportStall sees no command in flight and output present, so a transfer
    // without an MDEC is logged as deferred and not as wedged.
    std::uint32_t readRegister(std::uint32_t) override { return 0; }
    void writeRegister(std::uint32_t, std::uint32_t) override {}
};

MdecPort& mdecOf(Core& core) {
    static AbsentMdec absent;
    return core.game->mdec != nullptr ? *core.game->mdec : absent;
}

// Offers up to 16 words at a time and advances only by what the MDEC took. With 20 words owed and
// 10 of the first 16 taken, the address moves on by 40 bytes, 10 words stay owed and the loop ends
// until a later pump. Returns whether any word moved.
bool pushInput(Core& core, MdecPort& mdec) {
    MdecPumpState& pump = core.dma.mdec;
    bool progress = false;
    std::array<std::uint32_t, kInputBurst> words;
    while (pump.inputOwed > 0 && mdec.dmaInReady()) {
        const std::uint32_t n = std::min(pump.inputOwed, kInputBurst);
        // The address counter is 24 bits wide, but the read folds onto 2 MiB of RAM: 0x200010
        // reads from 0x10.
        for (std::uint32_t i = 0; i < n; ++i) words[i] = core.read32((pump.inputAddress + 4 * i) & 0x1FFFFC);
        // The MDEC cannot take more than it was offered, whatever it answers.
        const std::uint32_t taken = std::min(mdec.pushInput(words.data(), n), n);
        pump.inputAddress = (pump.inputAddress + 4 * taken) & 0xFFFFFF;
        pump.inputOwed -= taken;
        progress |= taken > 0;
        if (taken < n) break;
    }
    return progress;
}

// Channel 1's block size: BS of its BCR, 0 meaning 0x10000.
std::uint32_t outputBlock(const Core& core) {
    const std::uint32_t blockSize = core.dma.channels[1].bcr & 0xFFFF;
    return blockSize == 0 ? 0x10000 : blockSize;
}

// Moves output block by block, and only when the MDEC has a whole block ready. The last block may
// be shorter, as n is capped by what is still owed. Returns whether any block moved.
bool takeOutput(Core& core, MdecPort& mdec) {
    MdecPumpState& pump = core.dma.mdec;
    bool progress = false;
    const std::uint32_t blockSize = outputBlock(core);
    while (pump.outputOwed > 0 && mdec.dmaOutReady(blockSize)) {
        const std::uint32_t n = std::min(blockSize, pump.outputOwed);
        std::uint32_t lowest = 0xFFFFFFFF, highest = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t wordOffset = 0;
            const std::uint32_t word = mdec.dmaRead(wordOffset);
            // The MDEC says where each word belongs relative to the running address: at 0x1000
            // with offset 2 the word goes to 0x1008, while the running address still steps to
            // 0x1004.
            const std::uint32_t address = (4 * wordOffset + pump.outputAddress) & 0x1FFFFC;
            core.poke32(address, word);
            lowest = std::min(lowest, address);
            highest = std::max(highest, address);
            pump.outputAddress = (pump.outputAddress + 4) & 0xFFFFFF;
        }
        // Words can land out of order, so the range runs from the lowest to just past the highest
        // address written. One call then covers the block.
        invalidateGuestRange(core, packRange(lowest, highest + 4), InvalidationSource::Dma);
        pump.outputOwed -= n;
        progress = true;
    }
    return progress;
}

// Nothing owed is also the state of a channel that was never started, so the start bit must be set
// too before the channel is finished.
void completeIfDone(Core& core, std::uint32_t channel, std::uint32_t owed, const char* line) {
    if (owed != 0 || (core.dma.channels[channel].chcr & kChcrStart) == 0) return;
    if (g_mdecDmaChannel.enabled()) log::logf(log::kDebug, "mdecdma", "{}", line);
    finishDmaChannel(core, channel);
}

void defer(Core& core, std::uint32_t reason, std::uint32_t owed, const char* format) {
    MdecPumpState& pump = core.dma.mdec;
    const std::uint32_t memo = reason | owed;
    // Stalls are met again at each poll, so a line is logged only when the reason or the count
    // changes. Waiting for a command with 32 words owed gives the memo 0x1000020.
    if (memo == pump.deferralMemo) return;
    pump.deferralMemo = memo;
    if (g_mdecDmaChannel.enabled()) log::logf(log::kDebug, "mdecdma", format, owed);
}

// Why nothing can move now: mostly a wait for the guest's next command or read, sometimes a
// transfer that can never finish, which is reported once.
void reportStall(Core& core, MdecPort& mdec) {
    MdecPumpState& pump = core.dma.mdec;
    const std::uint32_t status = mdec.readRegister(kMdecStatus);
    const bool busy = (status & kStatusCommandBusy) != 0;
    const bool outputHasData = (status & kStatusOutputEmpty) == 0;
    bool wedged = false;
    // A busy decoder that still has input coming is merely blocked if it holds output and channel
    // 1 is not collecting any: the guest can start that channel. In the other busy cases neither
    // side can move.
    if (pump.inputOwed > 0 && busy) {
        if (outputHasData && pump.outputOwed == 0)
            defer(core, kDeferOutputBlocked, pump.inputOwed,
                  "DMA0(in)  deferred: {} word(s) pending, decoder blocked on output");
        else
            wedged = true;
    } else if (pump.inputOwed == 0) {
        defer(core, kDeferAwaitingOutput, pump.outputOwed, "DMA1(out) deferred: {} word(s) pending, awaiting decoder output");
    } else if ((status & 0xFFFF) != kNoParametersOwed) {
        defer(core, kDeferNoCommand, pump.inputOwed, "DMA0(in)  deferred: {} word(s) pending, no decode command in flight");
    } else if (pump.wedgeReported == 0) {
        // This only logs; the transfer stays pending. The flag keeps later pumps from repeating
        // the message until a channel is started again.
        pump.wedgeReported = 1;
        log::logf(log::kError, "mdec",
                  "DMA0 in: {} word(s) pending @{:08X} but the decode command has retired (InCommand clear, "
                  "InCounter=0xFFFF) — input remainder outlives the command; transfer cannot complete. MDEC1 "
                  "status={:08X}",
                  pump.inputOwed, pump.inputAddress, status);
    }
    if (wedged && pump.wedgeReported == 0) {
        pump.wedgeReported = 1;
        log::logf(log::kError, "mdec",
                  "DMA pump wedged: no progress possible. DMA0 {} word(s) pending @{:08X}, DMA1 {} word(s) pending "
                  "@{:08X}, MDEC1 status={:08X} (InCommand={} outfifo_has_data={})",
                  pump.inputOwed, pump.inputAddress, pump.outputOwed, pump.outputAddress, status, busy ? 1 : 0,
                  outputHasData ? 1 : 0);
    }
}

// Clears both memos so that a new transfer reports its own stalls. As it pumps at once, the
// transfer may complete before the guest's register write returns. Address and count must
// therefore be set before the call.
void restartPump(Core& core) {
    core.dma.mdec.wedgeReported = 0;
    core.dma.mdec.deferralMemo = 0;
    pumpMdecDma(core);
}

}  // namespace

// Alternates input and output until nothing is owed or neither channel can move. Any progress
// starts another turn, because taking output can make room for input and the reverse. The decoder
// is run only after a turn in which no word moved.
void pumpMdecDma(Core& core) {
    MdecPort& mdec = mdecOf(core);
    MdecPumpState& pump = core.dma.mdec;
    for (;;) {
        bool progress = pushInput(core, mdec);
        progress |= takeOutput(core, mdec);
        completeIfDone(core, 0, pump.inputOwed, "DMA0(in)  complete");
        completeIfDone(core, 1, pump.outputOwed, "DMA1(out) complete");
        if (pump.inputOwed == 0 && pump.outputOwed == 0) return;
        if (progress) continue;
        mdec.run(kDecoderRun);
        // A channel that owes nothing counts as stuck, so the loop goes on only if one with words
        // left has become ready.
        const bool inputStuck = pump.inputOwed == 0 || !mdec.dmaInReady();
        const bool outputStuck = pump.outputOwed == 0 || !mdec.dmaOutReady(outputBlock(core));
        if (inputStuck && outputStuck) break;
    }
    reportStall(core, mdec);
}

void startMdecInput(Core& core) {
    const DmaChannelRegisters& registers = core.dma.channels[0];
    const std::uint32_t words = dmaWordCount(registers.bcr);
    if (g_mdecDmaChannel.enabled())
        log::logf(log::kDebug, "mdecdma", "DMA0(in)  start madr={:08X} bcr={:08X} words={}", registers.madr,
                  registers.bcr, words);
    // Keeps 24 bits and aligns to a word: 0x80123456 becomes 0x123454. Output keeps its low two
    // bits, which takeOutput masks off for each word.
    core.dma.mdec.inputAddress = registers.madr & 0xFFFFFC;
    core.dma.mdec.inputOwed = words;
    restartPump(core);
}

void startMdecOutput(Core& core) {
    const DmaChannelRegisters& registers = core.dma.channels[1];
    const std::uint32_t words = dmaWordCount(registers.bcr);
    if (g_mdecDmaChannel.enabled())
        log::logf(log::kDebug, "mdecdma", "DMA1(out) start madr={:08X} bcr={:08X} words={} canread={}", registers.madr,
                  registers.bcr, words, mdecOf(core).dmaOutReady(outputBlock(core)));
    core.dma.mdec.outputAddress = registers.madr & 0xFFFFFF;
    core.dma.mdec.outputOwed = words;
    restartPump(core);
}

// Drops the rest without finishing the channel. The start bit must be clear by the next pump, or
// completeIfDone would take the zero count for a completed transfer.
void stopMdecInput(Core& core) {
    std::uint32_t& owed = core.dma.mdec.inputOwed;
    if (owed > 0 && g_mdecDmaChannel.enabled())
        log::logf(log::kDebug, "mdecdma", "DMA0(in)  forced stop: {} word(s) abandoned", owed);
    owed = 0;
}

// Words already written stay in RAM, and input still owed is kept; it may then wait on a decoder
// blocked by its output.
void stopMdecOutput(Core& core) {
    std::uint32_t& owed = core.dma.mdec.outputOwed;
    if (owed > 0 && g_mdecDmaChannel.enabled())
        log::logf(log::kDebug, "mdecdma", "DMA1(out) forced stop: {} word(s) abandoned", owed);
    owed = 0;
}

}  // namespace psx
