#pragma once
// The exchange of guest registers between the Core and the recompiler around every slice. The
// Core keeps HI before LO, the recompiler LO before HI.

#include <array>
#include <cstdint>
#include <string_view>

#include "recompiler/state.hpp"

namespace psx {

// The conventional names of r0-r31, as diagnostics print them.
inline constexpr std::array<std::string_view, 32> kGprNames = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

class Core;
class GtePort;

// General registers, LO and HI, COP0 r0-r15 and, with a GTE, its 64 registers.
void copyRegistersIn(Core& core, rec::GuestRegisters& registers);
// The same back, r0 forced to 0 and PC = pc; the GTE takes its registers through syncGte.
void copyRegistersOut(Core& core, const rec::GuestRegisters& registers, std::uint32_t pc);

// Hands the recompiler's COP2 registers to the GTE. A screen-XY register (12-14) that changed
// outside the GTE loses its precise companion.
void syncGte(GtePort& gte, const rec::GuestRegisters& registers);
// The GTE's registers back into the recompiler.
void loadGteRegisters(GtePort& gte, rec::GuestRegisters& registers);
// What a command leaves after syncGte: the data registers and FLAG, the only control register a
// command writes.
void loadGteResults(GtePort& gte, rec::GuestRegisters& registers);

}  // namespace psx
