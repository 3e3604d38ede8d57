/*
 * Keeps a sorted set of host buffers keyed by normalised guest address, and serves a render's
 * reads and writes from them. Ranges must be mapped before they are written; a read outside them
 * returns false, while an access that starts inside one and runs past its end aborts. Companion
 * records are allocated for a range on the first shadowed write, and plain writes mark the records
 * they touch as invalid. Buffers of merged or reset ranges go to pools and are reused by later
 * mappings.
 */
#include "titles/orvik/render/emit_memory.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/log.hpp"

namespace orvik {

namespace {

template <class... Args>
[[noreturn]] void fatal(std::string_view format, const Args&... args) {
    vantor::log::logf(vantor::log::kError, "emit-memory", format, args...);
    std::abort();
}

}  // namespace

// Tries the range of the previous hit, then searches. Since ranges do not overlap, only the last
// one starting at or below the address can hold it. The cached index goes stale when ranges_
// changes, so map and reset clear it.
EmitMemory::Range* EmitMemory::find(std::uint32_t a) {
    if (lastHit_ != kNone && ranges_[lastHit_].holds(a)) return &ranges_[lastHit_];
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), a,
                                        [](std::uint32_t v, const Range& r) { return v < r.start; });
    if (after == ranges_.begin() || !std::prev(after)->holds(a)) return nullptr;
    lastHit_ = static_cast<std::size_t>(std::prev(after) - ranges_.begin());
    return &ranges_[lastHit_];
}

bool EmitMemory::read(std::uint32_t address, std::span<std::uint8_t> out) {
    const std::uint32_t a = normalise(address);
    const Range* r = find(a);
    if (r == nullptr) return false;
    // The sum is 64-bit so that it cannot wrap. Touching ranges are merged, so running past the
    // end means there is a gap, not a neighbour to continue in.
    if (a + std::uint64_t{out.size()} > r->end())
        fatal("a {}-byte read at 0x{:08X} runs past its host range", out.size(), address);
    std::memcpy(out.data(), r->bytes.data() + (a - r->start), out.size());
    return true;
}

// Unlike read, this does not fault: words outside the range or without records come back as
// default records.
void EmitMemory::readShadows(std::uint32_t address, std::span<ShadowRecord> out) {
    const std::uint32_t a = normalise(address);
    const Range* r = find(a);
    if (r == nullptr || r->shadows.empty()) {
        std::fill(out.begin(), out.end(), ShadowRecord{});
        return;
    }
    // Records count from the word base: with a start of 0x80010006 the base is 0x80010004, so
    // address 0x8001000C has index 2.
    const std::size_t first = (a - r->wordBase()) / 4;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = first + i < r->shadows.size() ? r->shadows[first + i] : ShadowRecord{};
}

// The reference points into ranges_, so it must not be kept across map or reset.
EmitMemory::Range& EmitMemory::rangeForWrite(std::uint32_t address, std::uint32_t size) {
    const std::uint32_t a = normalise(address);
    Range* r = find(a);
    if (r == nullptr) fatal("a render wrote {} bytes to 0x{:08X}, outside its host ranges", size, address);
    if (a + std::uint64_t{size} > r->end())
        fatal("a {}-byte write at 0x{:08X} runs past its host range", size, address);
    return *r;
}

void EmitMemory::invalidate(Range& range, std::uint32_t a, std::uint32_t size) {
    if (range.shadows.empty() || size == 0) return;
    // A partly overwritten word counts as touched: 2 bytes written at base + 3 invalidate words 0
    // and 1.
    const std::size_t first = (a - range.wordBase()) / 4, last = (a + size - 1 - range.wordBase()) / 4;
    for (std::size_t i = first; i <= last && i < range.shadows.size(); ++i) range.shadows[i].valid = 0;
}

void EmitMemory::write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    Range& r = rangeForWrite(address, size);
    const std::uint32_t a = normalise(address);
    std::memcpy(r.bytes.data() + (a - r.start), bytes.data(), size);
    invalidate(r, a, size);
}

void EmitMemory::makeShadows(Range& range) {
    if (!range.shadows.empty()) return;
    if (!shadowPool_.empty()) {
        range.shadows = std::move(shadowPool_.back());
        shadowPool_.pop_back();
    }
    // Resets a recycled vector as well, so records from its former range cannot show up in this
    // one.
    range.shadows.assign(range.wordCount(), ShadowRecord{});
}

void EmitMemory::writeShadowed(std::uint32_t address, std::uint32_t value, const VertexCompanion& companion) {
    Range& r = rangeForWrite(address, 4);
    const std::uint32_t a = normalise(address);
    std::memcpy(r.bytes.data() + (a - r.start), &value, 4);
    // Records are created on demand here; the other words of the range start out with default
    // records.
    makeShadows(r);
    r.shadows[(a - r.wordBase()) / 4] = {companion, 1};
}

// Best fit: the smallest spare buffer large enough, else the largest one, else a new one.
std::vector<std::uint8_t> EmitMemory::takeBuffer(std::size_t size) {
    std::vector<std::uint8_t> buffer;
    if (!bytePool_.empty()) {
        auto chosen = bytePool_.end();
        for (auto it = bytePool_.begin(); it != bytePool_.end(); ++it)
            if (it->capacity() >= size && (chosen == bytePool_.end() || it->capacity() < chosen->capacity()))
                chosen = it;
        if (chosen == bytePool_.end())
            chosen = std::max_element(bytePool_.begin(), bytePool_.end(),
                                      [](const auto& x, const auto& y) { return x.capacity() < y.capacity(); });
        buffer = std::move(*chosen);
        bytePool_.erase(chosen);
    }
    // Zeroes reused memory too, so bytes that no merged range covers read as 0 and not as
    // leftovers.
    buffer.assign(size, 0);
    return buffer;
}

void EmitMemory::giveBack(Range& range) {
    bytePool_.push_back(std::move(range.bytes));
    if (!range.shadows.empty()) shadowPool_.push_back(std::move(range.shadows));
}

// Returns a view of the requested bytes, not of the whole merged range. The view lasts until its
// range is merged into another or reset; mapping elsewhere moves the Range objects but not their
// byte storage.
std::span<std::uint8_t> EmitMemory::map(std::uint32_t address, std::uint32_t size) {
    const std::uint32_t a = normalise(address);
    auto first = std::lower_bound(ranges_.begin(), ranges_.end(), a,
                                  [](const Range& r, std::uint32_t v) { return r.start < v; });
    // The lower bound skips a range that starts before the address, so step back if that one
    // reaches or touches it.
    if (first != ranges_.begin() && std::prev(first)->end() >= a) --first;
    std::uint64_t low = a, high = std::uint64_t{a} + size;
    auto last = first;
    // With ranges 0x80001000..0x80001010 and 0x80001020..0x80001030, mapping 0x10 bytes at
    // 0x80001010 touches both and grows low and high to one range of 0x30 bytes.
    for (; last != ranges_.end() && last->start <= high; ++last) {
        low = std::min<std::uint64_t>(low, last->start);
        high = std::max(high, last->end());
    }
    // A span already covered by one range keeps its bytes and records, which is why mapZero clears
    // them itself.
    if (last - first == 1 && first->start == low && first->end() == high)
        return {first->bytes.data() + (a - first->start), size};

    Range merged{.start = static_cast<std::uint32_t>(low),
                 .bytes = takeBuffer(static_cast<std::size_t>(high - low)),
                 .shadows = {}};
    const bool anyShadows = std::any_of(first, last, [](const Range& r) { return !r.shadows.empty(); });
    if (anyShadows) makeShadows(merged);
    for (auto it = first; it != last; ++it) {
        std::memcpy(merged.bytes.data() + (it->start - merged.start), it->bytes.data(), it->bytes.size());
        if (!it->shadows.empty())
            std::copy(it->shadows.begin(), it->shadows.end(),
                      merged.shadows.begin() + (it->wordBase() - merged.wordBase()) / 4);
        // Moves the buffers out, so it has to follow both copies.
        giveBack(*it);
    }
    const auto at = ranges_.erase(first, last);
    const auto placed = ranges_.insert(at, std::move(merged));
    lastHit_ = kNone;
    return {placed->bytes.data() + (a - placed->start), size};
}

void EmitMemory::mapCopy(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const std::span<std::uint8_t> target = map(address, size);
    std::memcpy(target.data(), bytes.data(), size);
    // The lookup can fail for an empty span, since a range of no bytes holds no address.
    if (Range* r = find(normalise(address))) invalidate(*r, normalise(address), size);
}

void EmitMemory::mapZero(std::uint32_t address, std::uint32_t size) {
    const std::span<std::uint8_t> target = map(address, size);
    std::fill(target.begin(), target.end(), 0);
    if (Range* r = find(normalise(address))) invalidate(*r, normalise(address), size);
}

// Bytes changed through this span do not invalidate companion records, as write would.
std::span<std::uint8_t> EmitMemory::hostSpan(std::uint32_t address, std::uint32_t size) {
    const std::uint32_t a = normalise(address);
    Range* r = find(a);
    if (r == nullptr || a + std::uint64_t{size} > r->end())
        fatal("no host range holds {} bytes at 0x{:08X}", size, address);
    return {r->bytes.data() + (a - r->start), size};
}

void EmitMemory::reset() {
    // Buffers must move to the pools before clear, which would free them.
    for (Range& r : ranges_) giveBack(r);
    ranges_.clear();
    lastHit_ = kNone;
}

}  // namespace orvik
