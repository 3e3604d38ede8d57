/*
 * Puts three registry knobs into the runtime layer on construction and clears that layer again on
 * destruction, so the settings last as long as the object.
 */
#include "tests/support_title/session_knobs.hpp"

#include <string>

#include "support/cvar_registry.hpp"

namespace synthetic {

SessionKnobs::SessionKnobs(std::uint32_t steps, const std::filesystem::path& card)
    : budget_(vantor::cvar::find("TANDREL_NATIVE_FRAMES")),
      card_(vantor::cvar::find("TANDREL_CARD")),
      watchdog_(vantor::cvar::find("TANDREL_WATCHDOG")) {
    // A knob the registry does not know is null and skipped, here and in the destructor.
    if (budget_ != nullptr) budget_->parse(std::to_string(steps), vantor::cvar::Layer::Runtime);
    if (card_ != nullptr) card_->parse(card.string(), vantor::cvar::Layer::Runtime);
    if (watchdog_ != nullptr) watchdog_->parse("0", vantor::cvar::Layer::Runtime);
}

SessionKnobs::~SessionKnobs() {
    for (vantor::cvar::VarBase* knob : {budget_, card_, watchdog_})
        if (knob != nullptr) knob->clearLayer(vantor::cvar::Layer::Runtime);
}

}  // namespace synthetic
