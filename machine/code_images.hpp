#pragma once
// Guest code images: which published piece of guest code an address belongs to. Identities
// change whenever the code at a place is published again, so native overrides and diagnostics
// keyed by them never apply to code they were not made for.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace psx {

class Core;

// Printed as "image {number}:{generation}". A zero number names no image.
struct ImageIdentity {
    std::uint64_t number = 0;
    std::uint64_t generation = 0;
    bool operator==(const ImageIdentity&) const = default;
};

// What a machine state keeps of an image, and what describe answers.
struct ImageRecord {
    std::string label;
    std::uint64_t digestPrefix = 0;    // the first 8 digest bytes, big-endian
    std::vector<std::uint64_t> ranges;  // packed physical [lo, hi)
    bool operator==(const ImageRecord&) const = default;
};

// The title runtime's knowledge of the code modules that CD transfers complete.
class CodeModuleMap {
public:
    virtual ~CodeModuleMap() = default;
    // The packed RAM-offset range of the module that a landing completes; empty when none.
    virtual std::uint64_t codeModuleAt(std::uint64_t landedRange) const = 0;
};

class CodeImageRegistry {
public:
    // Bound to the Core's classification generation, which advances whenever the set of
    // active images changes.
    explicit CodeImageRegistry(std::uint64_t& generation) : classificationGeneration_(&generation) {}

    ImageIdentity add(std::string label, std::uint64_t physicalRange, std::uint64_t digestPrefix);
    // The newest active image owning the address.
    std::optional<ImageIdentity> find(std::uint32_t address) const;
    // The newest active image overlapping the range, when it contains all of it.
    std::optional<ImageIdentity> covering(std::uint64_t physicalRange) const;
    // Any image with the identity, active or not.
    std::optional<ImageRecord> describe(ImageIdentity identity) const;
    std::uint64_t changeCount() const { return changeCount_; }

    // The active images, oldest first, for machine states.
    std::vector<ImageRecord> exportActive() const;
    // A state load: keeps the leading active images that match the list, retires the rest and
    // publishes the unmatched entries afresh.
    void importActive(std::span<const ImageRecord> records);

    // Null: no title runtime with code modules.
    void setCodeModuleMap(const CodeModuleMap* map) { codeModules_ = map; }
    const CodeModuleMap* codeModuleMap() const { return codeModules_; }

private:
    // An image's label and ranges lie in the shared pools, so that publishing one grows three
    // buffers rather than making two allocations of its own that live as long as the registry.
    struct Entry {
        ImageIdentity identity;
        std::uint64_t digestPrefix = 0;
        std::size_t labelAt = 0;
        std::size_t labelLength = 0;
        std::size_t rangesAt = 0;
        std::size_t rangeCount = 0;
        bool active = true;  // false once a state load replaced it
    };

    ImageIdentity append(std::string_view label, std::uint64_t digestPrefix, std::span<const std::uint64_t> ranges);
    std::string_view labelOf(const Entry& entry) const;
    std::span<const std::uint64_t> rangesOf(const Entry& entry) const;
    bool holds(const Entry& entry, std::uint32_t physical) const;
    bool matches(const Entry& entry, const ImageRecord& record) const;
    ImageRecord recordOf(const Entry& entry) const;

    std::uint64_t* classificationGeneration_;
    std::vector<Entry> entries_;  // publication order, oldest first
    std::string labels_;
    std::vector<std::uint64_t> ranges_;
    std::uint64_t nextImageNumber_ = 1;
    std::uint64_t nextGeneration_ = 1;
    std::uint64_t changeCount_ = 0;
    const CodeModuleMap* codeModules_ = nullptr;
};

// Whether one of the records, as a machine state keeps them, owns the address.
bool anyImageHolds(std::span<const ImageRecord> records, std::uint32_t address);

struct ImageDigest {
    std::string hex;          // 64 lower-case hexadecimal digits of the SHA-256
    std::uint64_t prefix = 0;  // its first 8 bytes, big-endian
};

ImageDigest imageDigest(std::span<const std::uint8_t> bytes);

// Publishes a range under label + " SHA-256 " + the digest's hexadecimal text.
ImageIdentity publishImage(Core& core, std::string_view label, std::uint64_t physicalRange, const ImageDigest& digest);

// The four fields of a landed stock CdRead that publishing needs.
struct StockCdReadRecord {
    std::uint32_t lba = 0;
    std::uint32_t sectorCount = 0;
    std::uint32_t guestAddress = 0;
    std::uint32_t byteCount = 0;
};

struct CdLandingResult {
    ImageDigest digest;  // empty when nothing was published
    bool published = false;
};

// Publishes a landed stock CdRead as "CD read"; a landing that is empty or leaves main RAM ends
// the current run with a fault.
CdLandingResult publishCdLanding(Core& core, const StockCdReadRecord& record);

// After a CD transfer landed at a packed RAM-offset range: publishes the code module that the
// landing completes, unless an active image covers it already.
void activateCodeModule(Core& core, std::uint64_t landedRange);

}  // namespace psx
