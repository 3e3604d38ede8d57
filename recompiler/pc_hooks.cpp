// The pc-hook installer, the test that keeps unhookable blocks from running, and the hook call
// that compiled code makes around a hooked store.

#include "recompiler/host_words.hpp"
#include "recompiler/pc_hooks.hpp"

#include <algorithm>
#include <cstring>

#include "recompiler/blocks/block_cache.hpp"
#include "recompiler/codegen/internal.hpp"
#include "recompiler/guest_memory.hpp"
#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/recompiler.hpp"
#include "recompiler/state_access.hpp"

namespace psx::rec {

namespace {

using namespace emit;

// The duplicate test looks for each pc among those ahead of it, so {0x100, 0x104, 0x100} fails at
// the third entry, found again at index 0. An empty list passes.
bool validPcList(const std::uint32_t* pcs, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (pcs[i] & 3) return false;
        if (std::find(pcs, pcs + i, pcs[i]) != pcs + i) return false;
    }
    return true;
}

// The block stored every register before the call, so a hook that moved r31 is seen.
void hookTrampoline(RecompilerState* state, std::uint32_t pc, std::uint32_t phase) {
    settleHostWords(*state);
    callPcHook(*state, pc, phase);
    refreshHostWords(*state, HostReturn::AtBlockEdge);
}

// Whether the opcode at index, which is hooked, can be bracketed by hook calls.
bool hookable(const Block& block, std::uint32_t index, std::uint32_t pc, std::uint32_t guestWord,
              std::uint32_t wordBefore) {
    const opcode_record& record = block.opcodes[index];
    if (opOf(guestWord) != OP_SW) return false;
    // Once a pass has changed the record, the host code made from it is no longer the store that
    // guest memory holds at pc.
    if (record.word != guestWord || record.pc != pc) return false;
    // This word comes from guest memory because the store may be the block's first record, with
    // the branch whose delay slot it fills lying outside the block.
    if (takes_delay_slot(wordBefore)) return false;
    return !sits_in_delay_slot(block.opcodes, index) && !interprets_branch(record);
}

}  // namespace

void callPcHook(RecompilerState& state, std::uint32_t pc, std::uint32_t phase) {
    state.pcHook(&state, pc, phase, state.currentCycle, state.pcHookOpaque);
}

bool isHookedPc(const RecompilerState& state, std::uint32_t pc) {
    if (!state.pcHook) return false;
    // The search ends at hookCount, since the unused entries behind it are zero and would match pc
    // 0.
    const auto* end = state.hookedPcs.begin() + state.hookCount;
    return std::find(state.hookedPcs.begin(), end, pc) != end;
}

bool blockRefusesHooks(const RecompilerState& state, const Block& block) {
    if (!state.pcHook || !block.opcodes) return false;
    for (std::uint32_t i = 0; i < block.opcodeCount; ++i) {
        const std::uint32_t pc = block.pc + 4 * i;
        if (!isHookedPc(state, pc)) continue;
        if (block.flags & (BLOCK_NO_COMPILE | BLOCK_MEMSET)) return true;
        std::uint32_t word = 0, before = 0;
        readGuestWord(state, pc, word);
        readGuestWord(state, pc - 4, before);
        if (!hookable(block, i, pc, word, before)) return true;
    }
    return false;
}

void emit_pc_hook(compile_state& cs, std::uint32_t index, std::uint32_t phase) {
    Generator& out = *cs.out;
    const std::uint32_t cpo = cyclesPerOp(cs);
    // Phase 1 charges the store itself ahead of time and leaves the negative amount pending. With
    // 6 pending and 2 per opcode, 8 are charged and 0xFFFFFFFE stays, which a later addition of 2
    // brings back to 0.
    chargeCycles(cs, cs.pending_cycles + (phase == 1 ? cpo : 0));
    cs.pending_cycles = phase == 1 ? 0u - cpo : 0;
    flushInstructions(cs);
    writeFusedConstants(cs);
    // The stores come first, since forgetAll drops modified values unwritten. Later reads then
    // load from the state record again and see what the callback changed there.
    cs.regcache->storeBackAll();
    cs.regcache->forgetAll();
    // Nothing is cached now, so R1 and R2 are free.
    emitSyncCurrentCycle(out, R1);
    out.call(reinterpret_cast<const void*>(&hookTrampoline), {kStatePointer, recordPc(cs, index), phase});
    emitRecomputeRemaining(out, R1);
}

int recompilerSetPcHooks(RecompilerState* state, const std::uint32_t* pcs, std::uint32_t count,
                         PcHookCallback callback, void* opaque) {
    if (!state) return kErrInvalid;
    // A count of 0 removes the hooks, and then the other three arguments must be null.
    if (count != 0) {
        if (count > kMaxPcHooks || !pcs || !callback) return kErrInvalid;
        if (state->executing) return kErrBusy;
        if (!validPcList(pcs, count)) return kErrInvalid;
    } else {
        if (pcs || callback || opaque) return kErrInvalid;
        if (state->executing) return kErrBusy;
    }
    // Blocks compiled for the old list lack the new hook calls, so they are all dropped. A running
    // state is refused above because its code would be freed under it.
    clearLookupTable(*state);
    freeAllBlocks(*state->blockCache);
    state->pcHook = callback;
    state->pcHookOpaque = opaque;
    state->hookCount = count;
    state->hookedPcs = {};
    if (count) std::copy(pcs, pcs + count, state->hookedPcs.begin());
    return 0;
}

}  // namespace psx::rec
