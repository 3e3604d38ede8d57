// Fields per second of a product session of the synthetic title, headless and unpaced: its
// program uses the BIOS, reads its data file from a CHD, and every frame runs the GTE and sends an
// ordering table to the GPU by DMA. The disc is made when the benchmark starts, with chdman.

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "tests/support_title/synthetic_session.hpp"

namespace {

constexpr std::uint32_t kFields = 3000;
constexpr double kNtscFieldRate = 59.94;

}  // namespace

int main() {
    synthetic::SessionRig rig(kFields);
    if (!rig.ready() || !rig.session->boot()) {
        std::fprintf(stderr, "bench_session: the synthetic title did not boot: %s\n", rig.probed.reason.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const psx::host::SessionResult result = rig.runToEnd();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != psx::host::SessionResult::RunBudget || rig.session->steps() != kFields) {
        std::fprintf(stderr, "bench_session: the session ended after %llu of %u fields\n",
                     static_cast<unsigned long long>(rig.session->steps()), kFields);
        return 1;
    }
    const double fieldsPerSecond = kFields / seconds;
    std::printf("session_fields_per_second: %.0f fields/s\n", fieldsPerSecond);
    std::printf("session_realtime_ratio: %.2f x\n", fieldsPerSecond / kNtscFieldRate);
    return 0;
}
