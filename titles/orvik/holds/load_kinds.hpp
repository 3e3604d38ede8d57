#pragma once
// Whether the load the game is doing is one that a hold only covers.

#include "machine/core.hpp"
#include "titles/orvik/holds/hold_tables.hpp"

namespace orvik {

// The kind held in the load-kind word is in the mask, or a triple of that kind finds its word
// holding its value.
bool coversLoadKind(psx::Core& core, const LoadKinds& loads);

}  // namespace orvik
