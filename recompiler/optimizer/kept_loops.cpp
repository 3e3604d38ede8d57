/*
 * Finds the loops inside one block by their backward branches and picks up to four registers for
 * each to keep. A first pass merges the back-edges that share a head into one body range; a second
 * ranks the registers read in each finished range. The lookups then search that small table by
 * record index. The flags for in-block branches, wait loops and hoisted slots must be set
 * beforehand, and moving records afterwards makes the stored indices stale.
 */
#include "recompiler/optimizer/kept_loops.hpp"

#include <algorithm>
#include <bit>

#include "recompiler/optimizer/passes.hpp"
#include "recompiler/pc_hooks.hpp"

namespace psx::rec {

namespace {

bool isBackEdge(const Block& block, std::uint32_t index, std::int64_t& target) {
    const opcode_record& record = block.opcodes[index];
    if (!isConditionalBranch(record.word) || !(record.flags & OPF_IN_BLOCK_BRANCH) || (record.flags & OPF_WAIT_LOOP))
        return false;
    target = branchTargetIndex(block, index);
    return target >= 0 && target <= index;
}

constexpr RegisterMask kGeneralRegisters = 0xFFFFFFFEu;  // r1-r31

// The registers of [head, last] read before any record of it writes them, those read most first.
std::array<std::uint8_t, kKeptLoopRegisters> bodyInputs(const Block& block, std::uint32_t head, std::uint32_t last) {
    // Counts every read, even one after a write in the body; only registers in exposed can be
    // chosen by it.
    std::array<std::uint32_t, 32> reads{};
    RegisterMask written = 0, exposed = 0;
    for (std::uint32_t k = head; k <= last; ++k) {
        const std::uint32_t w = block.opcodes[k].word;
        const RegisterMask read = registers_read(w);
        // Uses written before this record's own writes are added, so a counter such as r4 = r4 + 1
        // still counts as an input.
        exposed |= read & ~written;
        for (RegisterMask left = read & kGeneralRegisters; left != 0; left &= left - 1) ++reads[std::countr_zero(left)];
        written |= registers_written(w);
    }
    exposed &= kGeneralRegisters;
    std::array<std::uint8_t, kKeptLoopRegisters> kept{};
    for (std::uint32_t slot = 0; slot < kKeptLoopRegisters; ++slot) {
        // Ties go to the lowest register.
        std::uint32_t best = 0;
        for (RegisterMask left = exposed; left != 0; left &= left - 1) {
            const auto r = static_cast<std::uint32_t>(std::countr_zero(left));
            if (best == 0 || reads[r] > reads[best]) best = r;
        }
        // Since r0 is masked out, 0 means no candidate is left, and the remaining slots stay 0.
        // With reads r4: 3, r5: 3 and r8: 1, the result is 4, 5, 8, 0.
        if (best == 0) break;
        kept[slot] = static_cast<std::uint8_t>(best);
        exposed &= ~regBit(best);
    }
    return kept;
}

}  // namespace

const KeptLoop* KeptLoops::at(std::uint32_t head) const {
    for (std::uint32_t i = 0; i < count; ++i)
        if (loops[i].head == head) return &loops[i];
    return nullptr;
}

const KeptLoop* KeptLoops::around(std::uint32_t index) const {
    const KeptLoop* inner = nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        const KeptLoop& loop = loops[i];
        // Nested loops overlap, so the largest head wins; heads are unique in the table.
        if (index >= loop.head && index <= loop.last && (!inner || loop.head > inner->head)) inner = &loop;
    }
    return inner;
}

bool KeptLoops::keeps(std::uint32_t index, std::uint32_t r) const {
    for (std::uint32_t i = 0; i < count; ++i) {
        const KeptLoop& loop = loops[i];
        if (index < loop.head || index > loop.last) continue;
        if (std::find(loop.registers.begin(), loop.registers.end(), r) != loop.registers.end()) return true;
    }
    return false;
}

KeptLoops findKeptLoops(const RecompilerState& state, const Block& block) {
    KeptLoops found;
    const std::uint32_t n = block.opcodeCount;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::int64_t target = 0;
        if (!isBackEdge(block, i, target)) continue;
        const auto head = static_cast<std::uint32_t>(target);
        const std::uint32_t last = (block.opcodes[i].flags & OPF_SLOT_HOISTED) || i + 1 >= n ? i : i + 1;
        if (isHookedPc(state, block.pc + 4 * head)) continue;
        KeptLoop* loop = nullptr;
        for (std::uint32_t l = 0; l < found.count && !loop; ++l)
            if (found.loops[l].head == head) loop = &found.loops[l];
        if (!loop) {
            // A full table still lets later back-edges extend loops already in it.
            if (found.count == kMaxKeptLoops) continue;
            loop = &found.loops[found.count++];
            loop->head = head;
        }
        loop->last = std::max(loop->last, last);
    }
    // Waits until every back-edge is seen, because a later one can lengthen a body: unhoisted
    // branches at 6 and 9 to head 2 give records 2 to 10.
    for (std::uint32_t l = 0; l < found.count; ++l)
        found.loops[l].registers = bodyInputs(block, found.loops[l].head, found.loops[l].last);
    return found;
}

}  // namespace psx::rec
