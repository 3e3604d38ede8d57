/*
 * Boots a title that uses the boot-prefix driver and supplies the parts that driver is made of.
 * boot runs the native start-up code and then initializes the driver, which must already be
 * installed on the machine. The make functions are called from the driver's constructor, while the
 * other hooks look the driver up through the core and cope with its absence.
 */
#include "titles/orvik/boot_prefix/runtime.hpp"

#include <cstdlib>

#include "config/video_settings.hpp"
#include "machine/code_images.hpp"
#include "support/log.hpp"
#include "titles/orvik/boot_prefix/frame_driver.hpp"
#include "titles/orvik/cut_log.hpp"
#include "titles/orvik/draw_section.hpp"
#include "titles/orvik/holds/title_hold_skip.hpp"
#include "titles/render/replay/draw_section_replay.hpp"
#include "titles/runtime/crt0/native_crt0.hpp"
#include "titles/runtime/title_machine.hpp"

namespace orvik {

namespace {

// The frame's scene sample is the cut log every Orvik title shares.
class CutLogSample final : public SceneSample {
public:
    explicit CutLogSample(const SceneSampleLayout& layout) : log_(layout) {}
    void sampleAfterDraw(psx::Core& core) override { log_.sample(core); }
    void decideCut(psx::Core&) override { log_.dump(); }
    bool cut() const override { return log_.lastCut(); }
    void forget() override { log_.forget(); }

private:
    CutLog log_;
};

}  // namespace

// Gives null when the core has no machine, the machine has no driver, or the driver is of another
// type; dynamic_cast passes a null pointer through.
BootPrefixFrameDriver* bootPrefixDriverOf(psx::Core& core) {
    psx::game::TitleMachine* machine = psx::game::TitleMachine::of(core);
    return machine != nullptr ? dynamic_cast<BootPrefixFrameDriver*>(machine->frameDriverOrNull()) : nullptr;
}

// False means that the start-up code did not boot, and the driver is then left untouched. True
// does not promise a running game: initialize may have refused the boot entry and ended the run.
bool BootPrefixRuntime::boot(psx::Core& core) {
    if (!psx::game::runNativeCrt0(crt0Entry_, core).booted) return false;
    BootPrefixFrameDriver* driver = bootPrefixDriverOf(core);
    if (driver == nullptr) {
        vantor::log::logf(vantor::log::kError, "boot-native", "{} booted without its frame driver",
                          description_->displayName);
        std::abort();
    }
    driver->initialize();
    return true;
}

std::unique_ptr<psx::game::FrameDriver> BootPrefixRuntime::makeFrameDriver(psx::game::TitleMachine& machine) {
    return std::make_unique<BootPrefixFrameDriver>(machine, *this);
}

psx::game::InBetweenReplay* BootPrefixRuntime::replayState(psx::Core& core) {
    BootPrefixFrameDriver* driver = bootPrefixDriverOf(core);
    return driver != nullptr ? driver->replayState() : nullptr;
}

bool BootPrefixRuntime::pairsFrames(psx::Core& core, const psx::gpu::FrameRecord&, std::uint32_t) {
    BootPrefixFrameDriver* driver = bootPrefixDriverOf(core);
    return driver == nullptr || driver->lastSampleCut();
}

void BootPrefixRuntime::runEnded(psx::Core& core) {
    if (BootPrefixFrameDriver* driver = bootPrefixDriverOf(core)) driver->reportRunEnd();
}

// The driver is itself the state port, so a failed lookup becomes a null port.
psx::state::NativeStatePort* BootPrefixRuntime::nativeState(psx::Core& core) { return bootPrefixDriverOf(core); }

// Only a landing that publishes an image is passed on, with its digest; imagePublished as defined
// here does nothing with it.
void BootPrefixRuntime::stockCdReadLanded(psx::Core& core, const psx::cd::StockRead& read) {
    const psx::CdLandingResult landed = psx::publishCdLanding(
        core, {.lba = read.startLba, .sectorCount = read.sectors, .guestAddress = read.destination,
               .byteCount = read.bytes});
    if (landed.published) imagePublished(core, {.sha256 = landed.digest.hex, .digestPrefix = landed.digest.prefix});
}

void BootPrefixRuntime::imagePublished(psx::Core&, const PublishedImage&) {}

std::unique_ptr<HoldSkip> BootPrefixRuntime::makeHoldSkip() const {
    return std::make_unique<TitleHoldSkip>(description_->logoHolds, description_->transitions);
}

std::unique_ptr<SceneSample> BootPrefixRuntime::makeSceneSample(const SceneSampleLayout& layout) const {
    return std::make_unique<CutLogSample>(layout);
}

// Ignores the core and the facts; makeFrameReplay then takes its kinds and sources from this set.
std::unique_ptr<MotionSet> BootPrefixRuntime::makeMotionSet(psx::Core&, const MotionFacts&) const {
    return std::make_unique<NoMotionSet>();
}

std::unique_ptr<psx::game::FrameReplay> BootPrefixRuntime::makeFrameReplay(psx::game::TitleMachine& machine,
                                                                           DrawSection& section,
                                                                           MotionSet& motion) const {
    // The parts hold the section by address, so the section must outlive the replay made from
    // them.
    psx::game::ReplayParts parts;
    parts.section = &section;
    parts.kinds = motion.kinds();
    parts.sources = motion.sources();
    return std::make_unique<psx::game::DrawSectionReplay>(parts, machine.videoSettings().fps60, machine.perfPhases());
}

}  // namespace orvik
