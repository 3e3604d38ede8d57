/*
 * Passes a scene jump on to the machine's frame driver.
 */
#include "titles/orvik1/scene_cut.hpp"

#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/title_machine.hpp"

namespace orvik1 {

void noteCameraCut(psx::Core& core) {
    psx::game::TitleMachine* machine = psx::game::TitleMachine::of(core);
    if (machine == nullptr) return;
    // The cast also gives null for a null driver, so one test covers both cases.
    if (auto* sink = dynamic_cast<SceneCutSink*>(machine->frameDriverOrNull())) sink->forceCut();
}

}  // namespace orvik1
