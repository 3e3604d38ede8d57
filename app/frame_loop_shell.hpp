#pragma once
// The rules around a title's frame driver: which Core is the current machine for the device
// models that keep one current state per process, that a product step runs only after the
// product was prepared, and that one product step presents exactly one frame.

#include <cstdint>

namespace psx {
class Core;
struct Game;
}  // namespace psx

namespace psx::game {
class FrameDriver;
}

namespace psx::host {

struct FrameLoopShell {
    Core* bound = nullptr;  // the Core bound as the current machine

    // The Game's frame driver, after checking that the title published its VSync routine.
    game::FrameDriver& prepareProduct(Game& game);
    // Switches the GTE, SPU, MDEC and CD-XA selections to the Core's Game.
    void bindCore(Core& core);
    void unbindCore(Core& core);
    // One product step: the frame driver's step, which must advance the presentation fence once,
    // then the shots scheduled for the present count.
    void stepProduct(Core& core, std::uint32_t frame);
    // The run-end reports of a product run.
    static void finishRun(Game& game, std::uint64_t steps);
};

// The host turn before each product step: a developer's pause holds the machine here, and the
// watchdog, which the pause may have held, watches again.
void field_turn(Core& core);
// The host turn after each product step: the scheduled RAM snapshot of the step, then one
// pending debug command.
void debug_turn(Core& core, std::uint32_t frame);

}  // namespace psx::host
