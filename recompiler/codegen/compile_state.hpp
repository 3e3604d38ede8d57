#pragma once
// The code generator's scratch while one block is compiled, shared by the per-opcode emitters.
// One per recompiler state, reset at the start of every block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "recompiler/blocks/block.hpp"
#include "recompiler/emit/generator.hpp"
#include "recompiler/optimizer/kept_loops.hpp"
#include "recompiler/regcache.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

inline constexpr std::uint32_t kMaxLocalBranches = 512;

struct LocalBranch {
    emit::Jump jump;
    std::uint32_t target;  // record index; 0 is the block's start label
    bool toHead;           // past the kept registers' loads of a loop's head
};

struct LocalTarget {
    emit::Label label;  // where the lookup slot, forward branches and the fall-in enter
    std::uint32_t index;
    emit::Label head;  // after the kept registers' loads
    bool keeps;
};

struct compile_state {
    RecompilerState* state;
    std::array<LocalBranch, kMaxLocalBranches> branches;
    std::array<LocalTarget, kMaxLocalBranches> local_targets;
    std::uint32_t branch_count;
    std::uint32_t local_target_count;
    std::array<std::uint16_t, 32> lui_upper;
    // Registers whose fused LUI emitted nothing and whose reader has not been emitted yet: an
    // exit or host call between the two must still leave the LUI's value in them.
    std::uint32_t fused_pending;
    // Cycles of emitted opcodes not yet subtracted from the cycle register; may be the negative
    // of one opcode's cost (modulo 2^32) while a branch has charged ahead.
    std::uint32_t pending_cycles;
    RegisterCache* regcache;
    bool no_load_delay;
    bool in_delay_slot;
    // An emitted opcode may have written r31 (since the block's start, on some path that reaches
    // what is emitted now): the gate's calm entries no longer hold (gate_epoch.hpp).
    bool ra_moved;
    // Executed-opcode counts of emitted opcodes not yet added to the jitInstructions counter.
    // They are added in bulk before anything that leaves the block or calls the host, so the
    // counter is exact wherever the host can read it.
    std::uint32_t pending_instructions;

    // The block being compiled and the generator its code goes to.
    const Block* block;
    emit::Generator* out;
    emit::Label start;
    // Set when the register cache ran out of registers: the block's code is thrown away.
    bool failed;
    KeptLoops kept_loops;
    // Code off the straight paths, emitted after the block's last exit; each ends in a jump back.
    std::vector<std::function<void(compile_state&)>> cold_paths;
};

// Emits the cold paths, once what they come back to has been emitted.
inline void emitColdPaths(compile_state& cs) {
    for (std::size_t i = 0; i < cs.cold_paths.size(); ++i) {
        const std::function<void(compile_state&)> path = cs.cold_paths[i];
        path(cs);
    }
    cs.cold_paths.clear();
}

// Register cache access for emitters: an allocation failure marks the compilation failed and
// hands out a placeholder, so that emitters need no error paths of their own.
inline emit::Reg orFail(compile_state& cs, std::optional<emit::Reg> reg) {
    if (reg) return *reg;
    cs.failed = true;
    return emit::R2;
}
inline emit::Reg acquireInput(compile_state& cs, std::uint32_t n, std::uint8_t extension) {
    return orFail(cs, cs.regcache->acquireInput(n, extension));
}
inline emit::Reg acquireOutput(compile_state& cs, std::uint32_t n, std::uint8_t extension) {
    return orFail(cs, cs.regcache->acquireOutput(n, extension));
}
inline emit::Reg acquireTemp(compile_state& cs) { return orFail(cs, cs.regcache->acquireTemp()); }
inline emit::Reg acquireConstant(compile_state& cs, std::uintptr_t value) {
    return orFail(cs, cs.regcache->acquireConstant(value));
}

// The guest address of record i of the block being compiled.
inline std::uint32_t recordPc(const compile_state& cs, std::uint32_t index) { return cs.block->pc + 4 * index; }

}  // namespace psx::rec
