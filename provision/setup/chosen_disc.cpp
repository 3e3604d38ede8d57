/*
 * Opens the chosen file as a disc, then looks for the title's boot executable on it; only the
 * Identified verdict gives the empty answer, and the other verdicts pass their own message on to
 * the player.
 */
#include "provision/setup/chosen_disc.hpp"

#include "devices/cd/disc.hpp"
#include "provision/exe_identity.hpp"

namespace psx::host {

std::string check_chosen_disc(const TitleIdentity& record, const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    cd::Disc disc;  // closed on return, which ends its read-ahead workers
    if (!disc.openPath(path.string())) return name + " is not a CHD disc image";
    const ExeIdentity found = extract_executable_from_disc(disc, record);
    if (found.kind == ExeVerdict::Identified) return {};
    return name + " is not " + std::string(record.displayTitle) + " (" + std::string(record.serial) +
           "): " + found.message;
}

}  // namespace psx::host
