#pragma once
// The pad service's view of its Game: the renderer's window, the title runtime's ports, phases
// and pad buffers, the BIOS's pad switch, the overlay host and the debug server's pause.

#include "host/input/pad_machine.hpp"

namespace psx {
struct Game;
}

namespace psx::host {

class GamePadMachine final : public PadMachine {
public:
    explicit GamePadMachine(Game& game) : game_(&game) {}

    bool windowShown() const override;
    std::uint32_t padPortCount() const override;
    std::int64_t inputPhase() override;
    bool padsEnabled() override;
    void deliverPads(const PadReport& report) override;
    InputListener& overlay() override;
    void togglePause() override;
    void singleStep() override;
    // This build has no bug-report capture: the request is dropped.
    void requestBugReport() override {}

private:
    Game* game_;
};

}  // namespace psx::host
