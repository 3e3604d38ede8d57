/*
 * Decides what serves a guest address by trying the candidates in a fixed order, the first match
 * winning: an override registered for the owning image, then a hardware service, a BIOS vector and
 * a kernel pad entry. The last three are tried only while the Core has a game. What is left is
 * judged by the image lookup alone, except physical address zero, which counts as a boundary.
 */
#include "hle/classification.hpp"

#include <optional>

#include "hle/override_registry.hpp"
#include "machine/core.hpp"

namespace psx::hle {

namespace {

// Drops the segment bits, so 0x800000A0 and 0xA00000A0 both become 0xA0.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr std::uint32_t kKernelStackWord = 0x8000F16C;
constexpr std::uint32_t kKernelStackTop = 0x8000E000;

std::uint8_t biosLetter(std::uint32_t physical) {
    switch (physical) {
    case 0xA0: return 'A';
    case 0xB0: return 'B';
    case 0xC0: return 'C';
    default: return 0;
    }
}

// The shape test comes first, so guest memory is read only for the two candidate addresses.
bool isKernelPadEntry(Core& core, const OverrideRegistry* registry, std::uint32_t address) {
    if (!hasKernelPadShape(address) || registry == nullptr || registry->kernel() == nullptr) return false;
    return registry->kernel()->kernelTablesReady() && core.read32(kKernelStackWord) == kKernelStackTop;
}

Classification ofKind(AddressKind kind) {
    Classification found;
    found.kind = kind;
    return found;
}

Classification boundary() { return ofKind(AddressKind::HostBoundary); }

}  // namespace

Classification classifyGuestAddress(Core& core, std::uint32_t address) {
    return classifyGuestAddress(core, overrideRegistryOf(core), address);
}

Classification classifyGuestAddress(Core& core, const OverrideRegistry* registry, std::uint32_t address) {
    const std::uint32_t physical = address & kPhysicalMask;
    // Physical zero is not looked up, so it never has an owner and no override can match it.
    const std::optional<ImageIdentity> owner =
        physical != 0 ? core.codeImages().find(address) : std::optional<ImageIdentity>{};

    if (owner && registry != nullptr && registry->lookup({*owner, address})) {
        Classification found = boundary();
        found.overrideImage = *owner;
        found.overrideAddress = address;
        return found;
    }
    if (core.game != nullptr) {
        if (registry != nullptr && registry->hardwareServices() != nullptr) {
            if (HostRoutine service = registry->hardwareServices()->lookup(address)) {
                Classification found = boundary();
                found.hardwareService = service;
                return found;
            }
        }
        if (const std::uint8_t letter = biosLetter(physical); letter != 0) {
            Classification found = boundary();
            found.biosLetter = letter;
            return found;
        }
        if (isKernelPadEntry(core, registry, address)) {
            Classification found = boundary();
            // The shape leaves only bit 4 open: 0x8000E884 masks to 0xE884 and gives entry 0,
            // 0x8000E894 masks to 0xE894 and gives entry 1.
            const std::uint16_t entry = (address & 0xE894) == 0xE884 ? 0 : 1;
            found.padEntry = Classification::kPadEntryFlag | entry;
            return found;
        }
    }
    if (physical == 0) return boundary();
    return ofKind(owner ? AddressKind::GuestCode : AddressKind::NoImage);
}

}  // namespace psx::hle
