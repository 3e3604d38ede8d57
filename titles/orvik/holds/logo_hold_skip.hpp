#pragma once
// Start or Cross ends a logo of the boot prefix early: the hold's start is moved back so that the
// game's own count of fields finds the hold over at its next test.

#include "machine/core.hpp"
#include "titles/orvik/holds/held_call.hpp"
#include "titles/orvik/holds/hold_tables.hpp"

namespace orvik {

class LogoHoldSkip {
public:
    explicit LogoHoldSkip(const LogoHoldRecord& record) : record_(record) {}

    // After each field of the boot prefix, with whether Start or Cross went down during it. A
    // press at a field outside every hold is kept for the next hold reached.
    void afterBootField(psx::Core& core, HeldCall& call, bool startOrCross);
    void forgetPress() { latched_ = false; }

private:
    LogoHoldRecord record_;
    bool latched_ = false;
};

}  // namespace orvik
