#pragma once
// A bare machine for the native renderers' building blocks: the machine's GTE, the precise
// shadow on, and an Orvik session as its title state.

#include <cstdint>
#include <memory>

#include "devices/gte/gte.hpp"
#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/session.hpp"

namespace render_test {

struct RenderMachine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    orvik::Session session;
    orvik::GuestWriter writer{core};

    RenderMachine() {
        core.gte = std::make_unique<psx::Gte>(&core);
        core.preciseShadow.setEnabled(true);
        core.titleSession = &session;
    }
    ~RenderMachine() { core.titleSession = nullptr; }

    psx::Gte& gte() { return static_cast<psx::Gte&>(*core.gte); }
    void poke(std::uint32_t address, std::uint32_t value) {
        core.write32(address, value, psx::InvalidationSource::Debugger);
    }
    void poke16(std::uint32_t address, std::uint16_t value) {
        core.write16(address, value, psx::InvalidationSource::Debugger);
    }
    std::uint32_t peek(std::uint32_t address) { return core.read32(address); }
};

}  // namespace render_test
