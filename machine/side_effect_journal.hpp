#pragma once
// The journal of one run's effects outside RAM and the scratchpad: device accesses made through
// the Core memory API and the host services guest code reaches. An original run performs and
// logs them; a native run logs and withholds them, answering device reads from the original
// run's log; a discarded run logs and withholds them and stops at the first device touch.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/device_ports.hpp"

namespace psx {
class Core;
}

namespace psx::cpu {

enum class SideEffectKind : std::uint8_t {
    DeviceRead = 0,
    DeviceWrite = 1,
    NestedOverride = 2,
    PlatformService = 3,
    BiosCall = 4,
    PadWorkArea = 5,
    Syscall = 6,
    PendingWork = 7,
};

struct SideEffect {
    SideEffectKind kind = SideEffectKind::DeviceRead;
    std::uint32_t address = 0;
    std::uint32_t width = 0;  // bytes
    std::uint32_t value = 0;
    bool operator==(const SideEffect&) const = default;
};

// Thrown by value and never derived from std::exception, so that no generic handler takes them
// for an ordinary failure.
class JournalBoundExceeded {};
class DiscardedRunTouchedDevice {};

inline constexpr std::size_t kJournalBound = std::size_t{1} << 20;
inline constexpr std::size_t kTouchReturns = 6;

class SideEffectJournal final : public psx::SideEffectJournal {
public:
    using Mode = psx::SideEffectJournal::Mode;

    struct BoundRecord {
        Mode path = Mode::Original;
        SideEffect offending;
        std::uint64_t journaled = 0;
        std::uint64_t refused = 0;
        bool stopped = false;
        bool reached = false;
    };

    struct TouchRecord {
        SideEffect effect;
        bool present = false;
        std::array<std::uint32_t, kTouchReturns> returns{};  // newest dispatch first
        std::uint32_t count = 0;
    };

    // Makes the journal current on the Core for its lifetime; scopes nest.
    class Scope {
    public:
        Scope(Core& core, SideEffectJournal& journal);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Core& core_;
        psx::SideEffectJournal* previous_;
    };

    // Open around code through which no exception may pass (recompiled code); the journal then
    // defers its stops.
    class NoThrowScope {
    public:
        explicit NoThrowScope(Core& core);
        ~NoThrowScope();
        NoThrowScope(const NoThrowScope&) = delete;
        NoThrowScope& operator=(const NoThrowScope&) = delete;

    private:
        psx::SideEffectJournal* journal_;
    };

    // A native run's replay is the original run's log, which must outlive this journal.
    explicit SideEffectJournal(Mode mode, std::span<const SideEffect> replay = {});

    Mode mode() const override { return mode_; }
    std::span<const SideEffect> effects() const { return log_; }
    const std::optional<std::string>& note() const { return note_; }
    const BoundRecord& bound() const { return bound_; }
    const TouchRecord& touch() const { return touch_; }
    std::span<const std::uint32_t> touchReturns() const { return std::span(touch_.returns).first(touch_.count); }

    // Forgets where the last discarded run stopped, so that the next run of the same journal
    // starts clean.
    void clearTouch();
    // Empty again, as constructed in the same mode with no replay, keeping the log's storage.
    void restart();

    // Host services a discarded run skips instead of stopping; any other mode is a broken invariant.
    void withhold(std::span<const std::uint32_t> addresses);
    // Host services a discarded run performs, whatever they would touch; only in a discarded run.
    void perform(std::span<const std::uint32_t> addresses);

    // ---- the hooks of the Core, the executor and guest dispatch ----
    bool answerRead(std::uint32_t address, std::uint32_t width, std::uint32_t& value) override;
    void recordRead(std::uint32_t address, std::uint32_t width, std::uint32_t value) override;
    bool recordWrite(std::uint32_t address, std::uint32_t value, std::uint32_t width) override;
    bool noteSyscall(std::uint32_t function, std::uint32_t pc) override;
    bool allowsPendingWork() override;
    bool admitBoundary(std::uint8_t kind, std::uint32_t address, std::uint32_t function, bool touches) override;
    void enterExecution() override { ++noThrowDepth_; }
    void leaveExecution() override { --noThrowDepth_; }
    void checkAfterRun() override;

private:
    friend class Scope;

    void append(const SideEffect& effect);
    void addServices(std::vector<std::uint32_t>& list, std::span<const std::uint32_t> addresses);
    void touchDevice(const SideEffect& effect);
    void noteOnce(const SideEffect& effect);
    std::uint32_t replayedRead(std::size_t position, std::uint32_t address, std::uint32_t width) const;

    Mode mode_;
    std::span<const SideEffect> replay_;
    std::vector<SideEffect> log_;
    std::optional<std::string> note_;
    std::vector<std::uint32_t> withheld_;
    std::vector<std::uint32_t> performed_;
    BoundRecord bound_;
    std::uint32_t noThrowDepth_ = 0;
    Core* core_ = nullptr;
    bool stopRequested_ = false;
    TouchRecord touch_;
};

// "device-read" ... "pending-work"; "unknown" for any other value.
std::string_view effectKindName(SideEffectKind kind);
// "original", "native", "discarded"; "unknown" for any other value.
std::string_view journalModeName(SideEffectJournal::Mode mode);
std::string describeEffect(const SideEffect& effect);
std::string describeBound(const SideEffectJournal::BoundRecord& bound);

}  // namespace psx::cpu
