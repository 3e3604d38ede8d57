// The program as the shell starts it, on the synthetic title instead of the real catalog: its
// disc is made first, named by the title's disc variable, and its executable is put where the
// program looks for a provisioned title, so that a run boots the title straight away. Scripts
// drive it from outside, as a developer drives the real program.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/program_entry.hpp"
#include "devices/cd/disc.hpp"
#include "provision/exe_identity.hpp"
#include "provision/title_identity.hpp"
#include "support/file_helpers.hpp"
#include "tests/support_title/patient_host.hpp"
#include "tests/support_title/synthetic_session.hpp"

int main(int argc, char** argv) {
    auto catalog = std::make_unique<synthetic::Catalog>();
    const psx::testing::DiscFixture disc = psx::testing::makeDiscFixture(catalog->title.discSpec());
    if (!disc.ok) {
        std::fprintf(stderr, "synthetic_tandrel: the synthetic title's disc could not be made\n");
        return 2;
    }
    ::setenv(synthetic::Title::kDiscVariable, disc.chd.c_str(), 1);
    ::setenv("TANDREL_CARD", (disc.dir / "synthetic.mcr").c_str(), 0);
    psx::cd::Disc drive;
    drive.openPath(disc.chd.string());
    const psx::host::ExeIdentity found = psx::host::extract_executable_from_disc(drive, catalog->title.identity);
    const std::string target =
        psx::host::title_executable_path(catalog->title.identity, catalog->assetDirectory()).string();
    std::string error;
    if (found.kind != psx::host::ExeVerdict::Identified ||
        !psx::host::write_file(target, found.bytes.data(), found.bytes.size(), error)) {
        std::fprintf(stderr, "synthetic_tandrel: the executable could not be provisioned: %s%s\n",
                     found.message.c_str(), error.c_str());
        return 2;
    }
    // Scripts drive it on test machines that other builds load: the device waits for its fences.
    psx::host::ApplicationServices services;
    services.makeHost = synthetic::make_patient_host;
    return psx::host::run_program(std::move(catalog), argc, argv, std::move(services));
}
