#pragma once
// The synthetic title's runtime and frame driver: install publishes the program's VSync routine
// as the frame boundary and serves its CD library entries on the host; each product step runs
// the program up to its next VSync call and delivers one display field, which presents the frame
// it built.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "app/host_field_clock.hpp"
#include "app/picker/title_logo.hpp"
#include "hle/cd/stock_libcd.hpp"
#include "hle/hardware_services.hpp"
#include "tests/support_title/synthetic_program.hpp"
#include "tests/support_title/stateless_driver.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/guest_widescreen_projection.hpp"
#include "titles/runtime/title_debug_menu.hpp"

namespace synthetic {

// The texture page the program's title-screen logo samples.
inline constexpr psx::game::PickerLogoRegion kLogoRegion{.pageX = kLogoPageX, .pageY = 0, .clutX = 0, .clutY = 0,
                                                         .matchClut = false};
// What a capture over the title screen reads: the texture, opaque where a texel was drawn.
psx::host::LogoImage titleScreenLogo();

class Runtime final : public psx::game::GameRuntime {
public:
    Runtime();
    // Refused when the test says so: no session of the title then boots.
    psx::host::LoadedExe admitExecutable(psx::Core& core, std::span<const std::uint8_t> executable) override;
    void install(psx::game::TitleMachine& machine) override;
    std::unique_ptr<psx::game::FrameDriver> makeFrameDriver(psx::game::TitleMachine& machine) override;
    // The reports go to the pad buffers the program hands to InitPad.
    void deliverPads(psx::Core& core, std::span<const std::uint8_t, 9> report) override;
    // One readout of the program's field counter and one verb that answers with the name chosen,
    // one of which has a blank: enough to drive the overlay's debug tab end to end.
    psx::game::TitleDebugMenu* debugMenu() override { return &debugMenu_; }
    // None unless a test names kLogoRegion (or another), so that only such a test reads logos.
    std::span<const psx::game::PickerLogoRegion> pickerLogoRegions() const override { return logoRegions; }
    bool atTitleScreen(psx::Core&) const override { return titleScreen; }

    std::vector<psx::game::PickerLogoRegion> logoRegions;
    // The frame driver tells the program before every frame, which then draws its logo.
    bool titleScreen = false;
    bool refuseAdmission = false;
    // Installs a native add_prim ("add_prim", written from the routine's description) at install.
    bool nativeAddPrim = false;
    // Runs after every frame step of every machine of the title, with the step's frame number:
    // a test's way to end a session as a title does.
    std::function<void(psx::Game& game, std::uint32_t frame)> afterStep;

    // The title keeps no native state; a test may hand it a port to stand for one.
    psx::state::NativeStatePort* nativeState(psx::Core&) override { return nativePort; }

    psx::state::NativeStatePort* nativePort = nullptr;
    // Nor an in-between replay; a test may hand it one.
    psx::game::InBetweenReplay* replayState(psx::Core&) override { return replay; }
    psx::game::InBetweenReplay* replay = nullptr;
    // Its picture widens as the titles' do, by the machine's aspect setting.
    psx::game::GuestWidescreenProjection* widescreenProjection() override { return &projection_; }

private:
    psx::game::TitleDebugMenu debugMenu_;
    psx::game::GuestWidescreenProjection projection_;
    // The platform services and the machine keep pointers to both for the process.
    psx::hle::VSyncLayout vsync_;
    psx::cd::StockLibcd cd_;
};

class FrameDriver final : public psx::testing::StatelessDriver {
public:
    // Publishes and arms the title's field clock, which counts the program's field counter.
    FrameDriver(psx::Game& game, const Runtime& runtime);
    // Then one field, which presents the frame. A program that stops anywhere but at its VSync
    // call ends the title's run; the field is delivered all the same, so the frame contract holds.
    void step(psx::Core& core, std::uint32_t frame) override;
    // The set-up ran: the program reached its first VSync call.
    bool bootFinished() const override { return setUpRan_; }

private:
    psx::Game& game_;
    const Runtime& runtime_;
    psx::host::HostFieldClock fields_;
    std::uint32_t resumePc_ = 0;
    bool setUpRan_ = false;
};

}  // namespace synthetic
