#pragma once
// The movie decoder: run-length coded, quantized DCT blocks go in as words, pixels come out.
// The routines work on one current record, the one of the machine that runs; each machine owns
// its own record and selects it when it is bound.

#include <array>
#include <cstdint>

namespace psx::state {
class FieldListStream;
}

namespace psx::mdec {

struct WordFifo {
    static constexpr std::uint32_t kCapacity = 32;
    std::array<std::uint32_t, kCapacity> data;
    std::uint32_t read_pos;
    std::uint32_t write_pos;
    std::uint32_t in_count;
};

// Field names are the keys of the saved state.
struct Mdec {
    std::int32_t ClockCounter;
    std::int32_t MDRPhase;
    WordFifo InFIFO;
    WordFifo OutFIFO;
    std::int8_t block_y[8][8];
    std::int8_t block_cb[8][8];
    std::int8_t block_cr[8][8];
    std::uint32_t Control;
    std::uint32_t Command;
    bool InCommand;
    std::uint8_t QMatrix[2][64];  // luminance, then chrominance, in zigzag order
    std::uint32_t QMIndex;
    std::int16_t IDCTMatrix[64];  // transposed, each entry divided by 8
    std::uint32_t IDCTMIndex;
    std::uint8_t QScale;
    std::int16_t Coeff[64];  // matrix order
    std::uint32_t CoeffIndex;
    std::uint32_t DecodeWB;  // 0 Cr, 1 Cb, 2..5 luminance Y0..Y3
    std::uint32_t PixelBuffer[48];
    std::uint32_t PixelBufferReadOffset;
    std::uint32_t PixelBufferCount32;
    std::uint16_t InCounter;  // parameter words still owed; 0xFFFF none
    std::uint8_t RAMOffsetY;
    std::uint8_t RAMOffsetCounter;
    std::uint8_t RAMOffsetWWS;
};

inline constexpr std::uint16_t kNoWordsOwed = 0xFFFF;
inline constexpr std::uint32_t kPumpCycles = 0x40000000;

// Control register bits.
inline constexpr std::uint32_t kControlReset = 1u << 31;
inline constexpr std::uint32_t kControlDmaIn = 1u << 30;
inline constexpr std::uint32_t kControlDmaOut = 1u << 29;

// Status word bits.
inline constexpr std::uint32_t kStatusOutEmpty = 1u << 31;
inline constexpr std::uint32_t kStatusInFull = 1u << 30;
inline constexpr std::uint32_t kStatusBusy = 1u << 29;
inline constexpr std::uint32_t kStatusDmaIn = 1u << 28;
inline constexpr std::uint32_t kStatusDmaOut = 1u << 27;

// Record lifetime and selection.
Mdec* allocState();
void freeState(Mdec* record);
void select(Mdec* record);  // null selects a static default record
Mdec& current();
void power();

// Address bit 2 selects the control port; otherwise the data port.
void writeRegister(std::uint32_t address, std::uint32_t value);
std::uint32_t readRegister(std::uint32_t address);

bool dmaInReady();
// A block of `blockWords` (at most the 32 the output queue holds) waits, or the decode is over
// and words remain.
bool dmaOutReady(std::uint32_t blockWords);
void dmaWrite(std::uint32_t word);
// The next output word; wordOffset places it relative to the channel's running address.
std::uint32_t dmaRead(std::uint32_t& wordOffset);

void run(std::uint32_t cycles);

// The saved-state bounds: FIFO positions and counts and the pixel count made safe to index with.
void boundLoadedState(Mdec& record);

// The section of a record that need not be the current one; a refused load changes nothing.
int saveRecord(state::FieldListStream& stream, Mdec& record);
int loadRecord(state::FieldListStream& stream, Mdec& record);

// Saves the current record as the section "MDEC", or loads it and bounds what was loaded.
// Nonzero on success; a refused load changes nothing.
int MDEC_StateAction(state::FieldListStream& stream, bool load);

}  // namespace psx::mdec

namespace psx {
// Channel 0's step of the machine's DMA pump: how many of the count words the MDEC took.
std::uint32_t pushMdecInput(const std::uint32_t* words, std::uint32_t count);
}  // namespace psx
