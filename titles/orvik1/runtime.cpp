/*
 * Assembles the title's side of a machine and answers the host's questions about it. `install`
 * hands a constant table of named steps, this Runtime and the machine to the shared installer.
 * `boot` runs the native start-up code and then initialises the frame driver, so the driver made
 * by `makeFrameDriver` has to be reachable from the core by then. Several later queries look that
 * driver up again and have a fixed answer for when there is none, while pad delivery, the packet
 * pool and the input phase work from the addresses in `facts`.
 */
#include "titles/orvik1/runtime.hpp"

#include <array>
#include <cstdlib>
#include <utility>

#include "config/video_settings.hpp"
#include "hle/platform_services.hpp"
#include "machine/core.hpp"
#include "support/log.hpp"
#include "titles/orvik/session.hpp"
#include "titles/orvik1/cd_loader_natives.hpp"
#include "titles/orvik1/draw/draw_pass_registration.hpp"
#include "titles/orvik1/draw_section.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/orvik1/frame_driver.hpp"
#include "titles/orvik1/level_transition_native.hpp"
#include "titles/orvik1/pad_delivery.hpp"
#include "titles/orvik1/rand_native.hpp"
#include "titles/orvik1/reset_cut.hpp"
#include "titles/orvik1/section_motion.hpp"
#include "titles/render/replay/draw_section_replay.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/crt0/native_crt0.hpp"
#include "titles/runtime/title_machine.hpp"

namespace orvik1 {

namespace {

using Step = orvik::InstallStep<Runtime>;
using psx::game::TitleMachine;

// Registers the same zero-returning handler at each address listed in `facts::kZeroServices`, so
// adding a service that should answer 0 means extending that list, not this table.
void zeroServices(Runtime&, TitleMachine& machine) {
    for (const std::uint32_t address : facts::kZeroServices)
        psx::hle::registerHardwareService(machine.platformServices().hardware, address, psx::hle::returnZeroService);
}

// An entry with a name alone carries no install function and just holds its place in the sequence.
// The draw-pass entries repeat their own name as the argument of `registerDrawPasses`, so a rename
// has to change both strings.
constexpr std::array kSteps{
    Step{"VSync boundary", [](Runtime& r, TitleMachine& m) { r.platform.vsyncBoundary(m); }},
    Step{"VSync services", [](Runtime& r, TitleMachine& m) { r.platform.vsyncServices(m); }},
    Step{"GTE services", [](Runtime& r, TitleMachine& m) { r.platform.gteServices(m); }},
    Step{"CD library", [](Runtime& r, TitleMachine& m) { r.platform.cdLibrary(m); }},
    Step{"hardware services answering 0", zeroServices},
    Step{"installCdLoaderNatives",
         [](Runtime&, TitleMachine& m) {
             // The loader natives work with the archive transfer held by the core's session, so
             // the session has to exist before this step runs.
             installCdLoaderNatives(m.machineCore(), orvik::Session::of(m.machineCore()).archiveTransfer);
         }},
    Step{"installLevelTransitionNative",
         [](Runtime&, TitleMachine& m) { installLevelTransitionNative(m.machineCore()); }},
    Step{"installRandNative", [](Runtime&, TitleMachine& m) { installRandNative(m.machineCore()); }},
    Step{"registerResetCut", [](Runtime&, TitleMachine& m) { registerResetCut(m.machineCore()); }},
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
    Step{"registerOrderingTablePass", [](Runtime&, TitleMachine& m) { registerDrawPasses(m.machineCore(), "registerOrderingTablePass"); }},
    Step{"letterbox slide", [](Runtime&, TitleMachine& m) { registerDrawPasses(m.machineCore(), "letterbox slide"); }},
    Step{"registerTerrainDrawerPass", [](Runtime&, TitleMachine& m) { registerDrawPasses(m.machineCore(), "registerTerrainDrawerPass"); }},
    Step{"registerActorListPasses"},
    Step{"registerActorEmitterPasses"},
    Step{"registerSpriteQueuePass"},
    Step{"registerTextBuilderPasses", [](Runtime&, TitleMachine& m) { registerDrawPasses(m.machineCore(), "registerTextBuilderPasses"); }},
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

// `platform` is filled here because the first four install steps call into it through the Runtime
// they are given.
Runtime::Runtime() : platform(facts::kPlatform) {}

// The span views a constant with static storage, so it stays valid for as long as the program
// runs.
std::span<const orvik::InstallStep<Runtime>> Runtime::installSteps() { return kSteps; }

void Runtime::install(TitleMachine& machine) {
    orvik::runInstallSteps(installSteps(), *this, machine, "Orvik 1",
                           "installed Orvik 1's verified image-scoped native overrides");
}

// The start-up code comes first, and a refusal returns before the driver is looked up. Once the
// start-up has succeeded, a missing driver is a broken setup and not a refused boot, so it aborts
// instead of returning false.
bool Runtime::boot(psx::Core& core) {
    if (!psx::game::runNativeCrt0(facts::kCrt0Entry, core).booted) return false;
    FrameDriver* driver = frameDriverOf(core);
    if (driver == nullptr) {
        vantor::log::logf(vantor::log::kError, "boot-native", "Orvik 1 booted without its frame driver");
        std::abort();
    }
    driver->initialize(core);
    return true;
}

// Section and replay refer to each other: the replay gets a raw pointer to the section, and the
// section is then attached to the replay. Both live on the heap, so those references survive the
// moves that hand the two objects to the frame driver.
std::unique_ptr<psx::game::FrameDriver> Runtime::makeFrameDriver(TitleMachine& machine) {
    auto section = std::make_unique<DrawSection>(noSectionMotion());
    psx::game::ReplayParts parts;
    parts.section = section.get();
    auto replay = std::make_unique<psx::game::DrawSectionReplay>(parts, machine.videoSettings().fps60, machine.perfPhases());
    // This has to follow the replay's construction, which itself needs the section, and has to
    // precede the moves below, which leave both local pointers null.
    section->attach(*replay);
    return std::make_unique<FrameDriver>(machine, std::move(section), std::move(replay));
}

psx::game::InBetweenReplay* Runtime::replayState(psx::Core& core) {
    FrameDriver* driver = frameDriverOf(core);
    return driver != nullptr ? driver->replayState() : nullptr;
}

// Answers with the driver's last cut flag; the frame record and the field count play no part.
bool Runtime::pairsFrames(psx::Core& core, const psx::gpu::FrameRecord&, std::uint32_t) {
    const FrameDriver* driver = frameDriverOf(core);
    return driver == nullptr || driver->lastCut();
}

NativeState& nativeStateOf(psx::Core& core) {
    // The cast gives null both when the session holds no title state and when it holds one of
    // another type, so either case ends in the abort below. The session keeps ownership; callers
    // get a reference into it.
    auto* state = dynamic_cast<NativeState*>(orvik::Session::of(core).titleState.get());
    if (state == nullptr) {
        vantor::log::logf(vantor::log::kError, "runtime", "a native of Orvik 1 ran without the title's native state");
        std::abort();
    }
    return *state;
}

// The frame driver is itself the state port, so a core without a driver yields null.
psx::state::NativeStatePort* Runtime::nativeState(psx::Core& core) { return frameDriverOf(core); }

void Runtime::runEnded(psx::Core& core) {
    if (const FrameDriver* driver = frameDriverOf(core)) driver->reportRunEnd();
}

// Asks through the machine and the general driver interface, so it needs neither a core nor this
// title's own driver type.
bool Runtime::bootSequenceRunning(TitleMachine& machine) const {
    const psx::game::FrameDriver* driver = machine.frameDriverOrNull();
    return driver == nullptr || !driver->bootFinished();
}

void Runtime::deliverPads(psx::Core& core, std::span<const std::uint8_t, 9> report) {
    deliverPadsToGuest(facts::kPadBuffers, core, report);
}

std::optional<psx::game::PacketPool> Runtime::packetPool(psx::Core& core) {
    return orvik::resolvePacketPool(facts::kPacketPool, core);
}

std::int64_t Runtime::inputPhase(psx::Core& core) const {
    // Game state 13 with level word 10 gives 0x000D000A, or 851978. The upper half of either word
    // is dropped.
    const std::uint32_t phase = (core.read32(facts::kGameState) << 16) | (core.read32(facts::kLevel) & 0xFFFF);
    // Going through a signed 32-bit value extends the sign: a game state with bit 15 set gives a
    // negative phase.
    return static_cast<std::int32_t>(phase);
}

const orvik::GuestStateMatch& Runtime::titleScreenProbe() const { return facts::kTitleScreen; }

}  // namespace orvik1
