/*
 * Runs one selector pass by building the entries, running a session over them on the runtime that
 * outlives the pass, and translating the session's result into the application's outcome.
 */
#include "app/picker/picker_selector.hpp"

#include <utility>

#include "app/picker/picker_entries.hpp"
#include "app/picker/picker_session.hpp"

namespace psx::host {

SelectorOutcome PickerSelector::runPass(TitleCatalog& catalog, std::span<const ProbedTitle> titles,
                                        std::span<const std::string_view> filter, HostContext& context) {
    // Declared before the session and so destroyed after it, because the session keeps a pointer
    // to the entries.
    const PickerEntries entries(titles, filter);
    PickerSession session(runtime_, catalog, entries, context);
    PickerResult result = session.run();
    SelectorOutcome outcome{.kind = SelectorOutcome::Kind::NoChoice, .session = std::move(result.chosen)};
    switch (result.outcome) {
        case PickerResult::Outcome::Confirmed: outcome.kind = SelectorOutcome::Kind::Confirmed; break;
        case PickerResult::Outcome::NoChoice: outcome.kind = SelectorOutcome::Kind::NoChoice; break;
        case PickerResult::Outcome::GpuFault: outcome.kind = SelectorOutcome::Kind::GpuFault; break;
    }
    return outcome;
}

}  // namespace psx::host
