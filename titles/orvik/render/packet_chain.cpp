/*
 * Judges a packet chain by its first address alone, and keeps one running count across all calls
 * to throttle the warnings about skipped chains.
 */
#include "titles/orvik/render/packet_chain.hpp"

#include "support/log.hpp"
#include "support/log_throttle.hpp"
#include "titles/orvik/guest_ram.hpp"

namespace orvik {

bool chainStartIsInMainRam(std::uint32_t first) {
    if (namesMainRam(first)) return true;
    static std::uint64_t skipped = 0;
    if (vantor::log::dueToLog(skipped))
        vantor::log::logf(vantor::log::kWarn, "render",
                          "a packet chain starting at 0x{:08X}, outside main RAM, is skipped ({} so far)", first, skipped);
    return false;
}

}  // namespace orvik
