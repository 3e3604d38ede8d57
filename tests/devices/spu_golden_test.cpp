// Pins the SPU's output bit for bit over a long, busy run: every frame it mixes, the registers
// a game reads back, the interrupt line and, at the end, sound RAM and every saved field. Any
// change to what the SPU produces changes the digest; a faster mixer must leave it as it is.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "devices/spu/state_fields.hpp"
#include "spu_fixture.hpp"
#include "spu_random.hpp"

namespace psx::spu::test {
namespace {

struct Digest {
    std::uint64_t value = 0xCBF29CE484222325ull;  // FNV-1a, 64-bit
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 0x100000001B3ull;
    }
    template <typename T>
    void word(T v) {
        bytes(&v, sizeof v);
    }
};

// Sample bodies in sound RAM (halfword addresses): a loop over every filter with one block of
// an out-of-range shift, a one-shot that ends and mutes its voice, and a loop whose start is
// set by the flag of its second block.
constexpr std::uint32_t kLoopAll = 0x1000, kOneShot = 0x2000, kLoopLate = 0x3000;

void writeBody(Spu& spu, std::uint32_t base, std::uint32_t blocks, const std::uint16_t* flags, Random& random) {
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const std::uint32_t at = base + b * 8;
        const std::uint16_t shift = b == 2 ? 13 : static_cast<std::uint16_t>(random.next() % 12);
        spu.SPURAM[at] = static_cast<std::uint16_t>(flags[b] | (b % 5) << 4 | shift);
        for (std::uint32_t i = 1; i < 8; ++i) spu.SPURAM[at + i] = static_cast<std::uint16_t>(random.next());
    }
}

// A run of the script: the control register it plays under and the digest it must keep. With
// the interrupt off, voices that end or fade out fall silent and are skipped.
struct GoldenRun {
    const char* name;
    std::uint16_t control;
    std::uint64_t digest;
};

class SpuGolden : public SpuTest, public ::testing::WithParamInterface<GoldenRun> {
protected:
    void setUpSound(Random& random) {
        const std::uint16_t loopAll[5] = {0x0400, 0, 0, 0, 0x0300};
        const std::uint16_t oneShot[3] = {0, 0, 0x0100};
        const std::uint16_t loopLate[4] = {0, 0x0400, 0, 0x0300};
        writeBody(spu(), kLoopAll, 5, loopAll, random);
        writeBody(spu(), kOneShot, 3, oneShot, random);
        writeBody(spu(), kLoopLate, 4, loopLate, random);

        // Reverb over the top 32 Ki halfwords, its taps and volumes spread over the work area.
        reg(0x1A2, 0xE000);
        const std::uint16_t volumes[14] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0,
                                           0xB4C0, 0x5280, 0x4EC0, 0,      0,      0,      0};
        for (std::uint32_t n = 0; n < 10; ++n) reg(0x1C0 + 2 * n, volumes[n]);
        for (std::uint32_t n = 10; n < 30; ++n)
            reg(0x1C0 + 2 * n, static_cast<std::uint16_t>(0x0100 + random.next() % 0x1E00));
        reg(0x1FC, 0x8000);
        reg(0x1FE, 0x7FFF);
        reg(0x184, 0x5000);
        reg(0x186, 0xB000);
        reg(0x1B0, 0x6000);
        reg(0x1B2, 0x9000);
        reg(0x180, 0x8000 | 0x4000 | 0x30);  // left master sweeping up exponentially
        reg(0x182, 0x3FFF);

        // Every voice its own pitch, envelope, sweeps and start.
        constexpr std::uint16_t pitches[8] = {0x0200, 0x1000, 0x3FFF, 0x4000, 0x0C00, 0x0555, 0x2345, 0x0FFF};
        constexpr std::uint16_t sweeps[8] = {0x3FFF, 0x8000 | 0x20,          0x8000 | 0x2000 | 0x28,
                                             0x8000 | 0x4000 | 0x18,          0x8000 | 0x6000 | 0x30,
                                             0x8000 | 0x1000 | 0x24,          0x8000 | 0x3000 | 0x2C,
                                             0x1234};
        constexpr std::uint32_t starts[3] = {kLoopAll, kOneShot, kLoopLate};
        for (std::uint32_t v = 0; v < kVoiceCount; ++v) {
            const std::uint32_t r = v << 4;
            reg(r + 0x0, sweeps[v % 8]);
            reg(r + 0x2, sweeps[(v * 3 + 1) % 8]);
            reg(r + 0x4, pitches[(v * 5) % 8]);
            reg(r + 0x6, static_cast<std::uint16_t>(starts[v % 3] >> 2));
            const std::uint32_t attack = random.next() % 0x50;  // slower ones would hardly sound
            reg(r + 0x8, static_cast<std::uint16_t>((random.next() & 0x80FF) | attack << 8));
            reg(r + 0xA, static_cast<std::uint16_t>(random.next()));
            if (v % 4 == 1) reg(r + 0xE, static_cast<std::uint16_t>((kLoopAll + 8) >> 2));
        }
        reg(0x190, 0x5A5A);  // pitch modulation
        reg(0x192, 0x00A5);
        reg(0x194, 0x0180);  // noise on voices 7, 8 and 20
        reg(0x196, 0x0010);
        reg(0x198, 0xF0F3);  // reverb input
        reg(0x19A, 0x003C);
        reg(0x1A4, static_cast<std::uint16_t>((kLoopAll + 0x10) >> 2));  // an address the fetches hit
        reg(0x1AA, control());
        reg(0x188, 0xFFFF);
        reg(0x18A, 0x00FF);
    }

    static std::uint16_t control() { return GetParam().control; }

    // Changes what one step of the script asks for: keys, pitches, sweeps, the interrupt, the
    // CD input, and for a while a voice that plays the capture buffers, then one that plays what
    // the reverb writes.
    void perturb(int step, Random& random) {
        xaLeft = static_cast<std::int16_t>(random.next());
        xaRight = static_cast<std::int16_t>(random.next());
        if (step % 7 == 0) {
            const std::uint32_t mask = random.next() & 0xFFFFFF & ~(3u << 21);
            reg(0x188, static_cast<std::uint16_t>(mask));
            reg(0x18A, static_cast<std::uint16_t>(mask >> 16));
        }
        if (step % 11 == 3) {
            const std::uint32_t mask = random.next() & 0xFFFFFF;
            reg(0x18C, static_cast<std::uint16_t>(mask));
            reg(0x18E, static_cast<std::uint16_t>(mask >> 16));
        }
        if (step % 13 == 5) reg((random.next() % kVoiceCount) << 4 | 0x4, static_cast<std::uint16_t>(random.next()));
        if (step % 19 == 2) reg((random.next() % kVoiceCount) << 4 | 0x2, static_cast<std::uint16_t>(random.next()));
        if (step % 17 == 0) {  // acknowledge: the next hit raises the line again
            reg(0x1AA, control() & ~kCtrlIrqEnable);
            reg(0x1AA, control());
        }
        if (step % 29 == 0) {
            constexpr std::uint32_t targets[5] = {kLoopAll + 0x10, 0x38000 + 0x1230, 0x0400 + 0x40, 0x0000 + 0x100,
                                                  kLoopLate + 0x08};
            reg(0x1A4, static_cast<std::uint16_t>(targets[(step / 29) % 5] >> 2));
        }
        if (step == 150) {  // voice 22 plays voice 3's capture buffer
            reg(22 << 4 | 0x6, 0x0600 >> 2);
            reg(22 << 4 | 0x8, 0x000F);
            reg(22 << 4 | 0xA, 0x0008);
            reg(0x18A, 1u << 6);
        }
        if (step == 220) reg(0x18E, 1u << 6);
        if (step == 250) {  // voice 21 plays where the reverb is about to write
            std::uint32_t at = spu().ReverbCur + ((spu().Regs[0xEA] * 4u) & kRamMask);
            if (at >= kRamHalfwords) at = (at + spu().ReverbWA) & kRamMask;
            reg(21 << 4 | 0x4, 0x1000);
            reg(21 << 4 | 0x6, static_cast<std::uint16_t>(at >> 2));
            reg(21 << 4 | 0x8, 0x000F);
            reg(21 << 4 | 0xA, 0x0008);
            reg(0x18A, 1u << 5);
        }
        if (step == 290) reg(0x18E, 1u << 5);
        if (step == 300) reg(0x1AA, (control() & ~0x3F00) | 0x3C00);  // the fastest noise clock
    }
};

TEST_P(SpuGolden, BusyRunKeepsItsDigest) {
    Random random{2026};
    setUpSound(random);
    Digest digest;
    std::int16_t frames[kMixFrames * 2];
    for (int step = 0; step < 400; ++step) {
        perturb(step, random);
        const std::uint32_t pick = random.next();
        std::int32_t clocks = static_cast<std::int32_t>(pick % 768) + 1;
        if (pick % 4 != 0) clocks += static_cast<std::int32_t>((pick >> 4) % 900) * kCyclesPerSample;
        if (step == 333) clocks = 5000 * kCyclesPerSample;  // more than the output holds
        update(clocks);
        const std::int32_t n = takeOutput(frames, -1);
        digest.word(n);
        digest.bytes(frames, static_cast<std::size_t>(n) * 2 * sizeof frames[0]);
        for (std::uint32_t address : {0x19Cu, 0x19Eu, 0x1AAu, 0x1AEu}) digest.word(readRegister(address));
        for (std::uint32_t v = 0; v < kVoiceCount; ++v) digest.word(readRegister(v << 4 | 0xC));
        digest.word(irqLevels.size());
    }
    for (int level : irqLevels) digest.word(level);
    for (const StateFieldEntry& field : stateFields(spu())) digest.bytes(field.data, field.size);
    EXPECT_EQ(digest.value, GetParam().digest) << std::hex << digest.value;
}

constexpr std::uint16_t kControl =
    kCtrlEnable | kCtrlUnmute | kCtrlReverbWrite | kCtrlCdReverb | kCtrlCdEnable | 0x1500;
constexpr GoldenRun kRuns[] = {
    {"InterruptArmed", kControl | kCtrlIrqEnable, 0x7c588f33e215959full},
    {"InterruptOff", kControl, 0xe88d548d7923271aull},
};
INSTANTIATE_TEST_SUITE_P(Runs, SpuGolden, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<GoldenRun>& info) { return info.param.name; });

}  // namespace
}  // namespace psx::spu::test
