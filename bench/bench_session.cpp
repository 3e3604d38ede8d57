// Fields per second of the second Orvik title's synthetic executable, headless and unpaced,
// booted through its real runtime: its boot code runs as one guest call a field at a time, then
// the boot-prefix frame driver calls the per-frame update and draw of every frame, each step
// presenting once. The program makes no sound of its own, so once its first field has bound the
// machine's SPU the benchmark keys on all 24 voices through the SPU's registers, as a game's sound
// driver would: every field then mixes them too.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/game.hpp"
#include "bench/busy_spu.hpp"
#include "devices/spu/state.hpp"
#include "tests/support_title/orvik_machine.hpp"
#include "titles/orvik/boot_prefix/frame_driver.hpp"

namespace {

constexpr std::uint32_t kFields = 3000;
constexpr std::uint32_t kBootFields = 3;
constexpr double kNtscFieldRate = 59.94;
constexpr std::size_t kSecondTitle = 1;

std::uint32_t soundingVoices(const psx::spu::Spu& spu) {
    std::uint32_t n = 0;
    for (const psx::spu::Voice& v : spu.Voices) n += v.ADSR.EnvLevel != 0 ? 1 : 0;
    return n;
}

}  // namespace

int main() {
    synthetic::orvik::Catalog catalog;
    if (catalog.program(kSecondTitle).executable.empty()) {
        std::fprintf(stderr, "bench_session: the synthetic executable did not assemble\n");
        return 1;
    }
    synthetic::orvik::Machine machine(catalog, kSecondTitle, kBootFields);
    std::string why;
    if (!machine.boot(why)) {
        std::fprintf(stderr, "bench_session: the synthetic title did not boot: %s\n", why.c_str());
        return 1;
    }
    machine.step();
    psx::host::SpuClock& spu = machine.game->spuClock;
    busy_spu::keyOnEveryVoice([&spu](std::uint32_t offset, std::uint16_t value) { spu.writeRegister(offset, value); });

    const auto start = std::chrono::steady_clock::now();
    machine.step(kFields - 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto* driver = dynamic_cast<const orvik::BootPrefixFrameDriver*>(machine.game->driver.get());
    if (driver == nullptr || !driver->bootFinished() || driver->fieldClock().fieldCount() != kFields) {
        std::fprintf(stderr, "bench_session: the boot-prefix driver did not reach %u fields through its main loop\n",
                     kFields);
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
