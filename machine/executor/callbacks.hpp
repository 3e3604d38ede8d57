#pragma once
// The tables through which the recompiler calls back into an executor: its callback table and
// the access routines of the RAM, scratchpad and hardware-register maps.

#include "recompiler/recompiler.hpp"

namespace psx {

class Executor;

rec::RecompilerOps executorCallbackTable(Executor& executor);
extern const rec::MemoryMapOps kExecutorAccessRoutines;

// The executor a recompiler state was created for; read in place, as every callback and memory
// access of compiled code asks for it.
inline Executor& executorOf(rec::RecompilerState* state) { return *static_cast<Executor*>(state->ops.userPointer); }

}  // namespace psx
