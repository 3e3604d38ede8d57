// Mixing speed of the SPU with all 24 voices playing looped ADPCM with interpolation,
// envelopes, pitch modulation and reverb writes, as frames per second and as a multiple of
// real time (44,100 frames per second).

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "devices/spu/spu.hpp"

namespace {

void setUpVoices() {
    using namespace psx::spu;
    // One 4-block looping sample with every filter.
    for (std::uint32_t block = 0; block < 4; ++block) {
        const std::uint32_t base = 0x1000 + block * 8;
        const std::uint16_t flags = block == 0 ? 0x0400 : (block == 3 ? 0x0300 : 0);
        spu_cur->SPURAM[base] = static_cast<std::uint16_t>(flags | (block + 1) << 4 | 4);
        for (std::uint32_t i = 1; i < 8; ++i)
            spu_cur->SPURAM[base + i] = static_cast<std::uint16_t>(0x1F3C * (i + block));
    }
    writeRegister(0x1AA, 0xC080 | 0x3000);  // on, unmuted, reverb writes, noise clock
    writeRegister(0x180, 0x3FFF);
    writeRegister(0x182, 0x3FFF);
    writeRegister(0x184, 0x2000);
    writeRegister(0x186, 0x2000);
    writeRegister(0x1A2, 0xE000);  // reverb work area
    for (std::uint32_t n = 0; n < 32; ++n) writeRegister(0x1C0 + 2 * n, static_cast<std::uint16_t>(0x0100 + n * 0x40));
    for (std::uint32_t v = 0; v < kVoiceCount; ++v) {
        const std::uint32_t r = v << 4;
        writeRegister(r + 0x0, 0x3000);
        writeRegister(r + 0x2, 0x8000 | 0x40);  // a sweeping right volume
        writeRegister(r + 0x4, static_cast<std::uint16_t>(0x0800 + v * 0x0111));
        writeRegister(r + 0x6, 0x1000 >> 2);
        writeRegister(r + 0x8, 0x3F0F);
        writeRegister(r + 0xA, 0x0000);
    }
    writeRegister(0x190, 0xAAAA);  // every other voice modulated
    writeRegister(0x198, 0xFFFF);
    writeRegister(0x19A, 0x00FF);
    writeRegister(0x188, 0xFFFF);
    writeRegister(0x18A, 0x00FF);
}

}  // namespace

int main() {
    using Clock = std::chrono::steady_clock;
    psx::spu::Spu* record = psx::spu::allocState();
    psx::spu::select(record);
    psx::spu::power();
    setUpVoices();

    // Twenty emulated seconds, taking the output once per field as the host does.
    constexpr int kFrames = 44100 * 20;
    constexpr int kFieldFrames = 735;
    static std::int16_t field[psx::spu::kMixFrames * 2];
    std::int64_t checksum = 0;
    const auto start = Clock::now();
    for (int produced = 0; produced < kFrames; produced += kFieldFrames) {
        psx::spu::update(kFieldFrames * psx::spu::kCyclesPerSample);
        const std::int32_t n = psx::spu::takeOutput(field, -1);
        for (std::int32_t i = 0; i < n * 2; ++i) checksum += field[i];
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double framesPerSecond = kFrames / seconds;
    std::printf("spu_mix: %.0f frames/s\n", framesPerSecond);
    std::printf("spu_mix_realtime: %.1f x\n", framesPerSecond / 44100.0);
    std::fprintf(stderr, "checksum %lld\n", static_cast<long long>(checksum));
    psx::spu::freeState(record);
    return 0;
}
