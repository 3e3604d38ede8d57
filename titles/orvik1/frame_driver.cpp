/*
 * Sequences the game from host code. Each step goes to the boot until it finishes, and a gameplay
 * step then runs the warp, the logic, the in-between replay, the draw and the presentation in that
 * order, since the later stages work on the state the logic left. Loading a saved state takes
 * three calls: load parses into a staging slot, apply moves it to the session and the driver, and
 * restored commits the step number and drops the motion history.
 */
#include "titles/orvik1/frame_driver.hpp"

#include <array>
#include <cstdlib>
#include <format>
#include <utility>

#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "support/log.hpp"
#include "titles/orvik/session.hpp"
#include "titles/orvik1/facts.hpp"

namespace orvik1 {

namespace {

using psx::InvalidationSource;
using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

constexpr std::uint32_t kStaticConstructors = 0x8005B988;
constexpr std::uint32_t kLogicUpdate = 0x8003385C;
constexpr std::uint32_t kUpdateRunning = 0x80075868;  // byte: 0 while the update runs
constexpr std::uint32_t kFieldDeltaRequest = 0x80075760;
constexpr std::uint32_t kFieldDelta = 0x800756CC;
constexpr std::uint32_t kStateSwitch = 0x8007579C;
constexpr std::uint32_t kVblankCallback = 0x80073928;
using facts::kGameState;
using facts::kLevel;

// Four emulated seconds for one logic update.
constexpr psx::GuestBudget kUpdateBudget{.cycles = 0x8133000, .hostDispatches = 0x8133000};
// Fields one step may spend in updates while the game keeps asking for a state switch.
constexpr std::uint64_t kStateSwitchFields = 240;

constexpr orvik::SceneSampleLayout kCutLayout{.gameStateWord = kGameState, .levelWord = kLevel};

}  // namespace

// Null both when the core has no machine and when the machine's driver is missing or of another
// type, so callers must test the result.
FrameDriver* frameDriverOf(psx::Core& core) {
    psx::game::TitleMachine* machine = psx::game::TitleMachine::of(core);
    return machine != nullptr ? dynamic_cast<FrameDriver*>(machine->frameDriverOrNull()) : nullptr;
}

// Members are built in the order the class declares them, not the order written here. The clock
// has to stay declared ahead of the boot and the transitions, because both initialisers
// dereference it.
FrameDriver::FrameDriver(psx::game::TitleMachine& machine, std::unique_ptr<GatedSection> section,
                         std::unique_ptr<psx::game::FrameReplay> replay)
    : machine_(machine),
      clock_(machine.makeFieldClock("Orvik 1", facts::kPlatform.vsync.counterAddress, kVblankCallback, &skipMap_)),
      boot_(*clock_, skipMap_),
      transitions_(*clock_),
      section_(std::move(section)),
      replay_(std::move(replay)),
      cutLog_(kCutLayout) {}

void FrameDriver::initialize(psx::Core& core) {
    clock_->publish();
    orvik::Session::of(core).fieldOwner = clock_.get();
    psx::guestCall(core, kStaticConstructors, {}, psx::defaultGuestCallBudget(core), "static-constructors");
    boot_.initialize(core);
    logf(kInfo, "frameloop", "FrameDriver initialized; guest main 0x{:08X} and boot body 0x{:08X} are not dispatched",
         0x80012204u, 0x800127C0u);
}

bool FrameDriver::frameUpdate(psx::Core& core) {
    transitions_.service(core);
    core.write8(kUpdateRunning, 0, InvalidationSource::MappedStore);
    psx::guestCall(core, kLogicUpdate, {}, kUpdateBudget, "frame-update");
    core.write8(kUpdateRunning, 1, InvalidationSource::MappedStore);
    // The game steps its world by 2 to 4 fields per frame, whatever it asked for.
    std::int32_t delta = static_cast<std::int32_t>(core.read32(kFieldDeltaRequest));
    // The request is compared as a signed word: 0, 2 or 0xFFFFFFFF (-1) gives 2, 3 stays 3, and 5
    // gives 4.
    if (delta < 3) delta = 2;
    if (delta > 4) delta = 4;
    core.write32(kFieldDelta, static_cast<std::uint32_t>(delta), InvalidationSource::MappedStore);
    // Only read here, so the chain in gameplayStep goes on until an update leaves this word at 0.
    const bool stateSwitch = core.read32(kStateSwitch) != 0;
    // Cleared once the delta has been taken from it, so a request does not carry over into the
    // next update.
    core.write32(kFieldDeltaRequest, 0, InvalidationSource::MappedStore);
    return stateSwitch;
}

void FrameDriver::runWarp(psx::Core& core) {
    orvik::Warp& warp = *orvik::Session::of(core).warp;
    warp.update(core, productStep_);
    if (!warp.entryCall.pending) return;
    // The request is emptied before the guest call, so it runs once and one raised during the call
    // is not wiped afterwards.
    const orvik::WarpEntryCall entry = std::exchange(warp.entryCall, {});
    const std::array<std::uint32_t, 1> argument{entry.argument};
    psx::guestCall(core, entry.entry, argument, psx::defaultGuestCallBudget(core), "debug-entry");
}

void FrameDriver::gameplayStep(psx::Core& core) {
    psx::host::PerfPhases& perf = machine_.perfPhases();
    perf.beginLogicFrame();
    ++productStep_;
    // Restarts the count that the state-switch limit below is measured against, so earlier steps
    // do not use up this one's allowance.
    clock_->setStepFieldCount(0);
    if (core.game != nullptr) core.game->timing.productFrame = productStep_;
    machine_.packetAttribution().beginLogicFrame(static_cast<std::int32_t>(productStep_));
    perf.switchToOther();
    perf.enter(psx::host::perf::kGameLogicCode);

    runWarp(core);
    const bool switchedFirst = frameUpdate(core);
    for (bool stateSwitch = switchedFirst; stateSwitch; stateSwitch = frameUpdate(core)) {
        // The limit is on fields, not updates: at 240 fields another update still runs, at 241 the
        // step aborts.
        if (clock_->stepFieldCount() > kStateSwitchFields) {
            logf(kError, "frameloop",
                 "product step {} chained draw-less guest iterations across {} fields; g_StateSwitch never cleared",
                 productStep_, clock_->stepFieldCount());
            std::abort();
        }
    }

    perf.leave(psx::host::perf::kGameLogicCode);
    perf.enter(psx::host::perf::kPresentCode);
    const std::uint32_t key = section_->continuityKey(core);
    // The first update's answer stands for the whole chain, since no further update runs unless it
    // asked for one. The reset must come before the replay, or motion from the old stretch of play
    // would be joined to the new one.
    if (switchedFirst || key != lastContinuityKey_) replay_->reset();
    lastContinuityKey_ = key;
    if (section_->canReplay(core)) replay_->replayInterval(core);
    else replay_->reset();
    frameDraw_.run(core, *clock_);
    cutLog_.sample(core);
    cutLog_.dump();
    clock_->presentFrame();
    perf.leave(psx::host::perf::kPresentCode);
    perf.endLogicFrame();
}

void FrameDriver::step(psx::Core& core, std::uint32_t) {
    if (!boot_.finished() && !boot_.step(core)) return;
    gameplayStep(core);
}

bool FrameDriver::save(std::vector<std::uint8_t>& out, std::string& error) {
    if (!boot_.finished()) {
        error = std::format("{}: the boot sequence is still running; a state is taken past it", name());
        return false;
    }
    // The payload is the step's four bytes followed by one flag byte. load reads them in this
    // order, so a change to the layout needs a new version number and a branch there.
    psx::state::putU32(out, productStep_);
    // A stream read in one step leaves its completion to the retry step of a later one.
    out.push_back(orvik::Session::of(machine_.machineCore()).archiveTransfer.completionPending);
    return true;
}

// The product step is one little-endian u32; a payload cut short is refused rather than read as
// a step of 0. A version 1 payload owes the game no CD completion.
bool FrameDriver::load(psx::state::SectionReader& in, std::uint32_t version, std::string& error) {
    const std::uint32_t step = in.readU32();
    const std::uint8_t completion = version >= 2 ? in.readU8() : 0;
    if (!in.finish(name(), error)) return false;
    if (completion > 1) {
        error = std::format("{}: CD completion flag {} is neither 0 nor 1", name(), completion);
        return false;
    }
    // Staged only after every check has passed, so a refused payload leaves the driver as it was.
    staged_ = Staged{.step = step, .completionPending = completion != 0};
    return true;
}

void FrameDriver::apply(psx::Core& core) {
    if (!staged_) return;
    // Taking the value empties the slot, so a second apply without a new load does nothing.
    const Staged staged = *std::exchange(staged_, std::nullopt);
    loadedStep_ = staged.step;
    loaded_ = true;
    orvik::Session::of(core).archiveTransfer.completionPending = staged.completionPending ? 1 : 0;
}

void FrameDriver::restored(psx::Core&) {
    // States are saved only past the boot, so one restored while the boot still runs has to end
    // it, or step would keep booting over the restored game.
    if (!boot_.finished()) boot_.finishNow();
    transitions_.clearLatches();
    if (!loaded_) {
        logf(kError, "frameloop", "{}: restored without a loaded gameplay frame", name());
        std::abort();
    }
    productStep_ = loadedStep_;
    // Each restore needs its own apply; without one the check above aborts.
    loaded_ = false;
    replay_->reset();
    cutLog_.forget();
}

void FrameDriver::forceCut() {
    cutLog_.forceCut();
    replay_->reset();
}

}  // namespace orvik1
