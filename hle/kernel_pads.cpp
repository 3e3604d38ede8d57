/*
 * Answers the guest's pad calls with two flags and an enable word in guest RAM, which enabled()
 * combines into one answer.
 */
#include "hle/kernel_pads.hpp"

#include "machine/core.hpp"

namespace psx::hle {

void KernelPads::entry(Core& core, std::uint8_t entry) {
    core.write32(kEnableWord, entry == 0 ? 1 : 0, InvalidationSource::MappedStore);
}

bool KernelPads::call(Core& core, std::uint32_t number) {
    switch (number) {
    case 0x12:
        initialised = 1;
        // Initialising also stops the pads, so reports cease until the guest calls 0x13.
        started = 0;
        core.write32(kEnableWord, 1, InvalidationSource::MappedStore);
        break;
    case 0x13: started = 1; break;
    case 0x14: started = 0; break;
    default: return false;
    }
    core.regs[kRegV0] = 0;
    return true;
}

bool KernelPads::enabled(Core& core) const {
    return initialised != 1 || (started == 1 && core.read32(kEnableWord) != 0);
}

}  // namespace psx::hle
