#pragma once
// The overlay over one machine's picture: its own context in the process's overlay runtime, the
// menu document loaded from menu.rml and, while a bug report is filled in, the report form. The
// one door between the program and the overlay: the host input service hands it every event and
// asks whether the game may read the pads, the present sink brings it up, updates it every frame
// and has it draw into the swapchain pass, the debug server dumps its menu. Every Game embeds
// one. Main thread only.
//
// The host stays down (every call a no-op) until init finds the runtime ready; it is up without
// a document when menu.rml is missing or does not parse.

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/input/input_listener.hpp"
#include "host/window/sink_overlay.hpp"
#include "ui/bug_report_form.hpp"

namespace psx::host {
class OverlayRuntime;
}
namespace psx::rml {
class Context;
}

namespace psx::ui {

class MenuDocument;
class MenuMachine;

class OverlayHost final : public host::InputListener, public host::SinkOverlay {
public:
    // The fonts the runtime tries to load.
    static constexpr std::uint32_t kOverlayFonts = 4;

    OverlayHost();
    ~OverlayHost() override;
    OverlayHost(const OverlayHost&) = delete;
    OverlayHost& operator=(const OverlayHost&) = delete;

    // Set by the machine's set-up; read by update and handed to the menu document.
    void setMachine(MenuMachine* machine) { machine_ = machine; }
    void setBugReportFormMaker(BugReportFormMaker maker) { formMaker_ = std::move(maker); }

    void init(host::OverlayRuntime* runtime, host::WindowSize size);
    void handleEvent(const SDL_Event* event);
    void update() override;
    void render(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, std::int32_t width,
                std::int32_t height) override;
    void setOpen(bool open);
    bool isOpen() const;
    void dumpMenu();
    bool wantsInput() const override;
    bool isTextEntryFocused() const override;
    // Null unless the host is up; the host owns the form until it is closed.
    BugReportForm* showBugReportForm(std::span<const std::string> pictures);
    void closeBugReportForm();
    void shutdown();

    // The faces the host input service and the present sink call through.
    void handleEvent(const SDL_Event& event) override { handleEvent(&event); }
    void bringUp(host::DeviceRenderer& renderer, host::WindowSize sink) override;

    // From a context made in init until shutdown.
    bool up() const { return context_ != nullptr; }
    rml::Context* context() const { return context_.get(); }
    MenuDocument* document() const { return document_.get(); }
    BugReportForm* form() const { return form_.get(); }

private:
    // The menu is open: navigation first, then the context.
    void handleOpenMenuEvent(const SDL_Event& event);
    void toRml(const SDL_Event& event);

    MenuMachine* machine_ = nullptr;
    host::OverlayRuntime* runtime_ = nullptr;
    std::unique_ptr<rml::Context> context_;
    std::unique_ptr<MenuDocument> document_;
    std::unique_ptr<BugReportForm> form_;
    BugReportFormMaker formMaker_;
};

}  // namespace psx::ui
