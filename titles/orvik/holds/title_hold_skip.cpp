/*
 * Hands the frame driver's calls on to the logo, transition and wait skips.
 */
#include "titles/orvik/holds/title_hold_skip.hpp"

#include "titles/orvik/holds/wait_skip.hpp"

namespace orvik {

void TitleHoldSkip::afterBootField(psx::Core& core, HeldCall& call, bool startOrCross) {
    logoHolds_.afterBootField(core, call, startOrCross);
}

void TitleHoldSkip::beforeUpdate(psx::Core& core, bool startOrCross) {
    transitionSkip_.beforeUpdate(core, startOrCross);
}

bool TitleHoldSkip::onlyCoversLoad(psx::Core& core) const { return transitionSkip_.onlyCoversLoad(core); }

// The wait skip keeps no state, so a press counts only at the field it comes with.
void TitleHoldSkip::atFadeWait(psx::Core& core, HeldCall& call, bool startOrCross) {
    skipWait(core, transitions_, call, startOrCross);
}

}  // namespace orvik
