#pragma once
// The first title's archive loads: a byte range of the archive file on the disc read on the host,
// written into guest RAM in one piece and published as a code image, since the pieces hold code
// overlays as well as data. A transfer is complete when the call returns; the loader native
// lets the game's completion routine run at its next step.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik {

// The game loader's four argument registers a0-a3.
struct ArchiveRead {
    std::uint32_t baseSector = 0;  // the archive's first LBA on the disc
    std::uint32_t destination = 0;
    std::uint32_t length = 0;
    std::uint32_t offset = 0;  // bytes into the archive, sector aligned
};

struct ArchiveReadResult {
    std::uint32_t requested = 0;
    std::uint32_t delivered = 0;
    bool refused = false;

    bool complete() const { return delivered == requested; }
    bool accepted() const { return complete() && !refused; }
};

class ArchiveTransfer {
public:
    // A refusal ends the current slice with a fault that says why and leaves guest RAM and the
    // code images untouched.
    ArchiveReadResult read(psx::Core& core, const ArchiveRead& request, bool completion);
    // The completion a successful read left pending, cleared by taking it.
    bool takeCompletion();

    std::uint8_t completionPending = 0;
};

}  // namespace orvik
