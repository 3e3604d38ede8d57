// Fields per second of a product session of the synthetic title, headless and unpaced: its
// program uses the BIOS, reads its data file from a CHD, and every frame runs the GTE and sends an
// ordering table to the GPU by DMA. The title makes no sound of its own, so once its first field
// has bound the machine's SPU the benchmark keys on all 24 voices through the SPU's registers, as
// a game's sound driver would: every field then mixes them too. The disc is made when the
// benchmark starts, with chdman.

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "app/game.hpp"
#include "bench/busy_spu.hpp"
#include "devices/spu/state.hpp"
#include "tests/support_title/synthetic_session.hpp"

namespace {

constexpr std::uint32_t kFields = 3000;
constexpr double kNtscFieldRate = 59.94;

std::uint32_t soundingVoices(const psx::spu::Spu& spu) {
    std::uint32_t n = 0;
    for (const psx::spu::Voice& v : spu.Voices) n += v.ADSR.EnvLevel != 0 ? 1 : 0;
    return n;
}

}  // namespace

int main() {
    synthetic::SessionRig rig(kFields);
    if (!rig.ready() || !rig.session->boot()) {
        std::fprintf(stderr, "bench_session: the synthetic title did not boot: %s\n", rig.probed.reason.c_str());
        return 1;
    }
    rig.session->step();
    psx::host::SpuClock& spu = rig.session->game()->spuClock;
    busy_spu::keyOnEveryVoice([&spu](std::uint32_t offset, std::uint16_t value) { spu.writeRegister(offset, value); });

    const auto start = std::chrono::steady_clock::now();
    const psx::host::SessionResult result = rig.runToEnd();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != psx::host::SessionResult::RunBudget || rig.session->steps() != kFields) {
        std::fprintf(stderr, "bench_session: the session ended after %llu of %u fields\n",
                     static_cast<unsigned long long>(rig.session->steps()), kFields);
        return 1;
    }
    const std::uint32_t sounding = soundingVoices(*spu.spu);
    if (sounding != busy_spu::kVoices) {
        std::fprintf(stderr, "bench_session: only %u of %u voices were sounding\n", sounding, busy_spu::kVoices);
        return 1;
    }
    const double fieldsPerSecond = (kFields - 1) / seconds;
    std::printf("session_fields_per_second: %.0f fields/s\n", fieldsPerSecond);
    std::printf("session_realtime_ratio: %.2f x\n", fieldsPerSecond / kNtscFieldRate);
    std::printf("session_spu_sounding_voices: %u voices\n", sounding);
    return 0;
}
