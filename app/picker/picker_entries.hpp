#pragma once
// The selector's view of the probed catalog: which probed titles get panels and in which order,
// lookups by short id, and the listing the debug verb prints. The probed list is not owned and
// must outlive the entries.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "provision/exe_identity.hpp"

namespace psx::host {

class PickerEntries {
public:
    // The available titles, in catalog order; a non-empty filter admits only the short ids it
    // names (exact, in any order; names of no available title are ignored).
    PickerEntries(std::span<const ProbedTitle> probed, std::span<const std::string_view> filter);

    std::int32_t panelCount() const { return static_cast<std::int32_t>(panelOrder_.size()); }
    // Throws std::out_of_range for a panel that does not exist.
    const ProbedTitle& panelEntry(std::int32_t panel) const;
    // The first panel of the title with that short id, else -1.
    std::int32_t panelOf(std::string_view shortId) const;
    // The available title with that short id; null, with the reason why, otherwise.
    const ProbedTitle* find(std::string_view name, std::string& reason) const;
    // One line per probed title: short id, serial, "available" or "disabled (reason)".
    std::string list() const;

private:
    const ProbedTitle* probed_;
    std::uint64_t probedCount_;
    std::vector<std::int32_t> panelOrder_;
};

}  // namespace psx::host
