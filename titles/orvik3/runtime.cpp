/*
 * Binds Orvik 3's fact tables to the shared Orvik runtime code. The constructor hands the boot and
 * platform facts to the base class and members, and install() then runs the step table against a
 * machine. Steps with a function forward to the platform member or to installDrawNatives; the
 * others carry only a name.
 */
#include "titles/orvik3/runtime.hpp"

#include <array>

#include "titles/orvik3/draw_facts.hpp"
#include "titles/orvik3/facts.hpp"
#include "titles/runtime/title_machine.hpp"

namespace orvik3 {

namespace {

using Step = orvik::InstallStep<Runtime>;
using psx::game::TitleMachine;

// The title installs no VSync services.
constexpr std::array kSteps{
    Step{"VSync boundary", [](Runtime& r, TitleMachine& m) { r.platform.vsyncBoundary(m); }},
    Step{"CD library", [](Runtime& r, TitleMachine& m) { r.platform.cdLibrary(m); }},
    Step{"registerHudNatives"},
    Step{"HUD slide-step natives"},
    Step{"registerShoulderCamera"},
    Step{"registerSkyWave"},
    Step{"registerParticleSpawn"},
    Step{"GTE services", [](Runtime& r, TitleMachine& m) { r.platform.gteServices(m); }},
    Step{"installDrawNatives", [](Runtime&, TitleMachine& m) { Runtime::installDrawNatives(m.machineCore()); }},
};

}  // namespace

Runtime::Runtime()
    : BootPrefixRuntime(facts::kCrt0Entry, facts::kBootPrefix),
      platform(facts::kPlatform),
      drawSection_(facts::kDrawSection) {}

// The span views a constant with static storage, so it stays valid after the call.
std::span<const orvik::InstallStep<Runtime>> Runtime::installSteps() { return kSteps; }

// The rows are computed from the draw facts at compile time, and being static they outlive this
// call.
void Runtime::installDrawNatives(psx::Core& core) {
    static constexpr auto kRows = orvik::laterTitleDrawRows<facts::kDraw>();
    orvik::installLaterTitleDrawNatives(core, kRows);
}

void Runtime::install(TitleMachine& machine) {
    orvik::runInstallSteps(installSteps(), *this, machine, "Orvik 3",
                           "installed Orvik 3's stock libraries and natives for the projection offset leaf, the moby "
                           "visibility walk, the terrain drawer, the flatten and the HUD anchor");
}

const orvik::GuestStateMatch& Runtime::titleScreenProbe() const { return facts::kTitleScreen; }

}  // namespace orvik3
