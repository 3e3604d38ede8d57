#include "titles/orvik1/reset_cut.hpp"

#include "hle/guest_dispatch.hpp"
#include "hle/override_registry.hpp"
#include "titles/orvik1/scene_cut.hpp"

namespace orvik1 {

namespace {

void resetCut(psx::Core& core) {
    noteCameraCut(core);
    // A routine that does not return has been posted to end the slice with it.
    psx::hle::callOriginalGuest(core, kResetHero);
}

}  // namespace

void registerResetCut(psx::Core& core) {
    psx::hle::installOverride(core, kResetHero, "orvik1-orvik-reset-cut", resetCut);
}

}  // namespace orvik1
