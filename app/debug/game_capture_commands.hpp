#pragma once
// The capture and audio commands' view of their Game: its present sink, SPU and disc.

#include "debug/commands/capture_command_host.hpp"

namespace psx {
struct Game;
}

namespace psx::host {

class GameCaptureCommands final : public debug::CaptureCommandHost {
public:
    explicit GameCaptureCommands(Game& game) : game_(&game) {}

    PresentSinkFace& presentSink() override;
    SpuFieldService& spuField() override;
    spu::Spu& spuRecord() override;
    cd::Disc& disc() override;
    cd::Cdc& cdController() override;

private:
    Game* game_;
};

}  // namespace psx::host
