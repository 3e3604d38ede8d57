#pragma once
// Orvik 2: Tolmar's Gambit's runtime: its boot runs the native start-up code and then the game's
// own boot code through the boot-prefix frame driver. Its draw, HUD and camera natives join the
// install sequence as they are built.

#include <span>

#include "titles/orvik/boot_prefix/runtime.hpp"
#include "titles/orvik/draw_section.hpp"
#include "titles/orvik/install_table.hpp"
#include "titles/orvik/platform_install.hpp"

namespace orvik2 {

class Runtime final : public orvik::BootPrefixRuntime {
public:
    Runtime();

    void install(psx::game::TitleMachine& machine) override;
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    const orvik::GuestStateMatch& titleScreenProbe() const override;
    std::unique_ptr<orvik::Warp> makeWarp() const override { return std::make_unique<orvik::IdleWarp>(); }
    const orvik::ShoulderCameraFacts& cameraFacts() const override { return camera_; }
    orvik::DrawSection& drawSection() override { return drawSection_; }
    const orvik::MotionFacts& motionFacts() const override { return motion_; }
    std::optional<psx::game::PacketPool> packetPool(psx::Core& core) override;
    // The title-strings overlay, once published, gets its native.
    void imagePublished(psx::Core& core, const orvik::PublishedImage& image) override;

    // The install sequence in its order, absent steps included.
    static std::span<const orvik::InstallStep<Runtime>> installSteps();
    // The title's draw natives built so far, their depth-plane hints and probe.
    static void installDrawNatives(psx::Core& core);

    orvik::PlatformInstall platform;

private:
    orvik::ShoulderCameraFacts camera_;
    orvik::PendingDrawSection drawSection_;
    orvik::MotionFacts motion_;
};

}  // namespace orvik2
