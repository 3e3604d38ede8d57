/*
 * Formats the executor's counters as key=value text and writes it to the guest log channel. lines
 * builds the report in a fixed order from the current values, and log puts the caller's reason
 * before each line. Nothing is reset, so successive reports show running totals.
 */
#include "machine/executor/stats.hpp"

#include <format>

#include "support/log.hpp"

namespace psx {

std::vector<std::string> ExecutorStats::lines() const {
    std::vector<std::string> out;
    out.push_back(std::format(
        "guest: calls={} translated_blocks={} executed_blocks={} executed_instructions={} host_dispatches={} "
        "cache_hits={} cache_misses={} memory_callbacks={} device_clock_commits={} "
        "device_clock_commit_instructions={} invalidations={} faults={}",
        calls, translatedBlocks, executedBlocks, executedInstructions, hostDispatches, cacheHits, cacheMisses,
        memoryCallbacks, deviceClockCommits, deviceClockCommitInstructions, invalidations, faults));

    std::string bySource = "invalidations_by_source:";
    // The index is cast straight to the enum, so the sources must be numbered from 0 without gaps.
    for (std::size_t i = 0; i < kInvalidationSourceCount; ++i)
        bySource += std::format(" {}={}", invalidationSourceName(static_cast<InvalidationSource>(i)),
                                invalidationsBySource[i]);
    out.push_back(std::move(bySource));

    // walks is derived, not counted: 10 recompiler calls with 7 guarded print walks=3. The
    // subtraction is unsigned, so guarded calls must not exceed recompiler calls.
    out.push_back(std::format(
        "invalidation_work: recompiler_calls={} words_examined={} guarded_calls={} walks={} block_scans={} "
        "revoked_blocks={}",
        recompilerCalls, wordsExamined, guardedCalls, recompilerCalls - guardedCalls, blockScans, revokedBlocks));

    out.push_back(std::format("budget_exit: exits={} pc_in_code_image={} pc_outside_code_image={}", budgetExits,
                              budgetExitsInCodeImage, budgetExitsOutsideCodeImage));

    // The labels below follow kReportedFallbackReasons by position; a reordering there needs the
    // same change in this text.
    const auto& f = fallbacksByReason;
    const auto& r = refusalsByReason;
    out.push_back(std::format(
        "fallback: max_blocks_per_execution={} calls={} instructions={} refused_calls={} compilation_failed={} "
        "self_modifying_code={} unsupported_block={} load_delay_hazard={} unsafe_instruction_fetch={} "
        "refused_compilation_failed={} refused_self_modifying_code={} refused_unsupported_block={} "
        "refused_load_delay_hazard={} refused_unsafe_instruction_fetch={}",
        maxBlocksPerExecution, fallbackCalls, fallbackInstructions, refusedCalls, f[0], f[1], f[2], f[3], f[4], r[0],
        r[1], r[2], r[3], r[4]));
    return out;
}

void ExecutorStats::log(std::string_view reason, int level) const {
    for (const std::string& line : lines()) vantor::log::logf(level, "guest", "{}: {}", reason, line);
}

}  // namespace psx
