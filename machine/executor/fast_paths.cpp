// The flags under which compiled code serves RAM and scratchpad accesses itself: loads whose note
// could change nothing in the precise shadow, stores into pages that nothing observes, shadows or
// watches. The shadow marks the pages it records words of as it records them, and compiled code
// reads its tracked registers and load filter as they are; the rest is brought up to date as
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

void Executor::setUpFastPaths() {
    PreciseShadow& shadow = core_.preciseShadow;
    shadow.lendPageFlags(storePages_.data(), kStoreShadowed);
    fastPaths_ = {.loadsNoted = &loadsNoted_,
                  .storePages = storePages_.data(),
                  .notedRegisters = shadow.trackedRegistersWord(),
                  .loadFilter = shadow.probeFilterWord(),
                  .loadFilterBit = &PreciseShadow::probeFilterBit,
                  .recordedPage = kStoreShadowed,
                  .storedRegistersNoted = kStoreRegistersNoted};
}

void Executor::refreshAccessFlags() {
    followStoreWatch();
    const bool noted = core_.preciseShadow.enabled();
    loadsNoted_ = noted ? 1 : 0;
    const bool observed = core_.storeHooks != nullptr || core_.undoLog.levelOpen();
    const auto everywhere =
        static_cast<std::uint8_t>((observed ? kStoreObserved : 0) | (noted ? kStoreRegistersNoted : 0));
    if (everywhere == flaggedEverywhere_) return;
    flaggedEverywhere_ = everywhere;
    for (std::uint8_t& flags : storePages_)
        flags = static_cast<std::uint8_t>((flags & (kStoreWatched | kStoreShadowed)) | everywhere);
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
