#pragma once
// The overlay menu's view of its Game: the machine's settings, title and selector flags, the
// render scale and the host's prompt style; its quit and return requests end the session at its
// next end check, so that the session's teardown runs.

#include "ui/menu_machine.hpp"

namespace psx {
struct Game;
}

namespace psx::host {

class GameMenuMachine final : public ui::MenuMachine {
public:
    explicit GameMenuMachine(Game& game) : game_(&game) {}

    Core& core() override;
    game::GameRuntime& runtime() override;
    config::VideoSettings& videoSettings() override;
    std::span<const game::TitleSetting> titleSettings() const override;
    const TitleIdentity* titleIdentity() const override;
    std::string_view familyName() const override;
    bool cameFromSelector() const override;
    void requestReturnToSelector() override;
    void requestQuit() override;
    present::RenderScale renderScale() const override;
    ui::ButtonPromptStyle* promptStyle() const override;

private:
    Game* game_;
};

}  // namespace psx::host
