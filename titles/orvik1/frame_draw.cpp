/*
 * Drives the guest draw routine to completion inside one host call. The pass state is reset first,
 * then the routine is advanced turn by turn: a return ends the draw, a failure aborts, and a wait
 * for the display is paid with one field from the clock before the next turn resumes it.
 */
#include "titles/orvik1/frame_draw.hpp"

#include <cstdlib>

#include "support/log.hpp"
#include "titles/orvik1/draw/draw_pass_state.hpp"
#include "titles/runtime/title_machine.hpp"

namespace orvik1 {

namespace {

using vantor::log::kError;
using vantor::log::logf;

constexpr std::uint32_t kGamestateDraw = 0x8001ED5C;
// Where the game's main loop calls the draw; the main loop itself never runs.
constexpr std::uint32_t kDrawReturn = 0x80012284;
constexpr std::uint32_t kTurnBound = 240;

}  // namespace

void FrameDraw::run(psx::Core& core, psx::game::FieldClock& clock) {
    drawPassStateOf(core).beginFrame(false);
    call_.begin(core, "frame-draw", kGamestateDraw, kDrawReturn, 0);
    for (std::uint32_t turn = 0; turn < kTurnBound; ++turn) {
        const psx::GuestCallTurn answer = call_.turn();
        if (answer.state == psx::GuestCallTurn::State::Returned) return;
        if (answer.state == psx::GuestCallTurn::State::Failed) {
            logf(kError, "frameloop", "GamestateDraw 0x{:08X} refused at pc 0x{:08X}: {}", kGamestateDraw, answer.pc,
                 answer.text);
            std::abort();
        }
        // The field is delivered only for a frame-boundary exit, as && stops there otherwise. An
        // exit of another kind just uses up one of the 240 turns.
        if (answer.kind == psx::ExitKind::FrameBoundary && !clock.deliver("frame-draw", false, false)) {
            logf(kError, "frameloop", "field owner refused GamestateDraw's field wait");
            std::abort();
        }
    }
    logf(kError, "frameloop", "GamestateDraw 0x{:08X} did not return within {} host turns; resume 0x{:08X}",
         kGamestateDraw, kTurnBound, call_.resumePc());
    std::abort();
}

}  // namespace orvik1
