#pragma once
// The rule for refusals met again and again (guest data that stays damaged is met every frame):
// logged at the 1st, 2nd, 4th, 8th ... occurrence, so that they are seen without flooding the log.

#include <bit>
#include <cstdint>

namespace vantor::log {

// Counts one more occurrence and answers whether this one is logged.
inline bool dueToLog(std::uint64_t& count) { return std::has_single_bit(++count); }

}  // namespace vantor::log
