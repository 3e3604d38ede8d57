#pragma once
// The kernel's share of pad reporting: the guest starts and stops the pads through B0 calls and
// two kernel entry points, and its own enable word in RAM gates the reports as well.

#include <cstdint>

namespace psx {
class Core;
}

namespace psx::hle {

struct KernelPads {
    static constexpr std::uint32_t kEnableWord = 0x000074B8;

    // Entry 0 sets the guest's enable word, entry 1 clears it; v0 is not touched.
    static void entry(Core& core, std::uint8_t entry);
    // B0:0x12 (initialise), 0x13 (start), 0x14 (stop); false for any other number.
    bool call(Core& core, std::uint32_t number);
    // Every field is reported until the guest initialises its pads.
    bool enabled(Core& core) const;

    std::uint8_t initialised = 0;  // saved with the kernel
    std::uint8_t started = 0;      // saved with the kernel
};

}  // namespace psx::hle
