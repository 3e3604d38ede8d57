#pragma once
// Each title's holds, as its boot-prefix description carries them.

#include "titles/orvik/holds/hold_tables.hpp"

namespace orvik {

struct HoldSkipTables {
    LogoHoldRecord logoHolds;
    TransitionRecord transitions;
};

}  // namespace orvik

namespace orvik2 {
extern const orvik::HoldSkipTables kHoldSkipTables;
}

namespace orvik3 {
extern const orvik::HoldSkipTables kHoldSkipTables;
}
