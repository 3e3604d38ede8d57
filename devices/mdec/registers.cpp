// Record lifetime, the two ports and the DMA handshakes.

#include <algorithm>
#include <cstring>

#include "devices/mdec/mdec.hpp"
#include "devices/mdec/fifo.hpp"

namespace psx::mdec {

namespace {

Mdec g_defaultRecord{};
Mdec* g_current = &g_defaultRecord;

constexpr std::uint32_t kControlPortBit = 4;

void resetDecoder(Mdec& m) {
    m.InCounter = 0;
    m.Command = 0;
    m.InCommand = false;
    m.PixelBufferCount32 = 0;
    m.ClockCounter = 0;
    m.MDRPhase = 0;
    m.QMIndex = 0;
    m.IDCTMIndex = 0;
    m.QScale = 0;
    fifoClear(m.InFIFO);
    fifoClear(m.OutFIFO);
    std::memset(m.Coeff, 0, sizeof m.Coeff);
    m.CoeffIndex = 0;
    m.DecodeWB = 0;
}

std::uint32_t status(const Mdec& m) {
    std::uint32_t word = m.InCounter;
    if (fifoEmpty(m.OutFIFO)) word |= kStatusOutEmpty;
    if (fifoFull(m.InFIFO)) word |= kStatusInFull;
    if (m.InCommand) word |= kStatusBusy;
    if (dmaInReady()) word |= kStatusDmaIn;
    if (dmaOutReady(WordFifo::kCapacity)) word |= kStatusDmaOut;
    word |= ((m.Command >> 25) & 0xF) << 23;
    return word;
}

}  // namespace

Mdec* allocState() { return new Mdec{}; }

void freeState(Mdec* record) { delete record; }

void select(Mdec* record) { g_current = record != nullptr ? record : &g_defaultRecord; }

Mdec& current() { return *g_current; }

void power() {
    Mdec& m = current();
    const auto input = m.InFIFO.data;
    const auto output = m.OutFIFO.data;
    m = Mdec{};
    m.InFIFO.data = input;
    m.OutFIFO.data = output;
}

void writeRegister(std::uint32_t address, std::uint32_t value) {
    Mdec& m = current();
    if ((address & kControlPortBit) != 0) {
        if ((value & kControlReset) != 0) resetDecoder(m);
        m.Control = value & ~kControlReset;
        return;
    }
    fifoPush(m.InFIFO, value);
    // A command word written by the processor is taken at once, without waiting for a run.
    if (!m.InCommand && m.ClockCounter <= 0) m.ClockCounter = 1;
    run(0);
}

std::uint32_t readRegister(std::uint32_t address) {
    Mdec& m = current();
    if ((address & kControlPortBit) != 0) return status(m);
    return fifoPop(m.OutFIFO);
}

bool dmaInReady() {
    const Mdec& m = current();
    return fifoEmpty(m.InFIFO) && (m.Control & kControlDmaIn) != 0 && m.InCommand && m.InCounter != kNoWordsOwed;
}

bool dmaOutReady(std::uint32_t blockWords) {
    const Mdec& m = current();
    if ((m.Control & kControlDmaOut) == 0 || fifoEmpty(m.OutFIFO)) return false;
    // A channel with blocks smaller than the queue would otherwise never see the last words.
    return m.OutFIFO.in_count >= std::min(blockWords, WordFifo::kCapacity) || !m.InCommand;
}

void dmaWrite(std::uint32_t word) {
    fifoPush(current().InFIFO, word);
    run(0);
}

std::uint32_t dmaRead(std::uint32_t& wordOffset) {
    Mdec& m = current();
    if (fifoEmpty(m.OutFIFO)) {
        wordOffset = 0;
        return 0;
    }
    const std::uint32_t word = fifoPop(m.OutFIFO);
    // Rows of the first luminance block go to the left halves of 16-pixel rows, those of the
    // second to the right halves; the offset may be negative and wraps like the address.
    const std::uint32_t wordsPerRow = m.RAMOffsetWWS;
    const std::uint32_t row = m.RAMOffsetY & 7u;
    wordOffset = (m.RAMOffsetY & 8u) == 0 ? row * wordsPerRow : (row - 7u) * wordsPerRow;
    m.RAMOffsetCounter = static_cast<std::uint8_t>(m.RAMOffsetCounter - 1);
    if (m.RAMOffsetCounter == 0) {
        m.RAMOffsetCounter = m.RAMOffsetWWS;
        m.RAMOffsetY = static_cast<std::uint8_t>(m.RAMOffsetY + 1);
    }
    run(0);
    return word;
}

void boundLoadedState(Mdec& record) {
    for (WordFifo* fifo : {&record.InFIFO, &record.OutFIFO}) {
        fifo->read_pos &= WordFifo::kCapacity - 1;
        fifo->write_pos &= WordFifo::kCapacity - 1;
        fifo->in_count %= WordFifo::kCapacity + 1;
    }
    record.PixelBufferCount32 %= std::size(record.PixelBuffer) + 1;
}

}  // namespace psx::mdec

namespace psx {

std::uint32_t pushMdecInput(const std::uint32_t* words, std::uint32_t count) {
    for (std::uint32_t taken = 0; taken < count; ++taken) {
        if (!mdec::dmaInReady()) {
            // A full output queue must drain first; decoding further cannot help.
            const mdec::Mdec& m = mdec::current();
            if (!mdec::fifoFull(m.OutFIFO) || (m.Control & mdec::kControlDmaOut) == 0) mdec::run(mdec::kPumpCycles);
            if (!mdec::dmaInReady()) return taken;
        }
        mdec::dmaWrite(words[taken]);
    }
    return count;
}

}  // namespace psx
