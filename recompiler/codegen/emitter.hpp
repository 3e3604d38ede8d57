#pragma once
// The per-opcode emitters: the driver, cycle accounting, block exits, branches and register
// arithmetic (emitter_*.cpp), and the memory and coprocessor emitters (emit_memory*.cpp,
// emit_cop*.cpp). Every emitter emits record `index` of cs.block into cs.out.

#include <cstdint>

#include "recompiler/codegen/compile_state.hpp"

namespace psx::rec {

using OpcodeEmitter = void (*)(compile_state& cs, std::uint32_t index);

// --- driver, exits and arithmetic
void emit_opcode(compile_state& cs, std::uint32_t index);
void apply_register_actions(compile_state& cs, std::uint32_t index);
inline constexpr std::int32_t kImmediateNextPc = -1;
// nextPcRegister: the emulated register holding the next pc, or kImmediateNextPc to use nextPc.
// linkValue 0: no link.
void emit_block_exit(compile_state& cs, std::uint32_t index, std::int32_t nextPcRegister, std::uint32_t nextPc,
                     std::uint32_t linkRegister, std::uint32_t linkValue, bool charge);
void emit_early_exit(compile_state& cs, std::uint32_t index, std::uint32_t exitFlags, std::uint32_t pc);
void emit_interpreter_jump(compile_state& cs, std::uint32_t index);

// --- memory accesses
// A call of host routine `routine` with one argument (a 32-bit value) through the RW wrapper.
void emit_host_call(compile_state& cs, HostRoutineIndex routine, emit::Operand argument);

void rec_LB(compile_state& cs, std::uint32_t index);
void rec_LH(compile_state& cs, std::uint32_t index);
void rec_LWL(compile_state& cs, std::uint32_t index);
void rec_LW(compile_state& cs, std::uint32_t index);
void rec_LBU(compile_state& cs, std::uint32_t index);
void rec_LHU(compile_state& cs, std::uint32_t index);
void rec_LWR(compile_state& cs, std::uint32_t index);
void rec_SB(compile_state& cs, std::uint32_t index);
void rec_SH(compile_state& cs, std::uint32_t index);
void rec_SWL(compile_state& cs, std::uint32_t index);
void rec_SW(compile_state& cs, std::uint32_t index);
void rec_SWR(compile_state& cs, std::uint32_t index);
void rec_LWC2(compile_state& cs, std::uint32_t index);
void rec_SWC2(compile_state& cs, std::uint32_t index);
void rec_meta_LWU(compile_state& cs, std::uint32_t index);
void rec_meta_SWU(compile_state& cs, std::uint32_t index);

// --- coprocessors: op 0x10 by rs, op 0x12 by funct and rs; rec_CP for everything else of them
void rec_cop0(compile_state& cs, std::uint32_t index);
void rec_cop2(compile_state& cs, std::uint32_t index);
void rec_CP(compile_state& cs, std::uint32_t index);

}  // namespace psx::rec
