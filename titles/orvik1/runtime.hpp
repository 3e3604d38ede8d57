#pragma once
// Orvik Ascent's runtime. Its boot runs the native start-up code; its own frame driver, its
// natives and draw passes join the install sequence as they are built, so until then a session of
// it boots to the point where that frame driver would take over.

#include <span>

#include "titles/orvik/install_table.hpp"
#include "titles/orvik/platform_install.hpp"
#include "titles/orvik/runtime.hpp"

namespace orvik1 {

// The title's per-machine state that its natives and draw passes keep between frames.
class NativeState final : public orvik::TitleState {};

class Runtime final : public orvik::Runtime {
public:
    Runtime();

    bool boot(psx::Core& core) override;
    void install(psx::game::TitleMachine& machine) override;
    // Without a frame driver every frame is a cut and the boot sequence still runs.
    bool pairsFrames(psx::Core& core, const psx::gpu::FrameRecord& record, std::uint32_t fields) override;
    bool bootSequenceRunning(psx::game::TitleMachine& machine) const override;
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    const orvik::GuestStateMatch& titleScreenProbe() const override;
    std::unique_ptr<orvik::Warp> makeWarp() const override { return std::make_unique<orvik::IdleWarp>(); }
    std::unique_ptr<orvik::TitleState> makeTitleState() const override { return std::make_unique<NativeState>(); }

    // The install sequence in its order, absent steps included.
    static std::span<const orvik::InstallStep<Runtime>> installSteps();

    orvik::PlatformInstall platform;
};

}  // namespace orvik1
