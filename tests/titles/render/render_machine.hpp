#pragma once
// A bare machine for the native renderers' building blocks: the machine's GTE, the precise
// shadow on, an Orvik session as its title state, and a title face that holds the widescreen
// state of the last picture, as a Game would.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "devices/gte/gte.hpp"
#include "machine/core.hpp"
#include "config/video_settings.hpp"
#include "hle/cd/cd_machine.hpp"
#include "hle/platform_services.hpp"
#include "machine/game_hardware.hpp"
#include "machine/perf/perf_phases.hpp"
#include "titles/runtime/title_machine.hpp"
#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/session.hpp"

namespace render_test {

// Only the widescreen state and the settings are there; every other service of a Game is a
// broken invariant of a test that uses this face.
class ScreenMachine final : public psx::game::TitleMachine {
public:
    explicit ScreenMachine(psx::Core& core) : core_(core) {}
    psx::Core& machineCore() override { return core_; }
    psx::hle::PlatformServices& platformServices() override { return platform_; }
    psx::hle::CdMachine& cdMachine() override { return cd_; }
    std::unique_ptr<psx::game::FieldClock> makeFieldClock(std::string, std::uint32_t, std::uint32_t,
                                                          orvik::FieldObserver*) override {
        std::abort();
    }
    void endRun() override {}
    psx::host::PerfPhases& perfPhases() override { return perf_; }
    psx::game::PacketAttribution& packetAttribution() override { return attribution_; }
    psx::game::FrameDriver* frameDriverOrNull() override { return nullptr; }
    const psx::config::VideoSettings& videoSettings() const override { return video; }
    psx::game::ProjectionLatch& projectionLatch() override { return latch; }

    psx::config::VideoSettings video;
    psx::game::ProjectionLatch latch;

private:
    psx::Core& core_;
    psx::hle::PlatformServices platform_;
    psx::hle::CdMachine cd_;
    psx::host::PerfPhases perf_;
    psx::game::NoPacketAttribution attribution_;
};

struct RenderMachine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    orvik::Session session;
    ScreenMachine screen{core};
    orvik::GuestWriter writer{core};

    RenderMachine() {
        core.gte = std::make_unique<psx::Gte>(&core);
        core.preciseShadow.setEnabled(true);
        core.titleSession = &session;
        core.titleMachine = &screen;
    }
    ~RenderMachine() {
        core.titleMachine = nullptr;
        core.titleSession = nullptr;
    }
    // The last picture was widened from 320 columns to this many.
    void widen(std::int32_t widened) {
        screen.latch.displayWidth = screen.latch.projectionWidth = 320;
        screen.latch.widenedDisplayWidth = screen.latch.widenedProjectionWidth = widened;
        screen.latch.displayInset = screen.latch.projectionInset = (widened - 320) / 2;
    }
    void openCropWindow() {
        screen.latch.cropNumerator = 3;
        screen.latch.cropDenominator = 4;
    }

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
