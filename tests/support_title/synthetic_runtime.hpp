#pragma once
// The synthetic title's runtime and frame driver: install publishes the program's VSync routine
// as the frame boundary and serves its CD library entries on the host; each product step runs
// the program from VSync call to VSync call, delivering a display field at each, until it has
// drawn its next frame, which the last field presents. Between the draw and that field the
// driver's in-between replay takes its pass.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/host_field_clock.hpp"
#include "app/picker/title_logo.hpp"
#include "hle/cd/stock_libcd.hpp"
#include "hle/hardware_services.hpp"
#include "tests/support_title/synthetic_program.hpp"
#include "tests/support_title/stateless_driver.hpp"
#include "titles/orvik/draw_section.hpp"
#include "titles/render/motion/motion_records.hpp"
#include "titles/render/replay/draw_section_replay.hpp"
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

// What moves in the program's RAM between two real frames: the rows of its motion table up to
// the one that ends it, each paired with the row at the same address that draws the same model,
// with its position and its angle interpolated.
std::span<const psx::game::MotionRecordKind> motionKinds();

// The program's draw section as the layout-driven section reads it; the title-screen word is its
// game state.
inline constexpr orvik::DrawSectionLayout kDrawLayout{
    .gateWord = kResults + kDrawGate,
    .currentBufferWord = kResults + kCurrentBuffer,
    .buffer0 = kDisplayBuffer0,
    .buffer1 = kDisplayBuffer1,
    .tableBaseWord = kResults + kTableBase,
    .packetPointerWord = kResults + kPacketCursor,
    .packetAreaWord = kResults + kPacketBase,
    .tableEndWord = kResults + kTableEnd,
    .tableLengthWord = kResults + kTableLength,
    .firstRoutine = kBeginDraw,
    .firstArguments = {kResults + kTableBase, kResults + kTableEnd, kResults + kPacketCursor},
    .secondRoutine = kDrawTriangles,
    .secondArguments = {kMotionTable, kResults + kTriangleCount},
    .gameStateWord = kResults + kTitleScreen,
    .layoutRoutine = kLinkLogo,
    .closingRoutine = kEndDraw,
};

// Every game state is redrawn; over the title screen the logo is linked as well.
class DrawSection final : public orvik::DrawSection {
public:
    DrawSection() : orvik::DrawSection(kDrawLayout) {}
    std::optional<std::string> refusalReason(psx::Core& core, std::uint32_t titleScreen) const override;
    bool drawCase(psx::Core& core, psx::game::GuestRedraw& redraw, std::uint32_t titleScreen) override;
};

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
    // The program's other script words, likewise: the fields each frame lasts (0 or 1: one), the
    // angle step of its motion, and the rows it draws (0: the two).
    std::uint32_t frameFields = 0;
    std::uint32_t angleStep = 0;
    std::uint32_t triangles = 0;
    bool refuseAdmission = false;
    // Installs a native add_prim ("add_prim", written from the routine's description) at install.
    bool nativeAddPrim = false;
    // Runs after every frame step of every machine of the title, with the step's frame number:
    // a test's way to end a session as a title does.
    std::function<void(psx::Game& game, std::uint32_t frame)> afterStep;
    // Runs after every field the frame driver delivers.
    std::function<void(psx::Game& game)> afterField;

    // The title keeps no native state; a test may hand it a port to stand for one.
    psx::state::NativeStatePort* nativeState(psx::Core&) override { return nativePort; }

    psx::state::NativeStatePort* nativePort = nullptr;
    // The title declares interpolation only when a test asks for in-betweens.
    bool inBetweens = false;
    bool declaresInterpolation() const override { return inBetweens; }
    // The frame driver's in-between replay, unless a test hands the title one of its own.
    psx::game::InBetweenReplay* replayState(psx::Core& core) override;
    psx::game::InBetweenReplay* replay = nullptr;
    void runEnded(psx::Core& core) override;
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
    // Then the fields the program waits out and the one that presents the frame. A program that
    // stops anywhere but at its VSync call ends the title's run; the presenting field is delivered
    // all the same, so the frame contract holds.
    void step(psx::Core& core, std::uint32_t frame) override;
    // The set-up ran: the program reached its first VSync call.
    bool bootFinished() const override { return setUpRan_; }
    void restored(psx::Core&) override { replay_.reset(); }

    // It replays the draw section on the interpolated motion table.
    psx::game::DrawSectionReplay& replay() { return replay_; }

private:
    void deliverField(const psx::host::FieldSite& site);
    // After each frame's draw: a pass of the replay, unless the section refuses; a change of game
    // state breaks the frames' continuity.
    void replayPass(psx::Core& core);

    psx::Game& game_;
    const Runtime& runtime_;
    psx::host::HostFieldClock fields_;
    DrawSection section_;
    psx::game::DrawSectionReplay replay_;
    std::optional<std::uint32_t> replayedState_;
    std::uint32_t resumePc_ = 0;
    bool setUpRan_ = false;
};

}  // namespace synthetic
