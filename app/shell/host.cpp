/*
 * Builds the process-wide state that sessions share and ties its lifetime to the host. The context
 * holds plain pointers to the host's own members, so it is valid only while the host stays alive
 * at the same address.
 */
#include "app/shell/host.hpp"

#include "app/copy_census.hpp"
#include "app/env_audit.hpp"
#include "app/shell/title_catalog.hpp"
#include "app/watchdog.hpp"
#include "machine/executor/ports.hpp"
#include "support/log.hpp"

namespace psx::host {

Host::WatchdogGuard::WatchdogGuard() {
    arm_watchdog();
    installProcessGuards(&port_);
}

// Clears the process guards because they were given the address of port_, which dies with this
// object.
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
          // Filled in the initializer list, so the budget is settled before the constructor body
          // runs.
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
    // The controllers get the same flag that the context exposes, so a quit raised through either
    // is seen by both.
    controllers_->setQuitFlag(&quit_);
    renderer_->setWindowTitle(windowTitle_);
    arm_census();
    config::report_environment_once();
    vantor::log::logf(vantor::log::kInfo, "cfg", "launch config: {}", config::describe_launch_config(launch_));
}

Host::~Host() = default;

}  // namespace psx::host
