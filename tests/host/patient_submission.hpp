#pragma once
// The submission of every test device that draws on the machine's GPU: SDL's own calls, with a
// fence wait that does not run out. The program counts a fence that has not signalled within its
// budget as a lost device; a test machine that other builds load can keep the software GPU
// (lavapipe) from finishing one big frame that long, and the test would fail for the load, not for
// the device. A device that is really lost keeps its test waiting until ctest's timeout ends it.
// The budget itself is tested on a clock the test owns.

#include <cstdint>

#include "host/pacing/monotonic_clock.hpp"
#include "host/window/device_renderer.hpp"
#include "host/window/gpu_submission.hpp"
#include "host/window/renderer.hpp"

namespace window_test {

// Time stands still for the fence budget while the poll between two fence queries really sleeps.
class StillClock final : public psx::host::MonotonicClock {
public:
    double nowMs() override { return 0.0; }
    void sleepNs(std::int64_t nanoseconds) override { psx::host::steadyClock().sleepNs(nanoseconds); }
};

inline psx::host::GpuSubmission patient_submission() {
    static StillClock still;
    psx::host::GpuSubmission submission = psx::host::sdl_gpu_submission();
    submission.clock = &still;
    return submission;
}

// A renderer that some program path made: one on the GPU device waits for its fences as long as
// they take; a headless one has none.
inline void wait_patiently(psx::host::Renderer& renderer) {
    if (auto* device = dynamic_cast<psx::host::DeviceRenderer*>(&renderer)) device->setSubmission(patient_submission());
}

}  // namespace window_test
