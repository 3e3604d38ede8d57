#pragma once
// The fade-out loop counts its fields in a register of the suspended call: a wait that only
// covers a load, or one the player ends with Start or Cross, is moved to its last steps.

#include "machine/core.hpp"
#include "titles/orvik/holds/held_call.hpp"
#include "titles/orvik/holds/hold_tables.hpp"

namespace orvik {

// At a field of the fade-out wait site, with whether Start or Cross went down during it.
void skipWait(psx::Core& core, const TransitionRecord& record, HeldCall& call, bool startOrCross);

}  // namespace orvik
