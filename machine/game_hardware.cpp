#include "machine/game_hardware.hpp"

namespace psx {

void GameHardware::bind() {
    core.game = this;
    // Classifications cached before the machine existed are stale now.
    ++core.classificationGeneration;
    timing.game = this;
    padPort.game = this;
}

std::unique_ptr<GameHardware> makeGameHardware(game::GameRuntime* runtime, Core::GpuFactory makeGpu) {
    auto hardware = std::make_unique<GameHardware>();
    hardware->core.powerOn(runtime, makeGpu);
    hardware->bind();
    return hardware;
}

}  // namespace psx
