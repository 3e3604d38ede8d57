#include "titles/runtime/title_machine.hpp"

#include "machine/core.hpp"

namespace psx::game {

TitleMachine* TitleMachine::of(Core& core) { return core.titleMachine; }

}  // namespace psx::game
