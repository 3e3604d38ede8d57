#pragma once
// The guest RAM snapshots of a machine on a schedule of session steps: the steps
// `TANDREL_SNAP_AT` lists and every multiple of `TANDREL_SNAP_EVERY`, at most
// `TANDREL_SNAP_MAX` of them, each "scratch/raw/snap_<step>.bin" with its ".spad". The settings
// are read at the machine's first step; snapshots on demand neither count nor are limited.

#include <cstdint>
#include <string_view>
#include <vector>

namespace psx {
class Core;
}

namespace psx::debug {

class SnapSchedule {
public:
    // Once per session step, from the debug turn; at most one snapshot a step.
    void service(Core& core, std::uint32_t step);
    void arm();
    // The scheduled snapshot of the step unless the cap is reached; a failed one does not count.
    void snap(Core& core, std::uint32_t step, std::string_view reason);

    bool armed = false;
    std::vector<std::uint32_t> frames;  // ascending
    std::uint32_t every = 0;            // 0: no period
    std::uint32_t max = 0;              // 0: none are written
    std::uint32_t written = 0;
};

}  // namespace psx::debug
