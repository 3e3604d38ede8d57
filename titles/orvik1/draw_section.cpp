/*
 * Redraws the current scene for an in-between frame by running chosen ranges of the guest's own
 * drawing code into the other buffer. replay points the drawing cells at that buffer, runs the
 * prologue, puts in kept camera angles if there are any, lets drawBody choose the ranges by game
 * state, and ends with the ordering-table routine, whose v0 becomes the answer. Where a range
 * needs an in-between value, a break hands control to a static callback, which finds its objects
 * through a BreakContext. A refused step makes replay answer 0.
 */
#include "titles/orvik1/draw_section.hpp"

#include <array>

#include "machine/core.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"
#include "titles/orvik/hud_slide_native.hpp"
#include "titles/orvik/render/guest_camera.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/orvik1/render/terrain_camera.hpp"
#include "titles/orvik1/runtime.hpp"
#include "titles/orvik1/section_motion.hpp"
#include "titles/render/replay/draw_section_replay.hpp"

namespace orvik1 {

namespace {

using psx::game::GuestRedraw;
using psx::game::RedrawBreak;
using vantor::log::kDebug;
using vantor::log::kWarn;
using vantor::log::logf;

constexpr const char* kChannel = "replay";

constexpr std::uint32_t kSubState = 0x80077058;
constexpr std::uint32_t kCurrentBuffer = 0x80075888;
constexpr std::uint32_t kBuffer0 = 0x80076EE0;
constexpr std::uint32_t kBuffer1 = 0x80076F64;
// The two records adjoin: they start 0x84 bytes apart, and a further 0x84 bytes after the second
// start gives the end, which is exclusive.
constexpr std::uint32_t kBufferRecords = 0x76EE0, kBufferRecordsEnd = 0x76FE8;  // both records, physical
constexpr std::uint32_t kDrawCleared = 0x800758B0;
constexpr std::array kPacketAreaCells{0x800756FCu, facts::kWatchedFillRecord, 0x80075780u};
constexpr std::uint32_t kPacketAreaOffset = 0x1C000;
constexpr std::uint32_t kCreditsProgress = 0x80075704;
constexpr std::uint32_t kExitFogSwitch = 0x800758B8;
constexpr std::uint32_t kCreditsFadeSwitch = 0x80075918;
constexpr std::uint32_t kExitFogLevel = 0x8007575C;
constexpr std::uint32_t kFogColourArgument = 0x80078A50;

constexpr std::uint32_t kPrologue = 0x80033C50;
constexpr std::uint32_t kScreenFadeRoutine = 0x800190D4;
constexpr std::uint32_t kPacketFill = 0x8005FDD8;  // the call a break skips or replaces
constexpr std::uint32_t kSoundSlot = 0x80055A78;
constexpr std::uint32_t kFogColour = 0x80017E54;
constexpr std::uint32_t kFogLink = 0x800608E0;
constexpr std::uint32_t kTableBuckets = 2048;

// A step of the gameplay body and the word whose value decides whether it runs.
struct GameplayStep {
    std::uint32_t routine = 0;
    std::uint32_t condition = 0;  // 0: always
    // Reverses the test: the step then runs when the condition word is zero instead of when it is
    // not.
    bool whenZero = false;
};

std::uint32_t gameState(psx::Core& core) { return core.read32(facts::kSectionGameState); }

bool step(GuestRedraw& redraw, std::uint32_t entry, std::span<const std::uint32_t> args = {}) {
    const bool returned = redraw.callGuest(entry, args);
    logf(kDebug, kChannel, "orvik1 section step 0x{:08X}: {}", entry, returned ? "returned" : "refused");
    return returned;
}

bool range(GuestRedraw& redraw, std::uint32_t entry, std::uint32_t end, std::span<const RedrawBreak> breaks = {}) {
    const bool reached = redraw.runRanges(entry, end, {}, breaks);
    logf(kDebug, kChannel, "orvik1 section step 0x{:08X} to 0x{:08X}: {}", entry, end,
         reached ? "reached" : "refused");
    return reached;
}

// The first five words of the builder's output are one matrix, the next five the other: nine
// halfwords each, low half first.
std::array<std::int16_t, 9> matrixOf(const orvik::guest_camera::CameraMatrices& words, std::size_t first) {
    std::array<std::int16_t, 9> matrix{};
    // An even index takes the low half and an odd one the high half: element 3 is the high half of
    // the second word, element 8 the low half of the fifth. The fifth word's high half is not
    // used.
    for (std::size_t i = 0; i < matrix.size(); ++i)
        matrix[i] = static_cast<std::int16_t>(words[first + i / 2] >> (16 * (i % 2)));
    return matrix;
}

// What the motion left for one replay is spent by it, whichever way it ends.
class ReplaySpends {
public:
    explicit ReplaySpends(NativeState& state) : state_(state) {}
    ~ReplaySpends() {
        state_.replaySubStepRotations.clear();
        state_.keptCameraAnglesValid = false;
    }
    ReplaySpends(const ReplaySpends&) = delete;
    ReplaySpends& operator=(const ReplaySpends&) = delete;

private:
    NativeState& state_;
};

}  // namespace

// Lives on the stack of the method that runs the range, so it is valid only until that range
// returns. A callback returns nothing, so ok carries its failure back to that method.
struct DrawSection::BreakContext {
    DrawSection& section;
    psx::Core& core;
    GuestRedraw& redraw;
    FadeLevel level{};
    bool ok = true;
};

// Must agree with drawBody, whose default branch draws state 13: a state accepted here without a
// case there would run state 13's ranges. States 2, 3, 6 and 7 also need the exit fog switch on,
// and 15 is refused while its progress word is all ones.
bool DrawSection::canReplay(psx::Core& core) const {
    switch (gameState(core)) {
        case 0: case 1: case 8: case 9: case 10: case 11: case 12: case 14: return true;
        case 15: return core.read32(kCreditsProgress) != 0xFFFFFFFF;
        case 2: case 3: case 6: case 7: return core.read32(kExitFogSwitch) != 0;
        case 13: return core.read32(facts::kSectionCutsceneWord) != 3;
        default: return false;
    }
}

// State 8 mixes in its sub-state, so moving from one sub-state to another changes the key:
// sub-state 5 gives 0x80005. Other states give only their number shifted up, so state 10 is
// 0xA0000.
std::uint32_t DrawSection::continuityKey(psx::Core& core) const {
    const std::uint32_t state = gameState(core);
    return state == 8 ? core.read32(kSubState) | 0x80000 : state << 16;
}

// The mask removes the segment bits and rounds down to 8 bytes, so 0x80076F64 is tested as 0x76F60
// and lies inside. Both limits are multiples of 8, so the rounding cannot carry an address across
// either of them.
bool DrawSection::isOutside(std::uint32_t address) const {
    const std::uint32_t physical = address & 0x1FFFF8;
    return physical < kBufferRecords || physical >= kBufferRecordsEnd;
}

std::uint64_t DrawSection::replay(psx::Core& core, GuestRedraw& redraw) {
    NativeState& state = nativeStateOf(core);
    state.drawPasses.beginFrame(true);
    const ReplaySpends spends(state);

    // The replay draws into the buffer that is not current.
    const std::uint32_t buffer = core.read32(kCurrentBuffer) == kBuffer0 ? kBuffer1 : kBuffer0;
    // This word serves as the start of the packet area: the cursor begins here, and the cells
    // below are placed at a fixed distance from it.
    const std::uint32_t table = core.read32(buffer + 0x70);
    redraw.writeWord(kCurrentBuffer, buffer);
    redraw.writeWord(kDrawCleared, 0);
    redraw.writeWord(facts::kOrderingTableBase, core.read32(buffer + 0x74));
    redraw.writeWord(facts::kFrontChainBlock, core.read32(buffer + 0x78));
    redraw.writeWord(facts::kPacketCursor, table);
    // With a table at 0x80100000 all three cells hold 0x8011C000. One of them is the word
    // noteRecordFill compares with, so during a replay it recognises HUD fills at this new place.
    for (const std::uint32_t cell : kPacketAreaCells) redraw.writeWord(cell, table + kPacketAreaOffset);

    if (!step(redraw, kPrologue)) return 0;
    // Comes after the prologue and before the body, so the body's routines draw with the kept
    // angles. One build yields both matrices: words 0 to 4 for the camera, words 5 to 9 for the
    // sector test.
    if (state.keptCameraAnglesValid) {
        orvik::guest_camera::CameraMatrices camera{};
        terrain::buildCamera(camera, core, state.keptCameraAngles);
        redraw.writeMatrix(facts::kCameraRotation, matrixOf(camera, 0));
        redraw.writeMatrix(facts::kTerrainViewport.sectorRotation, matrixOf(camera, 5));
    }
    const std::uint32_t game = gameState(core);
    if (!drawBody(core, redraw, game)) return 0;
    // Clearing bits 0 and 2 leaves 2 for exactly the states 2, 3, 6 and 7, which therefore pass no
    // buckets. State 10 keeps bit 3 and passes 2048 like the others.
    const std::array<std::uint32_t, 1> buckets{(game & ~5u) == 2 ? 0 : kTableBuckets};
    if (!step(redraw, facts::kOrderingTableRoutine, buckets)) return 0;
    return psx::game::kReplayedHead | core.regs[psx::kRegV0];
}

// Answers false as soon as a part is refused, and replay then gives up before the ordering table
// is finished.
bool DrawSection::drawBody(psx::Core& core, GuestRedraw& redraw, std::uint32_t state) {
    const std::array<RedrawBreak, 1> skipFill{{{.stop = kPacketFill}}};
    switch (state) {
        case 2: case 3: case 6: return range(redraw, 0x8001A40C, 0x8001C598, skipFill);
        case 0: return drawGameplay(core, redraw);
        case 1: case 9: return range(redraw, 0x8001A050, 0x8001A334);
        case 7: {
            if (!soundSlotServed(core)) return false;
            const std::array<std::uint32_t, 1> services{kSoundSlot};
            redraw.applyHostService(services);
            return range(redraw, 0x8007B68C, 0x8007CEC8, skipFill);
        }
        case 8: return drawSarven(core, redraw);
        case 10: return drawExitLevel(core, redraw);
        case 11: return range(redraw, 0x8001D718, 0x8001E168);
        case 12: return range(redraw, 0x8001E24C, 0x8001E5E4);
        case 14: return rangeWithFade(core, redraw, 0x8001E9C8, 0x8001EA88);
        case 15:
            // Progress 98 still takes the credits path with its optional fade; 99 and above take
            // the plain range.
            if (core.read32(kCreditsProgress) <= 98) return drawCredits(core, redraw);
            return range(redraw, 0x8001EB80, 0x8001ECA4);
        default: return rangeWithFade(core, redraw, 0x8007CEE4, 0x8007DCE8);
    }
}

bool DrawSection::drawGameplay(psx::Core& core, GuestRedraw& redraw) {
    static constexpr std::array<GameplayStep, 7> kBefore{{{0x800521C0},
                                                          {0x80019300, 0x80075690, true},
                                                          {0x80018908, 0x80075714, false},
                                                          {0x80019698},
                                                          {0x8002B9CC},
                                                          {0x80050BD0},
                                                          {0x800573C8}}};
    for (const GameplayStep& s : kBefore) {
        // Skips the step when the word's zeroness differs from what the row wants. For 0x80019300,
        // which wants zero, a word of 0 runs it and 5 skips it; for 0x80018908 it is the other way
        // round.
        if (s.condition != 0 && (core.read32(s.condition) == 0) != s.whenZero) continue;
        if (!step(redraw, s.routine)) return false;
    }
    if (!drawScreenFade(core, redraw)) return false;
    // Either word being non-zero calls for the letterbox; the second is the letterbox record's own
    // slide cell.
    if ((core.read32(0x8007570C) != 0 || core.read32(0x800756C0) != 0) && !step(redraw, facts::kLetterbox.native.entry))
        return false;
    return step(redraw, 0x800189F0);
}

// A missing fade counts as success, since there is nothing to draw and the rest of the section
// must still go on.
bool DrawSection::drawScreenFade(psx::Core& core, GuestRedraw& redraw) {
    const FadeLevel fade = motion_->screenFade(core, orvik::inBetweenFraction(core));
    if (!fade.present) return true;
    const std::array<std::uint32_t, 4> args{2, fade.value, fade.value, fade.value};
    return step(redraw, kScreenFadeRoutine, args);
}

bool DrawSection::rangeWithFade(psx::Core& core, GuestRedraw& redraw, std::uint32_t entry, std::uint32_t end) {
    return range(redraw, entry, end) && drawScreenFade(core, redraw);
}

void DrawSection::creditsFade(void* context) {
    auto& c = *static_cast<BreakContext*>(context);
    c.ok = c.section.drawScreenFade(c.core, c.redraw);
}

bool DrawSection::drawCredits(psx::Core& core, GuestRedraw& redraw) {
    if (core.read32(kCreditsFadeSwitch) == 0) return range(redraw, 0x8007BFD0, 0x8007C260);
    BreakContext context{.section = *this, .core = core, .redraw = redraw};
    // Stops where the guest would enter its fade routine, draws the in-between fade instead, and
    // resumes behind that call. Without the break the guest would draw the fade at its own level.
    const std::array<RedrawBreak, 1> fade{
        {{.stop = kScreenFadeRoutine, .resume = 0x8007C1F8, .action = creditsFade, .context = &context}}};
    const bool reached = range(redraw, 0x8007BFD0, 0x8007C260, fade);
    // The range can reach its end although the fade inside it was refused, so both results are
    // needed.
    return reached && context.ok;
}

void DrawSection::shrink(void* context) {
    auto& c = *static_cast<BreakContext*>(context);
    c.section.motion_->sarvenShrink(c.core, c.redraw, orvik::inBetweenFraction(c.core));
}

// Only sub-state 5 has the shrinking to replace: the guest code from 0x8001D31C up to 0x8001D438
// is passed over and the motion's values are written in its place. The callback reports no
// failure, so the range's result is enough.
bool DrawSection::drawSarven(psx::Core& core, GuestRedraw& redraw) {
    if (core.read32(kSubState) != 5) return range(redraw, 0x8001CFDC, 0x8001D644);
    BreakContext context{.section = *this, .core = core, .redraw = redraw};
    const std::array<RedrawBreak, 1> shrinking{
        {{.stop = 0x8001D31C, .resume = 0x8001D438, .action = shrink, .context = &context}}};
    return range(redraw, 0x8001CFDC, 0x8001D644, shrinking);
}

// Runs in place of the guest's packet fill, so a0 still holds the packet that call was given.
// Without a fade level it leaves ok true and the packet unfilled.
void DrawSection::exitFog(void* context) {
    auto& c = *static_cast<BreakContext*>(context);
    if (!c.level.present) return;
    const std::uint32_t packet = c.core.regs[psx::kRegA0];
    const std::uint32_t link = packet + 28;
    // The whole 32-byte packet, with its link word at offset 28, is checked before the first
    // write, so a refused packet leaves guest memory as it was.
    if (c.core.hostPointer(packet, 32) == nullptr) {
        if (vantor::log::dueToLog(c.section.fogPacketRefusals_))
            logf(kWarn, kChannel, "orvik1 exit fog packet 0x{:08X} lies outside guest memory; the replay is refused ({} so far)",
                 packet, c.section.fogPacketRefusals_);
        c.ok = false;
        return;
    }
    c.redraw.writeWord(kExitFogLevel, c.level.value);
    const std::array<std::uint32_t, 3> colourArgs{c.core.read32(kFogColourArgument), 0, c.level.value};
    c.ok = step(c.redraw, kFogColour, colourArgs);
    // Read before the link step, which is another guest call and may change v0.
    const std::uint32_t colour = c.core.regs[psx::kRegV0];
    logf(kDebug, kChannel, "orvik1 exit fog fill 0x{:06X} at progress {}", colour & 0xFFFFFF, c.level.value);
    // Writes the colour low byte first into bytes 25 to 27: 0x123456 is stored as 0x56, 0x34,
    // 0x12. Byte 24 keeps its value.
    for (std::uint32_t i = 0; i < 3; ++i)
        c.redraw.writeByte(packet + 25 + i, static_cast<std::uint8_t>(colour >> (8 * i)));
    if (c.ok) {
        const std::array<std::uint32_t, 2> linkArgs{link, packet};
        c.ok = step(c.redraw, kFogLink, linkArgs);
    }
    // All ones in the low 24 bits mark the end of a PlayStation packet chain, so nothing after
    // this packet is followed. The top byte, the packet's length in words, stays: 0x03000000
    // becomes 0x03FFFFFF.
    c.redraw.writeWord(link, c.core.read32(link) | 0xFFFFFF);
    c.section.replay_->noteRelinkedChain(link);
}

bool DrawSection::drawExitLevel(psx::Core& core, GuestRedraw& redraw) {
    if (core.read32(kExitFogSwitch) == 0) {
        const std::array<RedrawBreak, 3> skips{{{.stop = kPacketFill}, {.stop = 0x8005FA28}, {.stop = 0x8005F764}}};
        return range(redraw, 0x8001C694, 0x8001C96C, skips);
    }
    // The level is worked out once before the range starts, and the callback takes it from the
    // context.
    BreakContext context{.section = *this,
                         .core = core,
                         .redraw = redraw,
                         .level = motion_->exitFade(orvik::inBetweenFraction(core))};
    const std::array<RedrawBreak, 1> fog{{{.stop = kPacketFill, .action = exitFog, .context = &context}}};
    const bool reached = range(redraw, 0x8001C694, 0x8001C96C, fog);
    return reached && context.ok;
}

// The sound-slot routine the scope performs in state 7 is a native of the title; while it is not
// installed the state is not replayed, rather than ending the process over a guest routine.
bool DrawSection::soundSlotServed(psx::Core& core) {
    // A missing registry counts the same as a missing native. drawBody asks this before it
    // requests the host service, so a refusal comes before that state's range has run.
    if (core.overrideRegistry != nullptr && core.overrideRegistry->classifyCached(kSoundSlot) != 0) return true;
    if (vantor::log::dueToLog(soundSlotRefusals_))
        logf(kWarn, kChannel, "orvik1 section: 0x{:08X} is no host service here; game state 7 is not replayed ({} so far)",
             kSoundSlot, soundSlotRefusals_);
    return false;
}

}  // namespace orvik1
