// The flags under which compiled code serves RAM and scratchpad accesses itself: loads whose note
// could change nothing in the precise shadow, stores into pages that nothing observes, shadows or
// watches, and inside an undo level stores into RAM lines the level saved already. The shadow
// marks the pages it records words of as it records them, and compiled code reads its tracked
// registers and load filter, and the line stamps, as they are; the rest is brought up to date as
// every slice begins, and nothing a slice runs changes what it follows.

#include <algorithm>

#include "machine/core.hpp"
#include "machine/executor/executor.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kPageBytes = 1u << rec::kFastPathPageShift;

}  // namespace

static_assert(rec::kFastPathRamPages + 1 == PreciseShadow::kPageCount &&
                  rec::kFastPathPageShift == PreciseShadow::kPageWordShift + 2,
              "the shadow's pages are the fast paths' pages");
static_assert(rec::kFastPathLineShift == cpu::RamUndoLog::kLineShift,
              "compiled code looks up a store's line as the undo log stamps it");

void Executor::setUpFastPaths() {
    PreciseShadow& shadow = core_.preciseShadow;
    shadow.lendPageFlags(storePages_.data(), kStoreShadowed);
    fastPaths_ = {.loadsNoted = &loadsNoted_,
                  .storePages = storePages_.data(),
                  .notedRegisters = shadow.trackedRegistersWord(),
                  .loadFilter = shadow.probeFilterWord(),
                  .loadFilterBit = &PreciseShadow::probeFilterBit,
                  .recordedPage = kStoreShadowed,
                  .storedRegistersNoted = kStoreRegistersNoted,
                  .lineStamps = core_.undoLog.lineStamps(),
                  .linesSavedStamp = core_.undoLog.stampWord(),
                  .linesSaved = kStoreLinesSaved};
}

void Executor::refreshAccessFlags() {
    followStoreWatch();
    const bool noted = core_.preciseShadow.enabled();
    loadsNoted_ = noted ? 1 : 0;
    const cpu::RamUndoLog& undo = core_.undoLog;
    const bool attributed = core_.storeHooks != nullptr;
    // Inside an undo level compiled code stores into RAM lines the level saved already, unless
    // stores are attributed or a span is kept (a store reaching past a kept span's edge must be
    // saved on its own), or the log's line stamps are not those the code was given.
    const bool lines = undo.levelOpen() && !attributed && !undo.keepsAny() && undo.lineStamps() != nullptr &&
                       undo.lineStamps() == fastPaths_.lineStamps;
    const bool observed = attributed || (undo.levelOpen() && !lines);
    const auto everywhere = static_cast<std::uint8_t>((observed ? kStoreObserved : 0) | (lines ? kStoreLinesSaved : 0) |
                                                      (noted ? kStoreRegistersNoted : 0));
    if (everywhere == flaggedEverywhere_) return;
    flaggedEverywhere_ = everywhere;
    for (std::uint8_t& flags : storePages_)
        flags = static_cast<std::uint8_t>((flags & (kStoreWatched | kStoreShadowed)) | everywhere);
    // Compiled code looks up saved lines of RAM only: the scratchpad's stores go to their routine.
    std::uint8_t& scratchpad = storePages_[rec::kFastPathScratchpadPage];
    if (lines) scratchpad = static_cast<std::uint8_t>((scratchpad & ~kStoreLinesSaved) | kStoreObserved);
}

void Executor::watchStores(std::uint32_t start, std::uint32_t end, bool on) {
    for (std::uint32_t page = 0; page < storePages_.size(); ++page) {
        const bool ram = page < rec::kFastPathRamPages;
        const std::uint32_t first = ram ? page * kPageBytes : kScratchpadBase;
        const std::uint32_t last = ram ? first + kPageBytes : kScratchpadBase + kScratchpadSize;
        if (first >= end || start >= last) continue;
        std::uint8_t& flags = storePages_[page];
        flags = static_cast<std::uint8_t>(on ? flags | kStoreWatched : flags & ~kStoreWatched);
    }
}

void Executor::followStoreWatch() {
    const std::uint64_t range = core_.storeWatch.range();
    if (range == watchedRange_) return;
    watchStores(0, 0xFFFFFFFF, false);
    watchedRange_ = range;
    if (range == 0) return;
    const auto lo = static_cast<std::uint32_t>(range);
    const auto hi = static_cast<std::uint32_t>(range >> 32);
    // Compiled code stores into RAM's mirrors through the same pages, so a range over mirror
    // addresses marks the RAM it stands for.
    constexpr std::uint32_t kMirrorsEnd = 4 * kRamSize;
    if (lo < kMirrorsEnd) {
        const std::uint32_t end = std::min(hi, kMirrorsEnd);
        const std::uint32_t first = lo % kRamSize;
        const std::uint32_t last = (end - 1) % kRamSize + 1;
        if (end - lo >= kRamSize) {
            watchStores(0, kRamSize, true);
        } else if (first < last) {
            watchStores(first, last, true);
        } else {  // the range wraps at a mirror's end
            watchStores(first, kRamSize, true);
            watchStores(0, last, true);
        }
    }
    watchStores(lo, hi, true);  // the scratchpad's part, if any
}

}  // namespace psx
