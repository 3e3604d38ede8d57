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

constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr std::uint64_t kPhysicalEnd = 0x20000000;
constexpr std::uint32_t kCachedSegment = 0x80000000;

log::Channel g_cdChannel{"cd"};

bool containsAddress(std::uint64_t range, std::uint32_t physical) {
    return rangeLow(range) <= physical && physical < rangeHigh(range);
}

bool holdsAddress(const ImageRecord& record, std::uint32_t physical) {
    return std::ranges::any_of(record.ranges, [&](std::uint64_t r) { return containsAddress(r, physical); });
}

bool overlaps(std::uint64_t a, std::uint64_t b) {
    return rangeLow(a) < rangeHigh(b) && rangeLow(b) < rangeHigh(a);
}

bool containsRange(std::uint64_t outer, std::uint64_t inner) {
    return rangeLow(outer) <= rangeLow(inner) && rangeHigh(inner) <= rangeHigh(outer);
}

bool empty(std::uint64_t range) { return rangeLow(range) >= rangeHigh(range); }

auto activeNewestFirst(const std::vector<CodeImage>& images) {
    return images | std::views::reverse | std::views::filter([](const CodeImage& image) { return image.active; });
}

// RAM bytes of a range already known to lie inside main RAM.
std::span<const std::uint8_t> ramBytes(const Core& core, std::uint32_t offset, std::uint32_t length) {
    return std::span<const std::uint8_t>(core.ram).subspan(offset, length);
}

}  // namespace

ImageIdentity CodeImageRegistry::append(ImageRecord record) {
    const ImageIdentity identity{nextImageNumber_++, nextGeneration_++};
    images_.push_back(CodeImage{std::move(record), identity, true});
    return identity;
}

ImageIdentity CodeImageRegistry::add(std::string label, std::uint64_t physicalRange, std::uint64_t digestPrefix) {
    const ImageIdentity identity = append(ImageRecord{std::move(label), digestPrefix, {physicalRange}});
    ++changeCount_;
    ++*classificationGeneration_;
    return identity;
}

std::optional<ImageIdentity> CodeImageRegistry::find(std::uint32_t address) const {
    const std::uint32_t physical = address & kPhysicalMask;
    for (const CodeImage& image : activeNewestFirst(images_))
        if (holdsAddress(image.record, physical)) return image.identity;
    return std::nullopt;
}

std::optional<ImageIdentity> CodeImageRegistry::covering(std::uint64_t physicalRange) const {
    if (rangeHigh(physicalRange) > kPhysicalEnd || empty(physicalRange)) return std::nullopt;
    // The newest code at any part of the range decides: older images beneath it are stale there.
    for (const CodeImage& image : activeNewestFirst(images_))
        for (std::uint64_t range : image.record.ranges)
            if (overlaps(range, physicalRange))
                return containsRange(range, physicalRange) ? std::optional(image.identity) : std::nullopt;
    return std::nullopt;
}

std::optional<ImageRecord> CodeImageRegistry::describe(ImageIdentity identity) const {
    auto it = std::ranges::find(images_, identity, &CodeImage::identity);
    if (it == images_.end()) return std::nullopt;
    return it->record;
}

bool anyImageHolds(std::span<const ImageRecord> records, std::uint32_t address) {
    const std::uint32_t physical = address & kPhysicalMask;
    return std::ranges::any_of(records, [&](const ImageRecord& record) { return holdsAddress(record, physical); });
}

std::vector<ImageRecord> CodeImageRegistry::exportActive() const {
    std::vector<ImageRecord> records;
    for (const CodeImage& image : images_)
        if (image.active) records.push_back(image.record);
    return records;
}

void CodeImageRegistry::importActive(std::span<const ImageRecord> records) {
    std::size_t matched = 0;
    bool matching = true;
    for (CodeImage& image : images_) {
        if (!image.active) continue;
        if (matching && matched < records.size() && image.record == records[matched]) {
            ++matched;
            continue;
        }
        matching = false;
        image.active = false;
    }
    for (const ImageRecord& record : records.subspan(matched)) append(record);
    ++changeCount_;
    ++*classificationGeneration_;
}

ImageDigest imageDigest(std::span<const std::uint8_t> bytes) {
    const host::Sha256Digest digest = host::sha256_digest(bytes);
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i) prefix = prefix << 8 | digest[i];
    return ImageDigest{host::sha256_hex(digest), prefix};
}

ImageIdentity publishImage(Core& core, std::string_view label, std::uint64_t physicalRange, const ImageDigest& digest) {
    std::string text(label);
    text += " SHA-256 ";
    text += digest.hex;
    return core.codeImages().add(std::move(text), physicalRange, digest.prefix);
}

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
    if (registry.covering(module)) return;
    const std::uint32_t lo = rangeLow(module);
    const std::uint32_t hi = rangeHigh(module);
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
