#pragma once
// Orvik Ascent's runtime. Its boot runs the native start-up code and then hands the machine to
// the title's own frame driver, which runs the native boot and every frame; its natives and draw
// passes join the install sequence as they are built.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "titles/orvik/install_table.hpp"
#include "titles/orvik/platform_install.hpp"
#include "titles/orvik/runtime.hpp"
#include "titles/orvik1/draw/draw_pass_state.hpp"

namespace orvik1 {

// One moby's rotation at an interpolated sub-step: the motion record's key and its sub-step word.
struct SubStepRotation {
    std::uint32_t key = 0;
    std::uint32_t subStep = 0;
};

// The title's per-machine state that its natives and draw passes keep between frames.
class NativeState final : public orvik::TitleState {
public:
    DrawPassState drawPasses;
    // The camera rotation the draw-section replay keeps (three angles with four fraction bits);
    // while valid the terrain camera prefers it to the guest's own angles. Each replay spends it.
    std::array<std::int32_t, 3> keptCameraAngles{};
    bool keptCameraAnglesValid = false;
    // The moby rotations of sub-steps the motion interpolated for the replay now running; each
    // replay empties the list when it ends.
    std::vector<SubStepRotation> replaySubStepRotations;
};

// The native state of the Game around the Core; a machine without it is a broken invariant and
// aborts.
NativeState& nativeStateOf(psx::Core& core);

class Runtime final : public orvik::Runtime {
public:
    Runtime();

    // The native start-up code, then the frame driver's initialisation; false when the start-up
    // was refused.
    bool boot(psx::Core& core) override;
    void install(psx::game::TitleMachine& machine) override;
    std::unique_ptr<psx::game::FrameDriver> makeFrameDriver(psx::game::TitleMachine& machine) override;
    psx::game::InBetweenReplay* replayState(psx::Core& core) override;
    // Without a frame driver every frame is a cut and the boot sequence still runs.
    bool pairsFrames(psx::Core& core, const psx::gpu::FrameRecord& record, std::uint32_t fields) override;
    bool bootSequenceRunning(psx::game::TitleMachine& machine) const override;
    psx::state::NativeStatePort* nativeState(psx::Core& core) override;
    // The in-between replay's run-end report.
    void runEnded(psx::Core& core) override;
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    const orvik::GuestStateMatch& titleScreenProbe() const override;
    std::unique_ptr<orvik::Warp> makeWarp() const override { return std::make_unique<orvik::IdleWarp>(); }
    std::unique_ptr<orvik::TitleState> makeTitleState() const override { return std::make_unique<NativeState>(); }
    void deliverPads(psx::Core& core, std::span<const std::uint8_t, 9> report) override;
    std::optional<psx::game::PacketPool> packetPool(psx::Core& core) override;
    // The game-state word in the high half, the level word's low half in the low half.
    std::int64_t inputPhase(psx::Core& core) const override;

    // The install sequence in its order, absent steps included.
    static std::span<const orvik::InstallStep<Runtime>> installSteps();

    orvik::PlatformInstall platform;
};

}  // namespace orvik1
