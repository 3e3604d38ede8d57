#pragma once
// The exchange of guest registers between the Core and the recompiler around every slice. The
// Core keeps HI before LO, the recompiler LO before HI.

#include <cstdint>

#include "recompiler/state.hpp"

namespace psx {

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

}  // namespace psx
