#pragma once
// What the driver, exit, branch and arithmetic emitters share: cycle and counter bookkeeping,
// register actions, the pc-hook call, and the emitters the dispatch tables name.

#include <cstdint>

#include "recompiler/codegen/compile_state.hpp"
#include "recompiler/codegen/emitter.hpp"
#include "recompiler/pc_hooks.hpp"

namespace psx::rec {

inline const opcode_record& recordAt(const compile_state& cs, std::uint32_t index) {
    return cs.block->opcodes[index];
}
inline std::uint32_t cyclesPerOp(const compile_state& cs) { return cs.state->cyclesPerOp; }

// The cycle register pays `cycles` (nothing is emitted for 0).
void chargeCycles(compile_state& cs, std::uint32_t cycles);
// The jitInstructions counter receives the pending opcodes.
void flushInstructions(compile_state& cs);

// The guest register named by a record's rs, rt or rd action field.
inline std::uint32_t registerAction(std::uint32_t flags, std::uint32_t shift) { return (flags >> shift) & 3; }

// Whether an opcode's result goes into the host register of rs, which dies here (its planned
// action is unload or discard): that saves a move.
bool reusesSource(const opcode_record& record, std::uint32_t rs, std::uint32_t destination);
// The destination's register: source itself when reusesSource, else a new output. A source
// that carries the next pc of an exit is copied instead, so the exit still finds its pc.
emit::Reg outputFor(compile_state& cs, const opcode_record& record, std::uint32_t rs, emit::Reg source,
                    std::uint32_t destination);

// Gives every register whose fused LUI is still waiting for its reader the LUI's value, before
// the host sees the registers (block exits, pc hooks). The reader still builds its constant.
void writeFusedConstants(compile_state& cs);

// Calls the pc-hook callback around the hooked opcode at index (phase 0 before, 1 after it).
void emit_pc_hook(compile_state& cs, std::uint32_t index, std::uint32_t phase);

// link := value, formed relative to the block's pc where that is shorter; none for r0.
void writeLinkRegister(compile_state& cs, std::uint32_t link, std::uint32_t value);

// A jump to the in-block branch target at record targetIndex, which the branch emitter binds:
// past the loads of the registers a loop keeps there when toHead, with the cache as
// RegisterCache::enterKept leaves it.
void addLocalBranch(compile_state& cs, emit::Jump jump, std::int64_t targetIndex, bool toHead = false);
// The registers the innermost loop whose body holds record index keeps in their entries, at its
// head and at every join point inside it; none when it keeps none.
regcache::Kept keptAt(const compile_state& cs, std::int64_t index);
// What an in-block branch to target (record targetIndex) hands over in place: none where it
// leaves through a slot or a pass record, which enter the join point before its loads.
regcache::Kept backEdgeKept(const compile_state& cs, std::uint32_t target, std::int64_t targetIndex);
// The taken path of an in-block branch to target (record targetIndex), every register stored,
// when a block-entry callback has to see the entry: it stays in the block only when the
// dispatcher would let the entry pass, else it leaves through the dispatcher. A branch to a
// join point that keeps registers (backEdgeKept) hands them over, unstored, where only the calm
// key is tested; its other ways store them first.
void emit_gated_local_branch(compile_state& cs, std::uint32_t target, std::uint32_t targetIndex);

// Leaves the block after its last record when that does not leave by itself.
void emit_fallthrough_exit(compile_state& cs);
// A load whose value waits in tempReg while the instruction after it runs, which lies outside
// the block on the path the value waits on.
bool waitsInTempReg(const opcode_record& record);

// --- jumps, branches and exceptions
void rec_J(compile_state& cs, std::uint32_t index);
void rec_JAL(compile_state& cs, std::uint32_t index);
void rec_special_JR(compile_state& cs, std::uint32_t index);
void rec_special_JALR(compile_state& cs, std::uint32_t index);
void rec_BEQ(compile_state& cs, std::uint32_t index);
void rec_BNE(compile_state& cs, std::uint32_t index);
void rec_BLEZ(compile_state& cs, std::uint32_t index);
void rec_BGTZ(compile_state& cs, std::uint32_t index);
void rec_regimm_BLTZ(compile_state& cs, std::uint32_t index);
void rec_regimm_BGEZ(compile_state& cs, std::uint32_t index);
void rec_regimm_BLTZAL(compile_state& cs, std::uint32_t index);
void rec_regimm_BGEZAL(compile_state& cs, std::uint32_t index);
void rec_special_SYSCALL_BREAK(compile_state& cs, std::uint32_t index);
void rec_undefined(compile_state& cs, std::uint32_t index);

// --- immediate arithmetic
void rec_ADDIU(compile_state& cs, std::uint32_t index);  // also ADDI
void rec_SLTI(compile_state& cs, std::uint32_t index);
void rec_SLTIU(compile_state& cs, std::uint32_t index);
void rec_ANDI(compile_state& cs, std::uint32_t index);
void rec_ORI(compile_state& cs, std::uint32_t index);
void rec_XORI(compile_state& cs, std::uint32_t index);
void rec_LUI(compile_state& cs, std::uint32_t index);

// --- register arithmetic, shifts and meta moves
void rec_special_SLL(compile_state& cs, std::uint32_t index);
void rec_special_SRL(compile_state& cs, std::uint32_t index);
void rec_special_SRA(compile_state& cs, std::uint32_t index);
void rec_special_SLLV(compile_state& cs, std::uint32_t index);
void rec_special_SRLV(compile_state& cs, std::uint32_t index);
void rec_special_SRAV(compile_state& cs, std::uint32_t index);
void rec_special_ADDU(compile_state& cs, std::uint32_t index);  // also ADD
void rec_special_SUBU(compile_state& cs, std::uint32_t index);  // also SUB
void rec_special_AND(compile_state& cs, std::uint32_t index);
void rec_special_OR(compile_state& cs, std::uint32_t index);
void rec_special_XOR(compile_state& cs, std::uint32_t index);
void rec_special_NOR(compile_state& cs, std::uint32_t index);
void rec_special_SLT(compile_state& cs, std::uint32_t index);
void rec_special_SLTU(compile_state& cs, std::uint32_t index);
void rec_meta_MOV(compile_state& cs, std::uint32_t index);
void rec_meta_EXTC_EXTS(compile_state& cs, std::uint32_t index);
void rec_meta_NOT(compile_state& cs, std::uint32_t index);

// --- HI/LO, multiply and divide
void rec_special_MFHI(compile_state& cs, std::uint32_t index);
void rec_special_MTHI(compile_state& cs, std::uint32_t index);
void rec_special_MFLO(compile_state& cs, std::uint32_t index);
void rec_special_MTLO(compile_state& cs, std::uint32_t index);
void rec_special_MULT(compile_state& cs, std::uint32_t index);
void rec_special_MULTU(compile_state& cs, std::uint32_t index);
void rec_special_DIV(compile_state& cs, std::uint32_t index);
void rec_special_DIVU(compile_state& cs, std::uint32_t index);
void rec_meta_MULT2(compile_state& cs, std::uint32_t index);  // also META_MULTU2

}  // namespace psx::rec
