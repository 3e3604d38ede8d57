/*
 * Tallies BIOS calls in one array per kind of count: record fills the counters as calls come in,
 * and summary later prints them as one line built with listCounts.
 */
#include "hle/bios_card_stats.hpp"

#include <format>

#include "support/log.hpp"

namespace psx::hle {

namespace log = vantor::log;

void BiosCardStats::record(bool isB0, std::uint32_t number, bool handled) {
    // Without this bound, A0 number 256 would be counted as B0:0x00 and B0 number 256 would index
    // past the end.
    if (number >= kNumbers) return;
    // B0 call 0x11 lands in entry 256 + 17 = 273, which listCounts turns back into B0 and 273 %
    // 256 = 0x11.
    const std::size_t entry = (isB0 ? kNumbers : 0) + number;
    ++calls[entry];
    ++totalCalls;
    if (!handled) {
        ++unhandled[entry];
        ++totalUnhandled;
    }
    log::logf(log::kDebug, "card", "{}:0x{:02X} {}", isB0 ? "B0" : "A0", number,
              handled ? "handled" : "NOT HANDLED — the guest is being told this call was not taken");
}

std::string BiosCardStats::listCounts(const Counts& counts) {
    std::string text;
    for (std::size_t entry = 0; entry < counts.size(); ++entry) {
        if (counts[entry] == 0) continue;
        if (!text.empty()) text += ", ";
        std::format_to(std::back_inserter(text), "{}:0x{:02X}={}", entry < kNumbers ? "A0" : "B0", entry % kNumbers,
                       counts[entry]);
    }
    return text.empty() ? "none" : text;
}

void BiosCardStats::summary(std::string_view label) const {
    log::logf(log::kInfo, "card", "BIOS card syscalls ({}): {} call(s), {} unhandled. called: {}. unhandled: {}", label,
              totalCalls, totalUnhandled, listCounts(calls), listCounts(unhandled));
}

}  // namespace psx::hle
