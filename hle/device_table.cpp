// The kernel's device table in guest memory: the control blocks that guest code finds through
// the kernel words at 0x150 and 0x154 when it resolves a device prefix such as "bu".

#include <algorithm>
#include <array>

#include "hle/bios_hle.hpp"

namespace psx::hle {

namespace {

constexpr InvalidationSource kStore = InvalidationSource::MappedStore;
// Four blocks of 80 bytes fill 0x8000F900 up to 0x8000FA40, exactly where the name area starts.
// Raising the device limit or the block size without moving the names would make the two overlap.
constexpr std::uint32_t kTableAddress = 0x8000F900;
constexpr std::uint32_t kNameArea = 0x8000FA40;
constexpr std::uint32_t kBlockBytes = 80;
constexpr std::uint32_t kNameSlotBytes = 16;
constexpr std::uint32_t kMaxDevices = 4;
constexpr std::size_t kMaxNameLength = kNameSlotBytes - 1;
constexpr std::uint32_t kTableAddressWord = 0x00000150;
constexpr std::uint32_t kTableSizeWord = 0x00000154;
constexpr std::uint32_t kFileWordA = 52;
constexpr std::uint32_t kFileWordB = 56;

constexpr std::uint32_t blockAddress(std::uint32_t index) { return kTableAddress + kBlockBytes * index; }

// The device name stored as the guest sees it: a name cut to what its slot holds.
std::string_view storedName(std::string_view name) { return name.substr(0, std::min(name.size(), kMaxNameLength)); }

}  // namespace

// Answers the block's address, or 0 when no device matches. The name is read back through the
// pointer in the block, so guest memory decides the match, not a host copy.
std::uint32_t BiosHle::findDevice(std::string_view name) {
    for (std::uint32_t i = 0; i < deviceCount; ++i) {
        const std::uint32_t namePointer = core_.read32(blockAddress(i));
        if (namePointer == 0) continue;
        std::array<char, kMaxNameLength + 1> stored{};
        const std::size_t length = core_.readString(namePointer, stored.data(), stored.size());
        if (std::string_view(stored.data(), length) == name) return blockAddress(i);
    }
    return 0;
}

void BiosHle::addDevice(std::string_view name) {
    // The search uses the cut name because that is what guest memory holds. Two names that agree
    // in their first 15 characters therefore count as one device, and the second adds nothing.
    if (findDevice(storedName(name)) != 0) return;
    if (deviceCount >= kMaxDevices) {
        log::logf(log::kWarn, "hle",
                  "device table full ({} entries) — '{}' NOT installed. Guest code resolving that prefix will find no "
                  "device and its open/firstfile will fail.",
                  kMaxDevices, name);
        return;
    }
    const std::uint32_t index = deviceCount;
    const std::uint32_t block = blockAddress(index);
    for (std::uint32_t offset = 0; offset < kBlockBytes; offset += 4) core_.write32(block + offset, 0, kStore);
    const std::uint32_t nameAddress = kNameArea + kNameSlotBytes * index;
    const std::string_view stored = storedName(name);
    for (std::uint32_t i = 0; i < stored.size(); ++i)
        core_.write8(nameAddress + i, static_cast<std::uint8_t>(stored[i]), kStore);
    // The cut to 15 characters leaves room for this terminator in the 16-byte slot.
    core_.write8(nameAddress + static_cast<std::uint32_t>(stored.size()), 0, kStore);
    core_.write32(block, nameAddress, kStore);
    ++deviceCount;
    // Published last, when the block and its name are complete. The size word counts bytes, not
    // devices: two devices give 160.
    core_.write32(kTableAddressWord, kTableAddress, kStore);
    core_.write32(kTableSizeWord, kBlockBytes * deviceCount, kStore);
    log::logf(log::kInfo, "hle",
              "BIOS device '{}' installed: DCB 0x{:08X} (table 0x{:08X}, {} device(s), {} bytes at kernel 0x150/0x154)",
              name, block, kTableAddress, deviceCount, kBlockBytes * deviceCount);
}

// Accepts the 0 that findDevice answers for an unknown name; without the test the writes would
// land at addresses 52 and 56 in low memory.
void BiosHle::clearFileWords(std::uint32_t block) {
    if (block == 0) return;
    core_.write32(block + kFileWordA, 0, kStore);
    core_.write32(block + kFileWordB, 0, kStore);
}

}  // namespace psx::hle
