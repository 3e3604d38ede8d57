#pragma once
// What the SPU needs of the machine and the CD-XA stream, set by whoever provides them. With
// nothing set, the interrupt line goes nowhere and the CD input is silent.

#include <cstdint>

namespace psx::spu {

// Sets the level of the SPU's interrupt line (line 9 of the interrupt controller).
using IrqLineFn = void (*)(int level);
// Writes one stereo CD-XA frame, each channel within -32768..32767; 0, 0 while none plays.
using XaPullFn = void (*)(std::int32_t& left, std::int32_t& right);

void setIrqLine(IrqLineFn fn);
void setXaSource(XaPullFn fn);

void setIrqLevel(int level);
void pullXaFrame(std::int32_t& left, std::int32_t& right);
// The next `count` frames, one pull each.
void pullXaFrames(std::int32_t* left, std::int32_t* right, std::uint32_t count);

}  // namespace psx::spu
