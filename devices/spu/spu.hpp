#pragma once
// The SPU model's entry points for the machine: life of a record, the clock, the register
// window, DMA words and the hand-off of mixed frames. All work on `spu_cur`.

#include <cstdint>

#include "devices/spu/state.hpp"

namespace psx::spu {

Spu* allocState();
void freeState(Spu* record);
// Null selects the static default record.
void select(Spu* record);
void power();
void clear();

// Brings every loaded value that indexes sound RAM or a ring, shifts or multiplies into the
// range the registers and the sample pipeline give it; the state loader runs it on the staged
// record before committing it.
void boundLoadedState(Spu& record);

// Advances by `clocks` guest cycles; returns the cycles until the next sample (1..768).
std::int32_t update(std::int32_t clocks);

void writeRegister(std::uint32_t address, std::uint16_t value);
std::uint16_t readRegister(std::uint32_t address);

void dmaWrite(std::uint32_t word);
std::uint32_t dmaRead();

// Moves up to n of the oldest frames (left, right as signed 16-bit) to `destination`; a
// negative n takes all. Returns the number moved.
std::int32_t takeOutput(std::int16_t* destination, std::int32_t n);

}  // namespace psx::spu
