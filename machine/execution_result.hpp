#pragma once
// How a run of guest code ended.

#include <cstdint>
#include <string>
#include <string_view>

namespace psx {

enum class ExitKind : std::uint8_t {
    GuestReturn = 0,          // reached its return address, or a boundary completed its call
    BudgetExhausted = 1,      // cycle or host-dispatch budget used up; resumable at pc
    HostService = 2,          // a host service ended the run
    InterruptOrException = 3,
    FrameBoundary = 4,        // the title waits for the next field
    CooperativeYield = 5,
    ProcessExit = 6,
    Fault = 7,                // the run cannot continue
};

// "guest-return" ... "fault"; "invalid" for any other value.
std::string_view exitKindName(ExitKind kind);

struct ExecutionResult {
    ExitKind kind = ExitKind::GuestReturn;
    std::uint32_t pc = 0;      // where execution stopped, or where it resumes
    std::uint64_t cycles = 0;  // guest cycles executed by this run
    std::string text;          // a short reason; empty for guest-return
};

}  // namespace psx
