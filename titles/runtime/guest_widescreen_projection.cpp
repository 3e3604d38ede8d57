/*
 * Reads the aspect selector from the video settings of the machine that owns the core, and by
 * default leaves all four insets unlimited.
 */
#include "titles/runtime/guest_widescreen_projection.hpp"

#include "config/video_settings.hpp"
#include "titles/runtime/title_machine.hpp"
#include "titles/runtime/widescreen_projection.hpp"

namespace psx::game {

std::uint8_t GuestWidescreenProjection::aspectSelector(Core& core) {
    const TitleMachine* machine = TitleMachine::of(core);
    // Without a title machine there is no setting to check, so the answer is 0.
    return machine != nullptr ? checkedAspectSelector(machine->videoSettings().aspect) : 0;
}

std::array<std::int32_t, 4> GuestWidescreenProjection::insetLimits(Core&) {
    return {kNoInsetLimit, kNoInsetLimit, kNoInsetLimit, kNoInsetLimit};
}

}  // namespace psx::game
