/*
 * Runs a title's guest code field by field and fits it into product steps. A step first services
 * the boot call; once that has returned, loopStep walks the update and draw cycle. Both get their
 * answers from runUntilField, which runs one turn of call_ and hands a reached field to the clock.
 * Since call_ may stay suspended between steps, phase_, loopCall_ and the clock's step count tell
 * the next step where to go on, and a save state carries them with the call. initialize must come
 * before the first step. Loading is split: load parses into pending_, checkImages tests it, and
 * apply makes it current.
 */
#include "titles/orvik/boot_prefix/frame_driver.hpp"

#include <cstdlib>
#include <format>
#include <utility>

#include "machine/code_images.hpp"
#include "machine/core.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"
#include "titles/orvik/boot_prefix/runtime.hpp"
#include "titles/orvik/draw_section.hpp"
#include "titles/orvik/session.hpp"

namespace orvik {

namespace {

using vantor::log::kDebug;
using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

// The range is half open: 0x801FFFFC counts as inside guest RAM, 0x80200000 does not.
constexpr std::uint32_t kRamLow = 0x80000000;
constexpr std::uint32_t kRamHigh = 0x80200000;
// More answers without a field than this in a row hold the host clock.
constexpr std::uint32_t kTurnsWithoutField = 9;

// Indexed by loopCall_, so the order must follow the LoopCall enum; load refuses a larger value
// before it can get here.
constexpr std::string_view kLoopLabels[] = {"frame-update", "frame-draw", "debug-entry"};

}  // namespace

// Members are built in the order the class declares them. The clock reads the description_ copy,
// and the replay is given *drawSection_ and *motion_, so these must stay declared ahead of their
// users; motion_ is then also destroyed after replay_.
BootPrefixFrameDriver::BootPrefixFrameDriver(psx::game::TitleMachine& machine, BootPrefixRuntime& runtime)
    : machine_(&machine),
      core_(&machine.machineCore()),
      description_(runtime.description()),
      clock_(machine.makeFieldClock(description_.displayName, description_.fieldCounterWord,
                                    description_.fieldCallbackWord, nullptr)),
      scene_(runtime.makeSceneSample(description_.scene)),
      holds_(runtime.makeHoldSkip()),
      drawSection_(&runtime.drawSection()),
      motion_(runtime.makeMotionSet(*core_, runtime.motionFacts())),
      replay_(runtime.makeFrameReplay(machine, *drawSection_, *motion_)) {}

// Misuse and an incomplete description abort, while a refused boot entry only ends the run: ended_
// then keeps step from turning a call that was never begun.
void BootPrefixFrameDriver::initialize() {
    if (initialized_) {
        logf(kError, "boot-native", "{} frame driver initialized twice", description_.displayName);
        std::abort();
    }
    initialized_ = true;
    // The description's default is 0, so a title that leaves the clamp out stops here; 1 is
    // refused as well.
    if (description_.deltaClamp <= 1) {
        logf(kError, "boot-native", "{} names no frame delta clamp", description_.displayName);
        std::abort();
    }
    clock_->publish();
    // The session gets a plain pointer while clock_ keeps ownership, so the pointer is good only
    // as long as this driver lives.
    Session::of(*core_).fieldOwner = clock_.get();
    clock_->arm();
    if (!enterCall(description_.bootPrefixEntry)) {
        ended_ = true;
        machine_->endRun();
        return;
    }
    logf(kInfo, "boot-native", "{} enters the retail boot prefix 0x{:08X}; fields follow the guest clock",
         description_.displayName, description_.bootPrefixEntry);
}

// A return address inside guest RAM could be reached by the game's code at any time, and the
// call would end there.
bool BootPrefixFrameDriver::enterCall(std::uint32_t entry) {
    const std::uint32_t ra = core_->regs[psx::kRegRa];
    if (ra >= kRamLow && ra < kRamHigh) {
        logf(kError, "boot-native",
             "{}: refusing to enter {} with `$r[31]` = 0x{:08X} inside guest RAM; the call would stop at an address it "
             "never reaches",
             description_.displayName, description_.stepName, ra);
        return false;
    }
    // The checked ra is the one handed to the call as its return address, so nothing may change
    // the register between the test and this line.
    call_.begin(*core_, description_.stepName, entry, ra, 0);
    return true;
}

// For calls entered in the middle of a step, where no caller could go on without one; initialize
// uses enterCall itself and ends the run in order instead.
void BootPrefixFrameDriver::enterOrAbort(std::uint32_t entry) {
    if (!enterCall(entry)) std::abort();
}

// Runs one turn and sorts its outcome. Returned means the call is over, Turn that it stopped for
// something other than a field, and Field or FadeWait that a field was reached and already
// delivered to the clock. A failed turn or a refused field never gets back to the caller.
BootPrefixFrameDriver::FieldAnswer BootPrefixFrameDriver::runUntilField(std::string_view label) {
    const psx::GuestCallTurn turn = call_.turn();
    if (turn.state == psx::GuestCallTurn::State::Returned) return FieldAnswer::Returned;
    if (turn.state == psx::GuestCallTurn::State::Failed) {
        logf(kError, "frameloop",
             "{} stopped: phase={} step={} call 0x{:08X} active={} turns={} cycles={} exit={} at guest pc 0x{:08X} ra "
             "0x{:08X} sp 0x{:08X} fields={} presents={}",
             description_.displayName, phaseName(), steps_, call_.entry(), call_.pending() ? 1 : 0, call_.turns(),
             call_.cycles(), turn.text.empty() ? std::string_view("-") : std::string_view(turn.text), turn.pc,
             core_->regs[psx::kRegRa], core_->regs[psx::kRegSp], clock_->fieldCount(), clock_->presentCount());
        std::abort();
    }
    if (turn.kind != psx::ExitKind::FrameBoundary) return FieldAnswer::Turn;
    if (!clock_->deliver(label, false, false)) {
        logf(kError, "frameloop", "{}: field owner refused the wait's field at {}", description_.displayName, label);
        std::abort();
    }
    // The wait site is told by where the call will resume, and only after the delivery, so a fade
    // wait has used up a field like any other.
    return call_.resumePc() == description_.fadeOutWaitSite ? FieldAnswer::FadeWait : FieldAnswer::Field;
}

void BootPrefixFrameDriver::abortTurnsWithoutField(std::uint32_t turns) const {
    logf(kError, "frameloop",
         "{} step {} ran {} full turns without a field at resume 0x{:08X} pc=0x{:08X}; the host clock is held",
         description_.displayName, steps_, turns, call_.resumePc(), core_->regs[psx::kRegPc]);
    std::abort();
}

// Turns the boot call until it reaches one field or returns. A return switches phase_ at once, and
// step reads phase_ afterwards, so the first main-loop update runs within the same step.
void BootPrefixFrameDriver::serviceBootPrefix() {
    const std::uint64_t before = clock_->fieldCount();
    std::uint32_t turns = 0;
    for (;;) {
        const FieldAnswer answer = runUntilField("boot");
        if (answer == FieldAnswer::Returned) {
            phase_ = kMainLoop;
            logf(kInfo, "boot-native",
                 "{}'s retail boot prefix returned after {} field(s); the per-frame update 0x{:08X} and draw 0x{:08X} "
                 "now own each step",
                 description_.displayName, fieldsRun(), description_.updateRoutine, description_.drawRoutine);
            return;
        }
        if (answer != FieldAnswer::Turn) break;
        ++turns;
        // With the field count unchanged, turns 1 to 8 go round again and the ninth aborts.
        if (clock_->fieldCount() == before && turns >= kTurnsWithoutField) abortTurnsWithoutField(turns);
    }
    // Reached after a plain field and after a fade wait alike; the boot prefix makes no difference
    // between them.
    holds_->afterBootField(*core_, held_, clock_->takeStartOrCross());
    // fieldsRun carries over a load: with a bound of 600, a state saved after 500 fields has 100
    // left. The description's default of 0 would end the run at the first field.
    if (fieldsRun() >= description_.fieldBound) {
        ended_ = true;
        logf(kError, "frameloop",
             "{}'s boot prefix took {} field(s) without returning (bound {}) at resume 0x{:08X}; ending the run",
             description_.displayName, fieldsRun(), description_.fieldBound, call_.resumePc());
        machine_->endRun();
    }
}

// Runs just before the draw routine is entered. A refused frame is counted under its reason and
// breaks the chain of replayed frames; otherwise the interval is replayed from the guest state as
// the update left it.
void BootPrefixFrameDriver::prepareReplay() {
    const std::uint32_t state = drawSection_->gameState(*core_);
    if (const std::optional<std::string> why = drawSection_->whyRefused(*core_)) {
        ++refusals_[*why];
        replay_->reset();
        replaying_ = false;
        return;
    }
    // The replay starts afresh after a gap or a change of game state, so it does not carry on
    // across either. A refusal leaves lastGameState_ stale, which does no harm because replaying_
    // is then false.
    if (!replaying_ || state != lastGameState_) replay_->reset();
    lastGameState_ = state;
    replaying_ = true;
    replay_->replayInterval(*core_);
}

// Goes on from whatever call_ and loopCall_ say, entering a new call only when none is suspended.
// The step ends when the draw returns, at a fade wait, past the field clamp, or after too many
// updates that return without a field. A call still waiting at that point is resumed by the next
// step.
void BootPrefixFrameDriver::loopStep() {
    psx::host::PerfPhases& perf = machine_->perfPhases();
    const std::uint64_t startFields = clock_->fieldCount();
    // startFields stays fixed and tells whether this step has had a field at all; passFields
    // follows the count, so that each new field clears the two stall counters.
    std::uint64_t passFields = startFields;
    std::uint32_t turns = 0;
    std::uint32_t fieldlessReruns = 0;
    // Only the first update of a step begins a frame: the update after a debug entry and the
    // re-runs under a load-covering transition belong to the frame that began, and their fields
    // count toward its clamp.
    bool frameBegins = !call_.pending() && loopCall_ == kFrameUpdate;
    for (;;) {
        if (!call_.pending()) {
            if (loopCall_ == kFrameUpdate) {
                if (std::exchange(frameBegins, false)) clock_->setStepFieldCount(0);
                holds_->beforeUpdate(*core_, clock_->takeStartOrCross());
                Warp& warp = *Session::of(*core_).warp;
                warp.update(*core_, steps_);
                // The request is taken out as it is read, so it runs once. When the debug entry
                // returns, loopCall_ goes back to the update and the loop comes through here again
                // before it enters the update routine.
                if (warp.entryCall.pending) {
                    const WarpEntryCall entry = std::exchange(warp.entryCall, {});
                    core_->regs[psx::kRegA0] = entry.argument;
                    loopCall_ = kDebugEntry;
                    enterOrAbort(entry.entry);
                }
            } else if (loopCall_ == kFrameDraw) {
                prepareReplay();
            }
            // A debug entry has already begun call_ above; without this test the update routine
            // would be entered over it.
            if (!call_.pending())
                enterOrAbort(loopCall_ == kFrameDraw ? description_.drawRoutine : description_.updateRoutine);
        }

        const std::uint8_t perfPhase =
            loopCall_ == kFrameDraw ? psx::host::perf::kPresentCode : psx::host::perf::kGameLogicCode;
        perf.enter(perfPhase);
        const FieldAnswer answer = runUntilField(kLoopLabels[loopCall_]);
        perf.leave(perfPhase);

        if (answer == FieldAnswer::Returned) {
            // The scene is sampled only once the draw has returned. Setting loopCall_ back to the
            // update lets the next step begin a new frame.
            if (loopCall_ == kFrameDraw) {
                scene_->sampleAfterDraw(*core_);
                loopCall_ = kFrameUpdate;
                return;
            }
            if (loopCall_ == kDebugEntry) {
                loopCall_ = kFrameUpdate;
                continue;
            }
            // When the transition covers more than a load, control goes straight to the draw, past
            // the clamp test below. Otherwise loopCall_ stays at the update, which runs again
            // unless a limit below ends the step.
            if (!holds_->onlyCoversLoad(*core_)) {
                loopCall_ = kFrameDraw;
                continue;
            }
        } else if (answer == FieldAnswer::FadeWait) {
            // A fade wait ends the step whatever the clamp says, so each field of the fade-out
            // loop gets its own presented picture.
            holds_->atFadeWait(*core_, held_, clock_->takeStartOrCross());
            return;
        }

        const std::uint64_t fields = clock_->fieldCount();
        // With a clamp of 2, fields 1 and 2 of a frame let the step go on and field 3 ends it. If
        // the call still waits, the next step starts with a count of 3 and ends at field 4; the
        // first test keeps it from ending before it has had a field of its own.
        if (fields != startFields && clock_->stepFieldCount() > static_cast<std::uint64_t>(description_.deltaClamp))
            return;
        if (fields != passFields) {
            passFields = fields;
            turns = 0;
            fieldlessReruns = 0;
        }
        if (answer == FieldAnswer::Turn && ++turns >= kTurnsWithoutField) abortTurnsWithoutField(turns);
        // An update that keeps returning at once under a transition that stays a load's would
        // hold the step for ever; the frame goes on at the next step.
        if (answer == FieldAnswer::Returned && ++fieldlessReruns >= kTurnsWithoutField) {
            if (vantor::log::dueToLog(fieldlessRerunSteps_))
                logf(kWarn, "frameloop",
                     "{} step {}: the update returned {} times without a field under a transition that only covers "
                     "a load; the step ends without a draw ({} time(s))",
                     description_.displayName, steps_, fieldlessReruns, fieldlessRerunSteps_);
            // No call is pending and loopCall_ is still the update, so the next step clears the
            // step count and begins a new frame.
            return;
        }
    }
}

void BootPrefixFrameDriver::step(psx::Core& core, std::uint32_t frame) {
    if (!initialized_) {
        logf(kError, "frameloop", "{} step {} ran before boot initialization", description_.displayName, frame);
        std::abort();
    }
    ++steps_;
    psx::host::PerfPhases& perf = machine_->perfPhases();
    // After the run has ended, later steps still present a picture but no longer turn the boot
    // call.
    if (phase_ == kBootPrefix && !ended_) serviceBootPrefix();
    // Read after the boot service, which may just have changed the phase, and kept so that the
    // logic frame's begin and end match.
    const bool mainLoop = phase_ == kMainLoop;
    if (mainLoop) {
        perf.beginLogicFrame();
        perf.switchToOther();
        loopStep();
    }
    // Done on boot steps and on steps without a finished draw too, always ahead of the present.
    scene_->decideCut(core);
    perf.enter(psx::host::perf::kPresentCode);
    clock_->presentFrame();
    perf.leave(psx::host::perf::kPresentCode);
    if (mainLoop) perf.endLogicFrame();
    machine_->packetAttribution().beginLogicFrame(static_cast<std::int32_t>(frame));
    logf(kDebug, "boot", "{} step {} phase={} call_active={} resume=0x{:08X} turns={} cycles={} fields={} presents={}",
         description_.displayName, frame, phaseName(), call_.pending() ? 1 : 0, call_.resumePc(), call_.turns(),
         call_.cycles(), clock_->fieldCount(), clock_->presentCount());
}

void BootPrefixFrameDriver::reportRunEnd() const {
    for (const auto& [text, count] : refusals_)
        logf(kInfo, "replay", "run-end: {} drawn frame(s) not replayed: {}", count, text);
    replay_->reportRunEnd();
}

// Layout: three single bytes, two 64-bit counts, then the call, which thus starts at byte 19. load
// reads in the same order, so a change here needs a new version number there.
bool BootPrefixFrameDriver::save(std::vector<std::uint8_t>& out, std::string&) {
    out.push_back(phase_);
    out.push_back(loopCall_);
    out.push_back(ended_ ? 1 : 0);
    psx::state::putU64(out, clock_->stepFieldCount());
    psx::state::putU64(out, fieldsRun());
    // The call has to come last, because load hands it all that remains of the section.
    const std::vector<std::uint8_t> call = call_.saveState();
    out.insert(out.end(), call.begin(), call.end());
    return true;
}

std::string BootPrefixFrameDriver::refusal(std::string_view what) const { return std::format("{}: {}", name(), what); }

// Version 2 has 3 bytes ahead of the call, version 3 has 11 and version 4 has 19. Everything is
// read into locals and pending_ is set only after the last check, which is why a refusal changes
// nothing.
bool BootPrefixFrameDriver::load(psx::state::SectionReader& in, std::uint32_t version, std::string& error) {
    const std::uint8_t phase = in.readU8();
    const std::uint8_t loopCall = in.readU8();
    const std::uint8_t ended = in.readU8();
    // A version 2 state resumes as though its frame had just begun.
    const std::uint64_t stepFields = version >= 3 ? in.readU64() : 0;
    // Older states leave the bound to this machine's own count, as they always did.
    const std::optional<std::uint64_t> fieldsRun =
        version >= 4 ? std::optional<std::uint64_t>(in.readU64()) : std::nullopt;
    // One test serves all the reads above, since none of their values is used before it.
    if (!in.ok) {
        error = refusal("the payload ends before the driver state");
        return false;
    }
    psx::GuestCall call;
    const auto read = call.loadState(*core_, {in.data + in.position, static_cast<std::size_t>(in.remaining())});
    if (!read) {
        error = refusal(read.error());
        return false;
    }
    in.position = in.size;
    // Must come before the value can reach loopCall_: a loop call of 3 would index past the end of
    // kLoopLabels.
    if (phase > kMainLoop || loopCall > kDebugEntry) {
        error = std::format("{}: phase {} and loop call {} name no driver state", name(), phase, loopCall);
        return false;
    }
    // The loop calls belong to the main loop; the boot prefix never leaves the first of them.
    if (phase == kBootPrefix && loopCall != kFrameUpdate) {
        error = std::format("{}: loop call {} names a main-loop call, but the boot prefix still runs", name(),
                            loopCall);
        return false;
    }
    if (ended > 1) {
        error = std::format("{}: ended flag {} is neither 0 nor 1", name(), ended);
        return false;
    }
    // A run ends once, from the step that ends it; a loaded ended run would present for ever.
    if (ended != 0) {
        error = refusal("the state's run has ended; there is nothing to resume");
        return false;
    }
    // Where a suspended call lies is checked against the loaded machine's code images.
    if (!call.pending() && phase == kMainLoop && loopCall == kDebugEntry) {
        // Taken as it is, loopStep would enter the update routine under the debug entry's label.
        error = refusal("loop call 2 names a debug entry, but no call is suspended");
        return false;
    }
    if (!call.pending() && phase == kBootPrefix) {
        // Only initialize enters the boot code, so a boot phase without a suspended call would
        // have nothing to turn.
        error = refusal("the boot prefix neither runs nor ended");
        return false;
    }
    // The driver's calls run without a turn cap; a capped one would stop at its next turn.
    if (call.pending() && call.turnCap() != 0) {
        error = std::format("{}: the suspended call has a turn cap of {}; the driver's calls have none", name(),
                            call.turnCap());
        return false;
    }
    // The driver enters its calls only with a return address outside guest RAM, where the game's
    // code never jumps; one inside would end the call wherever the game reached it.
    if (call.pending() && call.returnAddress() >= kRamLow && call.returnAddress() < kRamHigh) {
        error = std::format("{}: the suspended call returns to 0x{:08X} inside guest RAM; the driver's calls return "
                            "outside it",
                            name(), call.returnAddress());
        return false;
    }
    pending_.emplace(PendingState{.phase = phase,
                                  .loopCall = loopCall,
                                  .stepFields = stepFields,
                                  .fieldsRun = fieldsRun,
                                  .call = std::move(call)});
    return true;
}

bool BootPrefixFrameDriver::checkImages(std::span<const psx::ImageRecord> images, std::string& error) {
    // A main-loop state saved between two frames has no suspended call, and so no address to
    // check.
    if (!pending_ || !pending_->call.pending()) return true;
    const psx::GuestCall& call = pending_->call;
    for (const auto& [what, address] : {std::pair{"entry", call.entry()}, std::pair{"resume address", call.resumePc()}})
        if (!psx::anyImageHolds(images, address)) {
            error = std::format("{}: the suspended call's {} 0x{:08X} lies in no loaded code image", name(), what,
                                address);
            return false;
        }
    return true;
}

void BootPrefixFrameDriver::apply(psx::Core&) {
    if (!pending_) {
        logf(kError, "frameloop", "{}: restored without a loaded driver state", name());
        std::abort();
    }
    phase_ = pending_->phase;
    loopCall_ = pending_->loopCall;
    // load refuses the state of an ended run, so a restored one is always live.
    ended_ = false;
    clock_->setStepFieldCount(pending_->stepFields);
    // With the clock at 100 and a state of 500 fields, the origin wraps to 2^64 - 400; when the
    // clock reaches 160, fieldsRun gives 160 + 400 = 560.
    fieldOrigin_ = pending_->fieldsRun ? clock_->fieldCount() - *pending_->fieldsRun : 0;
    call_ = std::move(pending_->call);
    pending_.reset();
}

// Drops what was gathered from frames before the load. With replaying_ false, the next accepted
// draw resets the replay whatever lastGameState_ still holds.
void BootPrefixFrameDriver::restored(psx::Core&) {
    replay_->reset();
    scene_->forget();
    holds_->forgetPresses();
    marginSectors = {};
    mobyMarginCache = {};
    replaying_ = false;
}

}  // namespace orvik
