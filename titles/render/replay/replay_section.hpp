#pragma once
// The draw half of a title's frame, packaged so that it can run again on interpolated guest
// state: it prepares the guest's draw bookkeeping, runs the title's draw routines inside a
// redraw scope and answers the head of the ordering table those routines filled.

#include <cstdint>

namespace psx {
class Core;
}

namespace psx::game {

class GuestRedraw;

// A replay's answer: the table head to walk with this bit set; without it the replay refused.
inline constexpr std::uint64_t kReplayedHead = std::uint64_t{1} << 32;

class ReplaySection {
public:
    virtual ~ReplaySection() = default;
    // kReplayedHead | head, or 0 when the section refused.
    virtual std::uint64_t replay(Core& core, GuestRedraw& redraw) = 0;
    // Whether the address lies outside the section's own display-buffer records: of the record's
    // table walks exactly one, the section's own table, may start outside them.
    virtual bool isOutside(std::uint32_t address) const = 0;
    // A section that keeps the field stamp files each interval one commit later, under the
    // record its stamp belongs to.
    virtual bool keepsFieldStamp() const { return false; }
};

}  // namespace psx::game
