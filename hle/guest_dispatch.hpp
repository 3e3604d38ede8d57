#pragma once
// Where control passes between guest code and host code: boundaries that recompiled code reaches
// run their host routine as if the guest routine had returned to its caller, and host code calls
// guest routines as subroutines of the current guest context (R3000 convention: return address
// in ra, arguments in a0-a3, results in v0/v1).
//
// Every scope restores what it changed (dispatch pc, pc when nested, guest call-stack depth,
// dispatch-ring counter, suppressed overrides) also when an exception passes through it: the
// BIOS's custom-exit unwinding travels that way.

#include <cstdint>
#include <optional>
#include <string_view>

#include "hle/override_registry.hpp"
#include "machine/core.hpp"
#include "machine/execution_result.hpp"
#include "machine/run_stop.hpp"

namespace psx::hle {

constexpr std::uint64_t packCall(std::uint32_t pc, std::uint32_t returnAddress) {
    return pc | (std::uint64_t{returnAddress} << 32);
}

// Puts the dispatch pc back, and the pc too when the routine ran inside another host routine.
class HostRoutineScope {
public:
    HostRoutineScope(Core& core, std::uint32_t address);
    ~HostRoutineScope();
    HostRoutineScope(const HostRoutineScope&) = delete;
    HostRoutineScope& operator=(const HostRoutineScope&) = delete;

    // The routine's end as its caller sees it: a return to the noted ra unless a stop was posted.
    ExecutionResult finish();

private:
    Core& core_;
    std::uint32_t savedPc_;
    std::uint32_t savedDispatchPc_;
    std::uint32_t returnAddress_;
};

// Runs host code as the routine at address.
template <class Body>
ExecutionResult runHostRoutine(Core& core, std::uint32_t address, Body&& body) {
    HostRoutineScope scope(core, address);
    body(core);
    return scope.finish();
}

// The override key of the image that owns the address now.
std::optional<OverrideKey> ownerKey(Core& core, std::uint32_t address);
ExecutionResult ambiguousImageFault(std::uint32_t address);

ExecutionResult dispatchBoundary(Core& core, std::uint32_t address);
// caller names the calling site in messages.
ExecutionResult dispatchGuest(Core& core, std::uint32_t address, GuestBudget budget, std::string_view caller);
ExecutionResult invokeNativeAt(Core& core, std::uint32_t address, const NativeBody& body);

// The guest's own routine of an override, the override set aside for the run.
ExecutionResult runOriginal(Core& core, const OverrideKey& key, std::uint32_t pc, std::uint32_t returnAddress,
                            GuestBudget budget);
ExecutionResult runOriginalToRa(Core& core, const OverrideKey& key, GuestBudget budget);
ExecutionResult runOriginalChecked(Core& core, std::uint32_t address, GuestBudget budget);
void runOriginalOrAbort(Core& core, std::uint32_t address, GuestBudget budget, std::string_view label);
// Plain guest code from pc until ra (packed pc | ra << 32), pc not classified first.
ExecutionResult runGuestAt(Core& core, std::uint64_t call, GuestBudget budget);

// For natives that wrap or call guest routines: a call that did not return is posted to the
// run-stop slot so that the enclosing slice ends with it, and false is answered.
bool callOriginalGuest(Core& core, std::uint32_t address);
bool callGuest(Core& core, std::uint32_t address, std::string_view caller);

}  // namespace psx::hle
