/*
 * Tallies completed guest calls and singles out those that needed more than one turn. record()
 * updates the running totals as each call completes, and reportRunEnd() turns them into one
 * closing log line, worded by whether any call completed and whether any was resumed.
 */
#include "machine/guest_call/stats.hpp"

#include <algorithm>

#include "support/log.hpp"

namespace psx {

namespace log = vantor::log;

void GuestCallStats::record(std::uint32_t entry, std::uint32_t returnAddress, std::uint32_t turns,
                            std::uint64_t cycles) {
    ++completed;
    // A call of 0 or 1 turns counts in completed alone, so record() keeps resumed at or below
    // completed and the subtraction in reportRunEnd() cannot wrap. After calls of 1, 3 and 2
    // turns, completed is 3, resumed 2 and deepest 3.
    if (turns < 2) return;
    ++resumed;
    resumedCycles += cycles;
    deepest = std::max(deepest, turns);
    log::logf(log::kInfo, "guest-call",
              "guest call 0x{:08X} to return address 0x{:08X} outlived one host turn: {} turn(s), {} guest cycles. "
              "Denominator so far: {} of {} completed guest call(s) needed a resume; deepest {} turn(s)",
              entry, returnAddress, turns, cycles, resumed, completed, deepest);
}

void GuestCallStats::reportRunEnd(std::string_view reason) const {
    if (completed == 0) {
        log::logf(log::kInfo, "guest-call", "run-end ({}): NO resumable guest call completed, so this run measured nothing",
                  reason);
    } else if (resumed == 0) {
        log::logf(log::kInfo, "guest-call",
                  "run-end ({}): {} resumable guest call(s) completed, 0 needed a resume - every call returned inside "
                  "the one display field its host turn allows",
                  reason, completed);
    } else {
        log::logf(log::kInfo, "guest-call",
                  "run-end ({}): {} resumable guest call(s) completed, {} needed a resume (deepest {} host turn(s), {} "
                  "guest cycles over those calls); the other {} finished inside one field",
                  reason, completed, resumed, deepest, resumedCycles, completed - resumed);
    }
}

}  // namespace psx
