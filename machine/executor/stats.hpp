#pragma once
// The executor's running counters and the five report lines they print as.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/invalidation.hpp"

namespace psx {

// Fallback reasons in the order the report prints them.
inline constexpr std::array<std::uint32_t, 5> kReportedFallbackReasons = {3, 1, 2, 4, 5};

struct ExecutorStats {
    std::uint64_t calls = 0;
    std::uint64_t translatedBlocks = 0;
    std::uint64_t executedBlocks = 0;
    std::uint64_t executedInstructions = 0;
    std::uint64_t hostDispatches = 0;
    std::uint64_t cacheHits = 0;
    std::uint64_t cacheMisses = 0;
    std::uint64_t invalidations = 0;
    std::array<std::uint64_t, kInvalidationSourceCount> invalidationsBySource{};
    std::uint64_t faults = 0;
    // Invalidation work inside the recompiler.
    std::uint64_t recompilerCalls = 0;
    std::uint64_t wordsExamined = 0;
    std::uint64_t guardedCalls = 0;
    std::uint64_t blockScans = 0;
    std::uint64_t revokedBlocks = 0;
    std::uint64_t memoryCallbacks = 0;
    std::uint64_t deviceClockCommits = 0;
    std::uint64_t deviceClockCommitInstructions = 0;
    std::uint64_t budgetExits = 0;
    std::uint64_t budgetExitsInCodeImage = 0;
    std::uint64_t budgetExitsOutsideCodeImage = 0;
    std::uint64_t fallbackCalls = 0;
    std::uint64_t fallbackInstructions = 0;
    std::uint64_t refusedCalls = 0;
    std::array<std::uint64_t, 5> fallbacksByReason{};  // kReportedFallbackReasons order
    std::array<std::uint64_t, 5> refusalsByReason{};
    std::int64_t maxBlocksPerExecution = 0;  // the raw fallback limit of the last run

    std::vector<std::string> lines() const;
    // Every line on channel "guest" as "{reason}: {line}".
    void log(std::string_view reason, int level) const;
};

}  // namespace psx
