/*
 * Keeps the table of host routines by guest address. An insert replaces the handler of a known
 * address or appends a new entry, then raises the owning Core's classification generation so that
 * decisions cached from the old table are not reused. Registration goes through insert and aborts
 * on a refusal.
 */
#include "hle/hardware_services.hpp"

#include <algorithm>
#include <cstdlib>

#include "hle/platform_services.hpp"
#include "machine/game_hardware.hpp"

namespace psx::hle {

namespace {
constexpr const char* kChannel = "plat-hle";
}

void HardwareServiceTable::raiseGeneration() const {
    // Before the table has an owner no Core consults it, so no cached decision can be stale.
    if (platform_.owner != nullptr) ++platform_.owner->core.classificationGeneration;
}

bool HardwareServiceTable::insert(std::uint32_t address, HostRoutine handler) {
    if (handler == nullptr) {
        log::logf(log::kError, kChannel, "refused an empty hardware service at 0x{:08X}", address);
        return false;
    }
    for (std::int32_t i = 0; i < count_; ++i) {
        if (addresses_[i] != address) continue;
        // Inserting the same handler again at the VSync address passes; only a different one is
        // refused.
        if (vsyncLayout_ != nullptr && vsyncLayout_->vsyncAddress == address && handlers_[i] != handler) {
            log::logf(log::kError, kChannel, "refused replacement of the VSync frame boundary at 0x{:08X}", address);
            return false;
        }
        handlers_[i] = handler;
        raiseGeneration();
        return true;
    }
    if (count_ == kCapacity) {
        log::logf(log::kError, kChannel, "hardware-service table is full while registering 0x{:08X}", address);
        return false;
    }
    addresses_[count_] = address;
    handlers_[count_] = handler;
    ++count_;
    // The bounds start inverted, at 0xFFFFFFFF and 0, so the first entry sets both. lookup rejects
    // addresses outside them before it searches, so they must cover every entry.
    lowest_ = std::min(lowest_, address);
    highest_ = std::max(highest_, address);
    raiseGeneration();
    return true;
}

void registerHardwareService(HardwareServiceTable& table, std::uint32_t address, HostRoutine handler) {
    if (address == 0) return;
    if (!table.insert(address, handler)) std::abort();
}

void returnZeroService(Core& core) { core.regs[kRegV0] = 0; }

}  // namespace psx::hle
