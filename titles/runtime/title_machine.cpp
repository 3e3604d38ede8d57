/*
 * Reaches the title machine through the Core's own pointer, null for a bare one, and supplies a
 * default that merely logs stopped redraws.
 */
#include "titles/runtime/title_machine.hpp"

#include "machine/core.hpp"
#include "support/log.hpp"

namespace psx::game {

TitleMachine* TitleMachine::of(Core& core) { return core.titleMachine; }

void TitleMachine::noteStoppedRedraw(std::uint32_t entry, std::uint32_t pc) {
    vantor::log::logf(vantor::log::kDebug, "owners", "owner row {{kind 2, entry 0x{:08X}, pc 0x{:08X}}} has no journal",
                      entry, pc);
}

}  // namespace psx::game
