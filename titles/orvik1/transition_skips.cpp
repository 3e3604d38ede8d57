/*
 * Lets a button press cut short the game's transitions: the level tally, the return-home glide,
 * the loading music fade, the level fly-by with its intro card, and the balloonist cruise.
 * `service` takes one snapshot of the guest's state words, passes the press through the latches
 * and then acts on at most one transition per call. It either changes a word that the game's own
 * code goes on from or runs the game's own routine under a budget. The two latches carry an early
 * press from one call to the next, until it is used or dropped.
 */
#include "titles/orvik1/transition_skips.hpp"

#include <cstdlib>

#include "machine/core.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "support/log.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/runtime/title_machine.hpp"

namespace orvik1 {

namespace {

namespace log = vantor::log;
using psx::Core;
using psx::GuestBudget;

constexpr std::string_view kChannel = "transition";
constexpr psx::InvalidationSource kStore = psx::InvalidationSource::MappedStore;

using facts::kGameState;
constexpr std::uint32_t kTally = 0x800756B0;
constexpr std::uint32_t kTitleMode = 0x80078D78;
constexpr std::uint32_t kTitleState = 0x80078D7C;
constexpr std::uint32_t kTitleSubState = 0x80078D94;
using facts::kLoadStage;
constexpr std::uint32_t kFlags = 0x800774B4;
constexpr std::uint32_t kResumeTrack = 0x800761D8;
constexpr std::uint32_t kFadeLevel = 0x80076230;
constexpr std::uint32_t kBalloonistState = 0x800777E8;
constexpr std::uint32_t kBalloonistTimer = 0x800777EC;
constexpr std::uint32_t kPlayingTrack = 0x80075F18;

constexpr std::uint32_t kMusicFading = 1u << 9;
constexpr std::uint32_t kCruiseEnd = 0x100;

constexpr std::uint32_t kReturnHome = 0x8002C664;
constexpr std::uint32_t kResetOrvik = 0x8004AC24;
constexpr std::uint32_t kLoadLevel = 0x80015370;
constexpr std::uint32_t kIntroCard = 0x80032B08;
constexpr std::uint32_t kIntroCardExit = 0x8003304C;
constexpr std::uint32_t kIntroCardCaller = 0x800339F4;
constexpr std::uint32_t kIntroCardFrame = 56;

// Each budget bounds a guest routine run from here in cycles and host dispatches, so a routine
// that does not return cannot hold the host forever. The intro card gets the largest one.
constexpr GuestBudget kReturnHomeBudget{.cycles = 0x200000, .hostDispatches = 0x200000};
constexpr GuestBudget kFlybyBudget{.cycles = 0x2000000, .hostDispatches = 0x2000000};
constexpr GuestBudget kIntroCardBudget{.cycles = 0x8133000, .hostDispatches = 0x8133000};

// Decisions rest on this one reading, while most log lines read the guest again to show what the
// action left behind.
struct Snapshot {
    std::uint32_t gameState = 0;
    std::uint32_t tally = 0;
    std::uint32_t titleMode = 0;
    std::uint32_t titleState = 0;
    std::uint32_t subState = 0;
    std::uint32_t loadStage = 0;
    std::uint32_t flags = 0;
    // Track and fade level are signed because `musicWaits` tests their sign: 0xFFFFFFFF reads as
    // -1, which means no waiting track, while track 0 is a valid one.
    std::int32_t resumeTrack = 0;
    std::int32_t fadeLevel = 0;
    std::uint32_t balloonistState = 0;
    std::uint32_t balloonistTimer = 0;

    static Snapshot read(Core& core) {
        return {.gameState = core.read32(kGameState),
                .tally = core.read32(kTally),
                .titleMode = core.read32(kTitleMode),
                .titleState = core.read32(kTitleState),
                .subState = core.read32(kTitleSubState),
                .loadStage = core.read32(kLoadStage),
                .flags = core.read32(kFlags),
                .resumeTrack = static_cast<std::int32_t>(core.read32(kResumeTrack)),
                .fadeLevel = static_cast<std::int32_t>(core.read32(kFadeLevel)),
                .balloonistState = core.read32(kBalloonistState),
                .balloonistTimer = core.read32(kBalloonistTimer)};
    }

    bool flyby() const { return gameState == 13 && titleMode == 3 && titleState == 2; }
    bool cruise() const { return gameState == 12 && balloonistState == 5; }
    // The fade's own last frame starts the waiting track.
    bool musicWaits() const { return (flags & kMusicFading) != 0 && resumeTrack >= 0 && fadeLevel < 0; }
};

// Both callers test `musicWaits` first, so the track is not negative here; its low 16 bits are
// stored.
void startWaitingTrack(Core& core, const Snapshot& now) {
    core.write16(kPlayingTrack, static_cast<std::uint16_t>(now.resumeTrack), kStore);
}

// The intro card's routine is left through its own exit path, from inside the frame it would
// have built, so that it restores its registers and returns to its caller as at its natural end.
void finishIntroCard(Core& core) {
    // Rebuilds the 56-byte stack frame that the exit path unwinds. With sp at 0x801FFF00 the frame
    // starts at 0x801FFEC8 and the return address goes to 0x801FFEFC, which is frame + 52.
    const std::uint32_t s = core.regs[psx::kRegSp];
    const std::uint32_t frame = s - kIntroCardFrame;
    core.regs[psx::kRegRa] = kIntroCardCaller;
    core.regs[psx::kRegSp] = frame;
    core.write32(s - 4, kIntroCardCaller, kStore);
    // The exit path reloads s2, s1 and s0 from these slots, so they must hold the current values
    // before the guest resumes; otherwise the caller would go on with stale registers.
    core.write32(frame + 48, core.regs[psx::kRegS0 + 2], kStore);
    core.write32(frame + 44, core.regs[psx::kRegS0 + 1], kStore);
    core.write32(frame + 40, core.regs[psx::kRegS0], kStore);
    const psx::ExecutionResult run =
        psx::resumeGuestAt(core, kIntroCard, kIntroCardCaller, kIntroCardExit, kIntroCardBudget);
    if (!psx::requireReturn(run, "transition-intro-card")) std::abort();
    // A balanced exit gives back the sp found on entry. Any other value means the frame layout did
    // not match, and the guest would run on with a shifted stack.
    if (core.regs[psx::kRegSp] != s) {
        log::logf(log::kError, kChannel, "transition-intro-card left sp at 0x{:08X}, not 0x{:08X}",
                  core.regs[psx::kRegSp], s);
        std::abort();
    }
}

// A press during the fly-by or the cruise is kept until the transition can be skipped; leaving
// it drops the kept press. Answers the press the service acts on.
bool latchPress(const Snapshot& now, bool press, bool& flybyLatch, bool& cruiseLatch) {
    if (now.flyby()) {
        cruiseLatch = false;
        // From sub-state 2 on, a press is passed through without being kept, and one kept earlier
        // is dropped.
        if (now.subState >= 2) {
            flybyLatch = false;
            return press;
        }
        // A press at sub-state 0 while the load stage is still 5 stays latched, and the service
        // sees it on each call until stage 7 lets it leave the card.
        flybyLatch = flybyLatch || press;
        return flybyLatch;
    }
    flybyLatch = false;
    if (!now.cruise()) {
        cruiseLatch = false;
        return press;
    }
    cruiseLatch = cruiseLatch || press;
    return cruiseLatch;
}

}  // namespace

TransitionSkips::TransitionSkips(psx::game::FieldClock& clock) : clock_(clock) {}

// Forgets any press kept for the fly-by or the cruise, so that it cannot act on a later one.
void TransitionSkips::clearLatches() {
    flybyLatch_ = false;
    cruiseLatch_ = false;
}

void TransitionSkips::service(Core& core) {
    const Snapshot now = Snapshot::read(core);
    // The clock is asked on each call, whatever the game state, and `latchPress` runs even without
    // a press, because it also drops latches whose transition has ended.
    if (!latchPress(now, clock_.takeStartOrCross(), flybyLatch_, cruiseLatch_)) return;

    if (now.gameState == 1 && now.tally != 0) {
        core.write32(kTally, 0, kStore);
        // The same press also starts a waiting track, since the return below keeps the separate
        // music case from being reached in this call.
        if (now.musicWaits()) startWaitingTrack(core, now);
        ++count_;
        log::logf(log::kInfo, kChannel, "level-transition tally cancelled ({}); load continues from stage {}", count_,
                  core.read32(kLoadStage));
        return;
    }
    if (now.gameState == 10) {
        psx::guestCall(core, kReturnHome, {}, kReturnHomeBudget, "transition-return-home");
        ++count_;
        log::logf(log::kInfo, kChannel, "return-home glide cancelled ({}); guest 0x{:08X} left stage {} load stage {}",
                  count_, kReturnHome, core.read32(kGameState), core.read32(kLoadStage));
        return;
    }
    // Reached in game state 1 only when the tally is already zero; the first case takes the rest.
    if (now.gameState == 1 && now.musicWaits()) {
        startWaitingTrack(core, now);
        ++count_;
        log::logf(log::kInfo, kChannel, "loading music fade finished ({}) at load stage {}", count_, now.loadStage);
        return;
    }
    if (now.flyby()) {
        // The fly-by has two points where it can be left: sub-state 1 at load stage 13, and
        // sub-state 0 at load stage 7. Elsewhere nothing happens, and below sub-state 2 the latch
        // keeps the press for a later call.
        if (now.subState == 1 && now.loadStage == 13) {
            // Cleared before the guest runs, so one kept press ends one transition.
            flybyLatch_ = false;
            const std::uint32_t one[] = {1};
            psx::guestCall(core, kResetOrvik, one, kFlybyBudget, "transition-flyby-reset-orvik");
            psx::guestCall(core, kLoadLevel, one, kFlybyBudget, "transition-flyby-load-level");
            ++count_;
            log::logf(log::kInfo, kChannel,
                      "level flyby cancelled ({}); guest 0x{:08X} then 0x{:08X} left stage {} load stage {} title mode "
                      "{} state {}",
                      count_, kResetOrvik, kLoadLevel, core.read32(kGameState), core.read32(kLoadStage),
                      core.read32(kTitleMode), core.read32(kTitleState));
        } else if (now.subState == 0 && now.loadStage == 7) {
            flybyLatch_ = false;
            finishIntroCard(core);
            ++count_;
            log::logf(log::kInfo, kChannel,
                      "intro card cancelled ({}); guest terminal 0x{:08X} left stage {} load stage {}",
                      count_, kIntroCardExit, core.read32(kGameState), core.read32(kLoadStage));
        }
        return;
    }
    // A timer of 0x40 is moved straight to 0x100. At 0x100 or above nothing is written or counted,
    // as the cruise has already reached its end value.
    if (now.cruise() && now.loadStage == 13 && now.balloonistTimer < kCruiseEnd) {
        cruiseLatch_ = false;
        core.write32(kBalloonistTimer, kCruiseEnd, kStore);
        ++count_;
        log::logf(log::kInfo, kChannel,
                  "balloonist cruise ended ({}) at timer {:#x}; its own test leaves for the descent",
                  count_, now.balloonistTimer);
    }
}

}  // namespace orvik1
