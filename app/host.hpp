#pragma once
// The process-wide host: the window side (renderer and controllers), the run budget and the
// watchdog that every session shares. The application makes it once, on first need; sessions
// reach it only through the HostContext it hands them.

#include <cstdint>
#include <memory>
#include <string>

#include "app/frame_loop_shell.hpp"
#include "app/host_ports.hpp"
#include "app/run_budget.hpp"
#include "app/watchdog_guard_port.hpp"
#include "config/launch_config.hpp"
#include "host/input/host_input.hpp"
#include "ui/render/overlay_runtime.hpp"

namespace psx::host {

class Host;
class TitleCatalog;

struct HostContext {
    Host* host = nullptr;
    Renderer* renderer = nullptr;
    HostInput* controllers = nullptr;
    std::uint8_t* quitFlag = nullptr;
    RunBudget* runBudget = nullptr;
    FrameLoopShell shell;  // the Core bound as the current machine
    // The first product session that boots clears it and loads the boot save state.
    std::uint8_t loadStatePending = 1;
};

// What the window side is made of: the renderer is headless until the host services bring a
// window; the controllers need no window and are the same in every run.
struct HostDevices {
    std::unique_ptr<Renderer> renderer = std::make_unique<HeadlessRenderer>();
    std::unique_ptr<HostInput> controllers = std::make_unique<HostInput>();
};

class Host {
public:
    Host(const TitleCatalog& catalog, const LaunchConfig& launch, HostDevices devices = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    HostContext& context() { return context_; }
    const LaunchConfig& launch() const { return launch_; }
    Renderer& renderer() { return *renderer_; }
    // The overlay's runtime, made once the renderer's device is up; the host hands it to the
    // renderer and shuts it down before the device goes.
    void adoptOverlay(std::unique_ptr<OverlayRuntime> overlay);

private:
    // Arms the watchdog when built and disarms it when destroyed, so a failed construction
    // after it leaves no armed timer behind.
    class WatchdogGuard {
    public:
        WatchdogGuard();
        ~WatchdogGuard();
        WatchdogGuard(const WatchdogGuard&) = delete;
        WatchdogGuard& operator=(const WatchdogGuard&) = delete;

    private:
        WatchdogGuardPort port_;
    };

    LaunchConfig launch_;
    std::unique_ptr<Renderer> renderer_;
    // Goes before the renderer, whose device its GPU objects live on.
    std::unique_ptr<OverlayRuntime> overlay_;
    std::string windowTitle_;
    std::uint8_t quit_ = 0;
    std::unique_ptr<HostInput> controllers_;
    RunBudget runBudget_;
    HostContext context_;
    WatchdogGuard watchdog_;
};

}  // namespace psx::host
