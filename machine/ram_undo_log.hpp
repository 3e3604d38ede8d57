#pragma once
// RAM undo log. (Placeholder declarations; the shadow work fills this.)

#include <cstdint>

namespace psx::cpu {

class RamUndoLog {
public:
    bool levelOpen() const { return false; }
    // Keeps the old bytes; true when the span is kept at every open level.
    bool save(std::uint8_t*, std::uint32_t) { return true; }
};

}  // namespace psx::cpu
