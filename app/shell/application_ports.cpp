/*
 * Stands in for the setup screen by logging which variable can name the disc, falling back to the
 * general one when the title has none, and reporting that setup could not run.
 */
#include "app/shell/application_ports.hpp"

#include "support/log.hpp"

namespace psx::host {

SetupResult WindowlessSetupScreen::run(const TitleIdentity& title, bool) {
    vantor::log::logf(vantor::log::kError, "setup",
                      "{} has no disc: set {} or TANDREL_DISC; the first-run setup that would ask for one needs "
                      "the window, which this build does not have yet",
                      title.displayTitle, title.discEnvVar != nullptr ? title.discEnvVar : "TANDREL_DISC");
    return SetupResult::CouldNotRun;
}

}  // namespace psx::host
