#include "titles/orvik/render/packet_chain.hpp"

#include <bit>

#include "support/log.hpp"
#include "titles/orvik/guest_ram.hpp"

namespace orvik {

bool chainStartIsInMainRam(std::uint32_t first) {
    if (inMainRam(first, 4)) return true;
    static std::uint64_t skipped = 0;
    if (std::has_single_bit(++skipped))
        vantor::log::logf(vantor::log::kWarn, "render",
                          "a packet chain starting at 0x{:08X}, outside main RAM, is skipped ({} so far)", first, skipped);
    return false;
}

}  // namespace orvik
