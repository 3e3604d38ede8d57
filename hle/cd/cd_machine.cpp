/*
 * Finds a machine's CD side by a checked cast of its Game.
 */
#include "hle/cd/cd_machine.hpp"

#include "machine/game_hardware.hpp"

namespace psx::hle {

CdMachine* cdMachineOf(Core& core) { return dynamic_cast<CdMachine*>(core.game); }

}  // namespace psx::hle
