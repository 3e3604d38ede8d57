/*
 * Prepares what a test needs to run a title: catalogs that hand out runtimes, and a rig that makes
 * a disc, identifies its executable and builds a host and a session on it. The rig records how far
 * it got in probed, and host and session exist only if every stage succeeded. A session uses its
 * host's context, so wherever both are replaced or dropped the session goes first.
 */
#include "tests/support_title/synthetic_session.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "app/application.hpp"
#include "devices/cd/disc.hpp"
#include "host/window/device_renderer.hpp"
#include "tests/support_title/patient_host.hpp"

namespace synthetic {

psx::game::GameRuntime& Catalog::runtime(std::size_t row) {
    if (row != 0) throw std::out_of_range("the synthetic catalog has one row");
    return titleRuntime;
}

// Copies the two identities next to each other because entries() returns them as one contiguous
// span.
TwoTitleCatalog::TwoTitleCatalog(std::filesystem::path assets)
    : assets_(std::move(assets)), identities_{titles[0].identity, titles[1].identity} {
    if (programWords().empty()) return;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        discs[i] = psx::testing::makeDiscFixture(titles[i].discSpec());
        if (discs[i].ok) env.set(identities_[i].discEnvVar, discs[i].chd.c_str());
    }
}

psx::game::GameRuntime& TwoTitleCatalog::runtime(std::size_t row) { return runtimes.at(row); }

// Starts from a failed probe, so each early return leaves a status other than Available. Check
// ready() before using host or session, which are null until the end.
SessionRig::SessionRig(std::uint32_t steps) {
    // Points into this rig's own catalog.
    probed = {.title = &catalog.title.identity,
              .index = 0,
              .path = psx::host::title_executable_path(catalog.title.identity, catalog.assetDirectory()),
              .bytes = {},
              .status = psx::host::ProbeStatus::NotProvisioned,
              .reason = "the disc was not made"};
    if (programWords().empty()) return;
    disc = psx::testing::makeDiscFixture(catalog.title.discSpec());
    if (!disc.ok) return;
    env.set(Title::kDiscVariable, disc.chd.c_str());
    {
        // The block destroys this drive before the host and session are made.
        psx::cd::Disc drive;
        drive.openPath(disc.chd.string());
        psx::host::ExeIdentity found = psx::host::extract_executable_from_disc(drive, catalog.title.identity);
        if (found.kind != psx::host::ExeVerdict::Identified) {
            probed.status = psx::host::ProbeStatus::Refused;
            probed.reason = found.message;
            return;
        }
        probed.bytes = std::move(found.bytes);
        probed.status = psx::host::ProbeStatus::Available;
        probed.reason.clear();
    }
    // Unpaced, as TANDREL_NOPACE runs it: the fields go as fast as the host can make them.
    // The card beside the disc, so that every rig starts without a save and leaves none behind.
    knobs_.emplace(steps, disc.dir / "synthetic.mcr");
    // The host the application would make: a window and its device when one is to be shown,
    // patient with the device's fences.
    host = make_patient_host(catalog, psx::host::LaunchConfig{.nopace = true, .repl = false, .package = {}});
    session = std::make_unique<psx::host::GameSession>(catalog, probed, true, false, host->context());
}

// Leaves session null, so restart() must come before runToEnd().
void SessionRig::useWindowHost() {
    session.reset();
    psx::host::HostDevices devices;
    devices.renderer = std::make_unique<psx::host::DeviceRenderer>();
    host = std::make_unique<psx::host::Host>(catalog, psx::host::LaunchConfig{.nopace = true, .repl = false, .package = {}},
                                             std::move(devices));
    window_test::wait_patiently(host->renderer());
}

void SessionRig::restart() {
    session.reset();
    // The count belongs to the host and outlasts a session; left alone, the new session would
    // begin with steps already spent.
    host->context().runBudget->stepsTaken = 0;
    session = std::make_unique<psx::host::GameSession>(catalog, probed, true, false, host->context());
}

// Members are destroyed in reverse order, which would drop knobs_ first; the explicit resets end
// session and host while the knobs still hold.
SessionRig::~SessionRig() {
    session.reset();
    host.reset();
}

// A session that is not booted takes no step, and its present result is returned.
psx::host::SessionResult SessionRig::runToEnd() {
    while (session->booted() && session->result() == psx::host::SessionResult::Running) session->step();
    return session->result();
}

}  // namespace synthetic
