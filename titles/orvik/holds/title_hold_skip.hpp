#pragma once
// A title's three hold skips, from the records of its boot-prefix description, as the frame
// driver calls them.

#include "titles/orvik/boot_prefix/seams.hpp"
#include "titles/orvik/holds/hold_tables.hpp"
#include "titles/orvik/holds/logo_hold_skip.hpp"
#include "titles/orvik/holds/transition_skip.hpp"

namespace orvik {

class TitleHoldSkip final : public HoldSkip {
public:
    TitleHoldSkip(const LogoHoldRecord& logoHolds, const TransitionRecord& transitions)
        : logoHolds_(logoHolds), transitions_(transitions), transitionSkip_(transitions) {}

    void afterBootField(psx::Core& core, HeldCall& call, bool startOrCross) override;
    void beforeUpdate(psx::Core& core, bool startOrCross) override;
    bool onlyCoversLoad(psx::Core& core) const override;
    void atFadeWait(psx::Core& core, HeldCall& call, bool startOrCross) override;
    void forgetPresses() override {
        logoHolds_.forgetPress();
        transitionSkip_.forgetPress();
    }

private:
    LogoHoldSkip logoHolds_;
    TransitionRecord transitions_;
    TransitionSkip transitionSkip_;
};

}  // namespace orvik
