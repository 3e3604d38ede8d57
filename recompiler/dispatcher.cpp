#include "recompiler/dispatcher.hpp"

#include "recompiler/block_entry_gate.hpp"
#include "recompiler/codegen/block_compiler.hpp"
#include "recompiler/blocks/blocks.hpp"
#include "recompiler/emit/call_generated.hpp"
#include "recompiler/guest_memory.hpp"
#include "recompiler/host_words.hpp"
#include "recompiler/code_memory/memory_manager.hpp"
#include "recompiler/messages.hpp"
#include "recompiler/opcode.hpp"
#include "recompiler/run_control.hpp"
#include "recompiler/state_access.hpp"

namespace psx::rec {

namespace {

using namespace emit;

// The host side of the dispatcher's calls, with plain signatures for generated code. Each hands
// the host what compiled code kept for it, and host code ran in each, so the gate's pass records
// are looked at again before generated code goes on.
template <class Host>
auto aroundHostCode(RecompilerState& state, Host&& host) {
    settleHostWords(state);
    auto result = host();
    refreshHostWords(state, HostReturn::AtBlockEdge);
    return result;
}
int blockEntryRoutine(RecompilerState* state, std::uint32_t pc) {
    return aroundHostCode(*state, [&] { return blockEntryStep(*state, pc) == BlockEntryVerdict::Run ? 0 : 1; });
}
CodeAddress getNextBlockRoutine(RecompilerState* state, std::uint32_t pc) {
    return aroundHostCode(*state, [&] { return getNextBlock(*state, pc); });
}
std::uint32_t interpreterRoutine(RecompilerState* state, Block* block, std::uint32_t pc) {
    return aroundHostCode(*state, [&] { return interpretUnsupportedBranch(*state, *block, pc); });
}
std::uint32_t loadDelayRoutine(RecompilerState* state, std::uint32_t pc, std::uint32_t reg) {
    return aroundHostCode(*state, [&] { return resolveLoadDelay(*state, pc, reg); });
}
std::uint32_t memsetRoutine(RecompilerState* state) {
    return aroundHostCode(*state, [&] { return memsetReplacement(state); });
}
// GTE register moves and commands run no host code that changes what compiled code takes from
// the host's words: what the host is told of them (RecompilerOps' cop2Notify and cop2Op) may
// reach the GTE and the vertex shadow alone. They are the commonest calls out of some blocks,
// so they go without the settle and refresh; a COP0 write is host code. The ring's frames are
// the host's at every call all the same: a pending call goes onto the ring first.
bool leavesHostWords(const RecompilerState& state, HostRoutine routine, std::uint32_t word) {
    if (routine == state.hostRoutines[kRoutineCopRead] || routine == state.hostRoutines[kRoutineCopReadNote]) return true;
    return opOf(word) != OP_COP0 &&
           (routine == state.hostRoutines[kRoutineCopWrite] || routine == state.hostRoutines[kRoutineCoprocessorOp]);
}

// What the RW wrapper calls: the routine compiled code asked for, from inside its block.
void hostRoutineCall(RecompilerState* state, HostRoutine routine, std::uint32_t argument) {
    if (leavesHostWords(*state, routine, argument)) {
        settleGateFrames(*state);
        routine(state, argument);
        return;
    }
    settleHostWords(*state);
    routine(state, argument);
    refreshHostWords(*state, HostReturn::InsideBlock);
}

// Host calls from the dispatcher, where no guest value lives in R1 or R2: currentCycle is
// brought up to date before the call, and the remaining cycles are recomputed once its result
// has been taken.
void callHost(Generator& out, const void* routine, std::initializer_list<Operand> arguments) {
    emitSyncCurrentCycle(out, R1);
    out.call(routine, arguments);
}
void afterHostCall(Generator& out) { emitRecomputeRemaining(out, R2); }

// V1 := the address of pc's lookup-table slot, pc in V0 (the index rule of lutIndex).
void emitSlotAddress(Generator& out) {
    emitLookupIndex(out, V1);
    out.shiftLeft(V1, V1, 3);
    out.add(V1, V1, kStatePointer);
    out.add(V1, V1, static_cast<std::int64_t>(sizeof(RecompilerState)));
}

Block* newGeneratedBlock() {
    auto* block = static_cast<Block*>(allocateZeroedMemory(MemoryKind::Intermediate, sizeof(Block)));
    if (block) block->flags = BLOCK_LIST_FREED;
    return block;
}

void releaseGeneratedBlock(RecompilerState& state, Block*& block) {
    if (!block) return;
    if (block->code) releaseCode(state, block->code, block->codeSize);
    releaseMemory(MemoryKind::Intermediate, sizeof(Block), block);
    block = nullptr;
}

// Emits generated code, on pages of its own, as the code of a block record of its own.
Block* emitGenerated(RecompilerState& state, Generator& out) {
    Block* block = newGeneratedBlock();
    if (!block) return nullptr;
    std::uint32_t size = 0;
    block->code = emitCodeOnOwnPages(state, out, size);
    block->codeSize = size;
    if (!block->code) releaseGeneratedBlock(state, block);
    return block;
}

}  // namespace

bool generateDispatcher(RecompilerState& state) {
    Generator out;
    out.name("dispatcher");
    out.enterFrame(kBlockFrameBytes);
    out.getArgument(kStatePointer, 0);
    out.getArgument(V0, 1);
    out.getArgument(kCycleCounter, 3);
    out.zeroExtend(Size::Word, V0, V0);

    // Step 1, and the end-of-block entry: leave once no cycles remain.
    const Label check = out.label();
    const Jump noCyclesLeft = out.branch(Condition::LessEqual, kCycleCounter, 0);
    out.store(Size::Word, PSX_REC_FIELD(currPc), V0);
    Jump redirectedWithFlags{};
    const bool asksHost = state.ops.blockEntry != nullptr;
    if (asksHost) {
        GateAsks asks;
        emitBlockEntryGate(out, asks);
        const Jump passedGate = out.jump();
        for (const Jump& ask : asks.ring) out.patch(ask);
        emitRingNote(out, asks.always);
        const Jump notedInRing = out.jump();
        for (const Jump& ask : asks.always) out.patch(ask);
        callHost(out, reinterpret_cast<const void*>(&blockEntryRoutine), {kStatePointer, V0});
        out.getResult(R1);
        afterHostCall(out);
        const Jump run = out.branch(Condition::Equal, R1, 0, Width::W32);
        out.load(Size::Word, Signedness::Unsigned, V0, PSX_REC_FIELD(currPc));
        out.load(Size::Word, Signedness::Unsigned, R1, PSX_REC_FIELD(exitFlags));
        redirectedWithFlags = out.branch(Condition::NotEqual, R1, 0, Width::W32);
        out.patchAt(out.jump(), check);
        out.patch(run);
        out.patch(passedGate);
        out.patch(notedInRing);
    }
    emitSlotAddress(out);

    // The lookup entry: V1 holds the slot address.
    const Label lookup = out.label();
    out.load(Size::Double, Signedness::Unsigned, R1, at(V1));
    const Jump noCyclesAtLookup = out.branch(Condition::LessEqual, kCycleCounter, 0);
    out.store(Size::Word, PSX_REC_FIELD(currPc), V0);
    const Jump emptySlot = out.branch(Condition::Equal, R1, 0);
    out.load(Size::Double, Signedness::Unsigned, R2, PSX_REC_FIELD(getNextBlockEntry));
    const Jump knownOnly = out.branch(Condition::Equal, R1, R2);
    emitCounterAdd(out, offsetof(RecompilerState, counters.lookupHits), 1);
    out.jumpRegister(R1);

    // The get-next-block entry.
    const Label getNext = out.label();
    out.patchAt(emptySlot, getNext);
    out.patchAt(knownOnly, getNext);
    callHost(out, reinterpret_cast<const void*>(&getNextBlockRoutine), {kStatePointer, V0});
    out.getResult(R1);
    afterHostCall(out);
    out.load(Size::Word, Signedness::Unsigned, V0, PSX_REC_FIELD(currPc));
    const Jump haveCode = out.branch(Condition::NotEqual, R1, 0);
    out.load(Size::Word, Signedness::Unsigned, R1, PSX_REC_FIELD(exitFlags));
    out.patchAt(out.branch(Condition::Equal, R1, 0, Width::W32), check);
    const Jump failed = out.jump();
    out.patch(haveCode);
    out.jumpRegister(R1);

    // The memset entry: the cycles the routine reports are charged, the guest returns to r31.
    const Label memset = out.label();
    callHost(out, reinterpret_cast<const void*>(&memsetRoutine), {kStatePointer});
    out.getResult(R1);
    out.zeroExtend(Size::Word, R1, R1);
    afterHostCall(out);
    out.sub(kCycleCounter, kCycleCounter, R1);
    out.load(Size::Word, Signedness::Unsigned, V0, stateField(4 * 31));
    out.patchAt(out.jump(), check);

    // The interpreter and load-delay entries go on at the pc their routine answers.
    const Label interpreter = out.label();
    callHost(out, reinterpret_cast<const void*>(&interpreterRoutine), {kStatePointer, V1, V0});
    const Jump interpreted = out.jump();
    const Label loadDelay = out.label();
    callHost(out, reinterpret_cast<const void*>(&loadDelayRoutine), {kStatePointer, V0, V1});
    out.patch(interpreted);
    out.getResult(V0);
    out.zeroExtend(Size::Word, V0, V0);
    afterHostCall(out);
    out.patchAt(out.jump(), check);

    // Step 7: the exit.
    const Label exit = out.label();
    out.patchAt(noCyclesLeft, exit);
    out.patchAt(noCyclesAtLookup, exit);
    out.patchAt(failed, exit);
    if (asksHost) out.patchAt(redirectedWithFlags, exit);
    out.store(Size::Word, PSX_REC_FIELD(currPc), V0);
    out.ret(kCycleCounter);

    state.dispatcherBlock = emitGenerated(state, out);
    if (!state.dispatcherBlock) {
        printError("Unable to compile dispatcher: Out of memory\n");
        return false;
    }
    state.endOfBlockEntry = out.address(check);
    state.lookupEntry = out.address(lookup);
    state.getNextBlockEntry = out.address(getNext);
    state.memsetEntry = out.address(memset);
    state.interpreterEntry = out.address(interpreter);
    state.loadDelayEntry = out.address(loadDelay);
    return true;
}

// Called by compiled code with (routine, argument). Compiled code keeps guest values in R1 and
// R2, which the host may clobber: they are kept in the frame across the call.
bool generateWrapper(RecompilerState& state) {
    Generator out;
    out.name("RW wrapper");
    out.enterFrame(16);
    out.getArgument(V0, 0);
    out.getArgument(V1, 1);
    out.store(Size::Double, frameSlot(0), R1);
    out.store(Size::Double, frameSlot(8), R2);
    emitSyncCurrentCycle(out, R1);
    out.call(reinterpret_cast<const void*>(&hostRoutineCall), {kStatePointer, V0, V1});
    emitRecomputeRemaining(out, R1);
    out.load(Size::Double, Signedness::Unsigned, R1, frameSlot(0));
    out.load(Size::Double, Signedness::Unsigned, R2, frameSlot(8));
    out.ret();

    state.wrapperBlock = emitGenerated(state, out);
    if (!state.wrapperBlock) {
        printError("Unable to compile wrapper: Out of memory\n");
        return false;
    }
    state.rwWrapperEntry = state.wrapperBlock->code;
    return true;
}

void releaseGeneratedCode(RecompilerState& state) {
    releaseGeneratedBlock(state, state.dispatcherBlock);
    releaseGeneratedBlock(state, state.wrapperBlock);
}

std::int64_t runDispatcher(RecompilerState& state, std::uint32_t pc, std::int64_t remaining) {
    return callGenerated<std::int64_t>(state.dispatcherBlock->code, &state, pc, static_cast<const void*>(nullptr),
                                       remaining);
}

}  // namespace psx::rec
