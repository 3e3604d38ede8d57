#pragma once
// What the overlay menu reads of the running machine and asks of it: the picture settings its
// rows edit, the title's runtime and identity, the title selector's flags, the render scale its
// readout prints and the prompt style its glyphs follow. The shell's Game answers it; the menu's
// tests answer it with a fake. The ui library sits below the shell, so it never sees Game itself.

#include <span>
#include <string_view>

#include "config/title_setting.hpp"
#include "config/video_settings.hpp"
#include "present/render_scale.hpp"
#include "provision/title_identity.hpp"

namespace psx {
class Core;
}

namespace psx::game {
class GameRuntime;
}

namespace psx::ui {

class ButtonPromptStyle;

class MenuMachine {
public:
    virtual ~MenuMachine() = default;

    virtual Core& core() = 0;
    virtual game::GameRuntime& runtime() = 0;
    // The machine's own record: the toggle and title-setting rows write it and save it.
    virtual config::VideoSettings& videoSettings() = 0;
    // The title's own settings, in the order its runtime lists them; empty when it declares none.
    virtual std::span<const game::TitleSetting> titleSettings() const = 0;
    // The title's catalog record; null when the machine runs an executable the catalog lacks.
    virtual const host::TitleIdentity* titleIdentity() const = 0;
    // The catalog's family name, set when the title boots; may be empty.
    virtual std::string_view familyName() const = 0;

    // Whether the machine was started from the title selector, so there is one to return to.
    virtual bool cameFromSelector() const = 0;
    // The session ends at its next end check with its return-to-selector result.
    virtual void requestReturnToSelector() = 0;
    // The session ends at its next end check with its quit result, and the shell's teardown runs
    // as it does when the window is closed.
    virtual void requestQuit() = 0;

    // The render scale with the present sink's size (zero before the sink exists).
    virtual present::RenderScale renderScale() const = 0;
    // The process's prompt style, or null when there is none.
    virtual ButtonPromptStyle* promptStyle() const = 0;
};

}  // namespace psx::ui
