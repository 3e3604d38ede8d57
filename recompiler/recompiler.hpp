#pragma once
// Entry points of the R3000A block recompiler, as its executor uses them. Calling order: init;
// for every slice write the registers, reset the cycle count, execute, read registers, exit flags
// and counters; invalidations between slices; destroy. One thread per state; creation and
// destruction must be serialised by the caller.

#include <cstdint>

#include "recompiler/state.hpp"

namespace psx::rec {

// Null when ops lacks cop2Op or enableRam, when fewer than 18 maps are given, or when the state
// cannot be built; the reason is printed on standard error.
RecompilerState* recompilerInit(const char* name, const MemoryMap* maps, std::uint32_t count,
                                const RecompilerOps* ops);
void recompilerDestroy(RecompilerState* state);

// Runs from pc until the cycle counter reaches target or an exit flag is raised; returns the pc
// to continue at. A target below the counter is taken as 0xFFFFFFFF.
std::uint32_t recompilerExecute(RecompilerState* state, std::uint32_t pc, std::uint32_t target);

std::uint32_t recompilerExitFlags(const RecompilerState* state);
// ORs flags in (when not 0) and makes a running state return at its next check.
void recompilerSetExitFlags(RecompilerState* state, std::uint32_t flags);
void recompilerResetCycleCount(RecompilerState* state, std::uint32_t cycle);

// Drops what is known of the code in a guest range; KSEG1 and mirror aliases reach their RAM words.
void recompilerInvalidate(RecompilerState* state, std::uint32_t address, std::uint32_t length);
void recompilerInvalidateAll(RecompilerState* state);

// Hooks up to kMaxPcHooks store pcs: callback runs before (phase 0) and after (phase 1) each.
// 0, kErrInvalid for a bad list, or kErrBusy while executing. Every change drops all code.
int recompilerSetPcHooks(RecompilerState* state, const std::uint32_t* pcs, std::uint32_t count,
                         PcHookCallback callback, void* opaque);

// Lets block entries pass the block-entry callback while the gate's tests say nothing is due;
// null makes every entry ask again. The gate must outlive the state or be replaced first; with a
// call ring, generated code writes the ring and the gate's fields that follow from it.
void recompilerSetBlockEntryGate(RecompilerState* state, BlockEntryGate* gate);

// Lets compiled code serve RAM and scratchpad accesses of maps with routines itself while the
// flags allow; given before any block is built, and outliving the state.
void recompilerSetAccessFastPaths(RecompilerState* state, const AccessFastPaths* fastPaths);

const RecompilerCounters* recompilerCounters(const RecompilerState* state);
GuestRegisters* recompilerRegisters(RecompilerState* state);
// The pc of the last block entry as compiled code keeps it, which the call ring receives only
// when host code runs: for readers that look while compiled code runs, from another thread or a
// signal handler.
const std::uint32_t* recompilerEntryPcWord(const RecompilerState* state);
void* recompilerUserData(const RecompilerState* state);

}  // namespace psx::rec
