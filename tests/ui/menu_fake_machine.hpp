#pragma once
// A machine as the menu reads it, with what a test sets: its video settings and title settings,
// whether it came from the title selector, and what the menu asked of it.

#include <memory>
#include <span>
#include <string_view>

#include "machine/game_hardware.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/title_debug_menu.hpp"
#include "ui/button_prompt_style.hpp"
#include "ui/menu_machine.hpp"

namespace menu_test {

class FakeRuntime final : public psx::game::GameRuntime {
public:
    void install(psx::game::TitleMachine&) override {}
    std::span<const psx::game::TitleSetting> settings() const override { return titleSettings; }
    psx::game::TitleDebugMenu* debugMenu() override { return menu; }
    std::span<const psx::game::TitleSetting> titleSettings;
    psx::game::TitleDebugMenu* menu = nullptr;
};

class FakeMachine final : public psx::ui::MenuMachine {
public:
    // Made when first asked for: only the title's debug verbs and readouts read it.
    psx::Core& core() override {
        if (hardware_ == nullptr) hardware_ = psx::makeGameHardware();
        return hardware_->core;
    }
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
    void setDebugMenu(psx::game::TitleDebugMenu* menu) { runtime_.menu = menu; }

    psx::config::VideoSettings video;
    bool fromSelector = false;
    int returnRequests = 0;
    int quitRequests = 0;
    mutable psx::ui::ButtonPromptStyle style;

private:
    FakeRuntime runtime_;
    std::unique_ptr<psx::GameHardware> hardware_;
};

}  // namespace menu_test
