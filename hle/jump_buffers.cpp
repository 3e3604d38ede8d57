// Jump buffers and the custom exception exit. The exit's B0:0x17 unwinds the host frames of its
// nested guest run with ReturnFromException back to takeCustomExit.

#include <array>
#include <cstdlib>

#include "hle/bios_hle.hpp"
#include "machine/guest_call/guest_call.hpp"

namespace psx::hle {

namespace {

constexpr InvalidationSource kStore = InvalidationSource::MappedStore;
constexpr std::uint32_t kS0Offset = 12;
constexpr std::uint32_t kGpOffset = 44;

log::Channel g_biosChannel{"bios"};

// The registers a jump buffer holds, in buffer order: ra, sp, fp, s0-s7, gp.
constexpr std::array<std::uint32_t, 12> kBufferRegisters = {kRegRa, kRegSp, kRegFp, 16, 17, 18, 19, 20, 21, 22, 23, kRegGp};

}  // namespace

void BiosHle::saveJumpBuffer(std::uint32_t buffer) {
    for (std::uint32_t i = 0; i < kBufferRegisters.size(); ++i)
        core_.write32(buffer + 4 * i, core_.regs[kBufferRegisters[i]], kStore);
}

bool BiosHle::restoreJmpBuf(std::uint32_t buffer) {
    if (buffer == 0) return false;
    // Everything but the saved ra, which is where the exit starts.
    for (std::uint32_t i = 1; i < kBufferRegisters.size(); ++i)
        core_.regs[kBufferRegisters[i]] = core_.read32(buffer + 4 * i);
    return true;
}

void BiosHle::setCustomExit(std::uint32_t buffer) {
    if (buffer == 0 || !g_biosChannel.enabled()) return;
    log::logf(log::kDebug, "bios", "B0:0x19 custom-exit buf=0x{:08X}: ra=0x{:08X} sp=0x{:08X} fp=0x{:08X} gp=0x{:08X}",
              buffer, core_.read32(buffer), core_.read32(buffer + 4), core_.read32(buffer + 8),
              core_.read32(buffer + kGpOffset));
    for (std::uint32_t i = 0; i < 8; ++i)
        log::logf(log::kDebug, "bios", "  s{} = 0x{:08X}", i, core_.read32(buffer + kS0Offset + 4 * i));
}

std::uint8_t BiosHle::takeCustomExit(std::uint32_t buffer, const ExitContinuation& continuation) {
    if (buffer == 0) return 0;
    const std::uint32_t entry = core_.read32(buffer);
    if (entry == 0) return 0;
    restoreJmpBuf(buffer);
    core_.regs[kRegV0] = 1;  // what the saved context sees as the result of its A0:0x13
    if (!continuation) return 0;
    try {
        continuation(core_, entry);
    } catch (const ReturnFromException&) {
        return 1;
    }
    return 2;
}

void BiosHle::customExceptionExit(Core& core, std::uint32_t entry) {
    guestCall(core, entry, {}, defaultGuestCallBudget(core), "BIOS custom exception exit");
}

void BiosHle::returnFromException(bool active) {
    if (active) throw ReturnFromException{};
    log::logf(log::kError, "irq", "B0:0x17 ReturnFromException called without an active custom exit");
    std::abort();
}

}  // namespace psx::hle
