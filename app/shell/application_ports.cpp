#include "app/shell/application_ports.hpp"

#include "app/shell/game_session.hpp"
#include "support/log.hpp"

namespace psx::host {

SelectorOutcome WindowlessTitleSelector::runPass(TitleCatalog&, std::span<const ProbedTitle>,
                                                 std::span<const std::string_view>, HostContext&) {
    vantor::log::logf(vantor::log::kWarn, "host",
                      "the title selector needs the window, which this build does not have yet; start a title "
                      "with tandrel <executable>");
    return {.kind = SelectorOutcome::Kind::NoChoice, .session = nullptr};
}

}  // namespace psx::host
