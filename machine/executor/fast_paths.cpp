// The flags under which compiled code serves RAM and scratchpad accesses itself: loads while the
// precise shadow takes no load notes, stores into pages that nothing observes, shadows or watches.
// They are brought up to date as every slice begins; nothing a slice runs changes what they
// follow.

#include "machine/core.hpp"
#include "machine/executor/executor.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kPageBytes = 1u << rec::kFastPathPageShift;

}  // namespace

void Executor::refreshAccessFlags() {
    const PreciseShadow& shadow = core_.preciseShadow;
    loadsNoted_ = shadow.enabled() ? 1 : 0;
    const bool observed = core_.storeHooks != nullptr || core_.undoLog.levelOpen();
    const bool shadowed = shadow.enabled() || shadow.hasTables();
    const auto everywhere = static_cast<std::uint8_t>((observed ? kStoreObserved : 0) | (shadowed ? kStoreShadowed : 0));
    if (everywhere == flaggedEverywhere_) return;
    flaggedEverywhere_ = everywhere;
    for (std::uint8_t& flags : storePages_) flags = static_cast<std::uint8_t>((flags & kStoreWatched) | everywhere);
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

}  // namespace psx
