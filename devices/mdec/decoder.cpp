// The decoder loop: takes commands and their parameter words, resuming where input, cycles or
// output space ran out.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "devices/mdec/mdec.hpp"
#include "devices/mdec/block.hpp"
#include "devices/mdec/fifo.hpp"

namespace psx::mdec {

namespace {

// Resume points.
enum Phase : std::int32_t {
    // Runs the decoder as a state machine whose position, MDRPhase, lives in the record, so it can
    // stop and resume at any step. run() adds cycles and repeats step() until input, cycles or
    // output space is lacking. A command is popped, started, then fed its parameter words; decode
    // words pass through a cycle wait and a pixel flush before the next is taken. Zero must stay
    // the idle phase, since reset and zeroed records rely on it.
    kAwaitCommand = 0,
    kStartCommand = 2,
    kDecodeWord = 4,
    kAwaitBlockCycles = 6,
    kFlushPixels = 8,
    kQuantWord = 10,
    kScaleWord = 12,
};

enum CommandCode : std::uint32_t {
    kDecodeMacroblocks = 1,
    kSetQuantTables = 2,
    kSetScaleMatrix = 3,
};

// Charged when the command is popped. With a balance of 1 that leaves 0, and kStartCommand then
// waits for a further cycle.
constexpr std::int32_t kCommandCost = 1;

std::uint32_t depthOf(std::uint32_t command) { return (command >> 27) & 3; }

// Words per 8-pixel output row, for the DMA reordering: only the colour depths need it.
std::uint8_t wordsPerRow(std::uint32_t command) {
    // Eight pixels take 24 bytes at 3 bytes each, or 16 bytes at 2 each. A result of 0 keeps the
    // DMA offsets at 0.
    switch (depthOf(command)) {
        case 2: return 6;
        case 3: return 4;
        default: return 0;
    }
}

void endCommand(Mdec& m) {
    m.InCommand = false;
    m.MDRPhase = kAwaitCommand;
}

// Counts one parameter word; true when it was the last one.
bool countWord(Mdec& m) {
    // InCounter holds the words owed less one, so taking the last word wraps 0 to 0xFFFF, which is
    // kNoWordsOwed.
    m.InCounter = static_cast<std::uint16_t>(m.InCounter - 1);
    return m.InCounter == kNoWordsOwed;
}

void startCommand(Mdec& m) {
    switch (m.Command >> 29) {
        case kSetScaleMatrix:
            m.IDCTMIndex = 0;
            m.InCounter = 31;
            m.MDRPhase = kScaleWord;
            return;
        case kSetQuantTables:
            m.QMIndex = 0;
            // 32 words fill both 64-byte tables; 16 words fill the luminance table and leave the
            // chrominance table as it was.
            m.InCounter = (m.Command & 1) != 0 ? 31 : 15;
            m.MDRPhase = kQuantWord;
            return;
        case kDecodeMacroblocks: {
            fifoClear(m.OutFIFO);
            m.PixelBufferCount32 = 0;
            m.CoeffIndex = 0;
            m.DecodeWB = (m.Command & (1u << 28)) != 0 ? 0 : 2;
            m.RAMOffsetWWS = m.RAMOffsetCounter = wordsPerRow(m.Command);
            m.RAMOffsetY = 0;
            m.InCounter = static_cast<std::uint16_t>((m.Command & 0xFFFF) - 1);
            // A count of 0 owes no words: the command is over at once.
            if (m.InCounter == kNoWordsOwed) endCommand(m);
            else m.MDRPhase = kDecodeWord;
            return;
        }
        default:
            // Other codes take no parameters, but their low halfword still shows in the status
            // word through InCounter.
            m.InCounter = static_cast<std::uint16_t>(m.Command & 0xFFFF);
            endCommand(m);
            return;
    }
}

void takeScaleWord(Mdec& m, std::uint32_t word) {
    const auto transposed = [](std::uint32_t i) { return (i & 7) * 8 + ((i >> 3) & 7); };
    const std::uint32_t index = m.IDCTMIndex & 63;
    m.IDCTMatrix[transposed(index)] = static_cast<std::int16_t>(static_cast<std::int16_t>(word & 0xFFFF) >> 3);
    // Shifting by 19 takes the upper halfword and divides it by 8 in one step, keeping its sign.
    m.IDCTMatrix[transposed(index + 1)] = static_cast<std::int16_t>(static_cast<std::int32_t>(word) >> 19);
    m.IDCTMIndex = (index + 2) & 63;
}

void takeQuantWord(Mdec& m, std::uint32_t word) {
    std::uint8_t* table = &m.QMatrix[0][0];
    // The two tables are filled as one run of 128 bytes, low byte of the word first; index 64 is
    // the first chrominance entry.
    for (std::uint32_t i = 0; i < 4; ++i) table[(m.QMIndex + i) & 127] = static_cast<std::uint8_t>(word >> (8 * i));
    m.QMIndex = (m.QMIndex + 4) & 127;
}

void addCycles(Mdec& m, std::uint32_t cycles) {
    // Summed in 64 bits because unspent cycles accumulate: two grants of kPumpCycles already
    // exceed the 32-bit maximum.
    const std::int64_t sum = std::int64_t{m.ClockCounter} + cycles;
    m.ClockCounter = static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

void spendCycles(Mdec& m, std::uint32_t cycles) {
    const std::int64_t rest = std::int64_t{m.ClockCounter} - cycles;
    m.ClockCounter = static_cast<std::int32_t>(std::max<std::int64_t>(rest, std::numeric_limits<std::int32_t>::min()));
}

// One step of the loop; false when the decoder must wait.
bool step(Mdec& m) {
    switch (m.MDRPhase) {
        case kStartCommand:
            if (m.ClockCounter < 1) return false;
            startCommand(m);
            return true;
        case kDecodeWord: {
            if (fifoEmpty(m.InFIFO)) return false;
            const std::uint32_t word = fifoPop(m.InFIFO);
            // The result is ignored because the last word's pixels must still be flushed;
            // kFlushPixels checks InCounter afterwards.
            countWord(m);
            m.PixelBufferCount32 = 0;
            std::uint32_t cost = 0;
            // One word completes at most one block: if the first halfword does, the second can
            // only open a block or be filler. PixelBuffer is therefore never overwritten before
            // its flush.
            decodeStep(static_cast<std::uint16_t>(word), cost);
            decodeStep(static_cast<std::uint16_t>(word >> 16), cost);
            spendCycles(m, cost);
            m.MDRPhase = kAwaitBlockCycles;
            return true;
        }
        case kAwaitBlockCycles:
            // The block is already decoded; its pixels are held back until the cycles it cost have
            // been repaid.
            if (m.ClockCounter < 1) return false;
            m.PixelBufferReadOffset = 0;
            m.MDRPhase = kFlushPixels;
            return true;
        case kFlushPixels:
            while (m.PixelBufferReadOffset < m.PixelBufferCount32) {
                // The read offset survives the wait, so the flush resumes at the same word. A
                // 24-bit block needs this, as its 48 words exceed the 32-word queue.
                if (fifoFull(m.OutFIFO)) return false;
                fifoPush(m.OutFIFO, m.PixelBuffer[m.PixelBufferReadOffset++]);
            }
            if (m.InCounter == kNoWordsOwed) endCommand(m);
            else m.MDRPhase = kDecodeWord;
            return true;
        case kQuantWord:
        case kScaleWord: {
            if (fifoEmpty(m.InFIFO)) return false;
            const std::uint32_t word = fifoPop(m.InFIFO);
            if (m.MDRPhase == kQuantWord) takeQuantWord(m, word);
            else takeScaleWord(m, word);
            if (countWord(m)) endCommand(m);
            return true;
        }
        default:  // kAwaitCommand, and any resume point a loaded state names that does not exist
            if (fifoEmpty(m.InFIFO)) {
                m.MDRPhase = kAwaitCommand;
                return false;
            }
            m.Command = fifoPop(m.InFIFO);
            m.InCommand = true;
            spendCycles(m, kCommandCost);
            m.MDRPhase = kStartCommand;
            return true;
    }
}

}  // namespace

// Passing 0 adds no cycles but still resumes a decoder that was held up by input or output space.
void run(std::uint32_t cycles) {
    Mdec& m = current();
    addCycles(m, cycles);
    while (step(m)) {
    }
}

}  // namespace psx::mdec
