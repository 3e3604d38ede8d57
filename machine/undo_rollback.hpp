#pragma once
// Closing a RAM undo level of a Core. Code compiled while the level was open may have been built
// from bytes the rollback now takes back, so every restored span of RAM drops the compiled code
// over it; the recompiler's occupancy map makes that free where no code lies.

namespace psx {

class Core;

void rollBackUndoLevel(Core& core);

}  // namespace psx
