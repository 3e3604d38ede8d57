#pragma once
// Which kind of run this process is: an ordinary one, or one side of a comparison between two
// runs, which must stay free of enhancements. Only the enhancement gate asks.

#include <cstdint>
#include <string_view>

namespace psx::config {

enum class DiagnosticRun : std::uint8_t {
    Product = 0,
    CompareCandidate = 1,
    CompareReference = 2,
    Invalid = 3,  // TANDREL_DIAGNOSTIC_RUN holds none of the three names
};

// TANDREL_DIAGNOSTIC_RUN's current value, matched exactly: no case folding, no trimming.
DiagnosticRun diagnosticRun();
// "product", "compare-candidate", "compare-reference"; "invalid" for every other value.
std::string_view diagnosticRunName(DiagnosticRun kind);
bool isComparisonRun(DiagnosticRun kind);

}  // namespace psx::config
