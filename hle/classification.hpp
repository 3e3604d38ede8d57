#pragma once
// What serves a guest address that execution reaches: a native override of the image that owns
// it, a hardware service, a BIOS vector, a kernel pad entry, plain guest code, or nothing at all.

#include <cstdint>

#include "machine/code_images.hpp"

namespace psx {
class Core;
}

namespace psx::hle {

class OverrideRegistry;

// A hardware service: host code that serves a guest library entry for every title.
using HostRoutine = void (*)(Core&);

enum class AddressKind : std::uint8_t { GuestCode = 0, HostBoundary = 1, NoImage = 2 };

// The machine's hardware-service table, as classification sees it.
class HardwareServiceLookup {
public:
    virtual ~HardwareServiceLookup() = default;
    // Exact 32-bit compare; null when no service is registered there.
    virtual HostRoutine lookup(std::uint32_t address) const = 0;
};

// The emulated BIOS kernel, as classification and boundary dispatch see it.
class KernelBoundaryPort {
public:
    virtual ~KernelBoundaryPort() = default;
    virtual bool kernelTablesReady() const = 0;
    // Serves a call of vector 'A', 'B' or 'C'; false when not handled.
    virtual bool dispatch(char letter, std::uint8_t number) = 0;
    // False only for an A0 call that the library table serves; told to the side-effect journal.
    virtual bool isServedCall(char letter, std::uint8_t number) const = 0;
};

struct Classification {
    AddressKind kind = AddressKind::GuestCode;
    ImageIdentity overrideImage;       // through an override, else zero
    std::uint32_t overrideAddress = 0;
    HostRoutine hardwareService = nullptr;
    std::uint16_t padEntry = 0;        // bit 8: a kernel pad entry; low byte its number
    std::uint8_t biosLetter = 0;       // 'A', 'B', 'C' or 0

    bool isOverride() const { return overrideImage.number != 0; }
    bool isPadEntry() const { return (padEntry & kPadEntryFlag) != 0; }

    static constexpr std::uint16_t kPadEntryFlag = 0x100;
};

// The two kernel words in any segment. Whether they are pad entries depends on guest memory and
// on the BIOS, neither of which moves the classification generation.
constexpr bool hasKernelPadShape(std::uint32_t address) { return (address & 0x1FFFFFEF) == 0xE884; }

Classification classifyGuestAddress(Core& core, std::uint32_t address);
// With the Core's registry at hand; null: the Core has none.
Classification classifyGuestAddress(Core& core, const OverrideRegistry* registry, std::uint32_t address);

}  // namespace psx::hle
