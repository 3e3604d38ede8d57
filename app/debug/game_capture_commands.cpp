/*
 * Gives the capture commands references into one live Game, not copies; the present sink and the
 * SPU are dereferenced unchecked and must be set.
 */
#include "app/debug/game_capture_commands.hpp"

#include "app/game.hpp"

namespace psx::host {

PresentSinkFace& GameCaptureCommands::presentSink() { return *game_->presentSink; }
SpuFieldService& GameCaptureCommands::spuField() { return game_->spuField; }
spu::Spu& GameCaptureCommands::spuRecord() { return *game_->spuClock.spu; }
cd::Disc& GameCaptureCommands::disc() { return game_->discImage; }
cd::Cdc& GameCaptureCommands::cdController() { return game_->controller; }

}  // namespace psx::host
