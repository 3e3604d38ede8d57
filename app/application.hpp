#pragma once
// The program's one application: it decides how this process runs (one executable named on the
// command line, the catalog's only title, or the title selector over all titles), makes the
// process-wide Host on first need and turns each session's result into the exit code.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/application_ports.hpp"
#include "app/first_run_setup.hpp"
#include "app/game_session.hpp"
#include "app/host.hpp"
#include "app/picker/picker_selector.hpp"
#include "config/launch_config.hpp"

namespace psx::host {

class TitleCatalog;

// Exit codes of the application; the guards have their own (watchdog.hpp).
inline constexpr int kExitNormal = 0;
inline constexpr int kExitRefused = 2;
inline constexpr int kExitGpuFault = 3;
inline constexpr int kExitStateLoad = 1;

std::unique_ptr<Host> make_headless_host(const TitleCatalog& catalog, const LaunchConfig& launch);
// The host of a run that shows its window (TANDREL_SHOW_WINDOW) has the window and the GPU
// device, brought up at once; any other run is headless.
std::unique_ptr<Host> make_host(const TitleCatalog& catalog, const LaunchConfig& launch);

// What the application builds on besides the catalog; a test hands in its own.
struct ApplicationServices {
    using HostFactory = std::function<std::unique_ptr<Host>(const TitleCatalog&, const LaunchConfig&)>;
    using SelectorFactory = std::function<std::unique_ptr<TitleSelector>()>;

    // None: as this process was launched.
    std::optional<LaunchConfig> launch;
    HostFactory makeHost = make_host;
    SelectorFactory makeSelector = [] { return std::make_unique<PickerSelector>(); };
    std::unique_ptr<SetupScreen> setup = std::make_unique<FirstRunSetupScreen>();
};

class Application {
public:
    explicit Application(TitleCatalog& catalog, ApplicationServices services = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The process exit code.
    int run(int argc, const char* const* argv);
    void printUsage(std::string_view programPath) const;
    int runSingleTitle();
    int runPicker();
    int bootExecutable(const std::filesystem::path& path);
    // The session's result; BootFailed when it could not boot, StateLoadFailed when the state it
    // was to load at boot could not be loaded.
    SessionResult runSession(GameSession& session);
    // Over every title; true when one of them was provisioned after an accepted setup.
    bool runFirstRunSetup();

    // Made on the first call, so a run that never needs a window never opens one.
    Host& host();
    TitleCatalog& catalog() const { return *catalog_; }
    const LaunchConfig& launch() const { return launch_; }

private:
    // The fatal message of a GPU fault, then its exit code.
    int gpuFault();

    TitleCatalog* catalog_;
    LaunchConfig launch_;
    std::unique_ptr<Host> host_;
    ApplicationServices::HostFactory makeHost_;
    ApplicationServices::SelectorFactory makeSelector_;
    std::unique_ptr<SetupScreen> setup_;
};

}  // namespace psx::host
