#pragma once
// A machine as the menu reads it, with what a test sets: its video settings and title settings,
// whether it came from the title selector, and what the menu asked of it.

#include <cstdlib>
#include <span>
#include <string_view>

#include "titles/runtime/game_runtime.hpp"
#include "ui/button_prompt_style.hpp"
#include "ui/menu_machine.hpp"

namespace menu_test {

class FakeRuntime final : public psx::game::GameRuntime {
public:
    void install(psx::Game&) override {}
    std::span<const psx::game::TitleSetting> settings() const override { return titleSettings; }
    std::span<const psx::game::TitleSetting> titleSettings;
};

class FakeMachine final : public psx::ui::MenuMachine {
public:
    // The menu never runs guest code in these tests.
    psx::Core& core() override { std::abort(); }
    psx::game::GameRuntime& runtime() override { return runtime_; }
    psx::config::VideoSettings& videoSettings() override { return video; }
    std::span<const psx::game::TitleSetting> titleSettings() const override { return runtime_.titleSettings; }
    const psx::host::TitleIdentity* titleIdentity() const override { return nullptr; }
    std::string_view familyName() const override { return {}; }
    bool cameFromSelector() const override { return fromSelector; }
    void requestReturnToSelector() override { ++returnRequests; }
    void requestQuit() override { ++quitRequests; }
    psx::present::RenderScale renderScale() const override { return {}; }
    psx::ui::ButtonPromptStyle* promptStyle() const override { return &style; }

    void setTitleSettings(std::span<const psx::game::TitleSetting> settings) { runtime_.titleSettings = settings; }

    psx::config::VideoSettings video;
    bool fromSelector = false;
    int returnRequests = 0;
    int quitRequests = 0;
    mutable psx::ui::ButtonPromptStyle style;

private:
    FakeRuntime runtime_;
};

}  // namespace menu_test
