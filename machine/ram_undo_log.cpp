#include "machine/ram_undo_log.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/log.hpp"

namespace psx::cpu {

namespace {

std::uintptr_t address(const void* host) { return reinterpret_cast<std::uintptr_t>(host); }

}  // namespace

void RamUndoLog::push() {
    // Group stamps of the vertex shadow outlive the levels they were taken in, so a stamp is
    // never handed out twice (0 stays "no level").
    if (++lastStamp_ == 0) ++lastStamp_;
    levels_.push_back({entries_.size(), bytes_.size(), kept_.size(), keptBits_.size(), stamp_, true, true});
    stamp_ = lastStamp_;
}

void RamUndoLog::pop(RestoreObserver* observer) {
    if (levels_.empty()) {
        vantor::log::logf(vantor::log::kError, "redraw", "undo level closed while none is open");
        std::abort();
    }
    const std::size_t top = levels_.size() - 1;
    const Level level = levels_[top];
    for (std::size_t i = entries_.size(); i-- > level.entryCount;) {
        const Entry& entry = entries_[i];
        if (entry.length == 0 || isKept(top, entry)) continue;
        if (const std::uint64_t mask = keptBitsOf(top, entry)) {
            std::uint64_t saved = 0, now = 0;
            std::memcpy(&saved, bytes_.data() + entry.offset, sizeof saved);
            std::memcpy(&now, entry.host, sizeof now);
            now = (saved & ~mask) | (now & mask);
            std::memcpy(entry.host, &now, sizeof now);
            continue;
        }
        std::memcpy(entry.host, bytes_.data() + entry.offset, entry.length);
        if (observer != nullptr) observer->restored(entry.host, entry.length);
    }
    stamp_ = level.previousStamp;
    if (top == 0) {
        entries_.clear();
        bytes_.clear();
        kept_.clear();
        keptBits_.clear();
        levels_.clear();
        held_.clear();
        return;
    }
    // What this level kept stays saved for the level below, which may still undo it.
    std::size_t entryCount = level.entryCount;
    std::size_t byteCount = level.byteCount;
    for (std::size_t i = level.entryCount; i < entries_.size(); ++i) {
        Entry entry = entries_[i];
        if (!isKept(top, entry) && keptBitsOf(top, entry) == 0) continue;
        std::memmove(bytes_.data() + byteCount, bytes_.data() + entry.offset, entry.length);
        entry.offset = byteCount;
        byteCount += entry.length;
        entries_[entryCount++] = entry;
    }
    entries_.resize(entryCount);
    bytes_.resize(byteCount);
    kept_.resize(level.keptCount);
    keptBits_.resize(level.keptBitsCount);
    levels_.pop_back();
}

bool RamUndoLog::save(void* host, std::uint32_t length) {
    if (levels_.empty() || length == 0) return true;
    auto* bytes = static_cast<std::uint8_t*>(host);
    entries_.push_back({bytes, length, bytes_.size()});
    bytes_.insert(bytes_.end(), bytes, bytes + length);
    if (kept_.empty()) return false;
    for (std::size_t level = levels_.size(); level-- > 0;)
        if (!isKept(level, host, bytes + length)) return false;
    return true;
}

void RamUndoLog::keep(const void* host, std::size_t length) {
    if (levels_.empty()) return;
    kept_.push_back({address(host), address(host) + length});
    levels_.back().sorted = false;
}

void RamUndoLog::keepBits(const std::uint64_t* word, std::uint64_t mask) {
    if (levels_.empty() || mask == 0) return;
    keptBits_.push_back({address(word), mask});
}

void RamUndoLog::dropKept(std::size_t level) {
    checkLevel(level);
    levels_[level].keeps = false;
}

void RamUndoLog::checkLevel(std::size_t level) const {
    if (level >= levels_.size()) {
        vantor::log::logf(vantor::log::kError, "redraw", "undo level {} asked of {} open", level, levels_.size());
        std::abort();
    }
}

bool RamUndoLog::isKept(std::size_t level, const void* begin, const void* end) {
    checkLevel(level);
    if (!levels_[level].keeps) return false;
    if (!levels_[level].sorted) sortKept(level);
    const auto first = kept_.begin() + static_cast<std::ptrdiff_t>(levels_[level].keptCount);
    const auto last = kept_.begin() + static_cast<std::ptrdiff_t>(keptEnd(level));
    const std::uintptr_t lo = address(begin);
    auto after = std::upper_bound(first, last, lo, [](std::uintptr_t a, const Interval& i) { return a < i.begin; });
    return after != first && std::prev(after)->end >= address(end);
}

void RamUndoLog::forget(const void* host, std::size_t length) {
    const std::uintptr_t begin = address(host);
    const std::uintptr_t end = begin + length;
    // An empty entry restores nothing and carries nothing down to the level below.
    for (Entry& entry : entries_)
        if (address(entry.host) >= begin && address(entry.host) + entry.length <= end) entry.length = 0;
}

void RamUndoLog::releaseWhenClosed(Held memory) {
    if (!levels_.empty()) held_.push_back(std::move(memory));
}

bool RamUndoLog::isKept(std::size_t level, const Entry& entry) {
    return isKept(level, entry.host, entry.host + entry.length);
}

std::uint64_t RamUndoLog::keptBitsOf(std::size_t level, const Entry& entry) const {
    if (entry.length != sizeof(std::uint64_t) || !levels_[level].keeps) return 0;
    const std::size_t end = level + 1 < levels_.size() ? levels_[level + 1].keptBitsCount : keptBits_.size();
    std::uint64_t mask = 0;
    for (std::size_t i = levels_[level].keptBitsCount; i < end; ++i)
        if (keptBits_[i].word == address(entry.host)) mask |= keptBits_[i].mask;
    return mask;
}

std::size_t RamUndoLog::keptEnd(std::size_t level) const {
    return level + 1 < levels_.size() ? levels_[level + 1].keptCount : kept_.size();
}

void RamUndoLog::sortKept(std::size_t level) {
    const std::size_t begin = levels_[level].keptCount;
    const std::size_t end = keptEnd(level);
    auto first = kept_.begin() + static_cast<std::ptrdiff_t>(begin);
    std::sort(first, kept_.begin() + static_cast<std::ptrdiff_t>(end),
              [](const Interval& a, const Interval& b) { return a.begin < b.begin; });
    std::size_t merged = begin;
    for (std::size_t i = begin + 1; i < end; ++i) {
        if (kept_[i].begin <= kept_[merged].end)
            kept_[merged].end = std::max(kept_[merged].end, kept_[i].end);
        else
            kept_[++merged] = kept_[i];
    }
    const std::size_t removed = end > begin ? end - (merged + 1) : 0;
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(end - removed),
                kept_.begin() + static_cast<std::ptrdiff_t>(end));
    for (std::size_t above = level + 1; above < levels_.size(); ++above) levels_[above].keptCount -= removed;
    levels_[level].sorted = true;
}

}  // namespace psx::cpu
