/*
 * Turns the command line into one way of running, and the way a session ends into an exit code.
 * run chooses between the single title, the picker and one named executable. The single-title path
 * provisions its file and then joins bootExecutable, while the picker gets its sessions from the
 * selector; both hand the session to runSession, which boots it and steps it to its end. These
 * paths share the one Host that host() makes on first use, so the place of a path's first call to
 * it decides when a window can appear.
 */
#include "app/application.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/title_catalog.hpp"
#include "app/user_data_dir.hpp"
#include "config/knobs.hpp"
#include "config/number_text.hpp"
#include "host/window/device_renderer.hpp"
#include "provision/exe_identity.hpp"
#include "provision/provisioning.hpp"
#include "provision/title_identity.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

// False for an empty list, so a catalog without titles goes on to the setup, which then has
// nothing to run and ends the picker.
bool any_available(const std::vector<ProbedTitle>& titles) {
    return std::ranges::any_of(titles, [](const ProbedTitle& title) { return title.status == ProbeStatus::Available; });
}

}  // namespace

// A host without a window; its controllers need none.
std::unique_ptr<Host> make_headless_host(const TitleCatalog& catalog, const LaunchConfig& launch) {
    return std::make_unique<Host>(catalog, launch);
}

std::unique_ptr<Host> make_host(const TitleCatalog& catalog, const LaunchConfig& launch) {
    if (!config::show_window()) return make_headless_host(catalog, launch);
    auto renderer = std::make_unique<DeviceRenderer>();
    // Taken before the pointer is moved away: the move changes the owner, not the object's
    // address, so the reference still serves for the calls below.
    DeviceRenderer& windowed = *renderer;
    HostDevices devices;
    devices.renderer = std::move(renderer);
    auto host = std::make_unique<Host>(catalog, launch, std::move(devices));
    // The window comes up with the host, titled by it, and the overlay's runtime with the device.
    windowed.bringUp();
    host->adoptOverlay(OverlayRuntime::create(windowed));
    return host;
}

// The catalog is kept by pointer and must outlive the application; the services are moved in, and
// a missing launch configuration is made here.
Application::Application(TitleCatalog& catalog, ApplicationServices services)
    : catalog_(&catalog),
      launch_(services.launch ? std::move(*services.launch) : config::make_launch_config()),
      makeHost_(std::move(services.makeHost)),
      makeSelector_(std::move(services.makeSelector)),
      setup_(std::move(services.setup)) {}

Application::~Application() = default;

// The factory's result is dereferenced unchecked, so a factory handed in by a test must not return
// null.
Host& Application::host() {
    if (!host_) host_ = makeHost_(*catalog_, launch_);
    return *host_;
}

int Application::run(int argc, const char* const* argv) {
    const std::string_view program = argc >= 1 ? std::string_view(argv[0]) : std::string_view("product");
    // Applied before the choice of path, so that each way of running starts with the package's
    // defaults in place.
    if (launch_.package) config::apply_package_defaults(launch_.package->assetDir);
    // Exactly one entry is what lets runSingleTitle take front() unchecked; an empty catalog goes
    // to the picker.
    if (argc <= 1) return catalog_->entries().size() == 1 ? runSingleTitle() : runPicker();

    // The token stays empty unless there is exactly one argument: "--help extra" gives argc 3, is
    // not taken for a help request and is refused below.
    const std::string_view token = argc == 2 ? std::string_view(argv[1]) : std::string_view();
    if (token == "--help" || token == "-h") {
        printUsage(program);
        return kExitNormal;
    }
    // front() is undefined on an empty view, so emptiness has to be tested first.
    if (argc != 2 || (!token.empty() && token.front() == '-')) {
        logf(kError, "cli", "unexpected arguments; see {} --help", program);
        return kExitRefused;
    }
    return bootExecutable(std::filesystem::path(token));
}

void Application::printUsage(std::string_view programPath) const {
    const std::span<const TitleIdentity> titles = catalog_->entries();
    logf(kInfo, "cli", "Usage: {} [executable]", std::filesystem::path(programPath).filename().string());
    if (titles.size() == 1)
        logf(kInfo, "cli", "With no argument: {} from {}.", titles.front().displayTitle,
             title_executable_path(titles.front(), catalog_->assetDirectory()).string());
    else
        logf(kInfo, "cli", "With no argument: the {} title selector over {}, then the chosen title, in this process.",
             catalog_->familyName(), catalog_->assetDirectory().string());
    logf(kInfo, "cli", "With an executable: run exactly that serial-identified executable (maintainer override).");
    logf(kInfo, "cli", "Titles:");
    for (const TitleIdentity& title : titles) logf(kInfo, "cli", "  {} ({})", title.displayTitle, title.serial);
    logf(kInfo, "cli", "Options: -h, --help  Show this help and exit.");
}

// The host is made only when the session is, so the setup screen runs without the game window.
int Application::runSingleTitle() {
    // Only a packaged launch enters the user data directory, and a failure ends the run before
    // anything is provisioned.
    if (launch_.package && !enter_user_data_dir(*this, launch_.package->root)) return kExitRefused;
    const TitleIdentity& title = catalog_->entries().front();
    const std::filesystem::path path = title_executable_path(title, catalog_->assetDirectory());
    // Missing is the one result that opens the setup screen; any other goes straight to the boot,
    // which reports what is wrong with the file.
    if (provision_executable(title, path) == ProvisionResult::Missing) {
        switch (setup_->run(title, config::show_window())) {
            case SetupResult::ClosedByUser: return kExitNormal;
            case SetupResult::CouldNotRun: return kExitRefused;
            case SetupResult::Accepted: break;
        }
        // A provisioning that still fails shows in the boot's identification.
        provision_executable(title, path);
    }
    return bootExecutable(path);
}

// Identification comes before the first use of host() here, so a file that is refused does not
// bring up a window from this method.
int Application::bootExecutable(const std::filesystem::path& path) {
    ExeIdentity identity = read_and_identify_executable(path, catalog_->entries());
    if (identity.kind != ExeVerdict::Identified) {
        logf(kError, "boot", "{}", identity.message);
        return kExitRefused;
    }
    // The title is a local declared before the session and therefore destroyed after it, which the
    // session needs because it refers to the title. The bytes are moved, so identity must not be
    // used for them afterwards.
    const ProbedTitle title{.title = identity.record,
                            .index = identity.index,
                            .path = path,
                            .bytes = std::move(identity.bytes),
                            .status = ProbeStatus::Available,
                            .reason = {}};
    GameSession session(*catalog_, title, true, false, host().context());
    switch (runSession(session)) {
        case SessionResult::BootFailed: return kExitRefused;
        case SessionResult::StateLoadFailed: return kExitStateLoad;
        case SessionResult::GpuFault: return gpuFault();
        // A return to the selector ends the process normally too, since this path has no selector
        // to go back to.
        default: return kExitNormal;
    }
}

// Shared by both paths. A failed boot is split in two: a state that could not be loaded keeps its
// own result and is not logged here, anything else is logged as a failed start.
SessionResult Application::runSession(GameSession& session) {
    if (!session.boot()) {
        if (session.stateLoadFailed()) return SessionResult::StateLoadFailed;
        logf(kError, "boot", "{} could not be started", session.probedTitle().title->displayTitle);
        return SessionResult::BootFailed;
    }
    // Claimed only after a successful boot and before the first step.
    session.claimDebugEndpoint();
    while (session.result() == SessionResult::Running) session.step();
    return session.result();
}

int Application::runPicker() {
    Host& host = this->host();  // the selector draws in the game window
    if (launch_.package && !enter_user_data_dir(*this, launch_.package->root)) return kExitRefused;
    const std::unique_ptr<TitleSelector> selector = makeSelector_();
    const std::span<const TitleIdentity> titles = catalog_->entries();
    const std::filesystem::path assets = catalog_->assetDirectory();
    // The results are ignored because the probe that follows decides which titles can be played.
    for (const TitleIdentity& title : titles) provision_executable(title, title_executable_path(title, assets));
    // The setup runs only when no title at all is available: with one of three available, the
    // condition stops at its first half and the selector opens with that one.
    if (!any_available(probe_catalog(assets, titles)) && !runFirstRunSetup()) return kExitNormal;

    for (;;) {
        // Declared in this order so that the chosen session goes first, then the probed titles
        // it refers to.
        const std::vector<ProbedTitle> probed = probe_catalog(assets, titles);
        const std::string filterText = config::picker_titles();
        // The words are views into filterText, which therefore has to stay a named string for as
        // long as the filter is used.
        const std::vector<std::string_view> filter = split_any(filterText, ", \t");
        SelectorOutcome outcome = selector->runPass(*catalog_, probed, filter, host.context());
        if (outcome.kind == SelectorOutcome::Kind::GpuFault) return gpuFault();
        // A confirmed panel may come without a session; catching that here makes the dereferences
        // below valid.
        if (outcome.kind == SelectorOutcome::Kind::NoChoice || !outcome.session) return kExitNormal;

        const TitleIdentity& chosen = *outcome.session->probedTitle().title;
        logf(kInfo, "host", "starting {} ({})", chosen.displayTitle, chosen.serial);
        switch (runSession(*outcome.session)) {
            case SessionResult::BootFailed: return kExitRefused;
        case SessionResult::StateLoadFailed: return kExitStateLoad;
            case SessionResult::GpuFault: return gpuFault();
            case SessionResult::ReturnToSelector:
            // Leaving the loop body destroys the finished session before the titles are probed
            // again.
            case SessionResult::RunEnded: continue;
            default: return kExitNormal;
        }
    }
}

// Goes through the whole catalog even after a success; a title whose setup is closed or cannot run
// is skipped, and does not end the loop.
bool Application::runFirstRunSetup() {
    const std::filesystem::path assets = catalog_->assetDirectory();
    bool provisioned = false;
    for (const TitleIdentity& title : catalog_->entries()) {
        if (setup_->run(title, config::show_window()) != SetupResult::Accepted) continue;
        if (provision_executable(title, title_executable_path(title, assets)) != ProvisionResult::Missing)
            provisioned = true;
    }
    return provisioned;
}

int Application::gpuFault() {
    // Both callers have made the host by now, so this reaches the existing renderer and opens
    // nothing new.
    host().renderer().showFatalMessage();
    return kExitGpuFault;
}

}  // namespace psx::host
