#pragma once
// The override differential: for the native overrides that its selectors name, runs the game's
// own routine and the native from the same machine state on sampled calls, compares what each
// left behind (registers, memory and the journal of device accesses and host services), keeps
// the machine as the routine left it, and reports verdicts per override key.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devices/gte/gte.hpp"
#include "hle/override_registry.hpp"
#include "machine/core.hpp"
#include "machine/execution_result.hpp"
#include "machine/side_effect_journal.hpp"

namespace psx::debug {

class OverrideDifferential final : public hle::OverrideDifferentialPort {
public:
    struct Selector {
        std::string text;
        std::uint32_t address = 0;
        bool isAddress = false;
    };

    struct Config {
        std::vector<Selector> selectors;
        std::uint32_t first = 16;
        std::uint32_t every = 64;
        std::uint32_t deadStack = 8192;
        std::string report = "scratch/override_differential.json";
        std::optional<std::string> error;

        // Never fails: a problem lands in error.
        static Config parse(std::string_view selectors, std::int64_t first, std::int64_t every,
                            std::int64_t deadStack, std::string_view report);
    };

    struct MachineSnapshot {
        std::array<std::uint32_t, kRegisterCount> registers{};
        std::array<std::uint32_t, 16> cop0{};
        std::optional<GteSnapshot> gte;  // none when the machine has no GTE
        std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(kRamSize);
        std::array<std::uint8_t, kScratchpadSize> scratchpad{};

        // Into buffers the snapshot keeps, so that a compared call allocates nothing.
        void captureFrom(Core& core);
        // (ranges restored, bytes restored); only differing runs are written.
        std::pair<std::uint64_t, std::uint64_t> restoreInto(Core& core) const;
    };

    struct Difference {
        std::string what;
        std::string original;
        std::string native;
    };

    enum class VerdictKind : std::uint8_t { Match = 0, Mismatch = 1, Incomparable = 2 };

    struct Verdict {
        VerdictKind kind = VerdictKind::Match;
        std::optional<Difference> first;
        std::vector<Difference> more;  // at most kMoreDifferences
        std::string reason;
        std::uint32_t registersDiffering = 0;
        std::uint32_t rangesDiffering = 0;
        std::uint64_t bytesDiffering = 0;
        std::uint64_t deadStackBytes = 0;
        std::uint64_t originalEffects = 0;

        void add(Difference difference);
    };

    struct KeyStats {
        std::uint64_t image = 0;
        std::uint64_t generation = 0;
        std::uint32_t address = 0;
        std::string name;
        std::uint64_t calls = 0;
        std::uint64_t sampled = 0;
        std::uint64_t matches = 0;
        std::uint64_t mismatches = 0;
        std::uint64_t incomparables = 0;
        std::map<std::string, std::uint64_t> reasons;
        std::uint64_t deadStackBytes = 0;
        std::uint64_t restoredRanges = 0;
        std::optional<std::uint64_t> firstMismatchCall;
        std::optional<Verdict> firstMismatch;
        std::optional<VerdictKind> lastVerdict;
        std::uint64_t largestEffects = 0;
        std::uint64_t largestEffectsCall = 0;
        std::uint64_t boundFaults = 0;
        std::uint64_t firstBoundCall = 0;
        std::optional<cpu::SideEffectJournal::BoundRecord> firstBound;
    };

    // What one run left behind.
    struct Side {
        const MachineSnapshot& state;
        const ExecutionResult& result;
        std::span<const cpu::SideEffect> effects;
    };

    static constexpr std::size_t kMoreDifferences = 8;
    static constexpr std::size_t kExcerptBytes = 16;

    // Arms the tester: logs the armed line and writes the first report.
    OverrideDifferential(Core& core, Config config);
    // Logs the summary, then writes the final report.
    ~OverrideDifferential() override;
    OverrideDifferential(const OverrideDifferential&) = delete;
    OverrideDifferential& operator=(const OverrideDifferential&) = delete;

    std::optional<ExecutionResult> onDispatch(Core& core, const hle::OverrideKey& key, std::string_view name,
                                              const hle::NativeBody& body, hle::NativeReturn nativeReturn) override;

    KeyStats& keyStats(const hle::OverrideKey& key, std::string_view name);
    ExecutionResult compareCall(KeyStats& key, const hle::NativeBody& body, hle::NativeReturn nativeReturn);
    static Verdict compareRuns(const Side& original, const Side& native, std::uint32_t entrySp,
                               std::uint32_t deadStack, hle::NativeReturn nativeReturn);
    void recordVerdict(KeyStats& key, const Verdict& verdict);
    static Verdict boundVerdict(std::uint64_t journalLength);
    static std::string verdictDetail(const Verdict& verdict);

    // ---- report and summary ----
    std::string writeJson(bool complete) const;
    std::vector<std::string> failures() const;
    bool writeReport(bool complete) const;
    void logSummary() const;
    std::uint64_t sampledFor(const Selector& selector) const;
    static std::string addressJson(std::uint32_t address);

    const Config& config() const { return config_; }
    std::span<const KeyStats> keys() const { return keys_; }

private:
    bool matches(const Selector& selector, const KeyStats& key) const;

    Core* core_;
    Config config_;
    std::vector<KeyStats> keys_;
    bool busy_ = false;
    // The three states of a comparison, kept so that a sampled call copies into buffers it has.
    MachineSnapshot before_, afterOriginal_, afterNative_;
};

// "match", "mismatch", "incomparable"; "unknown" past them.
std::string_view verdictName(OverrideDifferential::VerdictKind kind);

// Reads the tester's settings and, when they name overrides, installs a tester on the Core's
// override registry; a setting it refuses is logged and arms nothing.
void armOverrideDifferential(Core& core);

}  // namespace psx::debug
