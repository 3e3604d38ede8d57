#include "titles/orvik1/runtime.hpp"

#include <array>

#include "hle/platform_services.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/crt0/native_crt0.hpp"
#include "titles/runtime/title_machine.hpp"

namespace orvik1 {

namespace {

using Step = orvik::InstallStep<Runtime>;
using psx::game::TitleMachine;

void zeroServices(Runtime&, TitleMachine& machine) {
    for (const std::uint32_t address : facts::kZeroServices)
        psx::hle::registerHardwareService(machine.platformServices().hardware, address, psx::hle::returnZeroService);
}

constexpr std::array kSteps{
    Step{"VSync boundary", [](Runtime& r, TitleMachine& m) { r.platform.vsyncBoundary(m); }},
    Step{"VSync services", [](Runtime& r, TitleMachine& m) { r.platform.vsyncServices(m); }},
    Step{"GTE services", [](Runtime& r, TitleMachine& m) { r.platform.gteServices(m); }},
    Step{"CD library", [](Runtime& r, TitleMachine& m) { r.platform.cdLibrary(m); }},
    Step{"hardware services answering 0", zeroServices},
    Step{"installCdLoaderNatives"},
    Step{"installLevelTransitionNative"},
    Step{"installRandNative"},
    Step{"registerResetCut"},
    Step{"registerMemoryNatives"},
    Step{"registerVectorNatives"},
    Step{"registerMatrixNatives"},
    Step{"registerAngleNatives"},
    Step{"registerPrimitiveNatives"},
    Step{"registerStockLibraryNatives"},
    Step{"registerCameraNatives"},
    Step{"registerCameraInputNatives"},
    Step{"registerCollisionShade"},
    Step{"registerCutsceneLayout"},
    Step{"registerLightingNatives"},
    Step{"registerFlameNatives"},
    Step{"registerEnvironmentLight"},
    Step{"registerPadCopy"},
    Step{"registerSparkleNatives"},
    Step{"registerHudCollectables"},
    Step{"registerLevelGlobals"},
    Step{"registerMobyAllocation"},
    Step{"registerMobyCollision"},
    Step{"registerInitNewGameState"},
    Step{"registerMobyAnimation"},
    Step{"registerMobySound"},
    Step{"registerMobyQueues"},
    Step{"registerMobyTimers"},
    Step{"registerParticleNatives"},
    Step{"registerPauseMenuInput"},
    Step{"registerFadePixelRuns"},
    Step{"registerBodyAnimation"},
    Step{"registerSteeringNatives"},
    Step{"registerRandomInRange"},
    Step{"registerHudMobyQueue"},
    Step{"registerLoadSharedModels"},
    Step{"registerSoundNatives"},
    Step{"registerOrderingTablePass"},
    Step{"letterbox slide"},
    Step{"registerTerrainDrawerPass"},
    Step{"registerActorListPasses"},
    Step{"registerActorEmitterPasses"},
    Step{"registerSpriteQueuePass"},
    Step{"registerTextBuilderPasses"},
    Step{"registerPairedActorPass"},
    Step{"registerSkyPass"},
    Step{"registerDropShadowPass"},
    Step{"registerFlamePass"},
    Step{"registerRescueStarPass"},
    Step{"registerMobyShadowsPass"},
    Step{"registerPortalsPass"},
    Step{"registerGlowAndSparklePasses"},
    Step{"registerParticlesPass"},
    Step{"registerPauseBackdropPass"},
    Step{"registerHudQuadPass"},
};

}  // namespace

Runtime::Runtime() : platform(facts::kPlatform) {}

std::span<const orvik::InstallStep<Runtime>> Runtime::installSteps() { return kSteps; }

void Runtime::install(TitleMachine& machine) {
    orvik::runInstallSteps(installSteps(), *this, machine, "Orvik 1",
                           "installed Orvik 1's verified image-scoped native overrides");
}

bool Runtime::boot(psx::Core& core) { return psx::game::runNativeCrt0(facts::kCrt0Entry, core).booted; }

bool Runtime::pairsFrames(psx::Core&, const psx::gpu::FrameRecord&, std::uint32_t) { return true; }

bool Runtime::bootSequenceRunning(TitleMachine& machine) const {
    const psx::game::FrameDriver* driver = machine.frameDriverOrNull();
    return driver == nullptr || !driver->bootFinished();
}

const orvik::GuestStateMatch& Runtime::titleScreenProbe() const { return facts::kTitleScreen; }

}  // namespace orvik1
