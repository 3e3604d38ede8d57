/*
 * Keeps a growing list of published guest code ranges and answers which one owns an address. A
 * publication hashes the bytes in RAM, appends an entry and advances the change count and the
 * Core's classification generation. Lookups by address or range walk the active entries from
 * newest to oldest, so later code shadows earlier code without editing it. A state load retires
 * entries by clearing a flag; they stay in the list, so old identities can still be described.
 */
#include "machine/code_images.hpp"

#include <algorithm>
#include <ranges>

#include "machine/core.hpp"
#include "machine/execution_result.hpp"
#include "machine/invalidation.hpp"
#include "machine/run_stop.hpp"
#include "support/sha2.hpp"

namespace psx {

namespace {

// Drops the segment bits: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr std::uint64_t kPhysicalEnd = 0x20000000;
constexpr std::uint32_t kCachedSegment = 0x80000000;

log::Channel g_cdChannel{"cd"};

bool containsAddress(std::uint64_t range, std::uint32_t physical) {
    return rangeLow(range) <= physical && physical < rangeHigh(range);
}

bool holdsAddress(std::span<const std::uint64_t> ranges, std::uint32_t physical) {
    return std::ranges::any_of(ranges, [&](std::uint64_t r) { return containsAddress(r, physical); });
}

// Ranges that only touch do not overlap: for [0x1000, 0x2000) and [0x2000, 0x3000) the second test
// fails. An empty range strictly inside another does pass, so covering rejects empty ranges first.
bool overlaps(std::uint64_t a, std::uint64_t b) {
    return rangeLow(a) < rangeHigh(b) && rangeLow(b) < rangeHigh(a);
}

bool containsRange(std::uint64_t outer, std::uint64_t inner) {
    return rangeLow(outer) <= rangeLow(inner) && rangeHigh(inner) <= rangeHigh(outer);
}

bool empty(std::uint64_t range) { return rangeLow(range) >= rangeHigh(range); }

template <typename Entries>
auto activeNewestFirst(const Entries& entries) {
    return entries | std::views::reverse | std::views::filter([](const auto& entry) { return entry.active; });
}

// RAM bytes of a range already known to lie inside main RAM.
std::span<const std::uint8_t> ramBytes(const Core& core, std::uint32_t offset, std::uint32_t length) {
    return std::span<const std::uint8_t>(core.ram).subspan(offset, length);
}

}  // namespace

// Leaves both change counters alone, so that a state load can append many entries and count as one
// change.
ImageIdentity CodeImageRegistry::append(std::string_view label, std::uint64_t digestPrefix,
                                        std::span<const std::uint64_t> ranges) {
    const ImageIdentity identity{nextImageNumber_++, nextGeneration_++};
    // Offsets rather than views, because the pools may move when they grow. They are read before
    // the pools grow: with 20 label characters and 2 ranges stored, a new 10-character label gets
    // labelAt 20 and rangesAt 2.
    entries_.push_back(Entry{.identity = identity,
                             .digestPrefix = digestPrefix,
                             .labelAt = labels_.size(),
                             .labelLength = label.size(),
                             .rangesAt = ranges_.size(),
                             .rangeCount = ranges.size()});
    labels_.append(label);
    ranges_.insert(ranges_.end(), ranges.begin(), ranges.end());
    return identity;
}

// The view points into the pool and is valid only until the next append.
std::string_view CodeImageRegistry::labelOf(const Entry& entry) const {
    return std::string_view(labels_).substr(entry.labelAt, entry.labelLength);
}

std::span<const std::uint64_t> CodeImageRegistry::rangesOf(const Entry& entry) const {
    return std::span<const std::uint64_t>(ranges_).subspan(entry.rangesAt, entry.rangeCount);
}

bool CodeImageRegistry::holds(const Entry& entry, std::uint32_t physical) const {
    return holdsAddress(rangesOf(entry), physical);
}

bool CodeImageRegistry::matches(const Entry& entry, const ImageRecord& record) const {
    return entry.digestPrefix == record.digestPrefix && labelOf(entry) == record.label &&
           std::ranges::equal(rangesOf(entry), record.ranges);
}

ImageRecord CodeImageRegistry::recordOf(const Entry& entry) const {
    const std::span<const std::uint64_t> ranges = rangesOf(entry);
    return ImageRecord{std::string(labelOf(entry)), entry.digestPrefix, {ranges.begin(), ranges.end()}};
}

ImageIdentity CodeImageRegistry::add(std::string label, std::uint64_t physicalRange, std::uint64_t digestPrefix) {
    const ImageIdentity identity = append(label, digestPrefix, std::span(&physicalRange, 1));
    ++changeCount_;
    ++*classificationGeneration_;
    return identity;
}

std::optional<ImageIdentity> CodeImageRegistry::find(std::uint32_t address) const {
    const std::uint32_t physical = address & kPhysicalMask;
    for (const Entry& entry : activeNewestFirst(entries_))
        if (holds(entry, physical)) return entry.identity;
    return std::nullopt;
}

// Given an older image at [0x10000, 0x20000) and a newer one at [0x18000, 0x1C000), asking for
// [0x18000, 0x1A000) yields the newer, while [0x10000, 0x19000) yields none although the older
// contains it. Pieces are not joined: a range spread over two ranges of one image also yields
// none.
std::optional<ImageIdentity> CodeImageRegistry::covering(std::uint64_t physicalRange) const {
    if (rangeHigh(physicalRange) > kPhysicalEnd || empty(physicalRange)) return std::nullopt;
    // The newest code at any part of the range decides: older images beneath it are stale there.
    for (const Entry& entry : activeNewestFirst(entries_))
        for (std::uint64_t range : rangesOf(entry))
            if (overlaps(range, physicalRange))
                return containsRange(range, physicalRange) ? std::optional(entry.identity) : std::nullopt;
    return std::nullopt;
}

std::optional<ImageRecord> CodeImageRegistry::describe(ImageIdentity identity) const {
    auto it = std::ranges::find(entries_, identity, &Entry::identity);
    if (it == entries_.end()) return std::nullopt;
    return recordOf(*it);
}

bool anyImageHolds(std::span<const ImageRecord> records, std::uint32_t address) {
    const std::uint32_t physical = address & kPhysicalMask;
    return std::ranges::any_of(records, [&](const ImageRecord& record) { return holdsAddress(record.ranges, physical); });
}

std::vector<ImageRecord> CodeImageRegistry::exportActive() const {
    std::vector<ImageRecord> records;
    // The order must survive, because it decides which image shadows which after an import.
    for (const Entry& entry : entries_)
        if (entry.active) records.push_back(recordOf(entry));
    return records;
}

// With A, B, C active and the list A, D, C, A keeps its identity, B and C are retired, and D and C
// are appended with new identities. The old C cannot stay, since it would then lie beneath D in
// publication order.
void CodeImageRegistry::importActive(std::span<const ImageRecord> records) {
    std::size_t matched = 0;
    bool matching = true;
    for (Entry& entry : entries_) {
        // Entries retired earlier are skipped without ending the matching run.
        if (!entry.active) continue;
        if (matching && matched < records.size() && matches(entry, records[matched])) {
            ++matched;
            continue;
        }
        matching = false;
        entry.active = false;
    }
    for (const ImageRecord& record : records.subspan(matched)) append(record.label, record.digestPrefix, record.ranges);
    // Counted even when every entry matched and nothing was replaced.
    ++changeCount_;
    ++*classificationGeneration_;
}

ImageDigest imageDigest(std::span<const std::uint8_t> bytes) {
    const host::Sha256Digest digest = host::sha256_digest(bytes);
    std::uint64_t prefix = 0;
    // Byte 0 ends up in the top bits: 0x12 then 0x34 gives 0x1234 after two rounds.
    for (std::size_t i = 0; i < 8; ++i) prefix = prefix << 8 | digest[i];
    return ImageDigest{host::sha256_hex(digest), prefix};
}

ImageIdentity publishImage(Core& core, std::string_view label, std::uint64_t physicalRange, const ImageDigest& digest) {
    std::string text(label);
    text += " SHA-256 ";
    text += digest.hex;
    return core.codeImages().add(std::move(text), physicalRange, digest.prefix);
}

// The bytes are hashed where they lie in RAM, so the transfer must be complete before the call.
// Addresses that mask to 2 MiB or above are refused, even where they would mirror RAM.
CdLandingResult publishCdLanding(Core& core, const StockCdReadRecord& record) {
    const std::uint32_t physical = record.guestAddress & kPhysicalMask;
    // Summed in 64 bits: a huge byte count must not wrap back into RAM.
    if (physical < kRamSize && record.byteCount != 0 && std::uint64_t{physical} + record.byteCount <= kRamSize) {
        CdLandingResult result{imageDigest(ramBytes(core, physical, record.byteCount)), true};
        const ImageIdentity identity =
            publishImage(core, "CD read", packRange(physical, physical + record.byteCount), result.digest);
        if (g_cdChannel.enabled())
            log::logf(log::kDebug, "cd",
                      "stock CdRead of {} sector(s) from LBA {} published as image {} generation {}: "
                      "0x{:08X}..0x{:08X}, SHA-256 {}",
                      record.sectorCount, record.lba, identity.number, identity.generation, record.guestAddress,
                      record.guestAddress + record.byteCount, result.digest.hex);
        return result;
    }

    constexpr std::string_view kReason = "the landed range is empty or does not fit guest main RAM";
    ExecutionResult fault;
    fault.kind = ExitKind::Fault;
    fault.pc = core.regs[kRegPc];
    fault.text = "stock CdRead landing refused: " + std::string(kReason);
    postResultAlways(core, std::move(fault));
    log::logf(log::kError, "cd", "stock CdRead landing of {} byte(s) at 0x{:08X} from LBA {} was NOT published as an image: {}",
              record.byteCount, record.guestAddress, record.lba, kReason);
    return CdLandingResult{};
}

void activateCodeModule(Core& core, std::uint64_t landedRange) {
    CodeImageRegistry& registry = core.codeImages();
    const CodeModuleMap* modules = registry.codeModuleMap();
    if (modules == nullptr) return;
    const std::uint64_t module = modules->codeModuleAt(landedRange);
    if (empty(module) || empty(landedRange) || !containsRange(module, landedRange)) return;
    // A CD read published inside the module hides an older module image: for module [0x100000,
    // 0x140000) and a newer read at [0x130000, 0x140000), covering finds the read, which does not
    // contain the module, so the whole module is hashed and published again.
    if (registry.covering(module)) return;
    const std::uint32_t lo = rangeLow(module);
    const std::uint32_t hi = rangeHigh(module);
    // ramBytes does not check bounds, so a map answer past RAM has to stop here.
    if (hi > kRamSize) {
        log::logf(log::kError, "code-module",
                  "guest code module 0x{:08X}..0x{:08X} reaches past main RAM; it was NOT published", lo | kCachedSegment,
                  hi | kCachedSegment);
        return;
    }
    const ImageIdentity identity = publishImage(core, "guest-code-module", module, imageDigest(ramBytes(core, lo, hi - lo)));
    log::logf(log::kInfo, "code-module",
              "activated guest code module 0x{:08X}..0x{:08X} (image {} generation {}) after a CD transfer landed at "
              "0x{:08X}",
              lo | kCachedSegment, hi | kCachedSegment, identity.number, identity.generation,
              rangeLow(landedRange) | kCachedSegment);
}

}  // namespace psx
