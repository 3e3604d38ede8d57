#include "app/host.hpp"

#include <vector>

#include "app/copy_census.hpp"
#include "app/title_catalog.hpp"
#include "app/watchdog.hpp"
#include "config/env_audit.hpp"
#include "devices/cd/disc_host.hpp"
#include "host/window/device_renderer.hpp"
#include "machine/executor/ports.hpp"
#include "support/log.hpp"
#include "ui/button_prompt_style.hpp"

namespace psx::host {

namespace {

// A disc is looked for only when a session boots, after the start-up audit.
void declare_disc_variables(const TitleCatalog& catalog) {
    std::vector<const char*> variables;
    for (const TitleIdentity& title : catalog.entries()) variables.push_back(title.discEnvVar);
    cd::declare_disc_variables(variables);
}

}  // namespace

Host::WatchdogGuard::WatchdogGuard() {
    arm_watchdog();
    installProcessGuards(&port_);
}

Host::WatchdogGuard::~WatchdogGuard() {
    disarm();
    installProcessGuards(nullptr);
}

Host::Host(const TitleCatalog& catalog, const LaunchConfig& launch, HostDevices devices)
    : launch_(launch),
      renderer_(std::move(devices.renderer)),
      windowTitle_(catalog.familyName()),
      controllers_(std::move(devices.controllers)),
      runBudget_([&] {
          RunBudget budget;
          configure_run_budget(budget, launch.repl);
          return budget;
      }()),
      context_{.host = this,
               .renderer = renderer_.get(),
               .controllers = controllers_.get(),
               .quitFlag = &quit_,
               .runBudget = &runBudget_,
               .shell = {},
               .loadStatePending = 1} {
    controllers_->setQuitFlag(&quit_);
    controllers_->setPrompts(std::make_unique<ui::ButtonPromptStyle>());
    renderer_->setWindowTitle(windowTitle_);
    arm_census();
    declare_disc_variables(catalog);
    config::report_environment_once();
    vantor::log::logf(vantor::log::kInfo, "cfg", "launch config: {}", config::describe_launch_config(launch_));
}

// The runtime is made over the host's own device renderer, so that renderer is there to hold it.
void Host::adoptOverlay(std::unique_ptr<OverlayRuntime> overlay) {
    overlay_ = std::move(overlay);
    renderer_->gpuRenderer()->setOverlay(overlay_.get());
}

// The runtime shuts down as it goes, before the renderer releases the device.
Host::~Host() {
    if (overlay_ != nullptr) renderer_->gpuRenderer()->setOverlay(nullptr);
}

}  // namespace psx::host
