#pragma once
// A display that reports PAL, for tests of what follows the video standard.

#include <memory>

#include "machine/core.hpp"
#include "tests/machine/machine_fakes.hpp"

namespace psx::testing {

struct PalGpu final : FakeGpu {
    DisplayInfo displayInfo() const override {
        DisplayInfo info;
        info.pal = true;
        return info;
    }
};

inline std::unique_ptr<GpuPort> makePalGpu(Core&) { return std::make_unique<PalGpu>(); }

}  // namespace psx::testing
