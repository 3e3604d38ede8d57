/*
 * Runs the boot as a state machine over the guest: initialize() makes the first library calls and
 * blanks the display, then step() is called until it returns true. Each step() that returns false
 * has delivered one display field, either from a fade or from a wait. The guest stack pointer
 * stays lowered by one boot frame from initialize() to finish(), because rectangles and a stack
 * argument are written there between guest calls. loadStartupData() sets the addresses which the
 * second screen's fades and finish() use, so it must run before them. finishNow() is the other way
 * out and skips to the end state.
 */
#include "titles/orvik1/native_boot.hpp"

#include <array>
#include <cstdlib>

#include "machine/core.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "support/log.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/orvik1/skip_map.hpp"
#include "titles/runtime/title_machine.hpp"

namespace orvik1 {

namespace {

using psx::InvalidationSource;
using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

// Four emulated seconds: the boot's routines load from the disc and may take long.
constexpr psx::GuestBudget kBootBudget{.cycles = 0x8133000, .hostDispatches = 0x8133000};

// The boot body's own stack frame; the fade fields put their rectangles into it.
constexpr std::uint32_t kBootFrame = 72;
// Offsets from the lowered stack pointer. A rectangle is four halfwords, so the two occupy bytes
// 24 to 31 and 32 to 39 and do not overlap. Bytes 0 to 15 belong to the callee as home space for
// a0 to a3, which puts a fifth argument at 16.
constexpr std::uint32_t kRectangle = 24;
constexpr std::uint32_t kClearRectangle = 32;
constexpr std::uint32_t kFifthArgument = 16;

// The library and game routines the boot body calls first, in its order.
constexpr std::array<std::uint32_t, 7> kFirstCalls{0x800122A8, 0x80012460, 0x800123C8, 0x8005595C,
                                                   0x80012480, 0x8001256C, 0x80062350};
constexpr std::uint32_t kScreenOffset = 0x80062618;
constexpr std::uint32_t kProjectionDistance = 0x80062638;
constexpr std::uint32_t kDisplayOn = 0x8005F6C8;  // a0 1 shows the display, 0 blanks it
constexpr std::uint32_t kFill = 0x80016914;
constexpr std::uint32_t kFade = 0x80017F24;
constexpr std::uint32_t kLoadImage = 0x8005FA28;
constexpr std::uint32_t kDrawSync = 0x8005F764;
constexpr std::uint32_t kClearImage = 0x8005F8F8;
constexpr std::uint32_t kPutDisplay = 0x80060030;
constexpr std::uint32_t kDisplayRecord = 0x80076FC0;
constexpr std::uint32_t kLoadSetUp = 0x8001250C;
constexpr std::uint32_t kLoadState = 0x80014564;
constexpr std::uint32_t kGameSetUp[] = {0x8005B7D8, 0x8002D338};
constexpr std::uint32_t kFirstFrameSetUp = 0x8002D170;
constexpr std::uint32_t kCdLoader = 0x80016500;
constexpr std::uint32_t kCopyWords = 0x80016958;

constexpr std::uint32_t kFirstScreenImage = 0x8006FCF4;
constexpr std::uint32_t kScreenBufferWords[] = {0x800785D8, 0x800785DC};
constexpr std::uint32_t kScreenBuffer = 0x8007DDE8;
// Room for 768 x 240 halfwords, the rectangle fadeField() uploads: 768 * 240 * 2 = 0x5A000.
constexpr std::uint32_t kScreenBufferBytes = 0x5A000;
constexpr std::uint32_t kBootFlags[] = {0x80076F4D, 0x80076FD1};
using facts::kLoadStage;
// The load stage the second screen starts the loading at, and the one past which it is done.
constexpr std::uint32_t kFirstLoadStage = 3;
constexpr std::uint32_t kLoadedStage = 9;

// The disc loader's words: the archive's file, the header buffer, the sizes and offsets it read.
constexpr std::uint32_t kArchiveFile = 0x80076B90;
constexpr std::uint32_t kHeaderBuffer = 0x800113A0;
constexpr std::uint32_t kHeaderCopy = 0x80076C00;
constexpr std::uint32_t kHeaderOffset = 0x8007A6E8;
constexpr std::uint32_t kDataSize = 0x8007A6E4;
constexpr std::uint32_t kDataOffset = 0x8007A6E0;
constexpr std::uint32_t kScreenSize = 0x8007A6D4;
constexpr std::uint32_t kScreenOffsetOnDisc = 0x8007A6D0;
constexpr std::uint32_t kReservedTop = 0x800755A4;
// The start-up block is 0x40000 bytes long, so loading it at kLoadTop less the reserved bytes
// makes it end at kHeapTop less the same bytes.
constexpr std::uint32_t kLoadTop = 0x801C0000;
constexpr std::uint32_t kHeapTop = 0x80200000;
constexpr std::uint32_t kHeapTopWord = 0x800785FC;

// The words the finished boot leaves for the first gameplay frame: the field delta the game uses
// and the one it requests, and three of the game's own set-up words.
constexpr std::uint32_t kFieldDelta = 0x800756CC;
constexpr std::uint32_t kFieldDeltaRequest = 0x80075760;
constexpr std::uint32_t kSetUpWordA = 0x80075918;
constexpr std::uint32_t kSetUpWordB = 0x800785CC;
constexpr std::uint32_t kLoadingWord = 0x8007566C;

constexpr std::uint32_t kLoaderRetries = 600;
constexpr std::uint32_t kFadeFields = 8;
// Fields the first hold lasts from the boot's start; the second lasts more than this from the
// end of the first screen.
constexpr std::uint32_t kFirstHoldFields = 210;
// Compared with <= where the first hold uses <, so both holds let go once 210 fields have elapsed.
constexpr std::uint32_t kSecondHoldFields = 209;

// Argument registers the caller leaves out are set to 0, which the clear and sync calls below rely
// on.
void call(psx::Core& core, std::uint32_t entry, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
          std::uint32_t a3 = 0) {
    const std::array<std::uint32_t, 4> arguments{a0, a1, a2, a3};
    psx::guestCall(core, entry, arguments, kBootBudget, "boot-native");
}

void putRectangle(psx::Core& core, std::uint32_t at, std::array<std::uint16_t, 4> rectangle) {
    for (std::uint32_t i = 0; i < rectangle.size(); ++i)
        core.write16(at + 2 * i, rectangle[i], InvalidationSource::MappedStore);
}

// Read anew from guest memory on each call. Callers subtract two readings as unsigned values, so a
// wrap of the counter between them does no harm.
std::uint32_t vblankCounter(psx::Core& core) { return core.read32(facts::kPlatform.vsync.counterAddress); }

// The counter runs from 0 to 7: fading in goes -224, -192 and so on up to 0, fading out starts one
// step below that at -32 and ends at -256.
std::int32_t fadeInLevel(std::uint32_t counter) { return 32 * static_cast<std::int32_t>(counter) - 224; }
std::int32_t fadeOutLevel(std::uint32_t counter) { return -32 * static_cast<std::int32_t>(counter + 1); }

}  // namespace

void NativeBoot::initialize(psx::Core& core) {
    if (initialized_) {
        logf(kError, "boot-native", "Orvik 1 boot sequence initialized twice");
        std::abort();
    }
    initialized_ = true;
    // Kept until finish() puts it back. Every guest call of the boot in between runs below the
    // lowered pointer and so cannot overwrite the boot frame.
    savedSp_ = core.regs[psx::kRegSp];
    core.regs[psx::kRegSp] = savedSp_ - kBootFrame;
    skipMap_.armBootObservation();
    for (const std::uint32_t entry : kFirstCalls) call(core, entry);
    call(core, kScreenOffset, 0x100, 0x78);
    call(core, kProjectionDistance, 0x155);
    // Both words must hold the buffer's address before the fill below and the first screen's
    // steps, which read the first of them back.
    for (const std::uint32_t word : kScreenBufferWords)
        core.write32(word, kScreenBuffer, InvalidationSource::MappedStore);
    // The first hold is timed from here, so the first fade-in and the disc load count toward its
    // 210 fields.
    firstHoldStart_ = vblankCounter(core);
    call(core, kDisplayOn, 0);
    for (const std::uint32_t flag : kBootFlags) core.write8(flag, 1, InvalidationSource::MappedStore);
    call(core, kFill, core.read32(kScreenBufferWords[0]), 0, kScreenBufferBytes);
    logf(kInfo, "boot-native", "native boot 0x800127C0/0x8001286C initialized at field {}", firstHoldStart_);
}

// A refused field aborts, since the fades and holds depend on a field passing with each waiting
// step.
void NativeBoot::deliverField(const char* label) {
    if (!clock_.deliver(label, true, true)) {
        logf(kError, "boot-native", "field owner refused boot field at {}", label);
        std::abort();
    }
}

void NativeBoot::fadeField(psx::Core& core, std::uint32_t image, std::uint32_t buffer, std::int32_t level) {
    // A negative level travels as its two's complement: -224 arrives in a2 as 0xFFFFFF20.
    call(core, kFade, image, buffer, static_cast<std::uint32_t>(level));
    const std::uint32_t rectangle = core.regs[psx::kRegSp] + kRectangle;
    putRectangle(core, rectangle, {0, 0, 768, 240});
    call(core, kLoadImage, rectangle, buffer);
    // With 0 the call waits for the queued upload to end, so the field is shown with the whole
    // picture and the next fade may rewrite the buffer.
    call(core, kDrawSync, 0);
    deliverField("boot-logo");
    call(core, kPutDisplay, kDisplayRecord);
}

// Call it after the field is drawn, so that the fade sees 0 to 7. The eighth call answers true and
// resets the counter, which lets the next fade begin at 0 again.
bool NativeBoot::fadedEightFields() {
    if (++fadeCounter_ < kFadeFields) return false;
    fadeCounter_ = 0;
    return true;
}

void NativeBoot::loadStartupData(psx::Core& core) {
    call(core, kLoadSetUp);
    // The loader's fifth argument. The stack pointer does not move between the four loads, so one
    // store serves them all.
    core.write32(core.regs[psx::kRegSp] + kFifthArgument, kLoaderRetries, InvalidationSource::MappedStore);
    auto word = [&](std::uint32_t address) { return core.read32(address); };
    call(core, kCdLoader, word(kArchiveFile), word(kHeaderBuffer), 0x800, word(kHeaderOffset));
    // The copy has to be made before the third load reuses the header buffer. Its first word also
    // gives the second load its place on the disc.
    call(core, kCopyWords, kHeaderCopy, word(kHeaderBuffer), 0x1D0);
    // Memory is handed out downwards: the block, below it the second screen's image, below that
    // the fade buffer. With 0 reserved bytes and an image of 0x5A000 bytes they start at
    // 0x801C0000, 0x80166000 and 0x8010C000.
    loadBase_ = kLoadTop - word(kReservedTop);
    call(core, kCdLoader, word(kArchiveFile), loadBase_, 0x40000, word(kHeaderCopy) + word(kHeaderOffset));
    call(core, kCdLoader, word(kArchiveFile), word(kHeaderBuffer), word(kDataSize), word(kDataOffset));
    screenImage_ = loadBase_ - word(kScreenSize);
    call(core, kCdLoader, word(kArchiveFile), screenImage_, word(kScreenSize), word(kScreenOffsetOnDisc));
    screenBuffer_ = screenImage_ - kScreenBufferBytes;
}

void NativeBoot::finish(psx::Core& core) {
    // The display is blanked while the picture area is cleared and comes back on only after the
    // sync, so the clearing is not seen.
    call(core, kDisplayOn, 0);
    for (const std::uint32_t flag : kBootFlags) core.write8(flag, 0, InvalidationSource::MappedStore);
    call(core, kPutDisplay, kDisplayRecord);
    const std::uint32_t sp = core.regs[psx::kRegSp];
    putRectangle(core, sp + kClearRectangle, {0, 0, 512, 480});
    call(core, kClearImage, sp + kClearRectangle);
    call(core, kDrawSync, 0);
    call(core, kDisplayOn, 1);
    // 512 x 256 halfwords are 0x40000 bytes, exactly the block loaded at loadBase_.
    putRectangle(core, sp + kRectangle, {512, 0, 512, 256});
    call(core, kLoadImage, sp + kRectangle, loadBase_);
    call(core, kDrawSync, 0);
    // Equals loadBase_ + 0x40000, the end of the uploaded block. It is written before the game's
    // set-up routines run.
    core.write32(kHeapTopWord, kHeapTop - core.read32(kReservedTop), InvalidationSource::MappedStore);
    for (const std::uint32_t entry : kGameSetUp) call(core, entry);
    core.write32(kSetUpWordA, 15, InvalidationSource::MappedStore);
    call(core, kFirstFrameSetUp);
    core.write32(kFieldDelta, 2, InvalidationSource::MappedStore);
    core.write32(kFieldDeltaRequest, 0, InvalidationSource::MappedStore);
    core.write32(kSetUpWordB, 0x8000, InvalidationSource::MappedStore);
    skipMap_.disarmBootObservation();
    // Only now, after the last guest call and the last use of the boot frame.
    core.regs[psx::kRegSp] = savedSp_;
    clock_.arm();
    state_ = kFinished;
    logf(kInfo, "boot-native", "native boot reached the gameplay frame boundary");
}

// Writes no guest register or memory, so the stack pointer in force stays as it is. The
// observation and the field clock are left just as finish() leaves them.
void NativeBoot::finishNow() {
    skipMap_.disarmBootObservation();
    clock_.arm();
    state_ = kFinished;
}

bool NativeBoot::step(psx::Core& core) {
    if (!initialized_) {
        logf(kError, "boot-native", "boot step called before initialization");
        std::abort();
    }
    // Taken on every step, but remembered only before the second fade-out. A press during the
    // first fade-in thus ends the first hold at once, and one during the first fade-out or the
    // loading ends the second.
    const bool pressed = clock_.takeStartOrCross();
    if (state_ < kSecondFadeOut) startOrCross_ = startOrCross_ || pressed;

    switch (state_) {
    case kFirstFadeIn: {
        const std::uint32_t buffer = core.read32(kScreenBufferWords[0]);
        fadeField(core, kFirstScreenImage, buffer, fadeInLevel(fadeCounter_));
        // initialize() blanked the display. It is turned on after the first faded picture is
        // uploaded, and before the counter moves on from 0.
        if (fadeCounter_ == 0) call(core, kDisplayOn, 1);
        if (fadedEightFields()) state_ = kLoad;
        return false;
    }
    // A state of its own so that the load runs once. It delivers no field itself and falls through
    // to the hold, which does.
    case kLoad:
        loadStartupData(core);
        state_ = kFirstHold;
        [[fallthrough]];
    case kFirstHold:
        if (startOrCross_) {
            // Cleared so that one press ends one hold and the second hold needs a press of its
            // own.
            startOrCross_ = false;
            logf(kInfo, "boot-native", "Start/Cross ends Orvik 1's first presentation hold");
        } else if (vblankCounter(core) - firstHoldStart_ < kFirstHoldFields) {
            deliverField("boot-first-hold");
            return false;
        }
        call(core, kFill, core.read32(kScreenBufferWords[0]), 0, kScreenBufferBytes);
        state_ = kFirstFadeOut;
        [[fallthrough]];
    case kFirstFadeOut:
        fadeField(core, kFirstScreenImage, core.read32(kScreenBufferWords[0]), fadeOutLevel(fadeCounter_));
        if (fadedEightFields()) {
            // The second hold is timed from the end of the first fade-out, so the second fade-in
            // and the loading use up part of it.
            secondHoldStart_ = vblankCounter(core);
            call(core, kFill, screenBuffer_, 0, kScreenBufferBytes);
            state_ = kSecondFadeIn;
        }
        return false;
    case kSecondFadeIn:
        fadeField(core, screenImage_, screenBuffer_, fadeInLevel(fadeCounter_));
        if (fadedEightFields()) {
            // The stage must be set before the first call of the load routine, whose progress is
            // judged by this word alone.
            core.write32(kLoadStage, kFirstLoadStage, InvalidationSource::MappedStore);
            core.write32(kLoadingWord, 0, InvalidationSource::MappedStore);
            state_ = kLoading;
        }
        return false;
    case kLoading:
        // Called once per step. A stage of 9 still waits a field, while 10 goes on to the hold
        // within the same step.
        call(core, kLoadState);
        if (core.read32(kLoadStage) <= kLoadedStage) {
            deliverField("boot-load-state");
            return false;
        }
        state_ = kSecondHold;
        [[fallthrough]];
    case kSecondHold:
        if (startOrCross_) {
            startOrCross_ = false;
            logf(kInfo, "boot-native", "Start/Cross ends Orvik 1's second presentation hold");
        } else if (vblankCounter(core) - secondHoldStart_ <= kSecondHoldFields) {
            deliverField("boot-second-hold");
            return false;
        }
        state_ = kSecondFadeOut;
        [[fallthrough]];
    case kSecondFadeOut:
        fadeField(core, screenImage_, screenBuffer_, fadeOutLevel(fadeCounter_));
        // The counter is left at 8, as no later state reads it. finish() runs on the next step,
        // after this last field has been delivered.
        if (++fadeCounter_ == kFadeFields) state_ = kFinish;
        return false;
    case kFinish: finish(core); return true;
    case kFinished: return true;
    }
    return true;
}

}  // namespace orvik1
