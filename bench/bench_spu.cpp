// Mixing speed of the SPU with all 24 voices playing looped ADPCM with interpolation,
// envelopes, pitch modulation and reverb writes, as frames per second and as a multiple of
// real time (44,100 frames per second). The mixing goes on through nine rounds, each timed on
// its own, and the figures are the median round's. An argument, if given, is the emulated
// seconds of each round (4 by default): a short run serves an instruction count under callgrind.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/busy_spu.hpp"
#include "bench/round_figures.hpp"
#include "devices/spu/spu.hpp"

namespace {

// Voices still sounding: the figures count only when every one of them is.
std::uint32_t soundingVoices() {
    std::uint32_t n = 0;
    for (const psx::spu::Voice& v : psx::spu::spu_cur->Voices) n += v.ADSR.EnvLevel != 0 ? 1 : 0;
    return n;
}

constexpr int kRounds = 9;
constexpr int kFieldFrames = 735;

// Mixes `frames` frames on from where the last round stopped, taking the output once per field
// as the host does and adding it into `checksum`; returns the seconds it took.
double mixRound(int frames, std::int64_t& checksum) {
    using Clock = std::chrono::steady_clock;
    static std::int16_t field[psx::spu::kMixFrames * 2];
    const auto start = Clock::now();
    for (int produced = 0; produced < frames; produced += kFieldFrames) {
        psx::spu::update(kFieldFrames * psx::spu::kCyclesPerSample);
        const std::int32_t n = psx::spu::takeOutput(field, -1);
        for (std::int32_t i = 0; i < n * 2; ++i) checksum += field[i];
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    psx::spu::Spu* record = psx::spu::allocState();
    psx::spu::select(record);
    psx::spu::power();
    busy_spu::keyOnEveryVoice([](std::uint32_t offset, std::uint16_t value) { psx::spu::writeRegister(offset, value); });

    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    // Whole fields, so that every round mixes the same frames.
    const int fields = (44100 * seconds + kFieldFrames - 1) / kFieldFrames;
    const int frames = fields * kFieldFrames;
    std::int64_t checksum = 0;
    std::vector<double> framesPerSecond;
    for (int round = 0; round < kRounds; ++round) framesPerSecond.push_back(frames / mixRound(frames, checksum));
    const bench::RoundFigure figure = bench::roundFigure(framesPerSecond);
    bench::printFigure("spu_mix", figure, 1, 0, "frames/s");
    bench::printFigure("spu_mix_realtime", figure, 1 / 44100.0, 1, "x");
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
