// Mixing speed of the SPU with all 24 voices playing looped ADPCM with interpolation,
// envelopes, pitch modulation and reverb writes, as frames per second and as a multiple of
// real time (44,100 frames per second). An argument, if given, is the emulated seconds to mix
// (20 by default): a short run serves an instruction count under callgrind.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/busy_spu.hpp"
#include "devices/spu/spu.hpp"

namespace {

// Voices still sounding: the figures count only when every one of them is.
std::uint32_t soundingVoices() {
    std::uint32_t n = 0;
    for (const psx::spu::Voice& v : psx::spu::spu_cur->Voices) n += v.ADSR.EnvLevel != 0 ? 1 : 0;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    psx::spu::Spu* record = psx::spu::allocState();
    psx::spu::select(record);
    psx::spu::power();
    busy_spu::keyOnEveryVoice([](std::uint32_t offset, std::uint16_t value) { psx::spu::writeRegister(offset, value); });

    // Emulated seconds, taking the output once per field as the host does.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int kFrames = 44100 * seconds;
    constexpr int kFieldFrames = 735;
    static std::int16_t field[psx::spu::kMixFrames * 2];
    std::int64_t checksum = 0;
    const auto start = Clock::now();
    for (int produced = 0; produced < kFrames; produced += kFieldFrames) {
        psx::spu::update(kFieldFrames * psx::spu::kCyclesPerSample);
        const std::int32_t n = psx::spu::takeOutput(field, -1);
        for (std::int32_t i = 0; i < n * 2; ++i) checksum += field[i];
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double framesPerSecond = kFrames / elapsed;
    std::printf("spu_mix: %.0f frames/s\n", framesPerSecond);
    std::printf("spu_mix_realtime: %.1f x\n", framesPerSecond / 44100.0);
    std::fprintf(stderr, "checksum %lld\n", static_cast<long long>(checksum));
    const std::uint32_t sounding = soundingVoices();
    std::printf("spu_sounding_voices: %u voices\n", sounding);
    if (sounding != busy_spu::kVoices) {
        std::fprintf(stderr, "bench_spu: only %u of %u voices were sounding\n", sounding, busy_spu::kVoices);
        return 1;
    }
    psx::spu::freeState(record);
    return 0;
}
