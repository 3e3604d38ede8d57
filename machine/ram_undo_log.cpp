/*
 * Keeps a stack of undo levels over shared flat arrays. Each level records the array sizes at its
 * opening, so its own entries, kept spans and kept bits run from there to where the next level
 * starts. A store calls save first, which appends the old bytes; keep and keepBits mark what the
 * newest level's rollback must spare; pop walks that level's entries backwards and hands down what
 * was kept. For covered memory, a line stamp equal to the current level's stamp means the line is
 * already saved.
 */
#include "machine/ram_undo_log.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "support/log.hpp"

namespace psx::cpu {

namespace {

std::uintptr_t address(const void* host) { return reinterpret_cast<std::uintptr_t>(host); }

// Spans restored one after another that touch or overlap reach the observer as one, so that a
// buffer saved line by line costs one drop of the code over it.
class MergedRestores final : public RamUndoLog::RestoreObserver {
public:
    explicit MergedRestores(RamUndoLog::RestoreObserver& target) : target_(target) {}
    MergedRestores(const MergedRestores&) = delete;
    MergedRestores& operator=(const MergedRestores&) = delete;
    // The last span is still pending when the walk ends, so destruction has to report it.
    ~MergedRestores() override { flush(); }

    void restored(const std::uint8_t* host, std::uint32_t length) override {
        const std::uintptr_t begin = address(host), end = begin + length;
        // Joins on either side, since pop walks backwards and spans may arrive in descending
        // order: 0x120..0x140 followed by 0x100..0x120 becomes 0x100..0x140. Equal ends mean
        // nothing is pending.
        if (end_ > begin_ && begin <= end_ && end >= begin_) {
            if (begin < begin_) {
                host_ = host;
                begin_ = begin;
            }
            end_ = std::max(end_, end);
            return;
        }
        flush();
        host_ = host;
        begin_ = begin;
        end_ = end;
    }

private:
    void flush() {
        if (end_ > begin_) target_.restored(host_, static_cast<std::uint32_t>(end_ - begin_));
        begin_ = end_ = 0;
    }

    RamUndoLog::RestoreObserver& target_;
    const std::uint8_t* host_ = nullptr;
    std::uintptr_t begin_ = 0, end_ = 0;
};

}  // namespace

void RamUndoLog::coverLines(std::uint8_t* base, std::size_t bytes) {
    if (!levels_.empty()) {
        vantor::log::logf(vantor::log::kError, "redraw", "undo lines covered while {} level(s) are open",
                          levels_.size());
        std::abort();
    }
    linesBase_ = base;
    linesBytes_ = bytes;
    // Rounds up, so a span of 100 bytes has four lines, the last of them only 4 bytes long.
    lineCount_ = (bytes + kLineBytes - 1) >> kLineShift;
    lineStamps_ = std::make_unique<std::uint32_t[]>(lineCount_);
}

bool RamUndoLog::covers(const std::uint8_t* host, std::uint32_t length) const {
    // Wraps for a host below the base, which the address comparison then rejects. Comparing length
    // with the bytes left avoids an overflowing sum.
    const std::uintptr_t offset = address(host) - address(linesBase_);
    return lineStamps_ != nullptr && address(host) >= address(linesBase_) && offset <= linesBytes_ &&
           length <= linesBytes_ - offset;
}

void RamUndoLog::push() {
    // Group stamps of the vertex shadow and line stamps outlive the levels they were taken in, so
    // a stamp is never handed out twice (0 stays "no level"); after a wrap no line is saved.
    if (++lastStamp_ == 0) {
        ++lastStamp_;
        if (lineStamps_ != nullptr) std::fill_n(lineStamps_.get(), lineCount_, 0);
    }
    // The old stamp is recorded before it is replaced, for pop to bring back. A level without
    // intervals counts as sorted.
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
    {
        // The block ends before the bookkeeping changes, so the last merged span reaches the
        // observer while the level is still open.
        std::optional<MergedRestores> merged;
        if (observer != nullptr) merged.emplace(*observer);
        RestoreObserver* told = merged ? &*merged : nullptr;
        // Newest first matters where saves overlap: if a byte was saved as 1 and later as 2,
        // writing back 2 and then 1 leaves the oldest value.
        for (std::size_t i = entries_.size(); i-- > level.entryCount;) restore(top, entries_[i], told);
    }
    // Lines the closed level stamped no longer match, so the level below saves them again at their
    // next store. The extra entry does no harm, because its older entries are restored after it.
    stamp_ = level.previousStamp;
    if (top == 0) {
        entries_.clear();
        bytes_.clear();
        kept_.clear();
        keptBits_.clear();
        levels_.clear();
        // Held memory goes only now, after the restores that may have written into it.
        held_.clear();
        return;
    }
    // What this level kept stays saved for the level below, which may still undo it.
    std::size_t entryCount = level.entryCount;
    std::size_t byteCount = level.byteCount;
    // Packs the surviving entries towards the front. Offsets ascend in entry order, so the target
    // never passes the source, though the two may overlap, hence memmove. With entries of 32, 8
    // and 32 bytes and the middle one dropped, the third moves from offset 40 to 32 past the
    // level's start.
    for (std::size_t i = level.entryCount; i < entries_.size(); ++i) {
        Entry entry = entries_[i];
        if (!keepsSomeOf(top, entry)) continue;
        std::memmove(bytes_.data() + byteCount, bytes_.data() + entry.offset, entry.length);
        entry.offset = byteCount;
        byteCount += entry.length;
        entries_[entryCount++] = entry;
    }
    entries_.resize(entryCount);
    bytes_.resize(byteCount);
    // The intervals themselves are not handed down: a span kept here is still undone by the level
    // below unless that level keeps it too.
    kept_.resize(level.keptCount);
    keptBits_.resize(level.keptBitsCount);
    levels_.pop_back();
}

void RamUndoLog::restore(std::size_t level, const Entry& entry, RestoreObserver* observer) {
    if (entry.length == 0) return;
    const std::uint8_t* saved = bytes_.data() + entry.offset;
    if (entry.lines) {
        const std::uintptr_t begin = address(entry.host);
        const std::uintptr_t end = begin + entry.length;
        if (!keepsAnyOf(level, begin, end)) {
            restoreSpan(entry.host, saved, entry.length, observer);
            return;
        }
        // The level's intervals are sorted and merged by now, their ends ascending: restore the
        // gaps between those that reach into the lines.
        const auto first = kept_.begin() + static_cast<std::ptrdiff_t>(levels_[level].keptCount);
        const auto last = kept_.begin() + static_cast<std::ptrdiff_t>(keptEnd(level));
        auto kept = std::upper_bound(first, last, begin, [](std::uintptr_t a, const Interval& i) { return a < i.end; });
        std::uintptr_t cursor = begin;
        // For a line at 0x100..0x120 with 0x108..0x110 kept, this restores 0x100..0x108, and the
        // tail after the loop restores 0x110..0x120.
        for (; kept != last && kept->begin < end; ++kept) {
            if (kept->begin > cursor)
                restoreSpan(entry.host + (cursor - begin), saved + (cursor - begin), kept->begin - cursor, observer);
            cursor = std::max(cursor, kept->end);
        }
        if (cursor < end) restoreSpan(entry.host + (cursor - begin), saved + (cursor - begin), end - cursor, observer);
        return;
    }
    if (isKept(level, entry)) return;
    // Merges the saved word with the present one: old 0x1234, now 0xABCD and mask 0xFF give
    // 0x12CD.
    if (const std::uint64_t mask = keptBitsOf(level, entry)) {
        std::uint64_t old = 0, now = 0;
        std::memcpy(&old, saved, sizeof old);
        std::memcpy(&now, entry.host, sizeof now);
        now = (old & ~mask) | (now & mask);
        std::memcpy(entry.host, &now, sizeof now);
        return;
    }
    restoreSpan(entry.host, saved, entry.length, observer);
}

void RamUndoLog::restoreSpan(std::uint8_t* host, const std::uint8_t* saved, std::size_t length,
                             RestoreObserver* observer) {
    std::memcpy(host, saved, length);
    if (observer != nullptr) observer->restored(host, static_cast<std::uint32_t>(length));
}

bool RamUndoLog::save(void* host, std::uint32_t length) {
    if (levels_.empty() || length == 0) return true;
    auto* bytes = static_cast<std::uint8_t*>(host);
    const bool lines = covers(bytes, length);
    if (lines) saveLines(bytes, length);
    // Without any kept span no level can keep the store, and covered bytes are already in their
    // lines.
    if (kept_.empty()) {
        if (!lines) append(bytes, length, false);
        return false;
    }
    // With spans kept the store is saved on its own as well, so that one reaching past a kept
    // span's edge is undone whole.
    append(bytes, length, false);
    // The answer reflects the spans declared so far; a keep made after the save still counts at
    // rollback, because pop looks the spans up then.
    for (std::size_t level = levels_.size(); level-- > 0;)
        if (!isKept(level, host, bytes + length)) return false;
    return true;
}

void RamUndoLog::append(std::uint8_t* host, std::uint32_t length, bool lines) {
    // The offset is read before the bytes go in. Appending only at the end keeps offsets
    // ascending, which pop's packing relies on.
    entries_.push_back({host, length, bytes_.size(), lines});
    bytes_.insert(bytes_.end(), host, host + length);
}

void RamUndoLog::saveLines(std::uint8_t* host, std::uint32_t length) {
    const auto offset = static_cast<std::size_t>(address(host) - address(linesBase_));
    const std::size_t last = (offset + length - 1) >> kLineShift;
    for (std::size_t line = offset >> kLineShift; line <= last;) {
        if (lineStamps_[line] == stamp_) {
            ++line;
            continue;
        }
        // Neighbouring unsaved lines are stamped and saved as one entry.
        std::size_t end = line;
        while (end <= last && lineStamps_[end] != stamp_) lineStamps_[end++] = stamp_;
        const std::size_t from = line << kLineShift;
        // The last line may be cut short by the end of the covered span, and bytes beyond it must
        // not be read.
        const std::size_t to = std::min(end << kLineShift, linesBytes_);
        append(linesBase_ + from, static_cast<std::uint32_t>(to - from), true);
        line = end;
    }
}

void RamUndoLog::keep(const void* host, std::size_t length) {
    if (levels_.empty()) return;
    kept_.push_back({address(host), address(host) + length});
    // Sorting waits for the next query, so a series of keeps costs one sort.
    levels_.back().sorted = false;
}

void RamUndoLog::keepBits(const std::uint64_t* word, std::uint64_t mask) {
    if (levels_.empty() || mask == 0) return;
    keptBits_.push_back({address(word), mask});
}

void RamUndoLog::dropKept(std::size_t level) {
    checkLevel(level);
    // Only the flag changes and nothing sets it again, so later keeps at this level count for
    // nothing either. The intervals stay in kept_, and save goes on making separate entries.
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
    // Finds the last interval starting at or before lo. Merging makes this one test enough:
    // 0x100..0x110 and 0x110..0x120 are one interval by now, so 0x108..0x118 is kept.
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
    // With no level open the argument is destroyed on return, which frees the memory at once.
    if (!levels_.empty()) held_.push_back(std::move(memory));
}

bool RamUndoLog::isKept(std::size_t level, const Entry& entry) {
    return isKept(level, entry.host, entry.host + entry.length);
}

bool RamUndoLog::keepsAnyOf(std::size_t level, std::uintptr_t begin, std::uintptr_t end) {
    checkLevel(level);
    if (!levels_[level].keeps || levels_[level].keptCount == keptEnd(level)) return false;
    if (!levels_[level].sorted) sortKept(level);
    const auto first = kept_.begin() + static_cast<std::ptrdiff_t>(levels_[level].keptCount);
    const auto last = kept_.begin() + static_cast<std::ptrdiff_t>(keptEnd(level));
    // Finds the last interval starting before end. Ends ascend after merging, so if this one does
    // not reach past begin, no earlier one does.
    const auto after = std::lower_bound(first, last, end, [](const Interval& i, std::uintptr_t e) { return i.begin < e; });
    return after != first && std::prev(after)->end > begin;
}

bool RamUndoLog::keepsSomeOf(std::size_t level, const Entry& entry) {
    if (entry.lines) return keepsAnyOf(level, address(entry.host), address(entry.host) + entry.length);
    return isKept(level, entry) || keptBitsOf(level, entry) != 0;
}

std::uint64_t RamUndoLog::keptBitsOf(std::size_t level, const Entry& entry) const {
    if (entry.length != sizeof(std::uint64_t) || !levels_[level].keeps) return 0;
    const std::size_t end = level + 1 < levels_.size() ? levels_[level + 1].keptBitsCount : keptBits_.size();
    std::uint64_t mask = 0;
    // Only an entry of exactly this word matches; masks declared separately add up, so 0x0F and
    // 0xF0 keep 0xFF.
    for (std::size_t i = levels_[level].keptBitsCount; i < end; ++i)
        if (keptBits_[i].word == address(entry.host)) mask |= keptBits_[i].mask;
    return mask;
}

std::size_t RamUndoLog::keptEnd(std::size_t level) const {
    // With keptCount 0 and 3 for two levels and five intervals, level 0 owns 0 to 2 and level 1
    // owns 3 and 4.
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
    // Three intervals of which two touch leave merged at begin + 1, so one slot is removed.
    const std::size_t removed = end > begin ? end - (merged + 1) : 0;
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(end - removed),
                kept_.begin() + static_cast<std::ptrdiff_t>(end));
    // The levels above start that many places earlier now; without this their slices would miss
    // their own first intervals.
    for (std::size_t above = level + 1; above < levels_.size(); ++above) levels_[above].keptCount -= removed;
    levels_[level].sorted = true;
}

}  // namespace psx::cpu
