#pragma once
// What the memory and coprocessor emitters share: the coprocessor registers in the state record,
// the register a load or coprocessor read writes, the direct memory paths, and the COP2 moves
// that LWC2 and SWC2 reuse.

#include <cstddef>
#include <cstdint>

#include "recompiler/codegen/compile_state.hpp"
#include "recompiler/codegen/internal.hpp"
#include "recompiler/opcode.hpp"
#include "recompiler/state_access.hpp"

namespace psx::rec {

static_assert(offsetof(RecompilerState, registers) == 0);

inline emit::Address cp0Word(std::uint32_t n) { return stateField(offsetof(GuestRegisters, cp0) + 4 * n); }
inline emit::Address cp2DataWord(std::uint32_t n) { return stateField(offsetof(GuestRegisters, cp2d) + 4 * n); }
inline emit::Address cp2ControlWord(std::uint32_t n) { return stateField(offsetof(GuestRegisters, cp2c) + 4 * n); }

// The register a load or coprocessor read writes: EMU_LOAD_TEMP while the write waits for the
// next instruction, which lies outside the block (after a branch that leaves it, or after the
// block's last record).
inline std::uint32_t readTarget(const compile_state& cs, const opcode_record& record) {
    return (record.flags & OPF_DEFERRED_LOAD) && !cs.no_load_delay ? EMU_LOAD_TEMP : rtOf(record.word);
}

// Sets loadDelayPending to 0, so that the next value a host routine reads waits in tempReg.
void emitDeferNextHostRead(compile_state& cs);

// The base register of an access that follows a fused LUI receives the whole address; answers
// the displacement left to add (0 then, else the instruction's immediate).
std::int32_t prepareBase(compile_state& cs, const opcode_record& record);

// A load or store through host memory, for the access classes that allow one.
struct LoadShape {
    emit::Size size;
    emit::Signedness extension;
    std::uint8_t claim;  // extension of the loaded value, as the register cache counts it
};
void emitDirectLoad(compile_state& cs, std::uint32_t index, LoadShape shape, std::uint32_t target);
// `value` is the emulated register whose low bytes are stored.
void emitDirectStore(compile_state& cs, std::uint32_t index, emit::Size size, std::uint32_t value);

// GTE data register moves; `gpr` is the general register (or EMU_LOAD_TEMP) read or written.
void rec_cp2_do_mfc2(compile_state& cs, std::uint32_t index, std::uint32_t dataRegister, std::uint32_t gpr);
void rec_cp2_do_mtc2(compile_state& cs, std::uint32_t index, std::uint32_t dataRegister, std::uint32_t gpr);

}  // namespace psx::rec
