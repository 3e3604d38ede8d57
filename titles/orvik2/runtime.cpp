#include "titles/orvik2/runtime.hpp"

#include <array>

#include "titles/orvik2/draw_facts.hpp"
#include "titles/orvik2/facts.hpp"
#include "titles/orvik2/title_strings.hpp"
#include "titles/runtime/title_machine.hpp"

namespace orvik2 {

namespace {

using Step = orvik::InstallStep<Runtime>;
using psx::game::TitleMachine;

constexpr std::array kSteps{
    Step{"VSync boundary", [](Runtime& r, TitleMachine& m) { r.platform.vsyncBoundary(m); }},
    Step{"VSync services", [](Runtime& r, TitleMachine& m) { r.platform.vsyncServices(m); }},
    Step{"CD library", [](Runtime& r, TitleMachine& m) { r.platform.cdLibrary(m); }},
    Step{"GTE services", [](Runtime& r, TitleMachine& m) { r.platform.gteServices(m); }},
    Step{"installDrawNatives", [](Runtime&, TitleMachine& m) { Runtime::installDrawNatives(m.machineCore()); }},
    Step{"registerHudNatives"},
    Step{"registerShoulderCamera"},
    Step{"orvik-hud-slide"},
    Step{"registerSkyWave"},
    Step{"registerParticleSpawn"},
};

}  // namespace

Runtime::Runtime()
    : BootPrefixRuntime(facts::kCrt0Entry, facts::kBootPrefix),
      platform(facts::kPlatform),
      drawSection_(facts::kDrawSection) {}

std::span<const orvik::InstallStep<Runtime>> Runtime::installSteps() { return kSteps; }

void Runtime::installDrawNatives(psx::Core& core) {
    static constexpr auto kRows = orvik::laterTitleDrawRows<facts::kDraw>();
    orvik::installLaterTitleDrawNatives(core, kRows);
}

void Runtime::install(TitleMachine& machine) {
    orvik::runInstallSteps(installSteps(), *this, machine, "Orvik 2",
                           "installed Orvik 2's stock libraries and natives for the projection leaves, the moby "
                           "visibility walk, the terrain drawer, the flatten, the HUD anchor, the HUD slide and the sky "
                           "wave");
}

std::optional<psx::game::PacketPool> Runtime::packetPool(psx::Core& core) {
    return orvik::resolvePacketPool(facts::kPacketPool, core);
}

const orvik::GuestStateMatch& Runtime::titleScreenProbe() const { return facts::kTitleScreen; }

// A refused binding was logged where it was refused; the title draws its strings as before.
void Runtime::imagePublished(psx::Core& core, const orvik::PublishedImage& image) {
    installTitleStrings(core, image.sha256, facts::kTitleStrings.digest);
}

}  // namespace orvik2
