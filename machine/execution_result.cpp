/*
 * Looks exit names up in a static table, so the returned views stay valid for the whole program.
 */
#include "machine/execution_result.hpp"

#include <array>

namespace psx {

std::string_view exitKindName(ExitKind kind) {
    // Order must follow the enumerator values: Fault, 7, picks the last entry.
    static constexpr std::array<std::string_view, 8> kNames = {
        "guest-return", "budget-exhausted",  "host-service", "interrupt-or-exception",
        "frame-boundary", "cooperative-yield", "process-exit", "fault"};
    auto index = static_cast<std::size_t>(kind);
    return index < kNames.size() ? kNames[index] : "invalid";
}

}  // namespace psx
