#pragma once
// What guest execution asks of services that are built elsewhere: the GTE, the native override
// registry with its boundary dispatch, the present clock, the process guards and the reach
// report. Each is a narrow interface; a machine without one behaves as if the service had
// nothing to say (no GTE commands, no boundaries, no present to show, no watchdog).

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "machine/execution_result.hpp"
#include "machine/run_stop.hpp"
#include "recompiler/state.hpp"

namespace psx {

class Core;

// The precise companions of one projected vertex, as the GTE keeps them beside its screen-XY
// FIFO slot.
struct ProjectedVertex {
    std::uint32_t screenXY = 0;  // the integer word of the FIFO slot
    float x = 0;
    float y = 0;
    float depth = 0;  // never below 0
    float depthOffset = 0;
    float extra = 0;
};

class GtePort {
public:
    static constexpr std::size_t kCompanionBytes = 20;

    virtual ~GtePort() = default;
    virtual void makeCurrent() = 0;
    virtual std::array<std::uint32_t, 32>& dataRegisters() = 0;
    virtual std::array<std::uint32_t, 32>& controlRegisters() = 0;
    // A control-register move with the register's own write rule (host services use it).
    virtual void writeControl(std::uint32_t n, std::uint32_t value) = 0;
    virtual void execute(std::uint32_t instructionWord) = 0;
    // One command of recompiled code on the registers where the recompiler keeps them: the same
    // as syncGte, execute and loadGteResults in a row, which is what this does unless a GTE knows
    // a shorter way.
    virtual void executeOn(std::uint32_t instructionWord, rec::GuestRegisters& registers);
    // Slot 0-2 of the screen-XY FIFO.
    virtual ProjectedVertex projected(std::uint32_t slot) const = 0;
    // A screen-XY slot changed outside the GTE: its companion becomes (x, y, 0, 0), not precise.
    virtual void resetScreenCompanion(std::uint32_t slot, float x, float y) = 0;
    // The high-precision companion of control register 7.
    virtual void setControl7Companion(std::span<const std::uint8_t, kCompanionBytes> bytes) = 0;
    virtual void clearControl7Companion() = 0;
    virtual void setLastFlag(std::uint32_t flag) = 0;
};

// One slot of the override registry's classification cache.
// The block-entry gate reads the cache as it is: bit 8 of a classification says it is not to be
// trusted from the cache.
using ClassificationEntry = rec::GateQuietEntry;

inline constexpr std::size_t kClassificationSlots = rec::kGateQuietSlots;
using ClassificationCache = std::array<ClassificationEntry, kClassificationSlots>;
inline constexpr std::size_t classificationSlot(std::uint32_t pc) { return (pc >> 2) & (kClassificationSlots - 1); }

// A routine that has a native override, named so that its guest body can run instead.
struct OverriddenRoutine {
    std::uint32_t address = 0;
};

// The native override registry and the guest dispatch built on it.
class NativeDispatchPort {
public:
    virtual ~NativeDispatchPort() = default;
    virtual const ClassificationCache& classificationCache() const = 0;
    // 0 for plain guest code; stores the answer in the cache.
    virtual std::uint8_t classifyCached(std::uint32_t pc) = 0;
    // Runs the native override, hardware service or BIOS call at a classified pc.
    virtual ExecutionResult dispatchBoundary(Core& core, std::uint32_t pc) = 0;
    // Classifies the entry and runs it as a boundary or as plain guest code.
    virtual ExecutionResult dispatchGuest(Core& core, std::uint32_t entry, GuestBudget budget,
                                          std::string_view label) = 0;
    // Continues plain guest code at a pc until the return address.
    virtual ExecutionResult runGuestAt(Core& core, std::uint32_t entry, std::uint32_t returnAddress,
                                       std::uint32_t resumePc, GuestBudget budget) = 0;
    // The guest body of an overridden routine, its override suppressed: from its start, or
    // resumed at a pc.
    virtual ExecutionResult runOriginal(Core& core, OverriddenRoutine routine, GuestBudget budget) = 0;
    virtual ExecutionResult runOriginal(Core& core, OverriddenRoutine routine, std::uint32_t resumePc,
                                        std::uint32_t returnAddress, GuestBudget budget) = 0;
};

class PresentClockPort {
public:
    virtual ~PresentClockPort() = default;
    // Shows a planned present whose due time has passed.
    virtual void pollDue() = 0;
    // The present steps so far: the frame number of the machine's diagnostics.
    virtual std::uint32_t presentCount() const = 0;
};

// The shell's process guards: the watchdog's view of the guest and of frame progress, and the
// spin report.
class ProcessGuardPort {
public:
    virtual ~ProcessGuardPort() = default;
    virtual void setGuestContext(const std::uint32_t* pcLocation, const std::uint32_t* registers) = 0;
    virtual void clearGuestContext(const std::uint32_t* pcLocation) = 0;
    // Ends the process; a guard that returns is a broken invariant.
    virtual void spinFatal(std::uint32_t anchorPc, std::uint32_t lastPc, std::uint64_t instructions) = 0;
    // A picture shown while booting, before the main presenter is ready.
    virtual void heartbeat() = 0;
    // The main presenter has shown a picture: from now on the frame-progress timeout applies.
    virtual void presenterReady() = 0;
    // Brackets a wait for a person, which no timeout may end.
    virtual void pause() = 0;
    virtual void resume() = 0;
};

// Process-wide; null until the shell installs its guards.
void installProcessGuards(ProcessGuardPort* guards);
ProcessGuardPort* processGuards();

// Notes every block-entry pc; destroying it writes the report.
class ReachReportPort {
public:
    virtual ~ReachReportPort() = default;
    virtual void note(std::uint32_t pc) = 0;
};

}  // namespace psx
