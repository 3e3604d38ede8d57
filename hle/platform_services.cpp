/*
 * Links a game's hardware-service table to the Core's override registry and finds the services
 * again from the Core through that registry.
 */
#include "hle/platform_services.hpp"

#include <cstdlib>

#include "hle/override_registry.hpp"
#include "machine/game_hardware.hpp"

namespace psx::hle {

void PlatformServices::attach(GameHardware& game) {
    owner = &game;
    if (OverrideRegistry* registry = overrideRegistryOf(game.core))
        registry->setMachineServices(&hardware, registry->kernel());
}

const PlatformServices* platformServicesOf(Core& core) {
    const OverrideRegistry* registry = overrideRegistryOf(core);
    if (registry == nullptr) return nullptr;
    // The cast gives null both when no table is set and when it is of another kind.
    const auto* table = dynamic_cast<const HardwareServiceTable*>(registry->hardwareServices());
    return table != nullptr ? &table->platform() : nullptr;
}

void requireVSyncAddress(const PlatformServices& services) {
    const VSyncLayout* layout = services.hardware.vsyncLayout();
    if (layout != nullptr && layout->vsyncAddress != 0) return;
    log::logf(log::kError, "plat-hle", "no measured VSync address; refusing guest execution");
    std::abort();
}

}  // namespace psx::hle
