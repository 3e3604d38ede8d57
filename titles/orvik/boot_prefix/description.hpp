#pragma once
// What the boot-prefix frame driver knows of one title: the game's boot code and its per-frame
// update and draw routines, how long a step may wait inside a call, the fade-out loop's wait
// site, the holds that Start or Cross shortens, the field bound of the boot code, and where the
// scene sample reads the game's state.

#include <cstdint>

#include "titles/orvik/cut_log.hpp"
#include "titles/orvik/holds/hold_tables.hpp"

namespace orvik {

struct BootPrefixDescription {
    const char* stepName = "";  // the label of the driver's guest calls
    std::uint32_t bootPrefixEntry = 0;
    std::uint32_t updateRoutine = 0;
    std::uint32_t drawRoutine = 0;
    // Fields after which a step may end while a call still waits; 2 or more.
    std::int32_t deltaClamp = 0;
    std::uint32_t fadeOutWaitSite = 0;  // the resume address of the game's fade-out loop
    LogoHoldRecord logoHolds;
    TransitionRecord transitions;
    const char* displayName = "";
    std::uint32_t fieldCounterWord = 0;   // the field clock's guest words; 0: none
    std::uint32_t fieldCallbackWord = 0;
    SceneSampleLayout scene;
    std::uint64_t fieldBound = 0;  // fields the boot code may take before the run ends
};

}  // namespace orvik
