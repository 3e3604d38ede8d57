#pragma once
// In-block loops whose guest registers stay in host registers from the loop's back-edges to its
// head: the head loads them once on the way in, and a back-edge hands them over in place. The
// write-back plan keeps them cached through the body; the code generator pins them at the head.
// Whether a register is kept changes what code costs, never what it does: every back-edge
// brings the cache to the head's state whatever it holds.

#include <array>
#include <cstdint>

#include "recompiler/blocks/block.hpp"
#include "recompiler/opcode.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

// Few enough that the body keeps registers of its own and temporaries for its accesses.
inline constexpr std::uint32_t kKeptLoopRegisters = 4;
inline constexpr std::uint32_t kMaxKeptLoops = 16;

struct KeptLoop {
    std::uint32_t head;  // record index of the loop's head
    std::uint32_t last;  // the last record of the body: the latest back-edge (or its delay slot)
    std::array<std::uint8_t, kKeptLoopRegisters> registers;  // general registers; 0 ends the list
};

struct KeptLoops {
    std::array<KeptLoop, kMaxKeptLoops> loops{};
    std::uint32_t count = 0;

    const KeptLoop* at(std::uint32_t head) const;
    // The innermost loop whose body holds record index (the latest head among them).
    const KeptLoop* around(std::uint32_t index) const;
    // Whether record index lies in the body of a loop that keeps r.
    bool keeps(std::uint32_t index, std::uint32_t r) const;
};

// The loops of the block whose heads are join points reached by backward in-block branches (an
// idle loop's aside), each keeping the registers its body reads before writing them that it
// reads most. A head at a hooked pc keeps none: the hook forgets every cached register.
KeptLoops findKeptLoops(const RecompilerState& state, const Block& block);

}  // namespace psx::rec
