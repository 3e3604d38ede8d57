#include "titles/orvik1/transition_skips.hpp"

namespace orvik1 {

TransitionSkips::TransitionSkips(psx::game::FieldClock& clock) : clock_(clock) {}

void TransitionSkips::service(psx::Core&) {}

void TransitionSkips::clearLatches() {
    flybyLatch_ = false;
    cruiseLatch_ = false;
}

}  // namespace orvik1
