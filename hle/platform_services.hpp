#pragma once
// The platform services of one Game: its hardware-service table with the published VSync
// boundary, and the title-owned records of its VSync and GTE library services.

#include <cstdint>

#include "hle/hardware_services.hpp"

namespace psx {
struct GameHardware;
}

namespace psx::hle {

// Addresses of libetc helpers served beside VSync, and the two words the reset-pair service
// writes; 0 everywhere means "not registered" / "not written".
struct VSyncServices {
    std::uint32_t serviceA = 0;
    std::uint32_t serviceB = 0;
    std::uint32_t serviceC = 0;
    std::uint32_t wordX = 0;
    std::uint32_t wordY = 0;
};

// The GTE library's set-up entries; 0: not registered.
struct GteServices {
    std::uint32_t screenOffset = 0;
    std::uint32_t projectionDistance = 0;
};

struct PlatformServices {
    PlatformServices() = default;
    PlatformServices(const PlatformServices&) = delete;
    PlatformServices& operator=(const PlatformServices&) = delete;

    // Sets the owner and gives the Core's override registry this table for classification,
    // keeping the registry's kernel.
    void attach(GameHardware& game);

    GameHardware* owner = nullptr;
    HardwareServiceTable hardware{*this};
    const VSyncServices* vsyncServices = nullptr;  // owned by the title runtime
};

// The platform services whose table the Core's override registry consults; null when none.
const PlatformServices* platformServicesOf(Core& core);

// Called before the first product frame: a title must have published its VSync routine,
// otherwise no frame would ever end. Aborts when it has not.
void requireVSyncAddress(const PlatformServices& services);

// Publishes the layout and registers the VSync frame boundary at its address; a layout with
// VSync address 0 registers nothing. Conflicts with an earlier layout abort.
void registerVSyncBoundary(const VSyncLayout& layout, PlatformServices& services);
// Keeps the record and registers A and C as return-0 services and B as the reset-pair service.
void installVSyncServices(const VSyncServices& record, PlatformServices& services);
void installGteServices(const GteServices& record, PlatformServices& services);

// The host routines themselves, for tests and for titles that call them by hand.
void vsyncService(Core& core);
void vsyncResetPairService(Core& core);
void gteScreenOffsetService(Core& core);
void gteProjectionDistanceService(Core& core);

}  // namespace psx::hle
